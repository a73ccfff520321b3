// Model directories for instance tests: parameter files, a database image and
// a weight file of both networks (reproducible, untrained values).
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TevrinDll.h"
#include "platform/platform.h"
#include "test_util.h"
#include "tools/weight_container.h"

namespace tst {

inline bool WriteFileW(const std::wstring& path, const void* data, size_t n) {
  FILE* f = plat::OpenFileW(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, n, f) == n;
  std::fclose(f);
  return ok;
}

inline std::vector<uint8_t> ReadFileW(const std::wstring& path) { return wcont::ReadFileBytes(path); }

// The demo weight file the build generates beside the tests (every tensor of
// both networks); its model name is the path without ".kbin".
inline std::wstring DemoModelName() { return ExeDirectory() + L"demo.mdl"; }

// The demo weight file's bytes (empty when the build did not make it).
inline const std::vector<uint8_t>& NetworkWeightFile() {
  static const std::vector<uint8_t> bytes = ReadFileW(DemoModelName() + L".kbin");
  return bytes;
}

inline std::string TrdParamText(int featureInFrames = 114, int overlap = 14, float threshold = 0.0f,
                                int scoreMethod = 0, int shift = 0) {
  char b[256];
  std::snprintf(b, sizeof b, "0\n0\n0\n%d\n0\n%f\n%d\n%d\n%d\n0\n", shift, threshold, scoreMethod, overlap,
                featureInFrames);
  return b;
}
inline std::string TreParamText(int minRows = 100, int minMs = 3000, int maxMs = 30000) {
  char b[128];
  std::snprintf(b, sizeof b, "%d\n%d\n%d\n", minRows, minMs, maxMs);
  return b;
}

// A speaker database image: count, then {id, 200 floats} per slot.
inline std::vector<int32_t> DbImage(const std::vector<std::pair<int32_t, std::vector<float>>>& slots) {
  std::vector<int32_t> img(1 + slots.size() * 201);
  img[0] = static_cast<int32_t>(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    img[1 + i * 201] = slots[i].first;
    std::memcpy(&img[2 + i * 201], slots[i].second.data(), 200 * 4);
  }
  return img;
}

// A fresh directory below the test executable's with the given files.
struct ModelDir {
  std::wstring path;  // ends in a separator
  explicit ModelDir(const std::wstring& name, const std::string& trd = TrdParamText(),
                    const std::string& tre = TreParamText(), const std::vector<int32_t>* db = nullptr,
                    bool weights = true) {
    path = ExeDirectory() + name;
    MakeDir(path);
    path += plat::PathSeparator();
    for (const wchar_t* f : {L"trd.param", L"tre.param", L"train.data", L"final.mdl.kbin"})
      plat::RemoveFileW((path + f).c_str());
    if (!trd.empty()) WriteFileW(path + L"trd.param", trd.data(), trd.size());
    if (!tre.empty()) WriteFileW(path + L"tre.param", tre.data(), tre.size());
    if (db) WriteFileW(path + L"train.data", db->data(), db->size() * 4);
    if (weights) {
      const auto& w = NetworkWeightFile();
      if (w.empty()) ADD_FAILURE() << "no demo weight file beside the tests (bin/demo.mdl.kbin)";
      WriteFileW(path + L"final.mdl.kbin", w.data(), w.size());
    }
  }
  static void MakeDir(const std::wstring& p);
};

// Speech-like test signal at 16 kHz: vowel-like harmonic bursts of a given
// pitch with pauses and a little noise.
inline std::vector<float> SpeechLike(size_t n, float pitch, uint32_t seed, int rate = 16000) {
  std::vector<float> noise = RandomFloats(n, seed, -1.f, 1.f), s(n);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double env = 0.5 + 0.5 * std::sin(2 * pi * 2.7 * t);  // syllables
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * pi * pitch * h * t + h) / h;
    s[i] = static_cast<float>(0.15 * env * env * v + 0.002 * noise[i]);
  }
  return s;
}

}  // namespace tst
