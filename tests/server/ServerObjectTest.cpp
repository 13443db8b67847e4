/*
 * Drives the server dispatch object end to end. The connect tests point at a temporary data folder
 * and call Connect themselves; each case checks the numeric outcome and, on failure, the error
 * state. Every other test starts from a session made by test::login. These tests read key=value
 * session data, server facts and record counts. They also cover stored query schemes, the
 * restricted TransactionSQL statement, format documents, base-data limits and UDF rules. Results
 * come back as Variant values or as serialized DataPacket bytes that the tests decode and count.
 */
#include <gtest/gtest.h>

#include "platform/dataset/DataPacket.h"
#include "server/Talus.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

// Splits text into lines and keeps those holding '=' as key/value pairs, split at the first '=' so
// a value may contain more '='. A trailing '\r' is dropped so CRLF text parses like LF, and a
// repeated key keeps its last value. Example: "A=1\r\nB=x=y" gives A -> "1", B -> "x=y".
std::map<std::string, std::string> parseLines(const std::string& text) {
  std::map<std::string, std::string> m;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // With no newline left, substr with npos takes the rest, so the last line needs no terminating
    // newline.
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    // This break is required: end + 1 on npos wraps to 0, which would restart the scan from the
    // beginning forever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return m;
}

// One Connect case: the four strings handed to test::connectArgs and the integer Connect must
// answer, 0 meaning logged in.
struct ConnectCase {
  const char* program;
  const char* user;
  const char* company;
  const char* account;
  int code;
};

class ConnectCodes : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectCodes, AnswerTheLogInOutcome) {
  test::useTempDataFolder();
  auto s = createObject(kServerProgId);
  const auto& p = GetParam();
  // The streamed LastError text is printed only when the codes differ, to show why the connect
  // went another way.
  EXPECT_EQ(
      s->call("Connect", {test::connectArgs(p.program, p.user, p.company, p.account)}).toInt(),
      p.code)
      << s->getProperty("LastError").toString();
  // A failed connect must leave LastError set, and must leave the object without a session, so
  // SvrData throws.
  if (p.code != 0) {
    EXPECT_FALSE(s->getProperty("LastError").toString().empty());
    EXPECT_THROW(s->call("SvrData"), std::exception);  // nothing without a session
  }
}

// Codes seen in the table: 1 for an empty program, 2 for an unknown program, 3 for an unknown
// user, 4 for a company the user doesn't belong to or that doesn't exist, 5 for no run right, 6
// for an account name containing a path. The lowercase row still answers 0. Names are case0 to
// case8 by position, so inserting a row renames the rows after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectCodes,
    ::testing::Values(ConnectCase{"BOMI21", "ZHANGSAN", "KVN01", "T_OBJ", 0},
                      ConnectCase{"bomi21", "zhangsan", "KVN01", "T_OBJ", 0},  // case of codes
                      ConnectCase{"", "ZHANGSAN", "KVN01", "T_OBJ", 1},
                      ConnectCase{"NOSUCH", "ZHANGSAN", "KVN01", "T_OBJ", 2},
                      ConnectCase{"BOMI21", "NOBODY", "KVN01", "T_OBJ", 3},
                      ConnectCase{"BOMI21", "ZHANGSAN", "KVN02", "T_OBJ", 4},  // not his company
                      ConnectCase{"BOMI21", "ZHANGSAN", "KVN99", "T_OBJ", 4},
                      ConnectCase{"BOMI21", "ZHAOLIU", "KVN01", "T_OBJ", 5},  // no right to run
                      ConnectCase{"BOMI21", "ZHANGSAN", "KVN01", "../x", 6}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A bare string where the argument array belongs gets a nonzero code instead of an exception,
// while no arguments at all throws DispatchError.
TEST(ServerObject, ConnectWithoutArrayFailsCleanly) {
  test::useTempDataFolder();
  auto s = createObject(kServerProgId);
  EXPECT_NE(s->call("Connect", {Variant("BOMI21")}).toInt(), 0);
  EXPECT_THROW(s->call("Connect"), DispatchError);
}

// The key list is checked with count first, because m[...] below would insert an empty value for a
// missing key and hide which key was absent.
TEST(ServerObject, UserDataCarriesEveryKeyTheClientReads) {
  auto s = test::login("LISI", "KVN01", "T_OBJ");
  auto m = parseLines(s->call("SvrData").toString());
  for (const char* k :
       {"USER_GROUP", "EX_POWER", "GROUP_LIST", "POWER_DATA", "MAX_RECORD", "M11_TABLE", "M11_KEY",
        "M11_SELECT", "D11_TABLE", "D11_KEY", "D11_SELECT", "H11_KEY", "BaseLimited"})
    EXPECT_TRUE(m.count(k)) << k;
  EXPECT_EQ(m["USER_GROUP"], "G02");
  EXPECT_EQ(m["GROUP_LIST"], "'G02'");
  EXPECT_EQ(m["M11_TABLE"], "BOMMC");
  EXPECT_EQ(m["M11_KEY"], "CC001,CC002");
  EXPECT_EQ(m["D11_TABLE"], "BOMMD");
  EXPECT_EQ(m["D11_KEY"], "CD001,CD002,CD003");
  // Only the first field of POWER_DATA is fixed here: it must start with "Y,".
  EXPECT_EQ(m["POWER_DATA"].substr(0, 2), "Y,");
}

// "Whatis" in a different case still dispatches. TODAY answers an 8-character string, SEQNO an
// empty one, and an unknown fact an empty Variant rather than an error.
TEST(ServerObject, WhatIsAnswersServerFacts) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  EXPECT_EQ(s->call("WhatIs", {Variant("SQLTYPE")}).toInt(), 0);
  EXPECT_EQ(s->call("Whatis", {Variant("TODAY")}).toString().size(), 8u);
  EXPECT_EQ(s->call("WhatIs", {Variant("SEQNO")}).toString(), "");
  EXPECT_TRUE(s->call("WhatIs", {Variant("nonsense")}).isEmpty());
}

