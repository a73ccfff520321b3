/*
 * Checks the platform layer's text, file, debug output and library path helpers on both Windows
 * and other systems. Text tests convert in both directions and also feed in malformed input, with
 * Wide hiding whether wchar_t holds UTF-16 or UTF-32. The file test walks through write, flush,
 * close and replace by hand, in the order a save needs. Expectations that differ by system sit
 * behind _WIN32 or a check of sizeof(wchar_t).
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  // The narrow form is UTF-8: 0xE9 is 11101001 in binary, split into 110 00011 and 10 101001,
  // which gives C3 A9.
  EXPECT_EQ(n, "\xc3\xa9");
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_FALSE(plat::WideToNarrowPath(lone, &n));
  EXPECT_FALSE(plat::WideToNarrowPath(nullptr, &n));
}

// A code point as wchar_t units: one UTF-32 unit on Linux, a UTF-16 pair
// above U+FFFF on Windows.
std::wstring Wide(uint32_t cp) {
  std::wstring w;
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    // Subtracting 0x10000 leaves 20 bits, the upper ten for the first unit and the lower ten for
    // the second. U+10FFFF leaves 0xFFFFF, which gives 0xDBFF and 0xDFFF.
    w.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
    w.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    w.push_back(static_cast<wchar_t>(cp));
  }
  return w;
}

TEST(WideStrings, ConversionAtEveryEncodingLengthBoundary) {
  // Pairs on either side of each change in UTF-8 length: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three, 0xFFFF three and 0x10000 four.
  const struct {
    uint32_t cp;
    const char* utf8;
  } cases[] = {
      {0x01, "\x01"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},  // the neighbours of the surrogates
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  std::wstring allWide;
  std::string allNarrow;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    // The letters on both sides show that a conversion neither swallows nor damages its
    // neighbours.
    const std::wstring w = L"a" + Wide(c.cp) + L"z";
    const std::string n = std::string("a") + c.utf8 + "z";
    std::string got;
    ASSERT_TRUE(plat::WideToNarrowPath(w.c_str(), &got));
    EXPECT_EQ(got, n);
    EXPECT_EQ(plat::NarrowToWide(n.c_str()), w);
    allWide += w;
    allNarrow += n;
  }
  std::string got;
  ASSERT_TRUE(plat::WideToNarrowPath(allWide.c_str(), &got));
  EXPECT_EQ(got, allNarrow);
  EXPECT_EQ(plat::NarrowToWide(allNarrow.c_str()), allWide);

  // Lone or reversed surrogates, and values past U+10FFFF, have no narrow form.
  std::vector<std::wstring> refused;
  for (uint32_t s : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
    refused.push_back(L"a" + std::wstring(1, static_cast<wchar_t>(s)) + L"z");
    // With the surrogate last, the search for its partner meets the terminator instead of a
    // letter.
    refused.push_back(L"a" + std::wstring(1, static_cast<wchar_t>(s)));
  }
  refused.push_back(L"a" + std::wstring{static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800)} + L"z");
  refused.push_back(L"a" + std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xD800)} + L"z");
  // Only for 32-bit units: 0x110000 does not fit in 16 bits, and D800 DC00 is a valid pair in
  // UTF-16 but two stray surrogates in UTF-32.
  if (sizeof(wchar_t) == 4) {
    refused.push_back(L"a" + std::wstring(1, static_cast<wchar_t>(0x110000)));
    refused.push_back(L"a" + std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC00)});
  }
  for (const auto& w : refused) {
    std::string n = "unchanged";
    EXPECT_FALSE(plat::WideToNarrowPath(w.c_str(), &n)) << std::hex << uint32_t(w[1]);
    // A refused conversion must leave the caller's string as it was.
    EXPECT_EQ(n, "unchanged");
  }
}

TEST(Files, AtomicReplaceLeavesOnlyTheNewContent) {
  const std::wstring dir = tst::ExeDirectory();
  const std::wstring dst = dir + L"replace_target.txt", tmp = dir + L"replace_target.txt.tmp";
  // The second pass finds the target in place, so the replace must overwrite an existing file and
  // not just rename onto a free name.
  for (const char* content : {"old", "new content"}) {
    FILE* f = plat::OpenFileW(tmp.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content, f);
    EXPECT_TRUE(plat::FlushFileToDisk(f));
    // Closed before the replace, since Windows commonly refuses to rename a file that is still
    // open.
    std::fclose(f);
    ASSERT_TRUE(plat::ReplaceFileAtomicW(tmp.c_str(), dst.c_str()));
  }
  FILE* f = plat::OpenFileW(dst.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  // Reading one byte less than the zeroed buffer keeps a terminator for the string comparison.
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "new content");
  EXPECT_EQ(plat::OpenFileW(tmp.c_str(), "rb"), nullptr);
  EXPECT_TRUE(plat::RemoveFileW(dst.c_str()));
  EXPECT_EQ(plat::OpenFileW(nullptr, "rb"), nullptr);
}

TEST(DebugOutput, SinkReceivesLinesAndCanBeRemoved) {
  {
    // The capture lives only for this block; its end removes the sink, which the checks after it
    // depend on.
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
  // Output without a sink must simply return.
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
  // The trailing separator lets callers append a file name directly.
  EXPECT_EQ(dir.back(), plat::PathSeparator());
  EXPECT_EQ(plat::LoadLibraryAt(L"KwoNNSpeedUp"), nullptr);  // never a search by bare name
  EXPECT_TRUE(plat::IsAbsolutePath(dir));
}

#ifdef _WIN32
// A name longer than the first buffer is read again in a larger one, never
// taken cut short.
TEST(Platform, ModuleFileNameIsNeverCutShort) {
  const std::wstring full = plat::ModuleFileName(nullptr, 32768);
  // Keeps the buffer of 3 below too short for the name, and full.size() - 1 from wrapping.
  ASSERT_GT(full.size(), 3u);
  EXPECT_EQ(plat::ModuleDirectoryOf(full), plat::OwnModuleDirectory());
  // The sizes around the full length matter most: full.size() holds the characters but not the
  // terminating null, and one more is an exact fit.
  for (size_t first : {size_t(0), size_t(1), size_t(3), full.size() - 1, full.size(), full.size() + 1})
    EXPECT_EQ(plat::ModuleFileName(nullptr, first), full) << "first buffer " << first;
}
#endif

}  // namespace
