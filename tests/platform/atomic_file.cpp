#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "save_checks.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

TEST(AtomicFile, SiblingNamesAreUniqueAndNeverReuseAFile) {
  tst::ScratchDir dir(L"atomic_siblings");
  const std::wstring target = dir.File(L"data.bin");
  std::set<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    std::wstring temp;
    FILE* f = plat::CreateUniqueSiblingFileW(target.c_str(), false, &temp);
    ASSERT_NE(f, nullptr);
    std::fputc('x', f);
    std::fclose(f);
    EXPECT_EQ(temp.compare(0, target.size(), target), 0);  // same directory, same stem
    EXPECT_TRUE(names.insert(temp).second);
  }
  EXPECT_EQ(dir.Entries().size(), 20u);  // none was opened twice
  for (const auto& n : names) EXPECT_EQ(tst::ReadFileBytes(n), tst::Bytes{'x'});
  std::wstring temp;
  EXPECT_EQ(plat::CreateUniqueSiblingFileW(dir.File(L"no_dir/x").c_str(), false, &temp), nullptr);
  EXPECT_EQ(plat::CreateUniqueSiblingFileW(nullptr, false, &temp), nullptr);
}

TEST(AtomicFile, AbandonedOrFailedWritesLeaveTheTarget) {
  tst::ScratchDir dir(L"atomic_abandon");
  const std::wstring target = dir.File(L"t.txt");
  tst::WriteFileBytes(target, "old", 3);
  {
    plat::AtomicFileWriter w;
    ASSERT_TRUE(w.Begin(target.c_str(), false));
    ASSERT_TRUE(w.Write("new!", 4));
    EXPECT_EQ(dir.Entries().size(), 2u);
  }  // never committed
  EXPECT_EQ(dir.Entries().size(), 1u);
  EXPECT_EQ(tst::ReadFileBytes(target), (tst::Bytes{'o', 'l', 'd'}));

  plat::AtomicFileWriter w;
  EXPECT_FALSE(w.Write("x", 1));  // not begun
  EXPECT_FALSE(w.Commit());
  ASSERT_TRUE(w.Begin(target.c_str(), false));
  ASSERT_TRUE(w.Write("new", 3));
  ASSERT_TRUE(w.Commit());
  EXPECT_FALSE(w.Commit());  // once only
  EXPECT_EQ(tst::ReadFileBytes(target), (tst::Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// What a save did, in order, and what its sibling file held once flushed.
struct SaveTrace {
  const tst::ScratchDir* dir = nullptr;
  std::wstring targetName;
  std::vector<std::pair<plat::FileStep, bool>> steps;
  std::vector<tst::Bytes> flushed;
};
SaveTrace g_trace;

void RecordStep(plat::FileStep step, bool ok) {
  g_trace.steps.emplace_back(step, ok);
  if (step != plat::FileStep::Flush) return;
  for (const auto& name : g_trace.dir->Entries())
    if (name != g_trace.targetName) g_trace.flushed.push_back(tst::ReadFileBytes(g_trace.dir->File(name.c_str())));
}

// Begin, two writes, commit; the commit's result.
bool SaveInTwoWrites(const std::wstring& target, const std::string& a, const std::string& b) {
  plat::AtomicFileWriter w;
  return w.Begin(target.c_str(), false) && w.Write(a.data(), a.size()) && w.Write(b.data(), b.size()) &&
         w.Commit();
}

// The same save with its flushes and replaces recorded in g_trace.
bool TracedSave(const tst::ScratchDir& dir, const std::wstring& target, const std::string& a,
                const std::string& b) {
  g_trace = SaveTrace{&dir, tst::FileNameOf(target), {}, {}};
  plat::SetFileStepObserver(&RecordStep);
  const bool ok = SaveInTwoWrites(target, a, b);
  plat::SetFileStepObserver(nullptr);
  return ok;
}
using Steps = std::vector<std::pair<plat::FileStep, bool>>;

TEST(AtomicFile, CommitFlushesTheWholeSiblingBeforeItReplacesTheTarget) {
  tst::ScratchDir dir(L"atomic_order");
  const std::wstring target = dir.File(L"t.bin");
  tst::WriteFileBytes(target, "old", 3);
  ASSERT_TRUE(TracedSave(dir, target, "first half,", " second half"));
  EXPECT_EQ(g_trace.steps, (Steps{{plat::FileStep::Flush, true}, {plat::FileStep::Replace, true}}));
  const std::string all = "first half, second half";
  const tst::Bytes bytes(all.begin(), all.end());
  ASSERT_EQ(g_trace.flushed.size(), 1u) << "one sibling beside the target when flushed";
  EXPECT_EQ(g_trace.flushed[0], bytes) << "the flush pushed every byte into the sibling";
  EXPECT_EQ(tst::ReadFileBytes(target), bytes);
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(AtomicFile, EveryFailedStepRemovesTheSiblingAndKeepsTheTarget) {
  tst::ScratchDir dir(L"atomic_fail");
  const std::wstring target = dir.File(L"t.bin");
  tst::ExpectFailedStepsKeepOldFile(dir, target, [&](bool fresh) {
    return int32_t(fresh ? SaveInTwoWrites(target, "new ", "content") : SaveInTwoWrites(target, "old", ""));
  });

  // A replace the system refuses (the target is a directory): the flushed
  // sibling goes, the directory and its file stay.
  const std::wstring sub = dir.File(L"sub");
  std::filesystem::create_directory(tst::FsPath(sub));
  tst::WriteFileBytes(sub + plat::PathSeparator() + L"kept", "k", 1);
  EXPECT_FALSE(TracedSave(dir, sub, "never ", "seen"));
  EXPECT_EQ(g_trace.steps, (Steps{{plat::FileStep::Flush, true}, {plat::FileStep::Replace, false}}));
  auto names = dir.Entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"sub", L"t.bin"}));
  EXPECT_EQ(tst::ReadFileBytes(sub + plat::PathSeparator() + L"kept"), tst::Bytes{'k'});
}

}  // namespace
