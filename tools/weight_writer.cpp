// Writes a weight file (keyed tensor container) from a list of float tensors.
//
//   weight_writer -o FILE [--old | --version 1|2|3] [--mode 0|1] [--lead N]
//                 [--tensor KEY SHAPE SOURCE]... [--tdnn SEED [--skip KEY]...] [--demo]
//
//   SHAPE   dimensions joined by 'x' (512x150), or "scalar"
//   SOURCE  zeros | const:V | random:SEED (uniform in [-0.05, 0.05)) |
//           raw:PATH (little-endian 32-bit floats, exactly the element count)
//   --tdnn  every tensor both speaker networks read, with reproducible values
//   --demo  the demo weight file: --tdnn with the demo seed, in mode 1
//   --skip  leave that key out (e.g. a whole batch-norm layer)
//   --lead  N zero bytes in front of the container (for a base offset)
//   --mode  1 stores the whole file through the block permutation
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/weight_container.h"

namespace {

// Returns the exit status for bad arguments, so main can write return Usage(...). I/O failures on
// the output file return 1 instead.
int Usage(const char* why) {
  std::fprintf(stderr, "weight_writer: %s\n", why);
  std::fprintf(stderr,
               "usage: weight_writer -o FILE [--old | --version 1|2|3] [--mode 0|1] [--lead N]\n"
               "       [--tensor KEY SHAPE SOURCE]... [--tdnn SEED [--skip KEY]...] [--demo]\n");
  return 2;
}

// Accepts s only if the whole string is one number within [lo, hi]; null and empty strings fail,
// which lets callers pass the result of next() unchecked. *v is written only on success.
bool ParseInt(const char* s, long long lo, long long hi, long long* v) {
  if (!s || !*s) return false;
  // strtoll sets errno on overflow but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes decimal, 0x hex and leading-zero octal, so 0x10 is 16 and 010 is 8.
  long long x = std::strtoll(s, &end, 0);
  if (errno || *end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

// Splits s at each 'x' and multiplies the parts into *elements. For 512x150 the parts are 512 and
// 150, giving 76800. "scalar" yields no dimensions but one element. On failure the outputs may be
// partly filled.
bool ParseShape(const std::string& s, std::vector<int32_t>* dims, size_t* elements) {
  dims->clear();
  *elements = 1;
  if (s == "scalar") return true;
  size_t p = 0;
  // p may equal s.size(), so a trailing 'x' as in "512x" produces an empty part, which ParseInt
  // rejects instead of it being ignored.
  while (p <= s.size()) {
    size_t q = s.find('x', p);
    std::string part = s.substr(p, q == std::string::npos ? std::string::npos : q - p);
    long long d;
    if (!ParseInt(part.c_str(), 1, INT32_MAX, &d)) return false;
    dims->push_back(static_cast<int32_t>(d));
    *elements *= static_cast<size_t>(d);
    // Checking after every factor keeps the running product at or below INT32_MAX before the next
    // multiplication, so with a 64-bit size_t it cannot wrap.
    if (*elements > INT32_MAX || dims->size() > 15) return false;
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return !dims->empty();
}

// Fills *v with exactly n values, n being the element count from ParseShape. The prefix before the
// colon selects the source, and an unknown one returns false.
bool ParseSource(const std::string& s, size_t n, std::vector<float>* v) {
  if (s == "zeros") {
    v->assign(n, 0.f);
    return true;
  }
  if (s.rfind("const:", 0) == 0) {
    char* end = nullptr;
    float x = std::strtof(s.c_str() + 6, &end);
    if (*end) return false;
    v->assign(n, x);
    return true;
  }
  if (s.rfind("random:", 0) == 0) {
    long long seed;
    if (!ParseInt(s.c_str() + 7, 0, UINT32_MAX, &seed)) return false;
    *v = wcont::Uniform(n, static_cast<uint32_t>(seed), -0.05f, 0.05f);
    return true;
  }
  if (s.rfind("raw:", 0) == 0) {
    FILE* f = std::fopen(s.c_str() + 4, "rb");
    if (!f) return false;
    v->assign(n, 0.f);
    size_t got = std::fread(v->data(), 4, n, f);
    // Reading one byte past the expected data detects a file that is too long; the count in got
    // detects one that is too short.
    int extra = std::fgetc(f);
    std::fclose(f);
    return got == n && extra == EOF;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  wcont::Layout layout;
  int mode = 0;
  size_t lead = 0;
  bool tdnn = false;
  uint32_t tdnnSeed = 0;
  std::set<int32_t> skip;
  std::vector<wcont::Tensor> tensors;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument by advancing i, or returns null at the end of the command
    // line.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long v;
    if (a == "-o") {
      if (!(outPath = next())) return Usage("-o needs a file");
    } else if (a == "--old") {
      layout.magic = false;
    } else if (a == "--version") {
      if (!ParseInt(next(), 1, 3, &v)) return Usage("--version takes 1, 2 or 3");
      layout.version = static_cast<int>(v);
    } else if (a == "--mode") {
      if (!ParseInt(next(), 0, 1, &v)) return Usage("--mode takes 0 or 1");
      mode = static_cast<int>(v);
    } else if (a == "--lead") {
      if (!ParseInt(next(), 0, 1 << 20, &v)) return Usage("--lead takes a byte count");
      lead = static_cast<size_t>(v);
    } else if (a == "--tdnn") {
      if (!ParseInt(next(), 0, UINT32_MAX, &v)) return Usage("--tdnn takes a seed");
      tdnn = true;
      tdnnSeed = static_cast<uint32_t>(v);
    } else if (a == "--demo") {
      tdnn = true;
      tdnnSeed = wcont::kDemoSeed;
      // Options apply in order, so a later --mode 0 overrides this, while an earlier one is
      // overwritten.
      mode = 1;
    } else if (a == "--skip") {
      if (!ParseInt(next(), INT32_MIN, UINT32_MAX, &v)) return Usage("--skip takes a key");
      // Keys may be typed signed or as unsigned 32-bit values: 0xFFFFFFFF and -1 both become key
      // -1.
      skip.insert(static_cast<int32_t>(static_cast<uint32_t>(v)));
    } else if (a == "--tensor") {
      // Separate statements fix the order in which the three arguments are consumed. Missing ones
      // come back null and are caught by the checks below.
      const char* key = next();
      const char* shape = next();
      const char* source = next();
      std::vector<int32_t> dims;
      size_t n;
      std::vector<float> values;
      if (!ParseInt(key, INT32_MIN, UINT32_MAX, &v)) return Usage("bad tensor key");
      if (!shape || !ParseShape(shape, &dims, &n)) return Usage("bad tensor shape");
      if (!source || !ParseSource(source, n, &values)) return Usage("bad tensor source");
      tensors.push_back(
          wcont::FloatTensor(static_cast<int32_t>(static_cast<uint32_t>(v)), dims, values));
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  if (!outPath) return Usage("no output file");
  // Runs after all options are parsed, so --skip works on either side of --tdnn.
  if (tdnn) wcont::AddNetworkTensors(tdnnSeed, skip, &tensors);
  if (tensors.empty()) return Usage("no tensors");

  // The lead bytes are part of content before Scramble, so in mode 1 they are permuted along with
  // the container.
  std::vector<uint8_t> content(lead, 0);
  std::vector<uint8_t> container = wcont::Build(tensors, layout);
  content.insert(content.end(), container.begin(), container.end());
  if (content.size() > INT32_MAX) return Usage("file would exceed 2 GiB");
  std::vector<uint8_t> bytes = mode == 1 ? wcont::Scramble(content) : content;

  FILE* f = std::fopen(outPath, "wb");
  if (!f) {
    std::fprintf(stderr, "weight_writer: cannot create %s\n", outPath);
    return 1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so the file is closed even after a short write. It also
  // flushes buffered data, so its result can reveal a late write error.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    // Removes the incomplete file so that a later reader doesn't pick it up.
    std::remove(outPath);
    std::fprintf(stderr, "weight_writer: cannot write %s\n", outPath);
    return 1;
  }
  std::printf("%s: %zu tensors, %zu bytes\n", outPath, tensors.size(), bytes.size());
  return 0;
}
