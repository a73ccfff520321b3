/*
 * Checks the two parameter records, TrdParam for detection and TreParam for enrollment, on their
 * way from text to record, into files and back. Parsing takes a text whole or leaves the record as
 * it was, so the tests start from marked values and look for changes. Loading and setting cut
 * large data counts to 5000, while saving writes what it is given. The file tests work in a
 * scratch directory and capture the debug output, so that the logged text, or its absence, is
 * checked too. The rest covers the host's locale, failed and killed saves, the save lock and the
 * idle state.
 */
#include "engine/params.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "save_checks.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

// The arguments follow the order of the record's fields, which is also the order of the lines in
// the file: five integers, the float threshold, then four integers ending with nUseTrt.
TrdParam Trd(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, float f, int32_t g, int32_t h,
             int32_t i, int32_t j) {
  return TrdParam{a, b, c, d, e, f, g, h, i, j};
}

// Compares bytes, so 0 and -0 count as different. The record is ten 4-byte fields, 40 bytes, with
// no padding that could hold stray values.
bool SameBits(const TrdParam& a, const TrdParam& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Preset for records that a call may leave alone. The last field is 77, unlike the rest, so a kept
// nUseTrt can be told from the other fields.
const TrdParam kSentinel = Trd(-7, -7, -7, -7, -7, -7.5f, -7, -7, -7, 77);

std::string TextOf(const std::wstring& path) {
  const tst::Bytes b = tst::ReadFileBytes(path);
  std::string s;
  for (unsigned char c : b)
    if (c != '\r') s.push_back(static_cast<char>(c));  // text mode on Windows
  return s;
}

void WriteText(const std::wstring& path, const std::string& text) {
  tst::WriteFileBytes(path, text.data(), text.size());
}

// Numbers may be parted by whitespace of several kinds, and text after the tenth is ignored. A
// float too small to hold, such as 1e-60, reads as 0, while the next test expects one too large to
// be refused. Both ends of the 32-bit range are accepted.
TEST(ParamText, AcceptsWhatFormattedInputReads) {
  struct Case {
    const char* text;
    TrdParam want;
  } cases[] = {
      {"1\n2\n3\n4\n5\n0.500000\n7\n8\n9\n10\n", Trd(1, 2, 3, 4, 5, 0.5f, 7, 8, 9, 10)},
      {" -1\t+2\r\n3 4\v5\f.25 7 8 9 -10 trailing", Trd(-1, 2, 3, 4, 5, 0.25f, 7, 8, 9, -10)},
      {"0 0 0 0 0 1e-3 0 0 0 2147483647", Trd(0, 0, 0, 0, 0, 0.001f, 0, 0, 0, 2147483647)},
      {"-2147483648 0 0 0 0 -3 0 0 0 0", Trd(INT32_MIN, 0, 0, 0, 0, -3.f, 0, 0, 0, 0)},
      {"0 0 0 0 0 0x1.8p1 0 0 0 0", Trd(0, 0, 0, 0, 0, 3.f, 0, 0, 0, 0)},
      {"0 0 0 0 0 1e-60 0 0 0 0", Trd(0, 0, 0, 0, 0, 0.f, 0, 0, 0, 0)},
      {"0 0 0 0 0 -inf 0 0 0 0", Trd(0, 0, 0, 0, 0, -INFINITY, 0, 0, 0, 0)},
      {"00012 0 0 0 0 5. 0 0 0 0", Trd(12, 0, 0, 0, 0, 5.f, 0, 0, 0, 0)},
      // An older file with nine values keeps nUseTrt.
      {"1 2 3 4 5 0.5 7 8 9 \n\n", Trd(1, 2, 3, 4, 5, 0.5f, 7, 8, 9, kSentinel.nUseTrt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TrdParam p = kSentinel;
    ASSERT_TRUE(ParseTrdParamText(c.text, std::strlen(c.text), &p));
    EXPECT_TRUE(SameBits(p, c.want));
  }
  TreParam t{-1, -1, -1};
  // The length of 16 covers the 15 characters and the closing zero byte, which must not spoil the
  // last number.
  ASSERT_TRUE(ParseTreParamText("9000\n1500 \n -20", 16, &t));
  EXPECT_EQ(t.nMinDataCount, 9000);  // clamping is the loader's business
  EXPECT_EQ(t.nMinTrainMs, 1500);
  EXPECT_EQ(t.nMaxTrainMs, -20);
}

TEST(ParamText, RefusesMalformedTextWhole) {
  // The last text is built with its length, 23, because it contains a zero byte after the 9.
  // Without the length the string would end there and be a valid record of nine values. 2147483648
  // and -2147483649 lie one step outside the 32-bit range.
  const std::string trd[] = {
      "",
      "   \n",
      "1 2 3",                                   // too few numbers
      "1 2 3 4 5 0.5 7 8",                       // one short of the nine
      "1 2 x 4 5 0.5 7 8 9 10",                  // letters
      "1 2 3 4 5 abc 7 8 9 10",
      "1 2 3 4 5 0.5 7 8 9 x",                   // a tenth value that is not one
      "1.5 2 3 4 5 0.5 7 8 9 10",                // a fraction in an integer field
      "99999999999 2 3 4 5 0.5 7 8 9 10",        // a huge number
      "2147483648 2 3 4 5 0.5 7 8 9 10",
      "-2147483649 2 3 4 5 0.5 7 8 9 10",
      "1 2 3 4 5 1e999 7 8 9 10",                // beyond the float range
      "1 2 3 4 5 +-1 7 8 9 10",
      "1 2 3 4 5 0.5 7 8 - 10",
      std::string("1 2 3 4 5 0.5 7 8 9\0 10", 23),
  };
  for (const std::string& text : trd) {
    SCOPED_TRACE(text);
    TrdParam p = kSentinel;
    EXPECT_FALSE(ParseTrdParamText(text.data(), text.size(), &p));
    // Most of these texts begin with valid numbers, so this shows that nothing is stored until the
    // whole text has been accepted.
    EXPECT_TRUE(SameBits(p, kSentinel));
  }
  for (const char* text : {"", "1 2", "1 2 y", "1 99999999999 3"}) {
    SCOPED_TRACE(text);
    TreParam t{4, 5, 6};
    EXPECT_FALSE(ParseTreParamText(text, std::strlen(text), &t));
    EXPECT_EQ(t.nMinDataCount, 4);
    EXPECT_EQ(t.nMinTrainMs, 5);
    EXPECT_EQ(t.nMaxTrainMs, 6);
  }
}

TEST(ParamText, FloatFormatMatchesPrintfInTheCLocale) {
  // Reference: the C library's own "%f", in the C locale the tests run in.
  std::vector<float> values = {0.f, -0.f, 0.5f, -0.5f, 1e-7f, -4e-7f, 5e-7f, 0.1f, 123456.789f,
                               16777215.f, 16777216.f, 16777218.f, 3.4028235e38f, 1e-45f, 1e30f};
  std::mt19937 rng(11);
  // Random bit patterns spread over all exponents, from denormals to the largest floats, which
  // random decimal values would hardly reach. The fixed seed repeats the same values on each run;
  // NaNs and infinities are dropped.
  for (int i = 0; i < 3000; ++i) {
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, 4);
    if (std::isfinite(f)) values.push_back(f);
  }
  for (float v : values) {
    // The longest finite text has a sign, 39 digits, the point and six decimals, 47 characters, so
    // 128 is ample.
    char ref[128];
    std::snprintf(ref, sizeof ref, "%f", static_cast<double>(v));
    ASSERT_EQ(FormatFixed6(v), ref) << v;
  }
  // NaN and infinity are compared with fixed strings, since C libraries may spell them
  // differently.
  EXPECT_EQ(FormatFixed6(NAN), "nan");
  EXPECT_EQ(FormatFixed6(-INFINITY), "-inf");
}

TEST(ParamText, RecordsRoundTripThroughText) {
  const TrdParam cases[] = {Trd(1, 2, 3, 4, 5, 0.5f, 7, 8, 9, 10),
                            Trd(INT32_MIN, -1, 5000, INT32_MAX, 0, -1e-6f, 1, 0, 0, -3),
                            Trd(0, 0, 0, 0, 0, 3.4e38f, 0, 0, 0, 0),
                            Trd(0, 0, 0, 0, 0, INFINITY, 0, 0, 0, 0)};
  for (const TrdParam& c : cases) {
    const std::string text = FormatTrdParamText(c);
    TrdParam back = kSentinel;
    ASSERT_TRUE(ParseTrdParamText(text.data(), text.size(), &back)) << text;
    // The 20 bytes are the five integers before the threshold and the 16 below are the four after
    // it. The float between them is left out, because six decimals may not bring back its exact
    // bits.
    EXPECT_EQ(std::memcmp(&back, &c, 20), 0);
    EXPECT_EQ(std::memcmp(&back.nScoreMethod, &c.nScoreMethod, 16), 0);
    // Six decimals: the float comes back to within half a unit of the last one.
    if (std::isfinite(c.fScoreThreshold))
      EXPECT_NEAR(back.fScoreThreshold, c.fScoreThreshold,
                  std::fmax(5e-7, std::fabs(c.fScoreThreshold) * 1e-7));
    else
      EXPECT_EQ(back.fScoreThreshold, c.fScoreThreshold);
  }
}

// Each test gets its own directory and its own capture, which starts before the test body.
// Comparing the whole captured text therefore also catches lines that should not have been
// written.
class ParamFiles : public ::testing::Test {
 protected:
  tst::ScratchDir dir{L"params_files"};
  tst::DebugCapture log;
};

TEST_F(ParamFiles, DetectionLoadClampsAndLogsTheClampedValues) {
  const std::wstring path = dir.File(kTrdParamFileName);
  // The second, third and fifth values, 9000, 5001 and 6000, are the data counts above the limit
  // and come back as 5000. The -1 is not raised to zero.
  WriteText(path, "-1\n9000\n5001\n4\n6000\n0.500000\n1\n10\n160\n1\n");
  TrdParam p{};
  ASSERT_EQ(LoadTrdParamFromFile(&p, path.c_str()), 1);
  EXPECT_TRUE(SameBits(p, Trd(-1, 5000, 5000, 4, 5000, 0.5f, 1, 10, 160, 1)));
  EXPECT_EQ(log.text(),
            L"LoadTrdParamFromFile: nFeatureDataDropMs=-1, nMinDataCount=5000, "
            L"nMaxDataCount=5000, nShiftDataCount=4, nLowDataCount=5000, "
            L"fScoreThreshold=0.500000, nScoreMethod=1, nFEInOverlapFrames=10, "
            L"nFeatureInFrames=160, nUseTrt=1\n");
}

TEST_F(ParamFiles, EnrollmentLoadLogsBeforeTheClamp) {
  const std::wstring path = dir.File(kTreParamFileName);
  WriteText(path, "9000\n3000\n20000\n");
  TreParam t{};
  ASSERT_EQ(LoadTreParamFromFile(&t, path.c_str()), 1);
  // The record holds 5000 although the log below shows the 9000 of the file. The 20000 passes, as
  // nMaxTrainMs is not held to that limit.
  EXPECT_EQ(t.nMinDataCount, 5000);
  EXPECT_EQ(t.nMinTrainMs, 3000);
  EXPECT_EQ(t.nMaxTrainMs, 20000);
  EXPECT_EQ(log.text(),
            L"LoadTreParamFromFile: nMinDataCount=9000, nMinTrainMs=3000, nMaxTrainMs=20000\n");
}

TEST_F(ParamFiles, BadOrMissingFilesChangeNothingAndLogNothing) {
  const std::wstring trd = dir.File(kTrdParamFileName), tre = dir.File(kTreParamFileName);
  // The first three are also malformed enrollment files.
  const char* texts[] = {"", "a b c d e f g h i j\n", "1 2\n", "1 2 3\n", "1 2 3 4 5 0.5 7 8 1e12 1\n"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    WriteText(trd, texts[i]);
    TrdParam p = kSentinel;
    EXPECT_EQ(LoadTrdParamFromFile(&p, trd.c_str()), 0);
    EXPECT_TRUE(SameBits(p, kSentinel));
    // The fourth text, "1 2 3", is complete for enrollment, which has just three fields, so the
    // remaining texts are tried on detection alone.
    if (i >= 3) continue;
    WriteText(tre, texts[i]);
    TreParam t{1, 2, 3};
    EXPECT_EQ(LoadTreParamFromFile(&t, tre.c_str()), 0);
    EXPECT_EQ(t.nMinDataCount, 1);
  }
  TrdParam p = kSentinel;
  TreParam t{1, 2, 3};
  EXPECT_EQ(LoadTrdParamFromFile(&p, dir.File(L"absent.param").c_str()), 0);
  EXPECT_EQ(LoadTreParamFromFile(&t, nullptr), 0);
  EXPECT_EQ(LoadTrdParamFromFile(&p, nullptr), 0);
  EXPECT_TRUE(SameBits(p, kSentinel));
  EXPECT_EQ(log.text(), L"");
}

TEST_F(ParamFiles, SavesWriteEveryFieldOnItsOwnLine) {
  const std::wstring trd = dir.File(kTrdParamFileName), tre = dir.File(kTreParamFileName);
  // The 42 in nUseTrt appears as the last line of the file but not in the log line, which ends
  // with nFeatureInFrames.
  const TrdParam p = Trd(-1, 100, 200, 3, 5000, 0.5f, 1, 10, 160, 42);
  ASSERT_EQ(SaveTrdParamToFile(&p, trd.c_str()), 1);
  EXPECT_EQ(TextOf(trd), "-1\n100\n200\n3\n5000\n0.500000\n1\n10\n160\n42\n");
  EXPECT_EQ(log.text(),
            L"SaveTrdParamToFile: nFeatureDataDropMs=-1, nMinDataCount=100, nMaxDataCount=200, "
            L"nShiftDataCount=3, nLowDataCount=5000, fScoreThreshold=0.500000, nScoreMethod=1, "
            L"nFEInOverlapFrames=10, nFeatureInFrames=160\n");
  log.clear();
  // The -3 is written as it stands: saving does not clamp.
  const TreParam t{-3, 1500, 30000};
  ASSERT_EQ(SaveTreParamToFile(&t, tre.c_str()), 1);
  EXPECT_EQ(TextOf(tre), "-3\n1500\n30000\n");
  EXPECT_EQ(log.text(), L"SaveTreParamToFile: nMinDataCount=-3, nMinTrainMs=1500, nMaxTrainMs=30000\n");
  TrdParam back{};
  ASSERT_EQ(LoadTrdParamFromFile(&back, trd.c_str()), 1);
  // Exact equality can be asked for here because 0.5 survives being written with six decimals.
  EXPECT_TRUE(SameBits(back, p));
  // No directory to write into: 0, and no log line.
  log.clear();
  EXPECT_EQ(SaveTrdParamToFile(&p, dir.File(L"no_such_dir/trd.param").c_str()), 0);
  EXPECT_EQ(SaveTreParamToFile(&t, nullptr), 0);
  EXPECT_EQ(log.text(), L"");
}

// Sets a locale whose decimal separator is a comma, if the system has one.
bool SetCommaLocale() {
  // Systems name their locales differently, so several are tried. setlocale returns null for an
  // unknown name, and the separator is checked as well, so that a locale with a point does not
  // count.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German",
                           "fr_FR.UTF-8", "French"}) {
    if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return true;
  }
#ifndef _WIN32
  // Build machines often have only the C locales: compile one next to the
  // test once and point the C library at it.
  std::string dir;
  plat::WideToNarrowPath((tst::ExeDirectory() + L"test_locales").c_str(), &dir);
  const std::string loc = "'" + dir + "/de_DE.UTF-8'";
  // The directory test comes first, so that localedef runs just once and later runs find its
  // result.
  const std::string cmd = "test -d " + loc + " || { mkdir -p '" + dir +
                          "' && localedef -i de_DE -f UTF-8 " + loc + "; } >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) {
    // LOCPATH tells the C library where to look for compiled locales; it has to be set before
    // setlocale is called again.
    setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") && std::localeconv()->decimal_point[0] == ',')
      return true;
  }
