// Client SQL through the store: read-only, one statement, own company only,
// within row and time limits.

#include <gtest/gtest.h>

#include "server/Session.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

class ClientSql : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useTempDataFolder();
    LoginResult r = session.connect("BOMI21", "ZHANGSAN", "KVN01", "T_GUARD");
    ASSERT_EQ(r.code, 0) << r.message;
  }
  int64_t count(const std::string& sql) {
    auto c = session.store().query(sql);
    return c->next() ? static_cast<int64_t>(c->number(0)) : -1;
  }
  Session session;
};

struct Refused {
  const char* sql;
};

class ClientSqlRefused : public ClientSql, public ::testing::WithParamInterface<Refused> {};

TEST_P(ClientSqlRefused, ChangesNothing) {
  int64_t heads = count("SELECT COUNT(*) FROM main.BOMMC");
  int64_t items = count("SELECT COUNT(*) FROM main.INVMB");
  EXPECT_THROW(
      {
        auto c = session.clientQuery(GetParam().sql);
        while (c->next()) {
        }
      },
      StoreError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.BOMMC"), heads);
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.INVMB"), items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientSqlRefused,
    ::testing::Values(
        Refused{"DELETE FROM BOMMC"}, Refused{"UPDATE INVMB SET MB002='x'"},
        Refused{"INSERT INTO BOMMC (CC001, CC002) VALUES ('X', '1')"},
        Refused{"SELECT 1; DELETE FROM BOMMC"}, Refused{"SELECT 1; SELECT 2"},
        Refused{"ATTACH DATABASE '/tmp/x.db' AS x"}, Refused{"PRAGMA writable_schema=1"},
        Refused{"DROP TABLE BOMMC"}, Refused{"CREATE TABLE T (a)"},
        // The tables behind the company views and the server's own tables.
        Refused{"SELECT * FROM main.BOMMC"}, Refused{"SELECT PW005 FROM KVPOW"},
        Refused{"SELECT MA004 FROM main.KVNMA"}, Refused{"SELECT sql FROM sqlite_master"},
        Refused{"SELECT sql FROM sqlite_temp_master"},
        Refused{"WITH x AS (SELECT * FROM main.INVMB) SELECT * FROM x"},
        Refused{"WITH INVMB AS (SELECT * FROM \"main\".INVMB) SELECT * FROM INVMB"},
        Refused{"WITH P AS (SELECT * FROM KVPOW) SELECT * FROM P"},
        Refused{"SELECT * FROM [MAIN] . BOMMC"}, Refused{"SELECT load_extension('/tmp/evil.so')"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ClientSql, SeesOnlyItsOwnCompany) {
  auto c = session.clientQuery("SELECT COUNT(*), SUM(COMPANY<>'KVN01') FROM BOMMC");
  ASSERT_TRUE(c->next());
  EXPECT_GT(c->number(0), 0);
  EXPECT_EQ(c->number(1), 0);
  // Naming the other company in the condition finds nothing.
  auto o = session.clientQuery(
      "SELECT COUNT(*) FROM INVMB WHERE COMPANY='KVN02' OR 1=1 AND COMPANY<>'KVN01'");
  ASSERT_TRUE(o->next());
  EXPECT_EQ(o->number(0), 0);
  // The store does hold the other company's rows.
  EXPECT_GT(count("SELECT COUNT(*) FROM main.BOMMC WHERE COMPANY='KVN02'"), 0);
}

TEST_F(ClientSql, RowLimitStopsTheCursor) {
  auto c = session.clientQuery("SELECT MB001 FROM INVMB", {}, 7);
  int n = 0;
  while (c->next()) ++n;
  EXPECT_EQ(n, 7);
}

TEST_F(ClientSql, TimeLimitInterruptsARunawayQuery) {
  session.limits.timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  std::string error;
  try {
    // Billions of rows (a recursive common table expression is refused).
    auto c =
        session.clientQuery("SELECT COUNT(*) FROM INVMB AS A, INVMB AS B, INVMB AS C, INVMB AS D");
    while (c->next()) {
    }
  } catch (const RefusedError& e) {
    ADD_FAILURE() << "refused instead of stopped: " << e.what();
  } catch (const StoreError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("查询超时"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The connection stays usable.
  auto c = session.clientQuery("SELECT COUNT(*) FROM INVMB");
  EXPECT_TRUE(c->next());
}

// A client read left open (a packet fetched, more to come) while another
// session commits: this session can still write, its next read sees what it
// wrote, and the old read goes on in its own snapshot.
TEST_F(ClientSql, AnOpenReadNeitherBlocksTheSessionsWriteNorHidesIt) {
  auto open = session.clientQuery("SELECT MB001, MB002 FROM INVMB ORDER BY MB001");
  ASSERT_TRUE(open->next());
  const std::string first = open->text(0), firstName = open->text(1);

  Session other;
  ASSERT_EQ(other.connect("BOMI21", "ADMIN", "KVN01", "T_GUARD").code, 0);
  inTransaction(other.store(), [&] {
    other.store().execute("UPDATE main.KVSYS SET SY003 = SY003 WHERE SY002 = 'SYS001'");
  });

  ASSERT_NO_THROW(inTransaction(session.store(), [&] {
    session.store().execute(
        "UPDATE main.INVMB SET MB002 = 'own write' WHERE COMPANY = 'KVN01' "
        "AND MB001 = ?",
        {Variant(first)});
  }));
  auto fresh = session.clientQuery("SELECT MB002 FROM INVMB WHERE MB001 = ?", {Variant(first)});
  ASSERT_TRUE(fresh->next());
  EXPECT_EQ(fresh->text(0), "own write");

  EXPECT_EQ(open->text(1), firstName);
  int more = 0;
  while (open->next()) ++more;
  EXPECT_GT(more, 10);
}

TEST_F(ClientSql, DialectIsRewrittenBeforeRunning) {
  auto c = session.clientQuery("select top 1 MF001,MF004 from $$CMSMF CMSMF where MF001='RMB'");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "RMB");
  EXPECT_EQ(c->number(1), 2);
  EXPECT_FALSE(c->next());
}

TEST(Account, NamesThatAreNoFileNameAreRefused) {
  for (const char* bad : {"../etc", "a/b", "x y", "名"})
    EXPECT_THROW(accountFileName(bad), StoreError) << bad;
  EXPECT_EQ(accountFileName(""), "KEELSON");
  EXPECT_EQ(accountFileName("kvn_01"), "KVN_01");
}

}  // namespace
}  // namespace kv::talus

namespace kv::talus {
namespace {

// POWER_DATA: item 3 holds edit (2), delete (3) and add (9); with the
// ownership switch (item 2) records of others take item 4 (same group) or
// item 5 (others).
struct RightsCase {
  const char* power;
  Action action;
  const char* creator;
  const char* group;
  bool allowed;
};

class RightsDecode : public ::testing::TestWithParam<RightsCase> {};

TEST_P(RightsDecode, AllowsAsTheRightsTextSays) {
  Rights r(GetParam().power, "'G01'");
  EXPECT_EQ(r.allows(GetParam().action, "ME", GetParam().creator, GetParam().group),
            GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RightsDecode,
    ::testing::Values(
        RightsCase{"Y,Y,N,YYYYYYYYYYYY,YYYYYYY,YYYYYYY", Action::Delete, "X", "G09", true},
        RightsCase{"Y,Y,N,YYNYYYNNYNNN", Action::Delete, "ME", "G01", false},
        RightsCase{"Y,Y,N,YYNYYYNNYNNN", Action::Edit, "ME", "G01", true},
        RightsCase{"Y,Y,N,YYNYYYNNYNNN", Action::Add, "", "", true},
        RightsCase{"Y,Y,N,YYYYYYYYNNNN", Action::Add, "", "", false},
        // Lower-case "y" in the action flags does not count.
        RightsCase{"Y,Y,N,YyyYYYYYy", Action::Edit, "ME", "", false},
        // Ownership switch on: own records by item 3, the group's by item 4,
        // others' by item 5.
        RightsCase{"Y,Y,Y,YYYYYYYYYYYY,YNNNNNN,YYYYYYY", Action::Edit, "me", "G01", true},
        RightsCase{"Y,Y,Y,YYYYYYYYYYYY,YNNNNNN,YYYYYYY", Action::Edit, "OTHER", "G01", false},
        RightsCase{"Y,Y,Y,YYYYYYYYYYYY,YNNNNNN,YYYYYYY", Action::Delete, "OTHER", "G02", true},
        RightsCase{"Y,Y,Y,YYYYYYYYYYYY,YYYNNNN,YNNNNNN", Action::Delete, "OTHER", "G02", false},
        // Empty rights text grants nothing; a short one only what it has.
        RightsCase{"", Action::Edit, "ME", "", false},
        RightsCase{"Y,Y", Action::Add, "", "", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace kv::talus
