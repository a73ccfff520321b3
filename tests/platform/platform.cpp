#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_util.h"

namespace {

TEST(WideStrings, FormatsLikeSwprintf) {
  EXPECT_EQ(plat::WFormat(L"pIns=0x%08X, nId=%d", 0xABCu, 5), L"pIns=0x00000ABC, nId=5");
  EXPECT_EQ(plat::WFormat(L"%ls|%f", L"x\\y", 0.5), L"x\\y|0.500000");
  std::wstring big(5000, L'z');
  EXPECT_EQ(plat::WFormat(L"%ls!", big.c_str()), big + L"!");  // longer than the first buffer
}

TEST(WideStrings, PathConversionRoundTripsAndRefusesBrokenText) {
  const wchar_t* samples[] = {L"x/trd.param", L"caf\u00e9/\u20ac.bin", L""};
  for (const wchar_t* s : samples) {
    std::string n;
    ASSERT_TRUE(plat::WideToNarrowPath(s, &n));
    EXPECT_EQ(plat::NarrowToWide(n.c_str()), s);
  }
  std::string n;
  EXPECT_EQ(plat::WideToNarrowPath(L"\u00e9", &n), true);
  EXPECT_EQ(n, "\xc3\xa9");
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_FALSE(plat::WideToNarrowPath(lone, &n));
  EXPECT_FALSE(plat::WideToNarrowPath(nullptr, &n));
}

TEST(Files, AtomicReplaceLeavesOnlyTheNewContent) {
  const std::wstring dir = tst::ExeDirectory();
  const std::wstring dst = dir + L"replace_target.txt", tmp = dir + L"replace_target.txt.tmp";
  for (const char* content : {"old", "new content"}) {
    FILE* f = plat::OpenFileW(tmp.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content, f);
    EXPECT_TRUE(plat::FlushFileToDisk(f));
    std::fclose(f);
    ASSERT_TRUE(plat::ReplaceFileAtomicW(tmp.c_str(), dst.c_str()));
  }
  FILE* f = plat::OpenFileW(dst.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "new content");
  EXPECT_EQ(plat::OpenFileW(tmp.c_str(), "rb"), nullptr);
  EXPECT_TRUE(plat::RemoveFileW(dst.c_str()));
  EXPECT_EQ(plat::OpenFileW(nullptr, "rb"), nullptr);
}

TEST(DebugOutput, SinkReceivesLinesAndCanBeRemoved) {
  {
    tst::DebugCapture cap;
    EXPECT_TRUE(plat::DebugOutputEnabled());
    plat::DebugPrintfW(L"a=%d ", 1);
    plat::DebugOutputW(L"b");
    EXPECT_EQ(cap.text(), L"a=1 b");
    const std::wstring longArg(1500, L'x');  // past the on-stack line
    plat::DebugPrintfW(L"[%ls]", longArg.c_str());
    EXPECT_EQ(cap.text(), L"a=1 b[" + longArg + L"]");
  }
#ifndef _WIN32
  EXPECT_FALSE(plat::DebugOutputEnabled());
#endif
  plat::DebugOutputW(L"nobody listens");
}

TEST(Platform, SeparatorAndLibraryNames) {
#ifdef _WIN32
  EXPECT_EQ(plat::PathSeparator(), L'\\');
  EXPECT_EQ(plat::DynamicLibraryFileName(L"KwoNNSpeedUp"), L"KwoNNSpeedUp.dll");
#else
  EXPECT_EQ(plat::PathSeparator(), L'/');
  EXPECT_EQ(plat::DynamicLibraryFileName(L"KwoNNSpeedUp"), L"libKwoNNSpeedUp.so");
#endif
  const std::wstring dir = plat::OwnModuleDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), plat::PathSeparator());
  EXPECT_EQ(plat::LoadLibraryAt(L"KwoNNSpeedUp"), nullptr);  // never a search by bare name
  EXPECT_TRUE(plat::IsAbsolutePath(dir));
}

#ifdef _WIN32
// A name longer than the first buffer is read again in a larger one, never
// taken cut short.
TEST(Platform, ModuleFileNameIsNeverCutShort) {
  const std::wstring full = plat::ModuleFileName(nullptr, 32768);
  ASSERT_GT(full.size(), 3u);
  EXPECT_EQ(plat::ModuleDirectoryOf(full), plat::OwnModuleDirectory());
  for (size_t first : {size_t(0), size_t(1), size_t(3), full.size() - 1, full.size(), full.size() + 1})
    EXPECT_EQ(plat::ModuleFileName(nullptr, first), full) << "first buffer " << first;
}
#endif

}  // namespace
