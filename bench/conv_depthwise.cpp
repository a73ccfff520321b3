// Depthwise, grouped, pointwise and transposed convolutions at every level
// against level 0 and a naive loop on the same data: 3 x 3 over 64 x 64 x 32
// (depthwise, padded depthwise with pads 1, grouped with groups of 4),
// pointwise 4096 positions x 32 -> 64, transposed stride 2 3 x 3
// 32 x 32 x 16 -> 16 in both layouts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/time_collector.h"
#include "engine/tevrin_api.h"
#include "nnkernels/nn_conv_depthwise.h"
#include "nnkernels/nn_conv_transpose.h"

namespace {

// Times depthwise, grouped, pointwise and transposed convolutions per kernel level and as plain
// loops, then prints the speed ratios. main registers each kind under a name made of kind and
// level; BM_Kind repeats RunOnce, which sends level -1 to one of three plain loops and other
// levels to a kernel from Table. All of them work on the vectors of one shared Data object, whose
// sizes must cover the largest kind. The ratios are found by rebuilding the same names after the
// run.
constexpr int kW = 64, kH = 64, kC = 32, kK = 3, kG = 4;
constexpr int kOW = kW - kK + 1, kOH = kH - kK + 1;
constexpr int kPwPos = 4096, kPwIn = 32, kPwOut = 64;
constexpr int kTW = 32, kTH = 32, kTC = 16, kTOut = 16, kTS = 2;
// Full output size of the transposed form: 31 * 2 + 3 = 65 in each direction.
constexpr int kTOW = (kTW - 1) * kTS + kK, kTOH = (kTH - 1) * kTS + kK;

struct Data {
  std::vector<float> in, kernel, bias, out, scratch;
  // 4096 * 32 pointwise inputs are exactly the 64 * 64 * 32 values of the depthwise image, so one
  // vector serves both. The largest kernel is the transposed one, 16 * 9 * 16 = 2304 of the 4096
  // values, and the 64 biases match the pointwise outputs.
  Data() : in(kPwPos * kPwIn), kernel(4096), bias(kPwOut), out(1 << 19), scratch(1 << 21) {
    uint32_t x = 2024;
    for (auto* v : {&in, &kernel, &bias})
      for (float& e : *v) {
        x = x * 1664525u + 1013904223u;
        e = float(x >> 8) / 16777216.f - 0.5f;
      }
  }
};
Data& D() {
  static Data d;
  return d;
}

const NNFn* Table(int level) {
  static NNFn t[4][kNNSlotCount];
  // Initialising a static from a lambda fills all four tables once, on the first call, before any
  // pointer to them is returned.
  static const bool filled = [] {
    for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
    return true;
  }();
  (void)filled;
  return t[level];
}
// Builds both the function type and the slot from one name, so the cast cannot be paired with
// another function's slot. The name must be written out literally, because it is pasted into
// tokens.
#define AT(level, name) reinterpret_cast<name##_t*>(Table(level)[NNS_##name])

enum Kind { kDwHwc, kDwChw, kDwGatherHwc, kDwGatherChw, kDwPadCode2, kDwPadCode3, kGroupHwc, kGroupChw,
            kPointwise, kTransposeChw, kTransposeHwc, kKinds };
// Must stay in the order of Kind, which indexes it.
const char* const kNames[kKinds] = {"dw_hwc", "dw_chw", "dw_gemv_hwc", "dw_gemv_chw", "dw_pad_code2",
                                    "dw_pad_code3", "group_hwc", "group_chw", "pointwise", "tconv_chw",
                                    "tconv_hwc"};

// Plain loops over channels-last data (the layouts differ only in indexing).
void NaiveDepthwise(Data& d, int pad, int group) {
  // Each group yields one output channel: group 1 gives 32 of them, group 4 sums four input
  // channels into each of 8.
  const int ow = kW + 2 * pad - kK + 1, oh = kH + 2 * pad - kK + 1, ng = kC / group;
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x)
      for (int g = 0; g < ng; ++g) {
        float s = d.bias[g];
        for (int c = g * group; c < (g + 1) * group; ++c)
          for (int r = 0; r < kK; ++r)
            for (int j = 0; j < kK; ++j) {
              const int yy = y + r - pad, xx = x + j - pad;
              if (yy >= 0 && yy < kH && xx >= 0 && xx < kW)
                s += d.in[(yy * kW + xx) * kC + c] * d.kernel[(r * kK + j) * kC + c];
            }
        d.out[(y * ow + x) * ng + g] = s;
      }
}
void NaivePointwise(Data& d) {
  for (int p = 0; p < kPwPos; ++p)
    for (int o = 0; o < kPwOut; ++o) {
      float s = d.bias[o];
      for (int c = 0; c < kPwIn; ++c) s += d.kernel[o * kPwIn + c] * d.in[p * kPwIn + c];
      d.out[p * kPwOut + o] = s;
    }
}
void NaiveTranspose(Data& d) {
  // The loops below add into out, so it must first be set to the bias; this also clears what an
  // earlier call left there. Channels are last, so i % kTOut is the output channel.
  for (int i = 0; i < kTOut * kTOW * kTOH; ++i) d.out[i] = d.bias[i % kTOut];
  for (int iy = 0; iy < kTH; ++iy)
    for (int ix = 0; ix < kTW; ++ix)
      for (int c = 0; c < kTC; ++c) {
        const float v = d.in[(iy * kTW + ix) * kTC + c];
        // Each input value is spread over a 3 x 3 window starting at twice its position.
        // Neighbouring windows share one row or column, which is why results are added; input
        // column 31 reaches output column 64, the last one.
        for (int r = 0; r < kK; ++r)
          for (int j = 0; j < kK; ++j)
            for (int o = 0; o < kTOut; ++o)
              d.out[((iy * kTS + r) * kTOW + ix * kTS + j) * kTOut + o] += v * d.kernel[((o * kK + r) * kK + j) * kTC + c];
      }
}

