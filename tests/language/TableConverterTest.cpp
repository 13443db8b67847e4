// The table converter: the generated Language table, the byte rules around
// it and the platform fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "language/LanguageTableIndex.h"
#include "platform/CodePage.h"
#include "platform/Variant.h"
#include "platform/qt/DialogService.h"
#include "services/Big5Fixup.h"
#include "services/CodeConverterTable.h"

namespace kv {
namespace {

std::string platformPair(unsigned from, unsigned to, std::string_view pair) {
  return wideToMultiByte(to, multiByteToWide(from, pair));
}

// Every test starts and ends with the normal search and nothing loaded.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    setLanguageTableFolders(std::nullopt);
    setLanguageTableNotice(nullptr);
    UnloadLanguageTable();
  }
};

TEST(TableLayoutTest, IndexFormulasAndPairsAgree) {
  using namespace langtable;
  int gbReached = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      int g = gbIndex(lead, trail);
      if (g >= 0) {
        ++gbReached;
        ASSERT_LT(g, kGbCount);
        int l = 0, t = 0;
        gbPair(g, l, t);
        ASSERT_EQ(l, lead);
        ASSERT_EQ(t, trail);
      }
      int b = big5Index(lead, trail);
      if (b >= 0) {
        ASSERT_LT(b, kBig5Count) << lead << "," << trail;
        int l = 0, t = 0;
        big5Pair(b, l, t);
        ASSERT_EQ(l, lead);
        ASSERT_EQ(t, trail);
      }
    }
  }
  // The GB regions overlap nowhere: as many indexes reached as pairs.
  EXPECT_GT(gbReached, 20000);
}

TEST_F(TableTest, GeneratedTableConvertsRealText) {
  EXPECT_EQ(TableGBToBig5("国家标准, 组件"), "國家標準, 組件");
  EXPECT_EQ(TableBig5ToGB("國家標準, 組件"), "国家标准, 组件");
  auto info = languageTableInfo();
  EXPECT_TRUE(info.loaded);
  EXPECT_EQ(info.big5Count, langtable::kBig5Count);
  EXPECT_EQ(info.gbCount, langtable::kGbCount);
}

TEST_F(TableTest, EuroByteBothWays) {
  EXPECT_EQ(TableGBToBig5Bytes("\x80"), "\xA3\xE1");
  EXPECT_EQ(TableBig5ToGBBytes("\xA3\xE1"), "\x80");
  EXPECT_EQ(TableGBToBig5Bytes("a\x80z"), "a\xA3\xE1z");
  // On UTF-8 text the sign survives the trip.
  EXPECT_EQ(TableGBToBig5("€5"), "€5");
  EXPECT_EQ(TableBig5ToGB("€5"), "€5");
}

TEST_F(TableTest, SingleBytesAndLoneLeadsAreCopied) {
  EXPECT_EQ(TableGBToBig5Bytes("abc"), "abc");
  EXPECT_EQ(TableGBToBig5Bytes("a\xB9"), "a\xB9");  // lead byte at the end
  // 127 after a lead byte is no pair: both bytes are copied.
  EXPECT_EQ(TableGBToBig5Bytes("\x81\x7F"), "\x81\x7F");
  EXPECT_EQ(TableBig5ToGBBytes("\xA4\x20"), "\xA4\x20");
}

// A tiny table: entry 0 of each side maps to a code nobody would produce,
// entry 1 is empty (0000), and a pair whose index equals the count is
// outside.
TEST_F(TableTest, IndexAtTheCountAndEmptyEntriesFallBack) {
  kvtest::TempInstall install;
  install.write("t/Language",
                "[BIG5]\nBIG5A140=$B0A1\nBIG5A141=$0000\n[GB]\nGBA1A1=$A4A4\nGBA1A2=$0000\n");
  setLanguageTableFolders(std::vector<std::string>{install.path("t")});

  // GB A1A1 → table; A1A2 → empty entry; A1A3 → index 2 == count.
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA1"), "\xA4\xA4");
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA2"), platformPair(936, 950, "\xA1\xA2"));
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA3"), platformPair(936, 950, "\xA1\xA3"));
  EXPECT_EQ(TableBig5ToGBBytes("\xA1\x40"), "\xB0\xA1");
  EXPECT_EQ(TableBig5ToGBBytes("\xA1\x41"), platformPair(950, 936, "\xA1\x41"));
  EXPECT_EQ(TableBig5ToGBBytes("\xA1\x42"), platformPair(950, 936, "\xA1\x42"));
  EXPECT_EQ(languageTableInfo().gbCount, 2);
}

