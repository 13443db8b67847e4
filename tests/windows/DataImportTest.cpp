// Documents the host hands in as XML.
#include <gtest/gtest.h>

#include "windows/DataImport.h"

namespace kv {
namespace {

TEST(DataImport, DocumentsInOrderWithListedFieldsOnly) {
  // Only fields listed in headfields and bodyfields are kept, so CC003 is dropped; a listed field
  // missing from an element comes back empty, and documents keep their order.
  auto docs = ParseDataImport(
      "<dataimport headfields='CC001|CC002' bodyfields='CD003|CD004'>"
      " <doc><head><row CC001='P1' CC002='01' CC003='ignored'/></head>"
      "  <body><line CD003='C1' CD004='2'/><line CD003='C2'/></body></doc>"
      " <doc><head><row CC001='P2'/></head></doc>"
      "</dataimport>");
  ASSERT_EQ(docs.size(), 2u);
  using V = ImportedDocument::Values;
  EXPECT_EQ(docs[0].head, (V{{"CC001", "P1"}, {"CC002", "01"}}));
  ASSERT_EQ(docs[0].lines.size(), 2u);
  EXPECT_EQ(docs[0].lines[1], (V{{"CD003", "C2"}, {"CD004", ""}}));
  EXPECT_EQ(docs[1].head, (V{{"CC001", "P2"}, {"CC002", ""}}));
  EXPECT_TRUE(docs[1].lines.empty());
}

TEST(DataImport, EmptyAndBrokenTexts) {
  // Blank text gives no documents, while unclosed or mismatched tags, another root element and
  // text that is not XML all throw.
  EXPECT_TRUE(ParseDataImport("").empty());
  EXPECT_TRUE(ParseDataImport("  \n").empty());
  for (const char* bad : {"<dataimport><doc>", "<other headfields='A'/>", "not xml at all",
                          "<dataimport headfields='A'><doc></head></doc></dataimport>"})
    EXPECT_THROW(ParseDataImport(bad), DataImportError) << bad;
}

}  // namespace
}  // namespace kv
