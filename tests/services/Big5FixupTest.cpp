/*
 * Tests a fixup laid over code page conversions. It is switched on only when the system code page
 * is 950 and the registry setting allows it, and start and stop calls are counted. While it is on,
 * it maps two ranges of byte pairs to fixed wide characters in both directions. It leaves ordinary
 * text, code page 0 and other code pages as the conversion gave them, and it never writes past the
 * output buffer's capacity.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "TestEnv.h"
#include "platform/CodePage.h"
#include "services/Big5Fixup.h"
#include "services/CodePageText.h"

using namespace kv;
using namespace kv::test;

namespace {

class Big5Fixup : public EnvFixture {};

// With system code page 950 the fixup installs unless UseKBIG5 is exactly "0" ("00" still
// installs). With any other system code page it never installs. The scope installs the fixup when
// it is built and removes it when it ends.
TEST_F(Big5Fixup, ActivationFollowsSystemCodePageAndRegistrySwitch) {
  enum class Reg { NoFile, KeyOnly, Value };
  struct {
    unsigned systemCp;
    Reg reg;
    const char* value;
    bool installed;
  } cases[] = {
      {950, Reg::NoFile, "", true},  {950, Reg::KeyOnly, "", true},  {950, Reg::Value, "", true},
      {950, Reg::Value, "1", true},  {950, Reg::Value, "00", true},  {950, Reg::Value, "0", false},
      {936, Reg::NoFile, "", false}, {1252, Reg::Value, "1", false}, {437, Reg::KeyOnly, "", false},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Removing the registry file resets each case; the error_code overload keeps a missing file
    // from throwing.
    fs::remove(registry, ec);
    if (c.reg == Reg::KeyOnly) writeRegistry({{"ClientPath", "/x"}});
    if (c.reg == Reg::Value) writeRegistry({{"UseKBIG5", c.value}});
    setSystemCodePage(c.systemCp);
    {
      Big5FixupScope scope;
      EXPECT_EQ(Big5FixupInstalled(), c.installed) << c.systemCp << " " << c.value;
      // conversionFixup is non-null exactly while the fixup is installed.
      EXPECT_EQ(conversionFixup() != nullptr, c.installed);
    }
    EXPECT_FALSE(Big5FixupInstalled());
    EXPECT_EQ(conversionFixup(), nullptr);
  }
}

// Two starts need two stops. An extra stop does not drive the count below zero, since a single
// start afterwards installs the fixup again.
TEST_F(Big5Fixup, StartAndStopAreCounted) {
  setSystemCodePage(950);
  Big5FixupStart();
  Big5FixupStart();
  EXPECT_TRUE(Big5FixupInstalled());
  Big5FixupStop();
  EXPECT_TRUE(Big5FixupInstalled());
  Big5FixupStop();
  EXPECT_FALSE(Big5FixupInstalled());
  Big5FixupStop();  // one too many does no harm
  EXPECT_FALSE(Big5FixupInstalled());
  Big5FixupStart();
  EXPECT_TRUE(Big5FixupInstalled());
  Big5FixupStop();
}

// Fixture for tests that need the fixup on; TearDown stops it, so later tests start with it
// removed.
class Big5FixupActive : public EnvFixture {
 protected:
  void SetUp() override {
    EnvFixture::SetUp();
    setSystemCodePage(950);
    Big5FixupStart();
    ASSERT_TRUE(Big5FixupInstalled());
  }
  void TearDown() override {
    Big5FixupStop();
    EnvFixture::TearDown();
  }
};

// Builds a byte string from int values, each cast to char, so bytes above 0x7F can be listed as
// numbers.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(Big5FixupActive, NamedPairs) {
  struct {
    std::string big5;
    char16_t wide;
  } cases[] = {
      {bytes({0x81, 0x80}), 0xA001}, {bytes({0xFE, 0xA0}), 0xC07E}, {bytes({0xA3, 0xC0}), 0xC101},
      {bytes({0xA3, 0xDF}), 0xC120}, {bytes({0xA3, 0xE1}), 0xC122}, {bytes({0xA3, 0xFE}), 0xC13F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(multiByteToWide(950, c.big5), std::u16string(1, c.wide));
    EXPECT_EQ(wideToMultiByte(950, std::u16string(1, c.wide)), c.big5);
  }
  // A3 E0 lies between the two ranges: the conversion's own result stays.
  EXPECT_EQ(multiByteToWide(950, bytes({0xA3, 0xE0})), u"?");
  EXPECT_EQ(wideToMultiByte(950, std::u16string(1, char16_t(0xC121))), "?");
}

TEST_F(Big5FixupActive, EveryPairOfBothRangesRoundTrips) {
  // Each pair sits between an ordinary two-byte character and an ASCII character, so the walk must
  // step over the pair correctly and leave what follows intact.
  auto check = [](int lead, int trail, char16_t wide) {
    std::string b = "\xA4\xA4" + bytes({lead, trail}) + "x";  // "中", the pair, "x"
    std::u16string w = std::u16string(u"中") + wide + u"x";
    EXPECT_EQ(multiByteToWide(950, b), w) << std::hex << lead << " " << trail;
    EXPECT_EQ(wideToMultiByte(950, w), b) << std::hex << lead << " " << trail;
  };
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x80; trail <= 0xA0; ++trail)
      check(lead, trail, static_cast<char16_t>(((trail + 0x20) << 8) + (lead - 0x80)));
  for (int trail = 0xC0; trail <= 0xFE; ++trail)
    if (trail != 0xE0) check(0xA3, trail, static_cast<char16_t>(0xC100 + (trail - 0xBF)));
}

TEST_F(Big5FixupActive, OrdinaryBig5TextIsUntouched) {
  EXPECT_EQ(multiByteToWide(950,
                            "\xA4\xA4\xA4\xE5"
                            "abc"),
            u"中文abc");
  EXPECT_EQ(wideToMultiByte(950, u"中文abc"),
            "\xA4\xA4\xA4\xE5"
            "abc");
}

TEST_F(Big5FixupActive, ProcessCodePageIsNotWalked) {
  // UTF-8 "ā" is C4 81: a Big5 walk would take it for a pair.
  EXPECT_EQ(multiByteToWide(0, "\xC4\x81"), u"\u0101");
  // U+A001 comes out as its three UTF-8 bytes, not as the pair 81 80.
  EXPECT_EQ(wideToMultiByte(0, u"\u0101\uA001"), "\xC4\x81\xEA\x80\x81");
  EXPECT_EQ(AnsiToWide("\xC4\x81", 0), u"\u0101");
}

TEST_F(Big5FixupActive, OtherCodePagesAreNotWalked) {
  // Under 936, the bytes A3 C0 keep the conversion's own meaning, and U+A001, which has no mapping
  // there, becomes "?".
  EXPECT_EQ(multiByteToWide(936, bytes({0xA3, 0xC0})), u"\uFF20");  // GBK's full-width @
  EXPECT_EQ(wideToMultiByte(936, std::u16string(1, char16_t(0xA001))), "?");
}

TEST_F(Big5FixupActive, LibraryConversionsGoThroughIt) {
  // The library helpers called with 950 pass through the fixup as well.
  EXPECT_EQ(AnsiToWide(bytes({0x81, 0x80}), 950), std::u16string(1, char16_t(0xA001)));
  EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xA001)), 950), bytes({0x81, 0x80}));
}

TEST_F(Big5FixupActive, FullOutputBufferDropsTheLastByteAndStaysTerminated) {
  const char16_t src[] = {u'A', 0xA001, 0};
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  // The conversion itself needs 3 bytes ("A?" and the zero); the pair needs one more.
  EXPECT_EQ(wideCharToMultiByte(950, src, -1, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), std::string("A\x81\0", 3));
  EXPECT_EQ(buf[3], 'Z');  // nothing written past the capacity
  // Asking for the length first gives room for the whole result.
  EXPECT_EQ(wideCharToMultiByte(950, src, -1, nullptr, 0), 4);
  EXPECT_EQ(wideCharToMultiByte(950, src, -1, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("A\x81\x80\0", 4));
}

TEST_F(Big5FixupActive, RandomInputNeverWritesPastTheCapacity) {
  // The fixed seed makes the rounds repeatable. The pool mixes mapped characters, the unmapped
  // 0xC121, a lone surrogate and zero.
  std::mt19937 rng(1234);
  const char16_t pool[] = {u'a', 0, 0x4E2D, 0xA001, 0xC07E, 0xC101, 0xC13F, 0xC121, 0xD800, 0x20AC};
  for (int round = 0; round < 300; ++round) {
    std::u16string w;
    for (int i = rng() % 12; i > 0; --i) w += pool[rng() % (sizeof pool / sizeof pool[0])];
    std::string b;
    for (int i = rng() % 12; i > 0; --i) b += static_cast<char>(rng() % 256);
    for (int cap = 0; cap <= 26; ++cap) {
      // Exactly `cap` elements, so a write past the end is caught by the sanitizers.
      auto bytesOut = std::make_unique<char[]>(static_cast<size_t>(cap ? cap : 1));
      // Empty inputs are passed with length -1, so they are read up to their zero.
      int srcLen = w.empty() ? -1 : static_cast<int>(w.size());
      // With capacity 0 the call only asks for the length, so no bound is checked for that case.
      int n = wideCharToMultiByte(950, w.c_str(), srcLen, cap ? bytesOut.get() : nullptr, cap);
      if (cap) {
        EXPECT_LE(n, cap);
      }
      auto wideOut = std::make_unique<char16_t[]>(static_cast<size_t>(cap ? cap : 1));
      int m = multiByteToWideChar(950, b.c_str(), b.empty() ? -1 : static_cast<int>(b.size()),
                                  cap ? wideOut.get() : nullptr, cap);
      if (cap) {
        EXPECT_LE(m, cap);
      }
    }
  }
}

TEST(Big5FixupWalks, MultiByteToWideStopsAtTheCapacity) {
  const unsigned char src[] = {0x81, 0x80, 0x82, 0x80, 'x'};
  char16_t dst[3] = {u'?', u'?', u'x'};
  // Capacity 1 lets only the first pair be replaced; dst[1] keeps its "?". With capacity 3, the
  // second pair is mapped and the "x" is untouched.
  Big5FixupToWide(src, 5, dst, 1);
  EXPECT_EQ(dst[0], 0xA001);
  EXPECT_EQ(dst[1], u'?');
  Big5FixupToWide(src, 5, dst, 3);
  EXPECT_EQ(dst[1], 0xA002);
  EXPECT_EQ(dst[2], u'x');
}

TEST(Big5FixupWalks, InsertionShiftsTheRestOfTheText) {
  const char16_t src[] = {0x4E2D, 0xA001, u'x', 0xC101, 0};
  char dst[16] = "\xA4\xA4?x?";
  // The arguments are the source and its length, the buffer and its capacity 16, and the 6 bytes
  // already written. Each mapped character's "?" grows by one byte, so 6 becomes 8: A4 A4, 81 80,
  // x, A3 C0 and the zero.
  int n = Big5FixupToMultiByte(src, 5, dst, 16, 6);  // 5 bytes and the zero
  EXPECT_EQ(n, 8);
  EXPECT_EQ(std::string(dst), "\xA4\xA4\x81\x80x\xA3\xC0");
}

TEST(Big5FixupWalks, UnterminatedFullBufferLosesTheInsertedByte) {
  const char16_t src[] = {u'a', 0xA001};
  char dst[2] = {'a', '?'};
  // With no room and no terminator, the pair's second byte is lost and the result stays 2.
  EXPECT_EQ(Big5FixupToMultiByte(src, 2, dst, 2, 2), 2);
  EXPECT_EQ(std::string(dst, 2), "a\x81");
}

TEST(Big5FixupWalks, StopsAtAZeroCharacter) {
  const char16_t src[] = {u'a', 0, 0xA001};
  char dst[4] = {'a', 0, '?', 0};
  // The zero in the source ends the walk, so 0xA001 after it is not mapped and dst[2] keeps "?".
  EXPECT_EQ(Big5FixupToMultiByte(src, 3, dst, 4, 4), 4);
  EXPECT_EQ(dst[2], '?');
}

}  // namespace
