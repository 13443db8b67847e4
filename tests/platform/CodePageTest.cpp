/*
 * Checks the code page conversion layer: the string helpers wideToMultiByte and multiByteToWide,
 * the buffer-level wideCharToMultiByte and multiByteToWideChar with their length rules and error
 * codes, and how the process and system code pages are chosen. Each test compares against fixed
 * byte strings, so a change in a conversion table shows up as an exact mismatch. The fix-up hook
 * set through setConversionFixup applies to every later conversion in the process, so the fix-up
 * test puts the previous hook back before it ends. The SystemCodePage fixture clears and later
 * restores the locale variables and the code page override, because both are process-wide.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"

using namespace kv;

namespace {

// One known pairing of text and its encoded bytes in one code page; each pairing is checked in
// both directions.
struct RoundTrip {
  unsigned codePage;
  std::u16string wide;
  std::string bytes;
};

TEST(CodePage, RealBytesConvertBothWays) {
  const RoundTrip cases[] = {
      {936, u"中文", "\xD6\xD0\xCE\xC4"},
      {936, u"A简体B",
       "A\xBC\xF2\xCC\xE5"
       "B"},
      {936, u"\u20AC", "\x80"},  // the euro byte of Windows' 936
      {950, u"中文", "\xA4\xA4\xA4\xE5"},
      {950, u"繁體", "\xC1\x63\xC5\xE9"},
      {950, u"\u20AC", "\xA3\xE1"},
      {1252, u"caf\u00E9", "caf\xE9"},
      {65001, u"中文", "\xE4\xB8\xAD\xE6\x96\x87"},
      {0, u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  // The failure message names the code page and the bytes, so a failing case can be told apart
  // from the others in the table.
  for (const auto& c : cases) {
    EXPECT_EQ(wideToMultiByte(c.codePage, c.wide), c.bytes) << c.codePage << " " << c.bytes;
    EXPECT_EQ(multiByteToWide(c.codePage, c.bytes), c.wide) << c.codePage << " " << c.bytes;
  }
}

// With no default character given, an unrepresentable character becomes "?". The out flag reports
// whether any substitution happened.
TEST(CodePage, UnrepresentableCharactersBecomeTheDefaultCharacter) {
  bool used = false;
  EXPECT_EQ(wideToMultiByte(936, u"a한b", nullptr, &used), "a?b");
  EXPECT_TRUE(used);
  EXPECT_EQ(wideToMultiByte(936, u"a한b", "*"), "a*b");
  // Preset to true so the next check proves the call writes false, rather than leaving the flag as
  // it was.
  used = true;
  wideToMultiByte(936, u"plain", nullptr, &used);
  EXPECT_FALSE(used);
  // One default character per UTF-16 unit, also for a character outside the BMP.
  EXPECT_EQ(wideToMultiByte(950, u"x\U0001F600y"), "x??y");
}

// Each bad byte run yields replacement characters: "?" for the double-byte code pages and U+FFFD
// for 65001. The counts differ per case: one for an undefined pair, three for the encoded
// surrogate and two for the overlong pair.
TEST(CodePage, BadMultibyteInputBecomesReplacementCharacters) {
  struct Case {
    unsigned cp;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {936, "A\x81", u"A?"},  // lead byte at the end
      {936,
       "A\xFF"
       "B",
       u"A?B"},                    // not a lead byte
      {936, "\x81\x20Z", u"? Z"},  // lead byte before a blank: the blank survives
      {950, "\x81\x80", u"?"},     // undefined pair: one character
      {950,
       "\xA3\xE0"
       "x",
       u"?x"},
      {65001, "a\xC3", u"a\uFFFD"},                    // truncated sequence
      {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {65001, "\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
  };
  for (const auto& c : cases)
    EXPECT_EQ(multiByteToWide(c.cp, c.bytes), c.wide) << c.cp << " " << c.bytes;
}

// A lone high surrogate has no valid encoding, so it becomes the replacement character's bytes
// while the letters around it pass through.
TEST(CodePage, LoneSurrogatesBecomeReplacementInUtf8) {
  EXPECT_EQ(wideToMultiByte(65001, std::u16string(u"a") + char16_t(0xD800) + u"b"),
            "a\xEF\xBF\xBD"
            "b");
}

// Code page 0 resolves to kCodePageUtf8, so converting with 0 yields UTF-8 bytes. A concrete code
// page passes through effectiveCodePage unchanged.
TEST(CodePage, ProcessCodePageIsUtf8) {
  EXPECT_EQ(effectiveCodePage(0), kCodePageUtf8);
  EXPECT_EQ(effectiveCodePage(950), 950u);
  EXPECT_EQ(wideToMultiByte(0, u"\u0101"), "\xC4\x81");
}

// The return value counts output units. With -1, the two bytes of one character plus "A" plus the
// terminator give 3. With the explicit length 3, the terminator is not included, so the result is
// 2.
TEST(CodePage, LowLevelLengthsAndCapacities) {
  char16_t wide[16];
  CodePageError err;
  // -1: zero-terminated, the terminator is converted too.
  EXPECT_EQ(multiByteToWideChar(936,
                                "\xD6\xD0"
                                "A",
                                -1, wide, 16, &err),
            3);
  EXPECT_EQ(wide[0], u'中');
  EXPECT_EQ(wide[2], u'\0');
  // Capacity 0 asks for the length only.
  EXPECT_EQ(multiByteToWideChar(936,
                                "\xD6\xD0"
                                "A",
                                3, nullptr, 0, &err),
            2);
  // Too small: nothing, and the reason.
  EXPECT_EQ(multiByteToWideChar(936, "ABC", 3, wide, 2, &err), 0);
  EXPECT_EQ(err, CodePageError::InsufficientBuffer);

  char bytes[16];
  // Wide to bytes follows the same rules. One two-byte character plus the terminator gives 3, and
  // two characters need 4 bytes, so a capacity of 3 fails with 0 instead of writing a partial
  // result.
  EXPECT_EQ(wideCharToMultiByte(950, u"中", -1, bytes, 16, nullptr, nullptr, &err), 3);
  EXPECT_EQ(std::string(bytes), "\xA4\xA4");
  EXPECT_EQ(wideCharToMultiByte(950, u"中文", 2, nullptr, 0), 4);
  EXPECT_EQ(wideCharToMultiByte(950, u"中文", 2, bytes, 3, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, CodePageError::InsufficientBuffer);
}

// Each bad argument returns 0: an unknown code page, zero length, a null source, a null
// destination with nonzero capacity, or a length below -1. The string helpers turn an unknown code
// page into an empty result.
TEST(CodePage, InvalidArgumentsFailCleanly) {
  char16_t wide[4];
  char bytes[4];
  CodePageError err;
  EXPECT_EQ(multiByteToWideChar(12345, "A", 1, wide, 4, &err), 0);
  EXPECT_EQ(err, CodePageError::InvalidParameter);
  EXPECT_FALSE(isCodePageSupported(12345));
  EXPECT_EQ(multiByteToWideChar(936, "A", 0, wide, 4, &err), 0);
  EXPECT_EQ(err, CodePageError::InvalidParameter);
  EXPECT_EQ(multiByteToWideChar(936, nullptr, 5, wide, 4, &err), 0);
  EXPECT_EQ(wideCharToMultiByte(936, u"A", 1, nullptr, 4, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, CodePageError::InvalidParameter);
  EXPECT_EQ(wideCharToMultiByte(936, u"A", -2, bytes, 4, nullptr, nullptr, &err), 0);
  EXPECT_EQ(multiByteToWide(12345, "abc"), u"");
  EXPECT_EQ(wideToMultiByte(12345, u"abc"), "");
}

// A fix-up that marks what it saw and inserts one byte after every "?".
class MarkingFixup : public ConversionFixup {
 public:
  // Mutable because the hook methods are const; the test reads these counts to confirm that both
  // directions reached the hook.
  mutable int toWideCalls = 0, toBytesCalls = 0;
  // Overwrites the first produced wide character with '#', so any conversion that went through the
  // hook is visible in its result.
  void afterMultiByteToWide(unsigned, const char*, int, char16_t* dst, int,
                            int produced) const override {
    ++toWideCalls;
    if (produced > 0) dst[0] = u'#';
  }
  // Inserts '!' after each '?' by shifting the tail right one place, and returns the new length.
  // The loop stops once len reaches dstCap, so it never writes past the buffer, and the extra ++i
  // skips the inserted byte. Example: "x?y" with room for 4 becomes "x?!y" and 4 is returned.
  int afterWideToMultiByte(unsigned, const char16_t*, int, char* dst, int dstCap,
                           int produced) const override {
    ++toBytesCalls;
    int len = produced;
    for (int i = 0; i < len && len < dstCap; ++i) {
      if (dst[i] != '?') continue;
      for (int j = len; j > i + 1; --j) dst[j] = dst[j - 1];
      dst[i + 1] = '!';
      ++len;
      ++i;
    }
    return len;
  }
};

TEST(CodePage, FixupSeesEveryConversionAndSizesIncludeItsInsertions) {
  MarkingFixup fix;
  // Remembers the hook that was replaced, so it can be put back at the end; otherwise the '!'
  // insertion would alter conversions in later tests.
  const ConversionFixup* before = setConversionFixup(&fix);
  EXPECT_EQ(multiByteToWide(936, "ab"), u"#b");
  // The length query already counts the inserted byte, so the result fits.
  EXPECT_EQ(wideCharToMultiByte(936, u"x한y", 3, nullptr, 0), 4);
  EXPECT_EQ(wideToMultiByte(936, u"x한y"), "x?!y");
  EXPECT_GE(fix.toWideCalls, 1);
  // At least two byte-direction calls are expected: the size query and the full conversion.
  EXPECT_GE(fix.toBytesCalls, 2);
  EXPECT_EQ(setConversionFixup(before), &fix);
  // With the previous hook back, no '!' is inserted.
  EXPECT_EQ(wideToMultiByte(936, u"x한y"), "x?y");
}

// Four threads alternate between 936 and 950 and each converts 2000 times in both directions.
// Conversions on one code page must not disturb another thread's results.
TEST(CodePage, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  // One counter per thread, each written only by its own thread, so the threads share no written
  // state.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      unsigned cp = t % 2 ? 936 : 950;
      std::u16string text = u"中文";
      std::string bytes = cp == 936 ? "\xD6\xD0\xCE\xC4" : "\xA4\xA4\xA4\xE5";
      for (int i = 0; i < 2000; ++i)
        if (wideToMultiByte(cp, text) != bytes || multiByteToWide(cp, bytes) != text) ++failures[t];
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Saves and clears LC_ALL, LC_CTYPE and LANG so systemCodePage starts with nothing set. TearDown
// restores them and drops any override, since both are process-wide.
class SystemCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(n);
      // nullopt records that the variable was unset, so TearDown unsets it again instead of
      // setting it to an empty value.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
  }
  void TearDown() override {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i])
        setenv(names[i], saved_[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    }
    setSystemCodePage(0);
  }
  std::vector<std::optional<std::string>> saved_;
};

// codePageOfLocale picks by language and region whatever the charset suffix. Every other locale in
// the table, including C, POSIX and empty, gives 437.
TEST_F(SystemCodePage, FromTheLocale) {
  struct {
    const char* locale;
    unsigned cp;
  } cases[] = {{"zh_CN.GBK", 936},   {"zh_CN.UTF-8", 936},
               {"zh_CN", 936},       {"zh_TW.Big5", 950},
               {"zh_TW.UTF-8", 950}, {"zh_HK.UTF-8", 950},
               {"en_US.UTF-8", 437}, {"C", 437},
               {"POSIX", 437},       {"", 437}};
  for (const auto& c : cases) EXPECT_EQ(codePageOfLocale(c.locale), c.cp) << c.locale;

  EXPECT_EQ(systemCodePage(), 437u);  // nothing set
  setenv("LANG", "zh_TW.UTF-8", 1);
  EXPECT_EQ(systemCodePage(), 950u);
  setenv("LC_CTYPE", "zh_CN.GBK", 1);
  EXPECT_EQ(systemCodePage(), 936u);  // LC_CTYPE before LANG
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(systemCodePage(), 437u);  // LC_ALL before both
  // An explicit override wins over every variable, and setSystemCodePage(0) removes it so the
  // locale decides again.
  setSystemCodePage(1252);
  EXPECT_EQ(systemCodePage(), 1252u);
  setSystemCodePage(0);
  EXPECT_EQ(systemCodePage(), 437u);
}

}  // namespace
