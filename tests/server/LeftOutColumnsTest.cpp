// Which columns a new row's insert may leave out when it stores NULL there,
// as the store's own catalogue tells, on either back end.

#include <gtest/gtest.h>

#include "server/LeftOutColumns.h"
#include "server/Session.h"
#include "server/Store.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

TEST(LeftOutColumns, OnlyNullableColumnsWithoutDefaultOutsideTheKey) {
  test::useTempDataFolder();
  auto store = openAccountStore("T_LEFTOUT");
  struct Case {
    const char* table;
    const char* column;
    bool leftOut;
  } cases[] = {
      {"INVMB", "MB002", true},      {"INVMB", "UDF01", true},
      {"INVMB", "udf51", true},                                  // names in any case
      {"INVMB", "MB109", false},                                 // DEFAULT 'Y'
      {"INVMB", "MB001", false},                                 // key
      {"INVMB", "COMPANY", false},                               // NOT NULL DEFAULT ''
      {"INVMB", "FLAG", false},                                  // NOT NULL DEFAULT 1
      {"INVMB", "NOSUCH", false},                                // not a column
      {"SLJOB", "JB001", false},                                 // numbered by the store
      {"SLJOB", "JB002", true},      {"KVNMA", "MA005", false},  // DEFAULT 'N'
      {"DOCUS", "ActivePage", true}, {"DOCUS", "PROGRAMME", false},
      {"NOTABLE", "X", false},
  };
  LeftOutColumns l;
  l.useAccount("T_LEFTOUT");
  for (const auto& c : cases)
    EXPECT_EQ(l.of(*store, c.table, {c.column}), std::vector<bool>{c.leftOut})
        << c.table << "." << c.column;
}

// Each list of columns is another statement text for the store to keep: a
// client sending ever other empty columns must not make them without end.
TEST(LeftOutColumns, ColumnListsOfATableAreBounded) {
  LeftOutColumns l;
  l.useAccount("A");
  for (size_t i = 0; i < LeftOutColumns::kListsPerTable; ++i)
    EXPECT_TRUE(l.admit("BOMMC", "CC001, C" + std::to_string(i)));
  EXPECT_FALSE(l.admit("BOMMC", "CC001, CC002"));
  EXPECT_TRUE(l.admit("BOMMC", "CC001, C3"));  // known already
  EXPECT_TRUE(l.admit("BOMMD", "CD001"));      // another table
  l.useAccount("B");
  EXPECT_TRUE(l.admit("BOMMC", "CC001, CC002"));
}

}  // namespace
}  // namespace kv::talus