TEST_F(TableTest, MalformedTableGivesEmptyEntriesNotACrash) {
  kvtest::TempInstall install;
  std::string junk =
      "[BIG5]\r\n"
      "BIG5A140\r\n"        // no "="
      "BIG5A141=$ZZZZ\r\n"  // not hexadecimal
      "BIG5A142=$A4\r\n"    // too short
      "   \r\n"             // blank
      "[GB]\n"
      "GBA1A1=\n"
      "GBA1A2=$b0a1\n"  // lower case is still read
      "GB\xFF\xFE=\x01\x02\x03\n"
      "garbage line without prefix\n";
  install.write("t/Language", junk);
  setLanguageTableFolders(std::vector<std::string>{install.path("t")});
  EXPECT_EQ(TableBig5ToGBBytes("\xA1\x40"), platformPair(950, 936, "\xA1\x40"));
  EXPECT_EQ(TableBig5ToGBBytes("\xA1\x41"), platformPair(950, 936, "\xA1\x41"));
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA1"), platformPair(936, 950, "\xA1\xA1"));
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA2"), "\xB0\xA1");
  auto info = languageTableInfo();
  EXPECT_EQ(info.big5Count, 3);
  EXPECT_EQ(info.gbCount, 3);
}

TEST_F(TableTest, MissingTableShowsTheNoticeOnEveryTry) {
  kvtest::TempInstall install;
  setLanguageTableFolders(std::vector<std::string>{install.path("empty")});
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);

  EXPECT_EQ(TableGBToBig5Bytes("\xB9\xFA"), platformPair(936, 950, "\xB9\xFA"));
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->last().text, "Can't find file Language !!");
  EXPECT_EQ(dialogs->last().buttons, dbOK);
  EXPECT_FALSE(languageTableInfo().loaded);

  TableBig5ToGB("國");
  EXPECT_EQ(dialogs->shown().size(), 2u);

  // Once the file appears it is read.
  install.write("empty/Language", "[BIG5]\nBIG5A140=$B0A1\n[GB]\nGBA1A1=$A4A4\n");
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA1"), "\xA4\xA4");
  EXPECT_EQ(dialogs->shown().size(), 2u);
}

// UTF-8 text is converted character by character where that gives what
// the whole way (encode, table, decode) gives: every character of the
// basic plane, in context, with and without the extended Big5 fix-ups, on
// the generated table and on one whose codes are not whole Big5 pairs.
TEST_F(TableTest, Utf8ConversionMatchesTheWholeWayForEveryCharacter) {
  auto wholeWay = [](unsigned from, unsigned to, std::string (*bytes)(std::string_view),
                     const std::string& text) {
    return utf16ToUtf8(multiByteToWide(to, bytes(wideToMultiByte(from, utf8ToUtf16(text)))));
  };
  std::u16string all;
  for (char32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c >= 0xE000) all.push_back(static_cast<char16_t>(c));
  const std::string forward = utf16ToUtf8(all);
  const std::string backward = utf16ToUtf8(std::u16string(all.rbegin(), all.rend()));
  const std::vector<std::string> everyCharacter = {
      forward, backward, "国家标准 €5 組件", "a\xFF国", "\xE5\x9B", "\xF0\x9F\x98\x80国", ""};
  // The odd table changes only the characters of its pairs: those among others.
  const std::vector<std::string> oddPairs = {"a　、。b，c國€", "　　、、。。，，", "。"};

  kvtest::TempInstall install;
  install.write("odd/Language",
                "[BIG5]\nBIG5A140=$8120\nBIG5A141=$0041\n[GB]\nGBA1A1=$8120\nGBA1A2=$0041\n"
                "GBA1A3=$A3E1\n");
  for (bool oddTable : {false, true}) {
    const auto& texts = oddTable ? oddPairs : everyCharacter;
    for (bool fixups : {false, true}) {
      SCOPED_TRACE(std::string(oddTable ? "odd table" : "generated table") +
                   (fixups ? ", Big5 fix-ups" : ""));
      UnloadLanguageTable();
      if (oddTable) setLanguageTableFolders(std::vector<std::string>{install.path("odd")});
      setSystemCodePage(fixups ? 950 : 936);
      Big5FixupScope scope;
      ASSERT_EQ(Big5FixupInstalled(), fixups);
      for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(TableGBToBig5(texts[i]) ==
                    wholeWay(kCodePageGbk, kCodePageBig5, &TableGBToBig5Bytes, texts[i]));
        EXPECT_TRUE(TableBig5ToGB(texts[i]) ==
                    wholeWay(kCodePageBig5, kCodePageGbk, &TableBig5ToGBBytes, texts[i]));
      }
    }
  }
  setSystemCodePage(0);
}

TEST_F(TableTest, InstallationFolderComesFirst) {
  kvtest::TempInstall install;
  install.write("Language", "[BIG5]\n[GB]\nGBA1A1=$A4A4\n");
  EXPECT_EQ(TableGBToBig5Bytes("\xA1\xA1"), "\xA4\xA4");
  EXPECT_EQ(languageTableInfo().folder, install.dir() + "/");
}

}  // namespace
}  // namespace kv
