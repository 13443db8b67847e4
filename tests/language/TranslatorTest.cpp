// The language library loaded by name, and its simplified/traditional
// conversions.
#include <gtest/gtest.h>

#include "services/Translator.h"

namespace kv {
namespace {

// Simplified and traditional forms of the same text, checked in both directions.
struct ScriptPair {
  const char* simplified;
  const char* traditional;
};

// Real text both ways: single characters, phrases, mixed with ASCII and
// punctuation, and a line break that must survive.
const ScriptPair kPairs[] = {
    {"国家", "國家"},
    {"组件维护", "組件維護"},
    {"单头: 母件编号 CC001", "單頭: 母件編號 CC001"},
    {"确定要删除这张单据吗?", "確定要刪除這張單據嗎?"},
    {"第一行\n第二行", "第一行\n第二行"},
    {"ABC 123", "ABC 123"},
};

class TranslatorTest : public ::testing::Test {
 protected:
  // One translator is shared by the whole suite. It is created before the first test and deleted
  // after the last, so a test that changes it, such as with SaveOrder, has to put it back.
  static void SetUpTestSuite() { translator_ = new TTranslator(); }
  static void TearDownTestSuite() {
    delete translator_;
    translator_ = nullptr;
  }
  static TTranslator* translator_;
};
TTranslator* TranslatorTest::translator_ = nullptr;

TEST_F(TranslatorTest, ConvertsBothWays) {
  for (const auto& p : kPairs) {
    EXPECT_EQ(translator_->GBtoBIG5(p.simplified), p.traditional) << p.simplified;
    EXPECT_EQ(translator_->BIG5toGB(p.traditional), p.simplified) << p.traditional;
  }
}

TEST_F(TranslatorTest, EmptyAndEmbeddedNulKeepTheirLength) {
  EXPECT_EQ(translator_->GBtoBIG5(""), "");
  // The explicit length 7 keeps the NUL: two three-byte UTF-8 characters plus the NUL byte. The
  // output must also be 7 bytes, so conversion does not stop at the NUL.
  std::string withNul("国\0国", 7);
  std::string out = translator_->GBtoBIG5(withNul);
  EXPECT_EQ(out, std::string("國\0國", 7));
}

TEST_F(TranslatorTest, IsFoundNextToTheModule) {
  EXPECT_EQ(translator_->libraryPath(), TTranslator::moduleFolder() + kLanguageLibrary);
}

TEST_F(TranslatorTest, CandidatesAndPreferredOrder) {
  // 发 has two traditional forms (發 and 髮).
  auto forms = translator_->GetBIG5Data("发");
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(forms[0], "發");
  // SaveOrder moves the chosen form to the front and returns false for a form that is not a
  // candidate. The last call puts 發 first again for later tests.
  EXPECT_TRUE(translator_->SaveOrder(0, "发", "髮"));
  EXPECT_EQ(translator_->GetBIG5Data("发")[0], "髮");
  EXPECT_FALSE(translator_->SaveOrder(0, "发", "X"));
  EXPECT_TRUE(translator_->SaveOrder(0, "发", "發"));
  EXPECT_EQ(translator_->GetGBData("國"), std::vector<std::string>{"国"});
  // Not a Chinese character: itself.
  EXPECT_EQ(translator_->GetBIG5Data("A"), std::vector<std::string>{"A"});
}

TEST(TranslatorLoadTest, MissingLibraryNamesIt) {
  try {
    // A library that cannot be loaded raises TranslatorError naming it.
    TTranslator t("libNoSuchLanguage.so");
    FAIL() << "no error";
  } catch (const TranslatorError& e) {
    EXPECT_STREQ(e.what(), "Load Library libNoSuchLanguage.so Error!");
  }
}

TEST(TranslatorLoadTest, LibraryWithoutProceduresIsRefused) {
  try {
    // This library loads but lacks the conversion procedures, and that gives a different message.
    TTranslator t("libkvlang_stub_noprocs.so");
    FAIL() << "no error";
  } catch (const TranslatorError& e) {
    EXPECT_STREQ(e.what(), "Get Library Procedure Address Error!");
  }
}

}  // namespace
}  // namespace kv
