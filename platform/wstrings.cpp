/*
 * Formats wide text and converts between wide strings and UTF-8, one code point at a time. The two
 * directions differ in strictness: wide to narrow refuses unpaired surrogates and values above
 * 0x10FFFF, while narrow to wide reports no errors and decodes what it finds. Both test the size
 * of wchar_t, so the same code serves UTF-16 and UTF-32.
 */
#include "platform/platform.h"

#include <cwchar>
#include <vector>

namespace plat {

std::wstring WFormatV(const wchar_t* fmt, va_list ap) {
  if (!fmt) return std::wstring();
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list cp;
    // A vswprintf call uses up its va_list, so each retry needs a fresh copy of `ap`.
    va_copy(cp, ap);
    int n = vswprintf(buf.data(), buf.size(), fmt, cp);
    va_end(cp);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), n);
    // swprintf reports truncation only as failure; grow and retry, within reason.
    if (buf.size() >= (1u << 20)) return std::wstring();
    // Sizes run 256, 1024 and so on up to 1048576; a call that still fails there ends in an empty
    // string.
    buf.resize(buf.size() * 4);
  }
}

std::wstring WFormat(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = WFormatV(fmt, ap);
  va_end(ap);
  return s;
}

wchar_t PathSeparator() {
#ifdef _WIN32
  return L'\\';
#else
  return L'/';
#endif
}

namespace {
// Code points from a wide string: UTF-16 on Windows, UTF-32 on Linux.
bool NextCodePoint(const wchar_t*& p, uint32_t* cp) {
  uint32_t c = static_cast<uint32_t>(*p++);
  if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF) {
    // At the end of the string this reads the terminator, which is no low surrogate, so `p` does
    // not move past it.
    uint32_t d = static_cast<uint32_t>(*p);
    if (d < 0xDC00 || d > 0xDFFF) return false;
    ++p;
    // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    return false;
  }
  if (c > 0x10FFFF) return false;
  *cp = c;
  return true;
}
void PutWide(std::wstring& out, uint32_t c) {
  if (sizeof(wchar_t) == 2 && c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(c));
  }
}
}  // namespace

bool WideToNarrowPath(const wchar_t* wide, std::string* narrow) {
  if (!wide || !narrow) return false;
  std::string out;
  for (const wchar_t* p = wide; *p;) {
    uint32_t c;
    if (!NextCodePoint(p, &c)) return false;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  *narrow = std::move(out);
  return true;
}

std::wstring NarrowToWide(const char* s) {
  std::wstring out;
  if (!s) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: 0xE2 has two followers, so the mask is 0x0F and 2
    // remains.
    if (extra) c &= (0x3F >> extra);
    // The terminator is no continuation byte, so a sequence cut short ends the loop inside the
    // string.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    PutWide(out, c);
  }
  return out;
}

}  // namespace plat
