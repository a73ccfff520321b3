// Convolutions at every level against level 0 and a naive loop on the same
// data: 3 x 3 standard (32 x 32 x 16 -> 32, pads 1, both layouts), 1-D, and
// 3 x 3 valid (direct and gather, float and int8 x int16).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/time_collector.h"
#include "engine/tevrin_api.h"
#include "foundation/align_alloc.h"
#include "nnkernels/nn_conv_std.h"
#include "nnkernels/nn_conv_valid.h"

namespace {

// Times seven kinds of convolution at each kernel level up to the installed one and as plain
// loops, then prints how the levels compare. main registers one benchmark per kind and level, with
// -1 standing for the plain loop; BM_Conv calls RunOnce, which runs the loop or takes a kernel
// from that level's function table. Loops and kernels share the buffers of one Data object and
// write their results to the same out array. Times are looked up by benchmark name afterwards, so
// the names built for the final table must equal the registered ones.
constexpr int kW = 32, kH = 32, kC = 16, kK = 3, kOut = 32;
// 1-D: 16 rows of 200 values, 5 taps, 64 outputs, pad 4.
constexpr int k1W = 200, k1H = 16, k1K = 5, k1Out = 64, k1Pad = 4;

// n counts elements, not bytes. No constructor runs, so T has to be a plain number type, and the
// block must go back through AlignedFree64.
template <class T>
T* Alloc(size_t n) {
  return static_cast<T*>(AlignedAlloc64(sizeof(T) * n));
}

struct Data {
  float *in, *kernel, *bias, *out, *scratch;
  int16_t* qin;
  int8_t* qk;
  Data() {
    // Sized for the largest user. The 2-D input takes 32 * 32 * 16 = 16384 values of the 36992
    // here and the 1-D input 16 * 200 = 3200; the 1-D kernel needs 64 * 16 * 5 = 5120 of the 9216
    // in n_k.
    const size_t n_in = size_t(kW + 2) * (kH + 2) * kC * 2, n_k = size_t(kOut) * kC * kK * kK * 2;
    in = Alloc<float>(n_in);
    kernel = Alloc<float>(n_k);
    // The 1-D form has a bias for each output value, 64 * 200; the 2-D forms read just the first
    // kOut entries.
    bias = Alloc<float>(size_t(k1Out) * k1W);
    out = Alloc<float>(size_t(k1Out) * k1W + size_t(kOut) * kW * kH);
    scratch = Alloc<float>(1 << 20);
    qin = Alloc<int16_t>(n_in);
    qk = Alloc<int8_t>(n_k);
    uint32_t x = 12345;
    // Dropping the low 8 bits leaves 24, so dividing by 16777216 (2 to the 24th) gives values from
    // 0 up to but not including 1. The fixed seed makes the data the same in each run.
    auto rnd = [&x] { x = x * 1664525u + 1013904223u; return x >> 8; };
    for (size_t i = 0; i < n_in; ++i) in[i] = float(rnd()) / 16777216.f - 0.5f, qin[i] = int16_t(rnd());
    for (size_t i = 0; i < n_k; ++i) kernel[i] = float(rnd()) / 16777216.f - 0.5f, qk[i] = int8_t(rnd());
    for (int i = 0; i < k1Out * k1W; ++i) bias[i] = float(rnd()) / 16777216.f;
  }
  ~Data() {
    for (void* p : {static_cast<void*>(in), static_cast<void*>(kernel), static_cast<void*>(bias),
                    static_cast<void*>(out), static_cast<void*>(scratch), static_cast<void*>(qin),
                    static_cast<void*>(qk)})
      AlignedFree64(p);
  }
};

Data& D() {
  static Data d;
  return d;
}

// The statics belong to each instantiation, so every function type F has its own four tables,
// filled on its first call. F must be the type of the function in that slot, since the cast checks
// nothing, and level must be 0 to 3.
template <class F>
F* At(int level, int slot) {
  static NNFn t[4][kNNSlotCount];
  static bool filled = false;
  if (!filled) {
    for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
    filled = true;
  }
  return reinterpret_cast<F*>(t[level][slot]);
}

// Kinds of call; a level runs its kernel, level -1 the naive loop.
enum Kind { kStdCF, kStdCL, k1d, kValidF32, kGatherF32, kValid8x16, kGather8x16, kKinds };
// Indexed by Kind, so the order must follow the enum.
const char* const kKindNames[kKinds] = {"std_chw", "std_hwc", "conv1d", "valid_f32_hwc",
                                        "gather_f32_hwc", "valid_8x16_hwc", "gather_8x16_hwc"};

// Plain loops: channels-last 2-D (pad p) and the 1-D form.
void NaiveStd(Data& d, bool cf, int pad) {
  // Pad 1 keeps the 32 x 32 size (32 + 2 - 3 + 1); pad 0 gives 30 x 30.
  const int ow = kW + 2 * pad - kK + 1, oh = kH + 2 * pad - kK + 1;
  for (int o = 0; o < kOut; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        float s = d.bias[o];
        for (int r = 0; r < kK; ++r)
          for (int k = 0; k < kK; ++k) {
            const int yy = y + r - pad, xx = x + k - pad;
            // Skipping a tap outside the image has the same effect as padding with zeros.
            if (yy < 0 || yy >= kH || xx < 0 || xx >= kW) continue;
            for (int c = 0; c < kC; ++c)
              s += cf ? d.in[(c * kH + yy) * kW + xx] * d.kernel[((o * kC + c) * kK + r) * kK + k]
                      : d.in[(yy * kW + xx) * kC + c] * d.kernel[((o * kK + r) * kK + k) * kC + c];
          }
        d.out[cf ? (o * oh + y) * ow + x : (y * ow + x) * kOut + o] = s;
      }
}
void NaiveValid8x16(Data& d) {
  const int ow = kW - kK + 1, oh = kH - kK + 1;
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x)
      for (int o = 0; o < kOut; ++o) {
        // Cannot overflow: 3 * 3 * 16 = 144 products of at most 32768 * 128 add up to about 604
        // million, below the int32 limit.
        int32_t acc = 0;
        // With channels last, the 3 columns of 16 channels in a kernel row are 48 neighbouring
        // values, so one loop covers them.
        for (int r = 0; r < kK; ++r)
          for (int k = 0; k < kK * kC; ++k)
            acc += d.qin[((y + r) * kW + x) * kC + k] * d.qk[(o * kK + r) * kK * kC + k];
        // The factor 1e-4 is the product of the two 1e-2 values RunOnce puts in the tensor
        // descriptions.
        d.out[(y * ow + x) * kOut + o] = float(acc) * 1e-4f + d.bias[o];
      }
}
void Naive1d(Data& d) {
  const int ow = k1W + k1Pad - k1K + 1;
  for (int o = 0; o < k1Out; ++o)
    for (int x = 0; x < ow; ++x) {
      float s = 0.f;
      // Padding is on the right only: at x = 199 just the first tap still lies inside the row.
      for (int r = 0; r < k1H; ++r)
        for (int k = 0; k < k1K && x + k < k1W; ++k) s += d.in[r * k1W + x + k] * d.kernel[(o * k1H + r) * k1K + k];
      d.out[o * ow + x] = s + d.bias[o * ow + x];
    }
}

