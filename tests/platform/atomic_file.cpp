#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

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

}  // namespace