// GetRecCount follows the last Open of pvdMain. SetTopRow(5) is followed by a second Open, after
// which the count is exactly 5. The earlier check that more than 10 documents match makes that cap
// observable.
TEST(ServerObject, RecordCountFollowsConditionAndTopRow) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  auto pvd = s->call("GetProvider", {Variant("pvdMain")}).toObject();
  pvd->call("Open", {Variant::arrayOf({Variant("BOMMC.CC002 = '0001'"), Variant("")})});
  int64_t all = s->call("GetRecCount").toInt();
  EXPECT_GT(all, 10);
  s->call("SetTopRow", {Variant(5)});
  pvd->call("Open", {Variant::arrayOf({Variant("BOMMC.CC002 = '0001'"), Variant("")})});
  EXPECT_EQ(s->call("GetRecCount").toInt(), 5);
  // An unknown provider name throws instead of answering a null object.
  EXPECT_THROW(s->call("GetProvider", {Variant("pvdNothing")}), DispatchError);
}

// The count is the number of documents the list reads, also when the
// condition reads the item master (any case) and when it does not.
TEST(ServerObject, RecordCountIsTheNumberOfListedDocuments) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  auto pvd = s->call("GetProvider", {Variant("pvdMain")}).toObject();
  // Cases: no condition, a condition on the document table, and conditions on the item master with
  // upper- and lowercase table names.
  for (const char* where :
       {"", "BOMMC.CC002 = '0001'", "INVMB.MB025 = 'M'", "invmb.mb002 like '水泵%'"}) {
    SCOPED_TRACE(where);
    pvd->call("Open", {Variant::arrayOf({Variant(where), Variant("")})});
    // The count is read before any packet is fetched, so it cannot have been derived from rows
    // already delivered.
    const int64_t count = s->call("GetRecCount").toInt();  // before the rows are read
    int64_t listed = 0;
    for (;;) {
      const std::string bytes = pvd->call("GetNextPacket", {Variant(-1)}).toString();
      DataPacket p =
          DataPacket::deserialize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      listed += static_cast<int64_t>(p.rows.size());
      // Stops on a packet marked complete or on an empty one. The empty check keeps the loop
      // finite if complete is never set.
      if (p.complete || p.rows.empty()) break;
    }
    // Requiring rows guards against a count of 0 matching an empty listing.
    EXPECT_GT(listed, 0);
    EXPECT_EQ(count, listed);
  }
}