// A negative level must return before At is reached, because it would index in front of the
// tables.
void RunOnce(Kind kind, int level) {
  Data& d = D();
  NNQuantTensor qi{d.qin, 1e-2f, 0, 0}, qk{d.qk, 1e-2f, 0, 0}, rec{d.scratch, 0, 0, 0};
  const int pad = 1;
  switch (kind) {
    case kStdCF:
    case kStdCL:
      if (level < 0) return NaiveStd(d, kind == kStdCF, pad);
      At<xa_nn_conv2d_std_f32_t>(level, NNS_xa_nn_conv2d_std_f32)(
          d.out, d.in, d.kernel, d.bias, kW, kH, kC, kK, kK, kOut, 1, 1, pad, pad, pad, pad, kW, kH,
          kind == kStdCF ? 0 : 1, d.scratch);
      return;
    case k1d:
      if (level < 0) return Naive1d(d);
      At<xa_nn_conv1d_std_f32_t>(level, NNS_xa_nn_conv1d_std_f32)(
          d.out, d.in, d.kernel, d.bias, k1W, k1H, 1, k1K, k1Out, 1, k1Pad, k1W + k1Pad - k1K + 1, 0,
          d.scratch);
      return;
    case kValidF32:
    case kGatherF32:
      // The direct and gather kernels compute the same valid convolution, so both are measured
      // against the same channels-last loop without padding.
      if (level < 0) return NaiveStd(d, false, 0);
      if (kind == kValidF32)
        At<xa_nn_conv2d_valid_f32_hwc_t>(level, NNS_xa_nn_conv2d_valid_f32_hwc)(
            d.out, d.in, d.kernel, d.bias, kW, kH, kC, kK, kK, kOut, 1, 1);
      else
        At<xa_nn_conv2d_valid_gemv_f32_hwc2hwc_t>(level, NNS_xa_nn_conv2d_valid_gemv_f32_hwc2hwc)(
            d.out, d.in, d.kernel, d.bias, kW, kH, kC, kK, kK, kOut, 1, 1, d.scratch);
      return;
    case kValid8x16:
    case kGather8x16:
      if (level < 0) return NaiveValid8x16(d);
      if (kind == kValid8x16)
        At<xa_nn_conv2d_valid_8x16_f32_hwc_t>(level, NNS_xa_nn_conv2d_valid_8x16_f32_hwc)(
            d.out, &qi, &qk, d.bias, kW, kH, kC, kK, kK, kOut, 1, 1);
      else
        At<xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_t>(level, NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc)(
            d.out, &qi, &qk, d.bias, kW, kH, kC, kK, kK, kOut, 1, 1, &rec);
      return;
    default: return;
  }
}

