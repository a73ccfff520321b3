/*
 * Exercises crash-safe saving: unique sibling files, a writer that fills a sibling and then
 * replaces the target, the lock that serialises savers, and the cleanup run when that lock is
 * taken. Each test works in its own scratch directory and judges the result by the files left
 * there as well as by return values. To see inside a commit, TracedSave resets g_trace, installs
 * RecordStep as the step observer, runs one save and removes the observer again. The trace must be
 * filled before the observer goes in, because RecordStep follows its directory pointer. The last
 * test pins down what counts as a missing file.
 */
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
#include "test_thread.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    // insert reports false for a name already in the set, so a repeated temporary name fails here
    // even though its file was closed long before.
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
    // Target plus sibling: the new bytes go to a second file while the target stays untouched.
    EXPECT_EQ(dir.Entries().size(), 2u);
  }  // never committed
  // Leaving the scope destroyed the writer, and that alone has to delete the uncommitted sibling.
  EXPECT_EQ(dir.Entries().size(), 1u);
  EXPECT_EQ(tst::ReadFileBytes(target), (tst::Bytes{'o', 'l', 'd'}));

  plat::AtomicFileWriter w;
  EXPECT_FALSE(w.Write("x", 1));  // not begun
  EXPECT_FALSE(w.Commit());
  // The refused Write and Commit above must not spoil the writer; the same object can still begin
  // a save.
  ASSERT_TRUE(w.Begin(target.c_str(), false));
  ASSERT_TRUE(w.Write("new", 3));
  ASSERT_TRUE(w.Commit());
  EXPECT_FALSE(w.Commit());  // once only
  EXPECT_EQ(tst::ReadFileBytes(target), (tst::Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// What a save did, in order, and what its sibling file held once flushed.
struct SaveTrace {
  // Borrowed from the calling test and not owned; it must outlive the save being traced.
  const tst::ScratchDir* dir = nullptr;
  // Name without its directory, the form Entries() returns, so the two can be compared directly.
  std::wstring targetName;
  std::vector<std::pair<plat::FileStep, bool>> steps;
  std::vector<tst::Bytes> flushed;
};
// Global because the observer is installed as a plain function pointer, which has no room for a
// context object.
SaveTrace g_trace;

// Logs each step with its outcome, but reads files only at Flush: the sibling still has its own
// name then, whereas a successful Replace gives it the target's. Every entry except the target is
// captured, so a directory with other files in it yields more than one snapshot.
void RecordStep(plat::FileStep step, bool ok) {
  g_trace.steps.emplace_back(step, ok);
  if (step != plat::FileStep::Flush) return;
  for (const auto& name : g_trace.dir->Entries())
    if (name != g_trace.targetName) g_trace.flushed.push_back(tst::ReadFileBytes(g_trace.dir->File(name.c_str())));
}

// Begin, two writes, commit; the commit's result.
bool SaveInTwoWrites(const std::wstring& target, const std::string& a, const std::string& b) {
  // The && chain stops at the first failure, and the writer's destructor then discards whatever
  // sibling exists.
  plat::AtomicFileWriter w;
  return w.Begin(target.c_str(), false) && w.Write(a.data(), a.size()) && w.Write(b.data(), b.size()) &&
         w.Commit();
}

// The same save with its flushes and replaces recorded in g_trace.
bool TracedSave(const tst::ScratchDir& dir, const std::wstring& target, const std::string& a,
                const std::string& b) {
  // A fresh trace for each save keeps steps of an earlier one out of the comparison.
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
  // Flush has to come first: if the rename reached the disk before the data, a power cut could
  // leave the target's name on incomplete content. The exact list also rules out a second flush or
  // replace.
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
  // The callback saves either "new content" or "old", each through two writes, the second of them
  // empty for "old". Its bool becomes 1 for success and 0 for failure.
  tst::ExpectFailedStepsKeepOldFile(dir, target, [&](bool fresh) {
    return int32_t(fresh ? SaveInTwoWrites(target, "new ", "content") : SaveInTwoWrites(target, "old", ""));
  });

  // A replace the system refuses (the target is a directory): the flushed
  // sibling goes, the directory and its file stay.
  const std::wstring sub = dir.File(L"sub");
  std::filesystem::create_directory(tst::FsPath(sub));
  // The file inside keeps the directory from being empty, and its survival is checked at the end.
  tst::WriteFileBytes(sub + plat::PathSeparator() + L"kept", "k", 1);
  EXPECT_FALSE(TracedSave(dir, sub, "never ", "seen"));
  EXPECT_EQ(g_trace.steps, (Steps{{plat::FileStep::Flush, true}, {plat::FileStep::Replace, false}}));
  auto names = dir.Entries();
  // Sorted because the order of a directory listing is not something to rely on.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"sub", L"t.bin"}));
  EXPECT_EQ(tst::ReadFileBytes(sub + plat::PathSeparator() + L"kept"), tst::Bytes{'k'});
}

// Holders exclude each other whether they are in this process or another,
// a waiting holder gets the lock once it is released, and a holder that dies
// loses it.
TEST(SaveLock, ExcludesEveryOtherHolderUntilReleased) {
  tst::ScratchDir dir(L"save_lock");
  const std::wstring path = dir.File(L"t.data.lock");
  plat::FileLock a, b;
  ASSERT_TRUE(a.Acquire(path.c_str(), 0));
  EXPECT_TRUE(a.Held());
  EXPECT_FALSE(b.Acquire(path.c_str(), 0));
  // A bounded wait must run out and report failure while the other object still holds the lock.
  EXPECT_FALSE(b.Acquire(path.c_str(), 30));
  EXPECT_FALSE(b.Held());
  bool got = false;
  tst::Thread waiter([&] { got = b.Acquire(path.c_str(), 60000); });
  // Gives the waiter time to block on the held lock. A late start does no harm, since it would
  // then simply find the lock free.
  plat::SleepMillis(50);
  a.Release();
  // The join must precede the read of got, a plain bool written by the other thread.
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_FALSE(a.Acquire(path.c_str(), 0));
  b.Release();
  ASSERT_TRUE(a.Acquire(path.c_str(), 0));
  a.Release();
  EXPECT_FALSE(a.Acquire(dir.File(L"no_dir/t.lock").c_str(), 0));
  EXPECT_FALSE(a.Acquire(nullptr, 0));
#ifndef _WIN32
  // The child reports through this pipe after trying the lock, so the parent's checks cannot run
  // ahead of it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Buffered output would otherwise be copied into the child by fork and might be printed twice.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::FileLock c;
    const char ok = c.Acquire(path.c_str(), 0) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // The child keeps the lock until it is killed and must never return into the test runner.
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  EXPECT_FALSE(a.Acquire(path.c_str(), 20));
  // SIGKILL cannot be caught, so no destructor releases the lock; only the end of the process can.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(a.Acquire(path.c_str(), 60000));
  close(ready[0]);
  close(ready[1]);
#endif
}

// Only names of exactly the form the library gives its temporaries, for this
// target, are removed; the listing sees every entry.
TEST(SaveLock, TakingItRemovesOnlyTheTargetsOwnLeftovers) {
  tst::ScratchDir dir(L"save_leftovers");
  const std::wstring target = dir.File(L"t.data");
  std::wstring made;
  // A name made by the library itself, so the cleanup is checked against the real naming as well
  // as the handwritten names below.
  FILE* f = plat::CreateUniqueSiblingFileW(target.c_str(), false, &made);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The names marked for removal have the target, a dot, two groups of lowercase hex digits joined
  // by one dash, and .tmp. The others each miss that form in some way, such as an empty group, a
  // g, a capital A or a further suffix.
  const struct {
    const wchar_t* name;
    bool removed;
  } cases[] = {
      {L"t.data.1a2b-3c4d5.tmp", true}, {L"t.data.0-0.tmp", true},
      {L"t.data.backup.tmp", false},    {L"t.data.1a-.tmp", false},
      {L"t.data.-1a.tmp", false},       {L"t.data.1a2b.tmp", false},
      {L"t.data.1a-2b-3c.tmp", false},  {L"t.data.1A-2c.tmp", false},
      {L"t.data.1g-2b.tmp", false},     {L"t.data.1a-2b.tmp.old", false},
      {L"t.data.1a-2b.TMP", false},     {L"t.data1a-2b.tmp", false},
      {L"xt.data.1a-2b.tmp", false},    {L"u.data.1a-2b.tmp", false},
      {L"other.tmp", false},            {L"t.data", false},
      {L"t.data.lock", false},          {L"t.data.1a-2b.tmp.1-2.tmp", false},
  };
  // made is expected in the listing but not in kept, so the cleanup has to remove it.
  std::set<std::wstring> all = {tst::FileNameOf(made)}, kept;
  for (const auto& c : cases) {
    tst::WriteFileBytes(dir.File(c.name), "x", 1);
    all.insert(c.name);
    if (!c.removed) kept.insert(c.name);
  }
  std::vector<std::wstring> listed;
  ASSERT_TRUE(plat::ListDirectoryW(dir.File(L""), &listed));
  EXPECT_EQ(std::set<std::wstring>(listed.begin(), listed.end()), all);
  EXPECT_FALSE(plat::ListDirectoryW(dir.File(L"no_dir"), &listed));

  // while the lock is held elsewhere nothing is removed
  const uint32_t bound = plat::SaveLockWaitMs();
  plat::SetSaveLockWaitMs(20);
  plat::FileLock elsewhere, lock;
  ASSERT_TRUE(elsewhere.Acquire((target + L".lock").c_str(), 0));
  EXPECT_FALSE(plat::LockTargetForSave(target.c_str(), &lock));
  plat::SetSaveLockWaitMs(bound);
  ASSERT_TRUE(plat::ListDirectoryW(dir.File(L""), &listed));
  // Locking adds no entry here, as t.data.lock is already one of the files created above.
  EXPECT_EQ(listed.size(), all.size());
  elsewhere.Release();

  ASSERT_TRUE(plat::LockTargetForSave(target.c_str(), &lock));
  EXPECT_TRUE(lock.Held());
  const std::vector<std::wstring> left = dir.Entries();
  EXPECT_EQ(std::set<std::wstring>(left.begin(), left.end()), kept);
}

TEST(Files, MissingIsOnlyWhatDoesNotExist) {
  tst::ScratchDir dir(L"missing_files");
  tst::WriteFileBytes(dir.File(L"there"), "", 0);
  EXPECT_FALSE(plat::IsMissingFileW(dir.File(L"there").c_str()));
  EXPECT_FALSE(plat::IsMissingFileW(dir.File(L"").c_str()));  // the directory
  EXPECT_TRUE(plat::IsMissingFileW(dir.File(L"absent").c_str()));
  EXPECT_TRUE(plat::IsMissingFileW(dir.File(L"absent_dir/absent").c_str()));
  // Null is a bad argument rather than proof of absence, so it must not be reported as a missing
  // file.
  EXPECT_FALSE(plat::IsMissingFileW(nullptr));
}

}  // namespace
