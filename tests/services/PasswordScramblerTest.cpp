#include <gtest/gtest.h>

#include "TestEnv.h"
#include "services/Logs.h"
#include "services/PasswordScrambler.h"

using namespace kv;
using namespace kv::test;

namespace {

TEST(PasswordScrambler, KnownForm) {
  // 'a' (0x61) rotated right by 1 is 0xB0; 'b' (0x62) by 2 is 0x98.
  EXPECT_EQ(ScramblePassword("ab"), "b098");
  // The eighth character is not rotated (8 mod 8 = 0).
  EXPECT_EQ(ScramblePassword("AAAAAAAA").substr(14, 2), "41");
  EXPECT_EQ(ScramblePassword(""), ScramblePassword(kEmptyPasswordMarker));
}

TEST(PasswordScrambler, RoundTrips) {
  for (std::string p : {"sa", "P@ssw0rd!", "0123456789abcdefXYZ", "密码", "a b\tc", "\x7F~"})
    EXPECT_EQ(UnscramblePassword(ScramblePassword(p)), p) << p;
  EXPECT_EQ(UnscramblePassword(ScramblePassword("")), "");
  EXPECT_EQ(UnscramblePassword(""), "");
  // Upper-case digits read too.
  EXPECT_EQ(UnscramblePassword("B098"), "ab");
}

TEST(PasswordScrambler, LegacyBytesAreTakenAsGbk) {
  // "密码" in GBK, scrambled byte by byte as the old platform wrote it.
  EXPECT_EQ(UnscramblePassword(ScramblePassword("\xC3\xDC\xC2\xEB")), "密码");
}

TEST(PasswordScrambler, OddLengthReadsTheLastDigitAlone) {
  std::string s = ScramblePassword("ab");
  std::string withTail = s + "2";  // 0x02 rotated left by 3 is 0x10
  EXPECT_EQ(UnscramblePassword(withTail), std::string("ab") + '\x10');
}

class PasswordErrors : public EnvFixture {};

TEST_F(PasswordErrors, NotHexadecimalGivesTheErrorTextAndALogEntry) {
  fs::path install = root / "inst";
  writeRegistry({{"ClientPath", install.string()}});
  setClockOverride(encodeDate(2024, 3, 15).value());
  EXPECT_EQ(UnscramblePassword("b0zz98"), kPasswordError);
  EXPECT_EQ(UnscramblePassword("-1"), kPasswordError);
  std::string log = readAll(install / "Log" / "Alert_DAVOVIzirarodi_20240315.log");
  EXPECT_NE(log.find("Programer Message: 解析 Sa 时发生错误!"), std::string::npos) << log;
  EXPECT_NE(log.find("'zz' is not a valid hexadecimal value"), std::string::npos) << log;
}

}  // namespace