#endif
  // One of the attempts may have taken effect without giving a comma, so the C locale is put back
  // before giving up.
  std::setlocale(LC_ALL, "C");
  return false;
}

TEST_F(ParamFiles, CommaLocaleOfTheHostDoesNotChangeTheFiles) {
  if (!SetCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::wstring path = dir.File(kTrdParamFileName);
  const TrdParam p = Trd(0, 1, 2, 3, 4, 0.75f, 1, 10, 160, 0);
  // Both results are kept and the C locale is restored before the first check. A failing ASSERT
  // leaves the test at once and would otherwise leave the comma locale to the tests that follow.
  const int32_t saved = SaveTrdParamToFile(&p, path.c_str());
  TrdParam back{};
  const int32_t loaded = LoadTrdParamFromFile(&back, path.c_str());
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(saved, 1);
  ASSERT_EQ(loaded, 1);
  EXPECT_EQ(TextOf(path), "0\n1\n2\n3\n4\n0.750000\n1\n10\n160\n0\n");
  EXPECT_TRUE(SameBits(back, p));
  EXPECT_NE(log.text().find(L"fScoreThreshold=0.750000, "), std::wstring::npos);
}

TEST_F(ParamFiles, FailedSaveStepsKeepTheOldFile) {
  const std::wstring trd = dir.File(kTrdParamFileName);
  // The helper calls this with either flag. The two records differ in the threshold and in
  // nUseTrt, so the file's content tells which save it came from.
  tst::ExpectFailedStepsKeepOldFile(dir, trd, [&](bool fresh) {
    const TrdParam p = Trd(1, 2, 3, 4, 5, fresh ? 0.25f : 0.5f, 7, 8, 9, fresh ? 1 : 0);
    return SaveTrdParamToFile(&p, trd.c_str());
  });
}

TEST_F(ParamFiles, FailedEnrollmentSaveStepsKeepTheOldFile) {
  const std::wstring tre = dir.File(kTreParamFileName);
  tst::ExpectFailedStepsKeepOldFile(dir, tre, [&](bool fresh) {
    // 100 or 200 in the first line tells the new file from the old one.
    const TreParam t{fresh ? 100 : 200, 3000, 20000};
    return SaveTreParamToFile(&t, tre.c_str());
  });
}

#ifndef _WIN32
TEST_F(ParamFiles, KilledSaveLeavesOldOrNewFile) {
  const std::wstring trd = dir.File(kTrdParamFileName);
  tst::ExpectKilledSavesLeaveOldOrNew(dir, trd, [&](bool fresh) {
    // The two texts differ in length as well: 111111 against 2 and 123456789 against 0 make the
    // new one 13 bytes longer, so a file cut short or partly overwritten matches neither.
    const TrdParam p = Trd(fresh ? 111111 : 2, 2, 3, 4, 5, 0.5f, 7, 8, 9, fresh ? 123456789 : 0);
    return SaveTrdParamToFile(&p, trd.c_str());
  }, /*savesRemoveLeftovers=*/true);
}
#endif

// Both files are saved under their own lock, which also clears what killed
// saves left; a lock held elsewhere past the bound fails the save.
TEST_F(ParamFiles, SavesTakeTheFilesLockAndRemoveTheirLeftovers) {
  const TrdParam p = Trd(1, 2, 3, 4, 5, 0.5f, 7, 8, 9, 10);
  const TreParam t{100, 3000, 20000};
  const std::wstring trd = dir.File(kTrdParamFileName), tre = dir.File(kTreParamFileName);
  tst::ExpectSaveRemovesItsLeftovers(trd, [&] { return SaveTrdParamToFile(&p, trd.c_str()); });
  tst::ExpectSaveRemovesItsLeftovers(tre, [&] { return SaveTreParamToFile(&t, tre.c_str()); });
  const uint32_t bound = plat::SaveLockWaitMs();
  // With the lock held below, each save waits out the full bound before it fails; 20 ms keeps that
  // short. The old bound is put back at the end, because the setting outlives this test.
  plat::SetSaveLockWaitMs(20);
  for (const std::wstring& path : {trd, tre}) {
    const tst::Bytes before = tst::ReadFileBytes(path);
    plat::FileLock elsewhere;
    // Takes the lock under the name the save uses, the path with .lock added, and without waiting.
    // The save must then return 0 and leave the file's bytes alone.
    ASSERT_TRUE(elsewhere.Acquire((path + L".lock").c_str(), 0));
    const TrdParam q = Trd(9, 9, 9, 9, 9, 0.25f, 9, 9, 9, 9);
    const TreParam u{1, 2, 3};
    EXPECT_EQ(path == trd ? SaveTrdParamToFile(&q, path.c_str()) : SaveTreParamToFile(&u, path.c_str()), 0);
    EXPECT_EQ(tst::ReadFileBytes(path), before);
  }
  plat::SetSaveLockWaitMs(bound);
}

TEST(ParamState, GetAndSetWorkOnlyWhenIdle) {
  const TrdParam held = Trd(1, 2, 3, 4, 5, 0.5f, 7, 8, 9, 10);
  // 9000 and 5001 lie above the limit of 5000 and 4999 just below it, so a successful set stores
  // 5000, 4999 and 5000 in the three counts.
  const TrdParam in = Trd(-1, 9000, 4999, 4, 5001, 0.25f, 1, 10, 160, 0);
  for (int32_t state : {kStateCreated, kStateIdle, kStateRunning}) {
    SCOPED_TRACE(state);
    const bool idle = state == kStateIdle;
    TrdParam out = kSentinel;
    EXPECT_EQ(GetTrdParamInState(state, held, &out), idle ? 1 : 0);
    EXPECT_TRUE(SameBits(out, idle ? held : kSentinel));
    EXPECT_EQ(GetTrdParamInState(state, held, nullptr), 0);

    TrdParam rec = held;
    // A null path means that the values are set without saving a file. In the other states, or
    // with a null input, the call returns 0 and the record keeps its bytes.
    EXPECT_EQ(SetTrdParamInState(state, &rec, &in, nullptr), idle ? 1 : 0);
    EXPECT_TRUE(SameBits(rec, idle ? Trd(-1, 5000, 4999, 4, 5000, 0.25f, 1, 10, 160, 0) : held));
    rec = held;
    EXPECT_EQ(SetTrdParamInState(state, &rec, nullptr, nullptr), 0);
    EXPECT_TRUE(SameBits(rec, held));

    // Of these, just the 9000 is changed, to 5000; the -5 in nMinTrainMs is stored as it is.
    const TreParam theld{1, 2, 3}, tin{9000, -5, 7};
    TreParam tout{0, 0, 0}, trec = theld;
    EXPECT_EQ(GetTreParamInState(state, theld, &tout), idle ? 1 : 0);
    EXPECT_EQ(tout.nMaxTrainMs, idle ? 3 : 0);
    EXPECT_EQ(SetTreParamInState(state, &trec, &tin, nullptr), idle ? 1 : 0);
    EXPECT_EQ(trec.nMinDataCount, idle ? 5000 : 1);
    EXPECT_EQ(trec.nMinTrainMs, idle ? -5 : 2);
  }
}

TEST_F(ParamFiles, SetInFileModeSavesAndKeepsValuesWhenTheSaveFails) {
  const std::wstring trd = dir.File(kTrdParamFileName), tre = dir.File(kTreParamFileName);
  TrdParam rec{};
  const TrdParam in = Trd(0, 5001, 1, 2, 3, 0.5f, 1, 10, 160, 9);
  ASSERT_EQ(SetTrdParamInState(kStateIdle, &rec, &in, trd.c_str()), 1);
  // The file shows 5000, not the 5001 passed in, so the clamp comes before the save.
  EXPECT_EQ(TextOf(trd), "0\n5000\n1\n2\n3\n0.500000\n1\n10\n160\n9\n");
  TreParam trec{};
  const TreParam tin{7000, 1, 2};
  ASSERT_EQ(SetTreParamInState(kStateIdle, &trec, &tin, tre.c_str()), 1);
  EXPECT_EQ(TextOf(tre), "5000\n1\n2\n");

  // The directory does not exist, so the save fails and the call returns 0, yet the record already
  // holds the new, clamped values. A caller therefore cannot take 0 to mean that nothing changed,
  // as it does in the wrong state.
  const std::wstring nowhere = dir.File(L"missing_dir/trd.param");
  rec = TrdParam{};
  EXPECT_EQ(SetTrdParamInState(kStateIdle, &rec, &in, nowhere.c_str()), 0);
  EXPECT_EQ(rec.nMinDataCount, 5000);
  EXPECT_EQ(rec.nUseTrt, 9);
  trec = TreParam{};
  EXPECT_EQ(SetTreParamInState(kStateIdle, &trec, &tin, nowhere.c_str()), 0);
  EXPECT_EQ(trec.nMinDataCount, 5000);
}

TEST(ParamMemory, RecordsMustHaveTheirExactSize) {
  const TrdParam src = Trd(0, 9000, 9000, 1, 9000, 0.5f, 1, 10, 160, 0);
  // The exact size is 40. The list has its neighbours 39 and 41, the 12 bytes of the enrollment
  // record, zero, and a negative value that must not pass as its magnitude.
  for (int32_t size : {0, 12, 39, 41, -40}) {
    TrdParam rec = kSentinel;
    EXPECT_FALSE(TrdParamFromMemory(&rec, &src, size)) << size;
    EXPECT_TRUE(SameBits(rec, kSentinel));
  }
  TrdParam rec = kSentinel;
  EXPECT_FALSE(TrdParamFromMemory(&rec, nullptr, 40));
  ASSERT_TRUE(TrdParamFromMemory(&rec, &src, 40));
  EXPECT_TRUE(SameBits(rec, src));  // taken without clamping

  const TreParam tsrc{9000, 1, 2};
  TreParam t{4, 5, 6};
  EXPECT_FALSE(TreParamFromMemory(&t, &tsrc, 11));
  EXPECT_FALSE(TreParamFromMemory(&t, &tsrc, 40));
  EXPECT_EQ(t.nMinDataCount, 4);
  ASSERT_TRUE(TreParamFromMemory(&t, &tsrc, 12));
  // Unlike the detection record above, which keeps its 9000, the enrollment record is clamped when
  // taken from memory.
  EXPECT_EQ(t.nMinDataCount, 5000);
  EXPECT_EQ(t.nMaxTrainMs, 2);
}

}  // namespace
