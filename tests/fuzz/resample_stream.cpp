// Drives converters made by the factory with arbitrary call sequences: rate
// pair and channel count from the first bytes, then per call the layout, the
// offered counts and in-place use. Every call must stay inside the buffers
// it was given and report no more frames than it was offered.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/tevrin_api.h"
#include "foundation/prim_table.h"
#include "resample/flt_src.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t Next(uint32_t mod) {
    if (n == 0) return 0;
    const uint32_t v = *p++;
    --n;
    return mod ? v % mod : v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool attached = false;
  if (!attached) {
    TevrinProcessAttach();
    attached = true;
  }
  static const uint32_t kRates[] = {8000, 16000, 32000, 64000, 128000, 48000, 0};
  Reader r{data, size};
  const uint32_t inRate = kRates[r.Next(7)], outRate = kRates[r.Next(7)];
  const uint32_t ch = r.Next(10);
  FltSRCAPI* s = CreateFltSRC(inRate, outRate, ch);
  if (!s) return 0;
  const bool planar = r.Next(2) != 0;  // one layout for the converter's life
  std::vector<float> in, out;
  for (int call = 0; call < 64 && r.n > 0; ++call) {
    uint32_t nIn = r.Next(0) * 4 + r.Next(4), nOut = r.Next(0) * 4 + r.Next(4);
    if (r.Next(4) == 0) nOut = s->GetOutputFrames(nIn);
    const bool inPlace = r.Next(3) == 0;
    const uint32_t offIn = nIn, offOut = nOut;
    const size_t inLen = size_t(inPlace ? std::max(nIn, nOut) : nIn) * ch;
    in.assign(inLen, 0.25f);
    out.assign(size_t(nOut) * ch, 0.f);
    if (planar) {
      float* ip[8];
      float* op[8];
      for (uint32_t c = 0; c < ch; ++c) {
        const size_t run = inLen / ch;
        ip[c] = in.data() + c * run;
        op[c] = inPlace ? ip[c] : out.data() + size_t(c) * nOut;
      }
      s->ProcessPlanar(ip, &nIn, op, &nOut);
    } else {
      s->ProcessInterleaved(in.data(), &nIn, inPlace ? in.data() : out.data(), &nOut);
    }
    if (nIn > offIn || nOut > offOut) std::abort();
  }
  s->destroy(1);
  return 0;
}
