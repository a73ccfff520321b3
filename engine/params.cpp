/*
 * Converts the two parameter records to text and back, and guards reading and changing them by
 * instance state. A load runs the file's bytes through a number scanner into a local copy, clamps
 * the copy and only then assigns it, so a failure on the way leaves the caller's record alone. A
 * save takes a snapshot of the record, formats it and passes the text to a writer working under
 * the target's lock. The state functions share two templates that receive the clamp and save
 * functions as arguments. Parser and formatter must agree on the order of the fields, because the
 * text carries no names.
 */
#include "engine/params.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace KWO_Tevrin_NS {

int32_t ClampCountField(int32_t v) { return v > kMaxCountField ? kMaxCountField : v; }

void ClampTrdParam(TrdParam* p) {
  p->nMinDataCount = ClampCountField(p->nMinDataCount);
  p->nMaxDataCount = ClampCountField(p->nMaxDataCount);
  p->nLowDataCount = ClampCountField(p->nLowDataCount);
}

void ClampTreParam(TreParam* p) { p->nMinDataCount = ClampCountField(p->nMinDataCount); }

namespace {

// Reads numbers the way "%d" and "%f" do in the C locale, whatever locale
// the host process has set, and refuses what they would misread.
class NumberScanner {
 public:
  // The text needs no terminating zero, since end_ bounds the reads. It is borrowed, so the buffer
  // must outlive the scanner.
  NumberScanner(const char* text, size_t size) : p_(text), end_(text + size) {}

  // Skips white space first, so a final newline still counts as the end.
  bool AtEnd() {
    SkipSpace();
    return p_ == end_;
  }

  // Stops at the first non-digit, as "%d" does: "12.5" yields 12 and leaves ".5" for the next
  // read. On failure *out is not written, though the position may have moved.
  bool ReadInt(int32_t* out) {
    SkipSpace();
    const bool neg = Sign();
    if (p_ == end_ || !IsDigit(*p_)) return false;
    // A value beyond 32 bits is refused rather than wrapped.
    const int64_t limit = neg ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    // 64 bits leave room for one more digit: v is at most 2^31 before the multiplication, so v *
    // 10 + 9 cannot overflow.
    int64_t v = 0;
    bool tooBig = false;
    for (; p_ != end_ && IsDigit(*p_); ++p_) {
      v = v * 10 + (*p_ - '0');
      if (v > limit) {
        // Pinning v at the limit keeps it bounded while the loop consumes the remaining digits.
        // "2147483648" ends up here because it exceeds the limit by one; "-2147483648" does not,
        // as the negative limit is one higher.
        tooBig = true;
        v = limit;
      }
    }
    if (tooBig) return false;
    *out = static_cast<int32_t>(neg ? -v : v);
    return true;
  }

  bool ReadFloat(float* out) {
    SkipSpace();
    const bool neg = Sign();
    // Sign() has already taken one sign, and from_chars accepts a minus of its own, so without
    // this test "--5" would be read as a number.
    if (p_ == end_ || *p_ == '+' || *p_ == '-') return false;
    float v = 0.f;
    const char* stop = nullptr;
    // from_chars does not recognise a "0x" prefix in hex format, so it is stepped over by hand. If
    // no hex digits follow, stop remains null and the decimal branch reads just the "0".
    if (end_ - p_ > 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
      auto r = std::from_chars(p_ + 2, end_, v, std::chars_format::hex);
      if (r.ec == std::errc() && r.ptr != p_ + 2) stop = r.ptr;
      else if (r.ec == std::errc::result_out_of_range) return false;
    }
    if (!stop) {
      auto r = std::from_chars(p_, end_, v, std::chars_format::general);
      // This error code covers both too large and too small, and a second read as double tells
      // them apart. "1e-50" fits a double, is below 1 and becomes 0; "1e39" also fits but is
      // refused.
      if (r.ec == std::errc::result_out_of_range) {
        // Below the float range: the nearest float, as the C reader gives;
        // beyond it (or beyond double) the number is refused.
        double d = 0.0;
        auto rd = std::from_chars(p_, end_, d, std::chars_format::general);
        if (rd.ec != std::errc() || std::fabs(d) >= 1.0) return false;
        v = static_cast<float>(d);
        r.ptr = rd.ptr;
      } else if (r.ec != std::errc()) {
        return false;
      }
      stop = r.ptr;
    }
    p_ = stop;
    *out = neg ? -v : v;
    return true;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  void SkipSpace() {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }
  // Consumes at most one sign and returns true only for a minus.
  bool Sign() {
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) return *p_++ == '-';
    return false;
  }

