// What the network benchmarks share: the demo weight file the build makes in
// bin/ (the programs live in bench/) and the sizes their figures are based on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/nn_levels.h"
#include "tools/weight_container.h"

namespace benchdemo {

// Model name (the path without ".kbin") of bin/demo.mdl.kbin.
inline std::wstring DemoModelName() { return plat::OwnModuleDirectory() + L"../bin/demo.mdl"; }

// The file's bytes; empty when the build did not make it.
inline std::vector<uint8_t> DemoWeightBytes() { return wcont::ReadFileBytes(DemoModelName() + L".kbin"); }

// Weight matrices streamed per frame by the frame network (10.7 MB) and per
// segment by the segment network (6.1 MB).
constexpr double kFrameWeightBytes = 4.0 * (150 * 512 + 2 * 1536 * 512 + 512 * 512 + 512 * 1500);
constexpr double kSegmentWeightBytes = 4.0 * 3000 * 512;
// A frame is one 10 ms hop; detection scores a segment per 100 new frames (1 s).
constexpr double kFrameAudioSeconds = 0.010;
constexpr double kSegmentAudioSeconds = 1.0;
// Debug lines the frame network writes per frame: three per layer, 18 layers.
constexpr int kFrameDebugLines = 3 * 18;

}  // namespace benchdemo
