// Checks shared by the tests of the files the library saves: scratch
// directories, whole-file reads, and that a save which fails or is killed
// part-way leaves the previous file.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "tools/weight_container.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tst {

using Bytes = std::vector<unsigned char>;

// A whole file's bytes; empty when it cannot be read.
inline Bytes ReadFileBytes(const std::wstring& path) { return wcont::ReadFileBytes(path); }

inline void WriteFileBytes(const std::wstring& path, const void* data, size_t size) {
  FILE* f = plat::OpenFileW(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data, 1, size, f), size);
  std::fclose(f);
}

// Filesystem paths from and to wide strings without the C++ library's
// locale-dependent conversion (UTF-8 on Linux, as the library uses).
inline std::filesystem::path FsPath(const std::wstring& w) {
#ifdef _WIN32
  return std::filesystem::path(w);
#else
  std::string n;
  plat::WideToNarrowPath(w.c_str(), &n);
  return std::filesystem::path(n);
#endif
}
inline std::wstring WidePath(const std::filesystem::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return plat::NarrowToWide(p.string().c_str());
#endif
}
inline std::wstring FileNameOf(const std::wstring& path) { return WidePath(FsPath(path).filename()); }

// A fresh directory below the test executable, with a non-ASCII name; ends
// in the path separator.
class ScratchDir {
 public:
  explicit ScratchDir(const std::wstring& name) {
    path_ = FsPath(ExeDirectory() + name + L"_\u00e9\u20ac");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::wstring File(const wchar_t* name) const { return WidePath(path_ / FsPath(name)); }
  std::vector<std::wstring> Entries() const {
    std::vector<std::wstring> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(WidePath(e.path().filename()));
    return names;
  }

 private:
  std::filesystem::path path_;
};

// The entries of the target's directory besides the target and its save
// lock file.
inline std::set<std::wstring> OtherEntries(const std::wstring& target) {
  std::set<std::wstring> names;
  for (const auto& e : std::filesystem::directory_iterator(FsPath(target).parent_path())) {
    const std::wstring name = WidePath(e.path().filename());
    if (name != FileNameOf(target) && name != FileNameOf(target) + L".lock") names.insert(name);
  }
  return names;
}

// Files beside a target that a save must leave alone, although they look
// like temporaries; created with their names as content.
inline std::set<std::wstring> PlantForeignFiles(const std::wstring& target) {
  const std::wstring name = FileNameOf(target);
  std::set<std::wstring> names = {name + L".backup.tmp", L"other.tmp", L"x" + name + L".1a-2b.tmp"};
  for (const auto& n : names) {
    std::string bytes(n.begin(), n.end());
    WriteFileBytes(WidePath(FsPath(target).parent_path() / FsPath(n)), bytes.data(), bytes.size());
  }
  return names;
}

// A save under the target's lock removes what a save killed before its
// rename leaves (a sibling made the library's way, some bytes written) and
// nothing else.
inline void ExpectSaveRemovesItsLeftovers(const std::wstring& target, const std::function<int32_t()>& save) {
  std::set<std::wstring> kept = OtherEntries(target);
  const std::set<std::wstring> foreign = PlantForeignFiles(target);
  kept.insert(foreign.begin(), foreign.end());
  for (int i = 0; i < 2; ++i) {
    std::wstring temp;
    FILE* f = plat::CreateUniqueSiblingFileW(target.c_str(), false, &temp);
    ASSERT_NE(f, nullptr);
    std::fputs("half a save", f);
    std::fclose(f);
  }
  ASSERT_EQ(OtherEntries(target).size(), kept.size() + 2);
  ASSERT_EQ(save(), 1);
  EXPECT_EQ(OtherEntries(target), kept);
  for (const auto& n : foreign)
    EXPECT_EQ(ReadFileBytes(WidePath(FsPath(target).parent_path() / FsPath(n))), Bytes(n.begin(), n.end()));
}

namespace detail {
// Fails the n-th time the chosen step is reached.
inline plat::FileStep g_failStep;
inline int g_failAt = 0, g_reached = 0;
inline bool FailChosenStep(plat::FileStep s) { return s == g_failStep && ++g_reached == g_failAt; }
}  // namespace detail

// `save(false)` writes the old content to `target`, `save(true)` the new one;
// each returns the save's result. For every step of the save, at each time it
// is reached, a failure there must make the save report 0, keep the old bytes
// in the target and leave nothing but the target in the directory.
inline void ExpectFailedStepsKeepOldFile(const ScratchDir& dir, const std::wstring& target,
                                         const std::function<int32_t(bool)>& save) {
  const plat::FileStep steps[] = {plat::FileStep::Create, plat::FileStep::Write,
                                  plat::FileStep::Flush, plat::FileStep::Close,
                                  plat::FileStep::Replace};
  ASSERT_EQ(save(true), 1);
  const Bytes fresh = ReadFileBytes(target);
  ASSERT_EQ(save(false), 1);
  const Bytes old = ReadFileBytes(target);
  ASSERT_NE(old, fresh);
  for (plat::FileStep step : steps) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << ", time " << nth);
      detail::g_failStep = step;
      detail::g_failAt = nth;
      detail::g_reached = 0;
      plat::SetFileFaultHook(&detail::FailChosenStep);
      const int32_t r = save(true);
      plat::SetFileFaultHook(nullptr);
      if (detail::g_reached < nth) {  // the save reaches this step fewer times
        ASSERT_GT(nth, 1);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(ReadFileBytes(target), fresh);
        ASSERT_EQ(save(false), 1);
        break;
      }
      EXPECT_EQ(r, 0);
      EXPECT_EQ(ReadFileBytes(target), old);
      EXPECT_EQ(OtherEntries(target), std::set<std::wstring>{});
    }
  }
}

#ifndef _WIN32
// Kills a child process that saves the old and the new content in turn, at
// many moments; the target must always hold one of the two whole. When the
// saves take the target's lock, the next save removes whatever a killed one
// left and nothing else.
inline void ExpectKilledSavesLeaveOldOrNew(const ScratchDir& dir, const std::wstring& target,
                                           const std::function<int32_t(bool)>& save,
                                           bool savesRemoveLeftovers = false) {
  const std::set<std::wstring> foreign =
      savesRemoveLeftovers ? PlantForeignFiles(target) : std::set<std::wstring>{};
  ASSERT_EQ(save(true), 1);
  const Bytes fresh = ReadFileBytes(target);
  ASSERT_EQ(save(false), 1);
  const Bytes old = ReadFileBytes(target);
  for (int round = 0; round < 40; ++round) {
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (bool which = true;; which = !which) save(which);
    }
    usleep(static_cast<useconds_t>(200 + round * 137 % 3000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const Bytes now = ReadFileBytes(target);
    EXPECT_TRUE(now == old || now == fresh) << "round " << round << ": " << now.size() << " bytes";
    if (savesRemoveLeftovers) {
      ASSERT_EQ(save(false), 1);
      EXPECT_EQ(ReadFileBytes(target), old);
      EXPECT_EQ(OtherEntries(target), foreign) << "round " << round;
      continue;
    }
    for (const auto& name : dir.Entries())  // what a killed save left behind
      if (FileNameOf(target) != name) std::filesystem::remove(FsPath(target).parent_path() / FsPath(name));
  }
}
#endif

}  // namespace tst