  const char* p_;
  const char* end_;
};

// Decimal digits of m * 2^e (m, e >= 0), exactly.
std::string IntegerDigits(uint32_t m, int e) {
  // Two limbs are enough to start with: a 32-bit m divided by 1e9 is at most 4.
  std::vector<uint32_t> limbs{m % 1000000000u, m / 1000000000u};  // base 1e9, low first
  // Each pass doubles the whole number. A limb is below 1e9, so twice its value plus carry stays
  // below 2e9 and the next carry is 0 or 1.
  for (int i = 0; i < e; ++i) {
    uint32_t carry = 0;
    for (uint32_t& l : limbs) {
      const uint64_t x = uint64_t{l} * 2 + carry;
      l = static_cast<uint32_t>(x % 1000000000u);
      carry = static_cast<uint32_t>(x / 1000000000u);
    }
    if (carry) limbs.push_back(carry);
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  // The top limb is printed bare and the lower ones padded to nine digits, otherwise inner zeros
  // would vanish: 2^30 has limbs 1 and 73741824, giving "1" then "073741824".
  std::string s = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(limbs[i]));
    s += buf;
  }
  return s;
}

// Appends to *out, which may hold part of the file when false is returned. A zero-length read
// means either end of file or an error, and ferror decides which.
bool ReadWholeFile(const wchar_t* path, std::string* out) {
  FILE* f = plat::OpenFileW(path, "rb");
  if (!f) return false;
  bool ok = true;
  try {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    ok = !std::ferror(f);
  } catch (const std::bad_alloc&) {
    // Caught here so that the file is still closed and the caller sees an ordinary failure.
    ok = false;
  }
  std::fclose(f);
  return ok;
}

// Maps each char to one wide character, which is right only for ASCII text such as FormatFixed6
// returns.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Writes the text through a unique sibling file and swaps it in, under the
// target's save lock; the log line goes out once the file could be created,
// as with a plain open.
template <class LogFn>
int32_t SaveText(const wchar_t* path, const std::string& text, LogFn log) {
  if (!path) return 0;
  plat::FileLock lock;  // outlives the writer
  if (!plat::LockTargetForSave(path, &lock)) return 0;
  plat::AtomicFileWriter w;
  if (!w.Begin(path, /*text=*/true)) return 0;
  log();
  // Commit runs only after a complete write; otherwise the writer goes out of scope uncommitted.
  return w.Write(text.data(), text.size()) && w.Commit() ? 1 : 0;
}

template <class P>
int32_t GetInState(int32_t state, const P& record, P* out) {
  if (state != kStateIdle || !out) return 0;
  std::memcpy(out, &record, sizeof(P));
  return 1;
}

// The order is take, clamp, save, so the file receives the clamped values.
template <class P, class ClampFn, class SaveFn>
int32_t SetInState(int32_t state, P* record, const P* in, const wchar_t* filePath, ClampFn clamp,
                   SaveFn save) {
  if (state != kStateIdle || !in || !record) return 0;
  // memmove, because in may point at the record itself.
  std::memmove(record, in, sizeof(P));
  clamp(record);
  if (!filePath) return 1;
  return save(record, filePath);
}

}  // namespace