void RunOnce(Kind kind, int lv) {
  Data& d = D();
  float *o = d.out.data(), *s = d.scratch.data();
  const float *i = d.in.data(), *k = d.kernel.data(), *b = d.bias.data();
  if (lv < 0) {
    // Pointwise and transposed kinds must be picked out first, since whatever remains goes to the
    // depthwise loop, with pad 1 for the two padded kinds and groups of 4 for the grouped ones.
    if (kind == kPointwise) return NaivePointwise(d);
    if (kind == kTransposeChw || kind == kTransposeHwc) return NaiveTranspose(d);
    return NaiveDepthwise(d, kind == kDwPadCode2 || kind == kDwPadCode3 ? 1 : 0,
                          kind == kGroupHwc || kind == kGroupChw ? kG : 1);
  }
  switch (kind) {
    case kDwHwc: AT(lv, xa_nn_conv2d_depthwise_valid_f32_hwc)(o, i, k, b, kW, kH, kC, kK, kK, 1, 1, 1); break;
    case kDwChw: AT(lv, xa_nn_conv2d_depthwise_valid_f32_chw)(o, i, k, b, kW, kH, kC, kK, kK, 1, 1, 1); break;
    case kDwGatherHwc:
      AT(lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(o, i, k, b, kW, kH, kC, kK, kK, 1, 1, 1, s);
      break;
    case kDwGatherChw:
      AT(lv, xa_nn_conv2d_depthwise_valid_gemv_f32_chw)(o, i, k, b, kW, kH, kC, kK, kK, 1, 1, 1, s);
      break;
    case kDwPadCode2:
    case kDwPadCode3:
      // This kernel takes the weights before the input, unlike the valid forms above. Both are
      // float pointers, so the compiler would not notice a swap.
      AT(lv, xa_nn_conv2d_depthwise_f32)(o, k, i, b, kW, kH, kC, kK, kK, 1, 1, 1, 1, 1, 1, 1, kW, kH,
                                         kind == kDwPadCode2 ? 2 : 3, s);
      break;
    case kGroupHwc:
      AT(lv, xa_nn_conv2d_group_valid_gemv_f32_hwc)(o, i, k, b, kW, kH, kC, kK, kK, 1, kG, 1, 1, s);
      break;
    case kGroupChw:
      AT(lv, xa_nn_conv2d_group_valid_gemv_f32_chw)(o, i, k, b, kW, kH, kC, kK, kK, 1, kG, 1, 1, s);
      break;
    // Weights come before the input here too. The 4096 positions are passed as a 4096 x 1 image.
    case kPointwise: AT(lv, xa_nn_conv2d_pointwise_f32)(o, k, i, b, kPwPos, 1, kPwIn, kPwOut, 1); break;
    case kTransposeChw:
    case kTransposeHwc:
      AT(lv, xa_nn_transpose_conv_f32)(o, i, k, b, kTW, kTH, kTC, kK, kK, kTOut, kTS, kTS, 0, 0, 0, 0, kTOW,
                                       kTOH, kind == kTransposeChw ? 0 : 1, s);
      break;
    default: break;
  }
}

void BM_Kind(benchmark::State& st, Kind kind, int level) {
  for (auto _ : st) {
    RunOnce(kind, level);
    // Marks the result as used so that the work in the loop is kept.
    benchmark::DoNotOptimize(D().out[0]);
    benchmark::ClobberMemory();
  }
}

// Used for registering and for looking up times, so a change here affects both alike.
std::string Name(int kind, int level) {
  return std::string(kNames[kind]) + "/" + (level < 0 ? "naive" : "level" + std::to_string(level));
}

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  // The valid depthwise output has 62 * 62 * 32 = 123008 values and the pointwise one 4096 * 64 =
  // 262144, against 524288 in out. The padded (131072) and transposed (65 * 65 * 16 = 67600)
  // outputs are smaller than the pointwise one.
  static_assert(kOW * kOH * kC <= (1 << 19) && kPwPos * kPwOut <= (1 << 19), "outputs fit");
  for (int k = 0; k < kKinds; ++k)
    for (int l = -1; l <= NNKernelLevelInstalled(); ++l) benchmark::RegisterBenchmark(Name(k, l).c_str(), BM_Kind, Kind(k), l);
  benchmark::Initialize(&argc, argv);
  benchutil::TimeCollector rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nspeed ratio (level-0 or naive time / level time; above 1 means the level is faster)\n");
  for (int k = 0; k < kKinds; ++k) {
    std::printf("%-14s", kNames[k]);
    const double l0 = rep.ns[Name(k, 0)], naive = rep.ns[Name(k, -1)];
    // Starts at 1 because level 0 would only be compared with itself; its ratio to the plain loop
    // ends the line.
    for (int l = 1; l < 4; ++l) {
      const double t = rep.ns[Name(k, l)];
      if (t > 0) std::printf("  level%d: /level0 %.2f /naive %.2f", l, l0 / t, naive / t);
    }
    std::printf("  level0: /naive %.2f\n", naive / rep.ns[Name(k, 0)]);
  }
  return 0;
}
