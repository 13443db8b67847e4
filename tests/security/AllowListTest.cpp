// Class: client write statements (attachments). The allow-list used to run
// a backtracking regular expression over client text: one long value in an
// allowed statement overflowed the stack. Now statements are matched token
// by token; long, odd and forged statements are matched or refused in
// linear time, and only for the session's own company.

#include <gtest/gtest.h>

#include <chrono>

#include "server/Schema.h"
#include "server/Session.h"
#include "server/WriteAllowList.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;

namespace {

std::string deleteAttachment(const std::string& parent, const std::string& company,
                             const std::string& keys) {
  return "DELETE FROM ATTACH WHERE Parent = '" + parent + "' AND CompanyID = '" + company +
         "' AND KeyValues = '" + keys + "'";
}

struct Attempt {
  const char* what;
  std::string sql;
  bool allowed;  // runs (for the session's company) rather than being refused
};

std::vector<Attempt> attempts() {
  std::string huge(4 << 20, 'x');
  std::string quotes;
  for (int i = 0; i < 200000; ++i) quotes += "''";
  return {
      {"plain", deleteAttachment("BOMI21", "KVN01", "P1||0001"), true},
      {"one long value", deleteAttachment(huge, "KVN01", "K"), true},
      {"many doubled quotes", deleteAttachment(quotes, "KVN01", quotes), true},
      {"long value, unterminated", "DELETE FROM ATTACH WHERE Parent = '" + huge, false},
      {"other company", deleteAttachment("BOMI21", "KVN02", "K"), false},
      {"second statement", deleteAttachment("B", "KVN01", "K") + "; DELETE FROM BOMMC", false},
      {"quote breaking out", deleteAttachment("B' OR '1'='1", "KVN01", "K"), false},
      {"condition added", deleteAttachment("B", "KVN01", "K") + " OR 1=1", false},
      {"comment added", deleteAttachment("B", "KVN01", "K") + " -- x", true},
      {"other table",
       "DELETE FROM BOMMC WHERE Parent = 'B' AND CompanyID = 'KVN01' AND KeyValues = 'K'", false},
      {"nested parentheses", std::string(100000, '(') + deleteAttachment("B", "KVN01", "K"), false},
  };
}

TEST(AllowList, LongAndForgedStatementsAreMatchedInLinearTime) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", "SEC_ALLOW");
  for (const auto& a : attempts()) {
    SCOPED_TRACE(a.what);
    auto start = std::chrono::steady_clock::now();
    if (a.allowed) {
      EXPECT_NO_THROW(server->call("TransactionSQL", {Variant(a.sql)}));
    } else {
      EXPECT_THROW(server->call("TransactionSQL", {Variant(a.sql)}), std::exception);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // A quote inside a value is data, never SQL.
  auto v = matchWriteTemplate("DELETE FROM ATTACH WHERE Parent = ?",
                              "delete  from attach where "
                              "PARENT='a''b' ;");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0), "a'b");
}

// A store made before the rules were templates keeps its rule as a regular
// expression, which matches nothing now: opening it brings the rule up to
// date, so attachments can be deleted again.
TEST(AllowList, AnOlderStoresRulesWorkAfterItOpens) {
  talus::test::useTempDataFolder();
  const std::string account = "SEC_OLDRULES";
  {
    auto old = openSqliteStore(dataFolder() + "/" + accountFileName(account) + ".db");
    createSchema(*old);
    loadDefinitions(*old);
    loadDemoData(*old, DemoSize{.items = 60, .groups = 10});
    old->execute(
        "UPDATE main.KVWSQL SET WS002 = ? WHERE WS001 = 'ATTACH_DEL'",
        {Variant(
            R"(^\s*DELETE\s+FROM\s+ATTACH\s+WHERE\s+Parent\s*=\s*'((?:[^']|'')*)'\s+AND\s+)"
            R"(CompanyID\s*=\s*'((?:[^']|'')*)'\s+AND\s+KeyValues\s*=\s*'((?:[^']|'')*)'\s*;?\s*$)")});
  }
  auto server = talus::test::login("ZHANGSAN", "KVN01", account);
  Args add{Variant("BOMI21"), Variant("P1||0001"), Variant("a.txt"), Variant(""), Variant("eA==")};
  ASSERT_TRUE(server->invoke("AttachAdd", add).toBool());
  EXPECT_EQ(
      server->call("TransactionSQL", {Variant(deleteAttachment("BOMI21", "KVN01", "P1||0001"))})
          .toInt(),
      1);
  EXPECT_EQ(server->call("AttachList", {Variant("BOMI21"), Variant("P1||0001")}).elementCount(), 0);
}

TEST(AllowListRemote, LongValueDoesNotStopTheDaemon) {
  security::HostileDaemon daemon;
  auto client = daemon.login("ZHANGSAN");
  auto server = daemon.connected(client, "ZHANGSAN", "KVN01");
  for (const auto& a : attempts()) {
    SCOPED_TRACE(a.what);
    try {
      server->call("TransactionSQL", {Variant(a.sql)});
    } catch (const std::exception&) {
    }
  }
  daemon.expectServing();
}

}  // namespace