void BM_Conv(benchmark::State& st, Kind kind, int level) {
  for (auto _ : st) {
    RunOnce(kind, level);
    // Together with ClobberMemory this makes the compiler treat the output as used, so the stores
    // of the inlinable plain loops are not dropped.
    benchmark::DoNotOptimize(D().out[0]);
    benchmark::ClobberMemory();
  }
}

// Gives for example std_chw/naive for level -1 and std_chw/level2 for level 2.
std::string Name(Kind kind, int level) {
  return std::string(kKindNames[kind]) + "/" + (level < 0 ? "naive" : "level" + std::to_string(level));
}
}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  // Registration has to come before the run. With level 2 installed, each kind gets four
  // benchmarks: naive and levels 0, 1 and 2.
  for (int k = 0; k < kKinds; ++k)
    for (int l = -1; l <= NNKernelLevelInstalled(); ++l)  // levels this processor runs
      benchmark::RegisterBenchmark(Name(Kind(k), l).c_str(), BM_Conv, Kind(k), l);
  benchmark::Initialize(&argc, argv);
  benchutil::TimeCollector rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nspeed ratio (level-0 or naive time / level time; above 1 means the level is faster)\n");
  for (int k = 0; k < kKinds; ++k) {
    std::printf("%-16s", kKindNames[k]);
    const double l0 = rep.ns[Name(Kind(k), 0)], naive = rep.ns[Name(Kind(k), -1)];
    for (int l = 0; l < 4; ++l) {
      const double t = rep.ns[Name(Kind(k), l)];
      // A level without a recorded time is left out, which also avoids a division by zero. With
      // 900 ns at level 0, 1800 ns naive and 300 ns here, the line shows 3.00 and 6.00.
      if (t > 0) std::printf("  level%d: /level0 %.2f /naive %.2f", l, l0 / t, naive / t);
    }
    std::printf("\n");
  }
  return 0;
}