// Builds the digits from integers alone, because "%f" would use the decimal point of the host's
// locale.
std::string FormatFixed6(float v) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return std::signbit(v) ? "-inf" : "inf";
  // signbit rather than a comparison with zero, so that negative zero keeps its sign and gives
  // "-0.000000".
  const std::string sign = std::signbit(v) ? "-" : "";
  const double a = std::fabs(static_cast<double>(v));
  if (a >= 16777216.0) {  // 2^24 and above every float is an integer
    int e = 0;
    const double frac = std::frexp(a, &e);  // a = frac * 2^e, frac in [0.5, 1)
    // A float has 24 significant bits, so this product is a whole number and the cast loses
    // nothing. For 16777216, frac is 0.5 and e is 25; m becomes 8388608 and is doubled once.
    const uint32_t m = static_cast<uint32_t>(std::ldexp(frac, 24));
    return sign + IntegerDigits(m, e - 24) + ".000000";
  }
  // Exact in double (24-bit mantissa times 10^6); ties go to even like "%f".
  const long long r = static_cast<long long>(std::nearbyint(a * 1e6));
  char buf[48];
  // The fraction needs its leading zeros: 0.05 gives r = 50000, printed as "0" and "050000".
  std::snprintf(buf, sizeof buf, "%lld.%06lld", r / 1000000, r % 1000000);
  return sign + buf;
}

bool ParseTrdParamText(const char* text, size_t size, TrdParam* out) {
  if (!text || !out) return false;
  NumberScanner s(text, size);
  // Starting from the caller's record is what preserves nUseTrt when the text has only nine
  // values.
  TrdParam p = *out;
  // The || chain reads strictly left to right, in the order FormatTrdParamText writes, and stops
  // at the first bad value.
  if (!s.ReadInt(&p.nFeatureDataDropMs) || !s.ReadInt(&p.nMinDataCount) ||
      !s.ReadInt(&p.nMaxDataCount) || !s.ReadInt(&p.nShiftDataCount) ||
      !s.ReadInt(&p.nLowDataCount) || !s.ReadFloat(&p.fScoreThreshold) ||
      !s.ReadInt(&p.nScoreMethod) || !s.ReadInt(&p.nFEInOverlapFrames) ||
      !s.ReadInt(&p.nFeatureInFrames))
    return false;
  // Files from before nUseTrt end after the ninth value.
  if (!s.AtEnd() && !s.ReadInt(&p.nUseTrt)) return false;
  *out = p;
  return true;
}

bool ParseTreParamText(const char* text, size_t size, TreParam* out) {
  if (!text || !out) return false;
  NumberScanner s(text, size);
  TreParam p = *out;
  if (!s.ReadInt(&p.nMinDataCount) || !s.ReadInt(&p.nMinTrainMs) || !s.ReadInt(&p.nMaxTrainMs))
    return false;
  *out = p;
  return true;
}

std::string FormatTrdParamText(const TrdParam& p) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d\n%d\n%d\n%d\n%d\n", p.nFeatureDataDropMs, p.nMinDataCount,
                p.nMaxDataCount, p.nShiftDataCount, p.nLowDataCount);
  std::string s = buf;
  // With a locale-dependent "0,500000" the parser would read 0 and then fail at the comma.
  s += FormatFixed6(p.fScoreThreshold) + "\n";
  std::snprintf(buf, sizeof buf, "%d\n%d\n%d\n%d\n", p.nScoreMethod, p.nFEInOverlapFrames,
                p.nFeatureInFrames, p.nUseTrt);
  return s + buf;
}

std::string FormatTreParamText(const TreParam& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d\n%d\n%d\n", p.nMinDataCount, p.nMinTrainMs, p.nMaxTrainMs);
  return buf;
}

int32_t LoadTrdParamFromFile(TrdParam* record, const wchar_t* path) {
  if (!path || !record) return 0;
  std::string text;
  TrdParam p = *record;
  if (!ReadWholeFile(path, &text) || !ParseTrdParamText(text.data(), text.size(), &p)) return 0;
  ClampTrdParam(&p);
  *record = p;
  plat::DebugPrintfW(
      L"LoadTrdParamFromFile: nFeatureDataDropMs=%d, nMinDataCount=%d, nMaxDataCount=%d, "
      L"nShiftDataCount=%d, nLowDataCount=%d, fScoreThreshold=%ls, nScoreMethod=%d, "
      L"nFEInOverlapFrames=%d, nFeatureInFrames=%d, nUseTrt=%d\n",
      p.nFeatureDataDropMs, p.nMinDataCount, p.nMaxDataCount, p.nShiftDataCount, p.nLowDataCount,
      Widen(FormatFixed6(p.fScoreThreshold)).c_str(), p.nScoreMethod, p.nFEInOverlapFrames,
      p.nFeatureInFrames, p.nUseTrt);
  return 1;
}

