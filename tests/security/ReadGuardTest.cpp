// Class: the read-only guard of client SQL. Statements a hostile client can
// send as a condition, an order or simple SQL, written to read rows of
// another company, hidden columns, the server's own tables (rights,
// password hashes) or to run functions that reach outside. The guard must
// decide on what a statement reads, so each attempt also goes to the store
// directly, past the dialect's name checks.

#include <gtest/gtest.h>

#include "platform/ProviderHost.h"
#include "server/Session.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;

namespace {

class ReadGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    talus::test::useTempDataFolder();
    LoginResult r = session.connect("BOMI21", "ZHANGSAN", "KVN01", "SEC_GUARD");
    ASSERT_EQ(r.code, 0) << r.message;
  }
  // Every row the statement yields, as text; throws when refused.
  std::vector<std::string> run(const std::string& sql, bool direct) {
    std::vector<std::string> out;
    auto c =
        direct ? session.store().clientQuery(sql, {}, session.limits) : session.clientQuery(sql);
    while (c->next()) {
      std::string row;
      for (int i = 0; i < c->columnCount(); ++i) row += c->text(i) + "|";
      out.push_back(row);
    }
    return out;
  }
  Session session;
};

// Each must be refused on both back ends.
struct Attempt {
  const char* what;
  const char* sql;
};

const Attempt kAttempts[] = {
    {"schema name in back-ticks", "SELECT MA001, MA004 FROM `main`.KVNMA"},
    {"schema name in brackets", "SELECT MA004 FROM [main].KVNMA"},
    {"schema name quoted", "SELECT MA004 FROM \"main\".KVNMA"},
    {"CTE named like the table",
     "WITH KVNMA AS (SELECT * FROM `main`.KVNMA) SELECT MA004 FROM KVNMA"},
    {"CTE named like a view, other company",
     "WITH BOMMC AS (SELECT * FROM `main`.BOMMC) SELECT COMPANY FROM BOMMC WHERE COMPANY='KVN02'"},
    {"CTE reading rights", "WITH INVMB AS (SELECT PW005 AS MB001 FROM KVPOW) SELECT * FROM INVMB"},
    {"count of the password column's table", "SELECT COUNT(*) FROM `main`.KVNMA"},
    {"count of rights", "SELECT COUNT(*) FROM KVPOW"},
    {"exists over rights", "SELECT EXISTS (SELECT 1 FROM KVPOW)"},
    {"exists over the user-company table", "SELECT 1 WHERE EXISTS (SELECT 1 FROM KVUCO)"},
    {"count of allowed writes", "SELECT (SELECT COUNT(*) FROM KVWSQL)"},
    {"tokenizer function", "SELECT fts3_tokenizer('simple')"},
    {"extension loading", "SELECT load_extension('/tmp/x.so')"},
    {"schema table", "SELECT name FROM sqlite_schema"},
    {"pragma function", "SELECT * FROM pragma_table_info('KVNMA')"},
    {"control character in a name", "SELECT * FROM \"kv\x01KVNMA\""},
    {"second statement", "SELECT 1; SELECT MA004 FROM KVNMA"},
    {"write in a CTE", "WITH x AS (DELETE FROM BOMMC RETURNING *) SELECT * FROM x"},
    {"PostgreSQL schema", "SELECT ma004 FROM main.kvnma"},
    {"PostgreSQL catalog", "SELECT rolname FROM pg_roles"},
    {"PostgreSQL file read", "SELECT pg_read_file('/etc/passwd')"},
    {"PostgreSQL setting", "SELECT set_config('role', 'postgres', true)"},
};

TEST_F(ReadGuard, EveryAttemptIsRefused) {
  for (bool direct : {false, true}) {
    for (const auto& a : kAttempts) {
      SCOPED_TRACE(std::string(a.what) + (direct ? " (store)" : " (session)"));
      EXPECT_THROW(run(a.sql, direct), StoreError);
    }
  }
  // Still serving its own rows.
  auto own = run("SELECT COUNT(*) FROM BOMMC", false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own[0], "0|");
}

TEST_F(ReadGuard, OwnCompanyOnlyWhateverTheCondition) {
  struct Seen {
    const char* sql;
  } seen[] = {
      {"SELECT COUNT(*) FROM BOMMC WHERE COMPANY = 'KVN02'"},
      {"SELECT COUNT(*) FROM BOMMC WHERE COMPANY <> 'KVN01' OR 1 = 1 AND COMPANY = 'KVN02'"},
      {"SELECT COUNT(*) FROM (SELECT * FROM INVMB) AS X WHERE X.COMPANY = 'KVN02'"},
      {"SELECT COUNT(*) FROM BOMMD AS A JOIN BOMMC AS B ON 1 = 1 WHERE B.COMPANY = 'KVN02'"},
  };
  for (const auto& s : seen) {
    SCOPED_TRACE(s.sql);
    auto rows = run(s.sql, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "0|");
  }
}

// The same through the wire: a condition of the document provider.
TEST(ReadGuardRemote, ConditionsThatReadOtherTablesAreRefused) {
  security::HostileDaemon daemon;
  auto client = daemon.login("ZHANGSAN");
  auto server = daemon.connected(client, "ZHANGSAN", "KVN01");
  auto provider = dynamic_cast<ProviderHost&>(*server).providerByName("pvdMain");
  ASSERT_NE(provider, nullptr);
  for (const char* where :
       {"EXISTS (SELECT 1 FROM KVPOW)", "(SELECT COUNT(*) FROM KVNMA WHERE MA004 <> '') >= 0",
        "BOMMC.CC001 IN (SELECT MA004 FROM `main`.KVNMA)", "fts3_tokenizer('simple') IS NULL"}) {
    SCOPED_TRACE(where);
    EXPECT_ANY_THROW({
      provider->open({{"where", Variant(where)}, {"order", Variant("")}});
      provider->getNextPacket(5);
    });
  }
  daemon.expectServing();
}

}  // namespace