TEST(ServerObject, QuerySchemesAreStoredPerUserAndProgram) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_SCHEME");
  // Inserts a scheme with the given name for this user and program BOMI21 with fixed content; the
  // last element is the replace flag. It answers "" on success and message text on refusal.
  auto ins = [&](const std::string& name, bool replace) {
    return s
        ->call("InsertConTable",
               {Variant::arrayOf({Variant(utf8ToUtf16(name)), Variant(u"ZHANGSAN"),
                                  Variant("20260101"), Variant("BOMI21"),
                                  Variant("500\x07主件\r\n等于\r\nP000001\r\nAND\x08"), Variant(0),
                                  Variant(replace)})})
        .toString();
  };
  // First insert succeeds, the same name without replace is refused, and with replace it succeeds.
  // A 21-character name and a blank name are refused.
  EXPECT_EQ(ins("常用查询", false), "");
  EXPECT_NE(ins("常用查询", false), "");  // exists, no replace
  EXPECT_EQ(ins("常用查询", true), "");
  EXPECT_NE(ins("一二三四五六七八九十一二三四五六七八九十一", false), "");  // 21 characters
  EXPECT_NE(ins("  ", false), "");

  // LoadTable fills pvdConSave with this user's schemes for BOMI21. count reopens the provider and
  // reads a single packet, so it assumes all rows fit in one.
  s->call("LoadTable", {Variant::arrayOf({Variant(u"ZHANGSAN"), Variant(u"BOMI21")})});
  auto pvd = s->call("GetProvider", {Variant("pvdConSave")}).toObject();
  auto count = [&] {
    pvd->call("Open", {Variant()});
    std::string b = pvd->call("GetNextPacket", {Variant(-1)}).text();
    return DataPacket::deserialize(reinterpret_cast<const uint8_t*>(b.data()), b.size())
        .rows.size();
  };
  // One row despite two accepted inserts, because the replace overwrote the first rather than
  // adding a second.
  EXPECT_EQ(count(), 1u);

  // Builds the (name, user, program) triple that ChangeConName and DeleteConTable take as a key.
  auto key = [](const char* n) {
    return Variant::arrayOf({Variant(utf8ToUtf16(n)), Variant(u"ZHANGSAN"), Variant(u"BOMI21")});
  };
  // After the rename the old name is gone: renaming or deleting it again answers error text, and
  // deleting the new name empties the list.
  EXPECT_EQ(s->call("ChangeConName", {key("常用查询"), key("新名称")}).toString(), "");
  EXPECT_NE(s->call("ChangeConName", {key("常用查询"), key("再改")}).toString(), "");  // gone
  EXPECT_NE(s->call("DeleteConTable", {key("常用查询")}).toString(), "");
  EXPECT_EQ(s->call("DeleteConTable", {key("新名称")}).toString(), "");
  EXPECT_EQ(count(), 0u);

  // Another user's schemes are not reachable.
  EXPECT_THROW(s->call("LoadTable", {Variant::arrayOf({Variant(u"LISI"), Variant(u"BOMI21")})}),
               DispatchError);
  // For another user, LoadTable throws but DeleteConTable only answers error text, so both forms
  // of refusal are tested.
  EXPECT_NE(s->call("DeleteConTable",
                    {Variant::arrayOf({Variant("x"), Variant("LISI"), Variant("BOMI21")})})
                .toString(),
            "");
}

TEST(ServerObject, TransactionSqlRunsOnlyAllowedStatementsOfTheOwnCompany) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_ATTACH");
  auto other = test::login("WANGWU", "KVN02", "T_ATTACH");
  // Attachments of both companies (written as the attachment component would).
  auto counter = createObject(kCounterProgId);
  (void)counter;
  // Runs the one statement shape accepted: a DELETE on ATTACH filtered by Parent, CompanyID and
  // KeyValues. It answers 0 here with nothing to delete.
  auto attach = [&](std::shared_ptr<Dispatch> srv) {
    return srv->call("TransactionSQL",
                     {Variant("DELETE FROM ATTACH WHERE Parent='BOMI21' AND CompanyID='KVN01' AND "
                              "KeyValues='P000001||0001'")});
  };
  EXPECT_EQ(attach(s).toInt(), 0);             // allowed, nothing there
  // The same text from a KVN02 session is refused because it names company KVN01.
  EXPECT_THROW(attach(other), DispatchError);  // KVN02 session naming KVN01
  // Refused shapes: no filter, another table, a trailing OR, a second stacked statement, and an
  // UPDATE.
  for (const char* bad :
       {"DELETE FROM ATTACH", "DELETE FROM BOMMC WHERE CC001='P000001'",
        "DELETE FROM ATTACH WHERE Parent='BOMI21' AND CompanyID='KVN01' AND KeyValues='x' OR 1=1",
        "DELETE FROM ATTACH WHERE Parent='BOMI21' AND CompanyID='KVN01' AND KeyValues='x'; DROP "
        "TABLE BOMMC",
        "UPDATE ATTACH SET Parent='x'"})
    EXPECT_THROW(s->call("TransactionSQL", {Variant(bad)}), DispatchError) << bad;
}