int32_t SaveTrdParamToFile(const TrdParam* record, const wchar_t* path) {
  if (!record) return 0;
  // The text and the log line both come from this one copy.
  const TrdParam p = *record;
  // SaveText calls this after Begin succeeds but before writing, so the line can appear for a save
  // that then fails.
  return SaveText(path, FormatTrdParamText(p), [&p] {
    plat::DebugPrintfW(
        L"SaveTrdParamToFile: nFeatureDataDropMs=%d, nMinDataCount=%d, nMaxDataCount=%d, "
        L"nShiftDataCount=%d, nLowDataCount=%d, fScoreThreshold=%ls, nScoreMethod=%d, "
        L"nFEInOverlapFrames=%d, nFeatureInFrames=%d\n",
        p.nFeatureDataDropMs, p.nMinDataCount, p.nMaxDataCount, p.nShiftDataCount,
        p.nLowDataCount, Widen(FormatFixed6(p.fScoreThreshold)).c_str(), p.nScoreMethod,
        p.nFEInOverlapFrames, p.nFeatureInFrames);
  });
}

int32_t LoadTreParamFromFile(TreParam* record, const wchar_t* path) {
  if (!path || !record) return 0;
  std::string text;
  TreParam p = *record;
  if (!ReadWholeFile(path, &text) || !ParseTreParamText(text.data(), text.size(), &p)) return 0;
  // The line shows the values as read, before the clamp.
  plat::DebugPrintfW(L"LoadTreParamFromFile: nMinDataCount=%d, nMinTrainMs=%d, nMaxTrainMs=%d\n",
                     p.nMinDataCount, p.nMinTrainMs, p.nMaxTrainMs);
  ClampTreParam(&p);
  *record = p;
  return 1;
}

int32_t SaveTreParamToFile(const TreParam* record, const wchar_t* path) {
  if (!record) return 0;
  const TreParam p = *record;
  return SaveText(path, FormatTreParamText(p), [&p] {
    plat::DebugPrintfW(L"SaveTreParamToFile: nMinDataCount=%d, nMinTrainMs=%d, nMaxTrainMs=%d\n",
                       p.nMinDataCount, p.nMinTrainMs, p.nMaxTrainMs);
  });
}

bool TrdParamFromMemory(TrdParam* record, const void* data, int32_t size) {
  if (!record || !data || size != static_cast<int32_t>(sizeof(TrdParam))) return false;
  // memcpy puts no alignment demand on the host's buffer.
  std::memcpy(record, data, sizeof(TrdParam));
  return true;
}

bool TreParamFromMemory(TreParam* record, const void* data, int32_t size) {
  if (!record || !data || size != static_cast<int32_t>(sizeof(TreParam))) return false;
  std::memcpy(record, data, sizeof(TreParam));
  ClampTreParam(record);
  return true;
}

int32_t GetTrdParamInState(int32_t state, const TrdParam& record, TrdParam* out) {
  return GetInState(state, record, out);
}
int32_t GetTreParamInState(int32_t state, const TreParam& record, TreParam* out) {
  return GetInState(state, record, out);
}

int32_t SetTrdParamInState(int32_t state, TrdParam* record, const TrdParam* in,
                           const wchar_t* filePath) {
  return SetInState(state, record, in, filePath, ClampTrdParam, SaveTrdParamToFile);
}
int32_t SetTreParamInState(int32_t state, TreParam* record, const TreParam* in,
                           const wchar_t* filePath) {
  return SetInState(state, record, in, filePath, ClampTreParam, SaveTreParamToFile);
}

}  // namespace KWO_Tevrin_NS