TEST(ServerObject, FormatDocumentOnlyForTheOwnCompany) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  // For the own company GetFormat answers an empty document; another company's code throws.
  EXPECT_EQ(s->call("GetFormat", {Variant("KVN01"), Variant("BOMI21")}).toString(), "");
  EXPECT_THROW(s->call("GetFormat", {Variant("KVN02"), Variant("BOMI21")}), DispatchError);
  EXPECT_NE(s->call("GetColorXML").toString().find("colormanager"), std::string::npos);
}

TEST(ServerObject, BaseDataLimitsAnswerNoLimitByDefault) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  // With no limit configured, the first element of the answered array is negative.
  Variant r =
      s->call("GetBaseLimitedRecs", {Variant("D11"), Variant("BOMMD.CD001='P000001'"), Variant(3)});
  ASSERT_TRUE(r.isArray());
  EXPECT_LT(r[0].toInt(), 0);
}

TEST(ServerObject, UdfRuleAnswersRows) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_OBJ");
  // Rule Q0001 with key P000001 answers exactly one row whose first cell has text.
  Variant r = s->call("QueryUDFData",
                      {Variant::arrayOf({Variant("Q0001"), Variant(""), Variant("T_OBJ"),
                                         Variant("N"), Variant::arrayOf({Variant("P000001")})})});
  ASSERT_TRUE(r.isArray());
  ASSERT_EQ(r.elementCount(), 1);
  EXPECT_FALSE(r[0][0].toString().empty());
  // A rule that tries to write is refused.
  EXPECT_THROW(s->call("QueryUDFData",
                       {Variant::arrayOf({Variant("SELECT 1; DELETE FROM BOMMC"), Variant(""),
                                          Variant("T_OBJ"), Variant("N"), Variant()})}),
               std::exception);
}

}  // namespace
}  // namespace kv::talus

namespace kv::talus {
namespace {

// Wrong argument counts and shapes get a clear error (or a failure answer),
// never a crash, and the session stays usable.
TEST(ServerObject, BadArgumentsAreAnsweredWithErrors) {
  auto s = test::login("ZHANGSAN", "KVN01", "T_BADARGS");
  auto v = createObject(kValidatorProgId);
  auto c = createObject(kCounterProgId);
  auto f = createObject(kPickListProgId);
  // Six argument shapes: none, a lone Null, a double, a 2-D array, a nested empty array with Null
  // and empty, and seven strings.
  std::vector<Args> shapes = {{},
                              {Variant(Null)},
                              {Variant(3.5)},
                              {Variant::array2(0, 1, 0, 1)},
                              {Variant::arrayOf({Variant::arrayOf({})}), Variant(Null), Variant()},
                              {Variant("x"), Variant("y"), Variant("z"), Variant("w"), Variant("v"),
                               Variant("u"), Variant("t")}};
  struct Target {
    std::shared_ptr<Dispatch> obj;
    std::vector<const char*> methods;
  };
  std::vector<Target> targets = {
      {s,
       {"WhatIs", "SetTopRow", "SetIsSeq", "LoadTable", "InsertConTable", "DeleteConTable",
        "ChangeConName", "GetFormat", "GetBaseLimitedRecs", "TransactionSQL", "QueryUDFData",
        "GetMessage", "GetProvider"}},
      {v, {"CheckValue", "QueryData", "QueryMaxSeq"}},
      {c, {"GETCOUNTER", "GetSysInfo"}},
      {f, {"F2GetData", "F2GetColumns"}}};
  // Every method meets every shape. A call may return or throw, but a thrown exception must carry
  // text, and a crash ends the run.
  for (auto& t : targets) {
    for (const char* m : t.methods) {
      for (const auto& shape : shapes) {
        // Copied because invoke takes Args by reference and may write results back into them,
        // which would alter the shape for the next method.
        Args a = shape;
        try {
          t.obj->invoke(m, a);
        } catch (const std::exception& e) {
          EXPECT_STRNE(e.what(), "") << m;
        }
      }
    }
  }
  // Afterwards the same session must still answer normally.
  EXPECT_EQ(s->call("WhatIs", {Variant("SQLTYPE")}).toInt(), 0);
  EXPECT_FALSE(s->call("SvrData").toString().empty());
}

}  // namespace
}  // namespace kv::talus
