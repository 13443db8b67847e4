// The PostgreSQL store against a real server: run through
// scripts/with-postgres.sh (the tests skip without KEELSON_PG_DSN). Each test
// process works in a database of its own, dropped at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>

#include "server/Dialect.h"
#include "server/PgSchema.h"
#include "server/PgStore.h"
#include "server/Schema.h"

namespace kv::talus {
namespace {

using namespace std::chrono_literals;

bool haveServer() {
  const char* d = std::getenv("KEELSON_PG_DSN");
  return d && *d;
}

// One database per test process, with the schema and a small demo set.
class Database : public ::testing::Environment {
 public:
  static std::string& name() {
    static std::string n;
    return n;
  }
  static PgConnectionSettings settings() {
    PgConnectionSettings s = pgSettingsFromEnvironment();
    s.database = name();
    s.connectTimeout = 5s;
    return s;
  }
  static void ensure() {
    if (!name().empty()) return;
    std::random_device rd;
    std::string n = "talus_t" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
    {
      auto admin = openPgStore(pgSettingsFromEnvironment());
      admin->execScript("CREATE DATABASE " + n);
    }
    name() = n;
    auto s = openPgStore(settings());
    createSchema(*s);
    loadDefinitions(*s);
    loadDemoData(*s, DemoSize{200, 40, 4});
  }
  void TearDown() override {
    if (name().empty()) return;
    try {
      auto admin = openPgStore(pgSettingsFromEnvironment());
      admin->execScript("DROP DATABASE IF EXISTS " + name() + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not drop the test database: %s\n", e.what());
    }
  }
};
const auto* kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

class PgStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveServer())
      GTEST_SKIP() << "KEELSON_PG_DSN is not set; run the tests through scripts/with-postgres.sh";
    Database::ensure();
    s = openPgStore(Database::settings());
  }
  int64_t count(const std::string& sql, const Params& p = {}) {
    auto c = s->query(sql, p);
    EXPECT_TRUE(c->next()) << sql;
    return c->value(0).toInt();
  }
  int64_t clientCount(const std::string& sql, const Params& p = {}) {
    auto c = s->clientQuery(sql, p, ClientLimits{});
    EXPECT_TRUE(c->next()) << sql;
    return c->value(0).toInt();
  }
  std::unique_ptr<Store> s;
};

TEST(PgConnect, UnreachableServerIsAStoreError) {
  PgConnectionSettings bad;
  bad.host = "127.0.0.1";
  bad.port = 1;
  bad.database = "none";
  bad.connectTimeout = 2s;
  EXPECT_THROW(openPgStore(bad), StoreError);
}

TEST_F(PgStore, SchemaAndDemoDataLoadWithTheServersLoader) {
  EXPECT_EQ(s->backendName(), "postgres");
  EXPECT_TRUE(schemaPresent(*s));
  int64_t a = count("SELECT COUNT(*) FROM main.INVMB WHERE COMPANY = ?", {"KVN01"});
  int64_t b = count("SELECT COUNT(*) FROM main.INVMB WHERE COMPANY = ?", {"KVN02"});
  EXPECT_EQ(a, 200);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_GT(count("SELECT COUNT(*) FROM main.BOMMD"), 0);
  // Loading the definitions again replaces rows instead of adding them.
  int64_t msgs = count("SELECT COUNT(*) FROM main.KVMSG");
  loadDefinitions(*s);
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.KVMSG"), msgs);
  // Names come back as the DDL spelt them.
  auto cols = tableColumns(*s, "ATTACH");
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols.front(), "CompanyID");
  EXPECT_EQ(tableColumns(*s, "invmb").front(), "MB001");
  auto c = s->query("SELECT * FROM main.ATTACH WHERE 1=0");
  EXPECT_EQ(c->columnName(0), "CompanyID");
  auto d = s->query(
      "SELECT MB001, MB002 AS CC001C1, COUNT(*) AS Total FROM main.INVMB GROUP BY 1, 2 LIMIT 1");
  EXPECT_EQ(d->columnName(0), "MB001");
  EXPECT_EQ(d->columnName(1), "CC001C1");
  EXPECT_EQ(d->columnName(2), "Total");
}

TEST_F(PgStore, ParametersAndValueTypes) {
  auto v = s->query("SELECT ?, '?', ?, ? IS NULL, 1.5::real * 2, 1 = 1, 2.50::numeric, 10::numeric",
                    {Variant(7), Variant("x?"), Variant(Null)});
  ASSERT_TRUE(v->next());
  EXPECT_EQ(v->value(0).toString(), "7");
  EXPECT_EQ(v->value(1).toString(), "?");
  EXPECT_EQ(v->value(2).toString(), "x?");
  EXPECT_EQ(v->value(3).toInt(), 1);
  EXPECT_EQ(v->value(4).type(), VarType::Float);
  EXPECT_DOUBLE_EQ(v->value(4).toFloat(), 3.0);
  EXPECT_EQ(v->text(4), "3.0");  // a REAL reads as SQLite shows it
  EXPECT_EQ(v->value(5).type(), VarType::Int);
  EXPECT_EQ(v->value(6).type(), VarType::Float);
  EXPECT_EQ(v->value(7).type(), VarType::Int);
  EXPECT_FALSE(v->next());

  auto r = s->query("SELECT FLAG, MB001, CREATE_DATE, UDF51 FROM main.INVMB LIMIT 1");
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->value(0).type(), VarType::Float);
  EXPECT_EQ(r->text(0), "1.0");
  EXPECT_EQ(r->value(1).type(), VarType::Text);
  EXPECT_TRUE(r->isNull(3));
  EXPECT_EQ(r->value(3).type(), VarType::Null);

  // Numbered placeholders of the check definitions, used twice.
  auto n = s->query("SELECT ?1 WHERE ?1 = ?2", {Variant("a"), Variant("a")});
  ASSERT_TRUE(n->next());
  EXPECT_EQ(n->text(0), "a");

  EXPECT_THROW(s->query("SELECT ?, ?", {Variant(1)}), StoreError);
  EXPECT_THROW(s->query("SELECT ?", {Variant(std::string("a\0b", 3))}), StoreError);
  EXPECT_THROW(s->query("SELECT * FROM no_such_table"), StoreError);
  // Bytes that are not UTF-8 are refused by the server, not stored.
  EXPECT_THROW(s->query("SELECT ?", {Variant("\xff\xfe")}), StoreError);
  EXPECT_THROW(s->clientQuery("SELECT '\xff'", {}, ClientLimits{}), StoreError);
  EXPECT_THROW(s->query("SELECT ?", {Variant::array(0, 1)}), StoreError);
  EXPECT_EQ(count("SELECT 1"), 1);
}

// A float goes to the server as text: the text must read back as the same
// double, however many digits it takes.
TEST_F(PgStore, FloatParametersKeepTheirExactValue) {
  const double cases[] = {
      0.1, 1.0 / 3,           -2.5e-7, 123456789.125, 1e300, -1e-300, 2.2250738585072014e-308,
      0.0, 9007199254740993.0};
  for (double d : cases) {
    auto c = s->query("SELECT CAST(? AS double precision)", {Variant(d)});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->value(0).toFloat(), d) << d;
  }
  for (double d :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    auto c = s->query("SELECT CAST(? AS double precision)", {Variant(d)});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->value(0).toFloat(), d);
  }
  auto nan = s->query("SELECT CAST(? AS double precision) = 'NaN'",
                      {Variant(std::numeric_limits<double>::quiet_NaN())});
  ASSERT_TRUE(nan->next());
  EXPECT_EQ(nan->value(0).toInt(), 1);
}

TEST_F(PgStore, TransactionsSavepointsAndRollback) {
  const char* ins = "INSERT INTO main.KVPRG VALUES (?,?,?)";
  const char* cnt = "SELECT COUNT(*) FROM main.KVPRG WHERE PP001 = 'TX'";
  s->begin();
  EXPECT_TRUE(s->inTransaction());
  s->execute(ins, {"TX", "A", "1"});
  s->rollback();
  EXPECT_FALSE(s->inTransaction());
  EXPECT_EQ(count(cnt), 0);

  inTransaction(*s, [&] {
    s->execute(ins, {"TX", "A", "1"});
    s->savepoint("doc");
    s->execute(ins, {"TX", "B", "1"});
    s->rollbackTo("doc");
    s->savepoint("doc");
    s->execute(ins, {"TX", "C", "1"});
    s->release("doc");
  });
  EXPECT_EQ(count(cnt), 2);

  // A failing statement leaves the transaction usable, as on SQLite.
  s->begin();
  EXPECT_THROW(s->execute(ins, {"TX", "A", "again"}), DuplicateKeyError);
  EXPECT_THROW(s->execute("UPDATE main.KVPRG SET nothere = 1"), StoreError);
  EXPECT_EQ(s->execute(ins, {"TX", "D", "1"}), 1);
  s->commit();
  EXPECT_EQ(count(cnt), 3);
  // So does a failed batch of reads, whether it began the transaction or
  // came after a write; the write stays.
  const std::vector<Store::Read> badBatch = {{"SELECT COUNT(*) FROM main.KVPRG", {}},
                                             {"SELECT nothere FROM main.KVPRG", {}}};
  for (const char* writeFirst : {"", "E"}) {
    s->begin();
    if (*writeFirst) s->execute(ins, {"TX", writeFirst, "1"});
    EXPECT_THROW(s->queryBatch(badBatch), StoreError);
    EXPECT_EQ(s->queryBatch({{cnt, {}}, {cnt, {}}}).size(), 2u);
    EXPECT_EQ(s->execute(ins, {"TX", *writeFirst ? "G" : "F", "1"}), 1);
    s->commit();
  }
  EXPECT_EQ(count(cnt), 6);

  EXPECT_THROW(s->commit(), StoreError);
  s->begin();
  EXPECT_THROW(s->begin(), StoreError);
  s->rollback();
  EXPECT_THROW(s->savepoint("x; DROP TABLE main.KVPRG"), StoreError);
  EXPECT_EQ(s->execute("DELETE FROM main.KVPRG WHERE PP001 = 'TX'"), 6);
}

// A held-back write that changes another number of rows than it must
// fails the transaction: the COMMIT sent with it keeps nothing.
TEST_F(PgStore, AWriteChangingTheWrongRowCountKeepsNothingOfItsTransaction) {
  const char* cnt = "SELECT COUNT(*) FROM main.KVPRG WHERE PP001 = 'RC'";
  s->begin();
  s->queueWrite("INSERT INTO main.KVPRG VALUES (?,?,?)", {"RC", "A", "1"}, 1, 1);
  s->queueWrite("UPDATE main.KVPRG SET PP003 = 'x' WHERE PP001 = 'RC' AND PP002 = 'none'", {}, 2,
                1);
  s->queueWrite("INSERT INTO main.KVPRG VALUES (?,?,?)", {"RC", "B", "1"}, 3);
  try {
    s->commit();
    ADD_FAILURE() << "the commit went through";
  } catch (const QueuedWriteError& e) {
    EXPECT_EQ(e.tag(), 2u);
    EXPECT_EQ(e.kind(), QueuedWriteError::Kind::RowCount);
  }
  s->rollback();
  EXPECT_EQ(count(cnt), 0);
  // Rows counted right: kept.
  inTransaction(*s, [&] {
    s->queueWrite("INSERT INTO main.KVPRG VALUES (?,?,?)", {"RC", "A", "1"}, 1, 1);
    s->queueWrite("UPDATE main.KVPRG SET PP003 = 'x' WHERE PP001 = 'RC'", {}, 2, 1);
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.KVPRG WHERE PP001 = 'RC' AND PP003 = 'x'"), 1);
  EXPECT_EQ(s->execute("DELETE FROM main.KVPRG WHERE PP001 = 'RC'"), 1);
}

TEST_F(PgStore, DuplicateKeysAndCaseBlindKeys) {
  EXPECT_THROW(s->execute("INSERT INTO main.KVNMG VALUES (?, ?)", {"G01", "again"}),
               DuplicateKeyError);
  // User codes compare without case, as with SQLite's NOCASE.
  EXPECT_THROW(s->execute("INSERT INTO main.KVNMA (MA001) VALUES (?)", {"admin"}),
               DuplicateKeyError);
  auto c = s->query("SELECT MA001 FROM main.KVNMA WHERE MA001 = ?", {"zhangsan"});
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "ZHANGSAN");
  // INSERT OR REPLACE replaces the row of the same key.
  s->execute("INSERT OR REPLACE INTO main.KVSYS VALUES (?,?,?)", {"", "TST", "1"});
  s->execute("INSERT OR REPLACE INTO main.KVSYS VALUES (?,?,?)", {"", "TST", "2"});
  auto r = s->query("SELECT SY003 FROM main.KVSYS WHERE SY002 = 'TST'");
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->text(0), "2");
  EXPECT_FALSE(r->next());
  s->execute("DELETE FROM main.KVSYS WHERE SY002 = 'TST'");
  // Identity column of the job table.
  s->execute("INSERT INTO main.SLJOB (JB002) VALUES (?)", {"a"});
  s->execute("INSERT INTO main.SLJOB (JB002) VALUES (?)", {"b"});
  EXPECT_EQ(count("SELECT COUNT(DISTINCT JB001) FROM main.SLJOB"), 2);
}

TEST_F(PgStore, ClientSqlIsReadOnlyAndSingle) {
  s->setScope("KVN01", "ZHANGSAN");
  const char* refused[] = {
      "INSERT INTO INVMB (MB001, COMPANY) VALUES ('X', 'KVN01')",
      "UPDATE INVMB SET MB002 = 'x'",
      "DELETE FROM INVMB",
      "DROP TABLE INVMB",
      "CREATE TABLE x (a int)",
      "SELECT 1; DELETE FROM INVMB",
      "SELECT set_config('role', current_user, true)",
      "SELECT set_config('transaction_read_only', 'off', true)",
      "SELECT * FROM main.INVMB",
      "SELECT * FROM KVCHK",  // a table without a company view
      "SELECT * INTO newtable FROM INVMB",
      "SELECT * FROM INVMB FOR UPDATE",
      "WITH d AS (DELETE FROM INVMB RETURNING *) SELECT * FROM d",
      "SELECT 'open",
      "SELECT pg_read_file('/etc/passwd')",
      "SELECT * FROM pg_authid",
  };
  auto check = [&] {
    for (const char* sql : refused) {
      EXPECT_THROW(s->clientQuery(sql, {}, ClientLimits{}), RefusedError) << sql;
      // The connection goes on as before.
      EXPECT_EQ(count("SELECT COUNT(*) FROM main.KVNMG"), 2) << sql;
    }
  };
  check();
  EXPECT_FALSE(s->inTransaction());

  // Inside a write transaction: refused, and the transaction stays writable.
  s->begin();
  s->execute("INSERT INTO main.KVNMG VALUES ('G99', 'tx')");
  for (const char* sql : refused)
    EXPECT_THROW(s->clientQuery(sql, {}, ClientLimits{}), RefusedError) << sql;
  s->execute("INSERT INTO main.KVNMG VALUES ('G98', 'tx')");
  s->commit();
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.KVNMG"), 4);
  s->execute("DELETE FROM main.KVNMG WHERE MG001 IN ('G98', 'G99')");
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.INVMB WHERE MB001 = 'X'"), 0);
}

TEST_F(PgStore, ClientSqlStopsAtTheTimeLimit) {
  s->setScope("KVN01", "ZHANGSAN");
  ClientLimits l;
  l.timeout = 300ms;
  for (bool tx : {false, true}) {
    if (tx) s->begin();
    auto t0 = std::chrono::steady_clock::now();
    try {
      s->clientQuery("SELECT pg_sleep(5)", {}, l);
      ADD_FAILURE() << "no time limit";
    } catch (const RefusedError&) {
      ADD_FAILURE() << "a slow query is not a refused one";
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("超时"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // The limit does not stay on the connection.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT pg_sleep(0.4)) x"), 1);
    if (tx) s->commit();
  }
}

TEST_F(PgStore, ClientSqlRowLimitIsKeptWhileReading) {
  s->setScope("KVN01", "ZHANGSAN");
  ClientLimits l;
  l.maxRows = 5;
  auto c = s->clientQuery("SELECT MB001 FROM INVMB ORDER BY MB001", {}, l);
  int n = 0;
  while (c->next()) ++n;
  EXPECT_EQ(n, 5);
  // A huge result is not read to its end: the limit is applied by the server.
  l.maxRows = 3;
  l.timeout = 2000ms;
  auto t0 = std::chrono::steady_clock::now();
  auto big = s->clientQuery("SELECT generate_series(1, 1000000000) AS g", {}, l);
  n = 0;
  while (big->next()) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  l.maxRows = 0;
  auto none = s->clientQuery("SELECT MB001 FROM INVMB", {}, l);
  EXPECT_FALSE(none->next());
  EXPECT_EQ(none->columnName(0), "MB001");
}

TEST_F(PgStore, ClientSqlSeesOnlyItsCompanyAndUser) {
  s->execute(
      "INSERT OR REPLACE INTO main.DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME) VALUES "
      "('KVN01', 'mine', 'ZHANGSAN', 'BOMI21'), ('KVN01', 'theirs', 'LISI', 'BOMI21'), "
      "('KVN02', 'other', 'ZHANGSAN', 'BOMI21')");
  for (const char* co : {"KVN01", "KVN02"}) {
    s->setScope(co, "zhangsan");
    int64_t own = count("SELECT COUNT(*) FROM main.INVMB WHERE COMPANY = ?", {co});
    EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB"), own) << co;
    EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB WHERE COMPANY <> ?", {co}), 0) << co;
    EXPECT_EQ(clientCount("SELECT COUNT(*) FROM BOMMD b JOIN BOMMC c ON c.CC001 = b.CD001 "
                          "WHERE b.COMPANY <> ? OR c.COMPANY <> ?",
                          {co, co}),
              0);
    // Private rows: only the user's own (user codes without case).
    auto d = s->clientQuery("SELECT NCONDITION FROM DOCUS", {}, ClientLimits{});
    ASSERT_TRUE(d->next());
    EXPECT_EQ(d->text(0), std::string(co) == "KVN01" ? "mine" : "other");
    EXPECT_FALSE(d->next());
    // Hidden columns stay hidden.
    EXPECT_THROW(s->clientQuery("SELECT MA004 FROM KVNMA", {}, ClientLimits{}), StoreError);
    EXPECT_THROW(s->clientQuery("SELECT Content FROM ATTACH", {}, ClientLimits{}), StoreError);
    // The server's own statements see the company view too, like SQLite,
    // and cannot write through it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM INVMB"), own);
    EXPECT_THROW(s->execute("UPDATE INVMB SET MB002 = 'x'"), StoreError);
    EXPECT_THROW(s->execute("INSERT INTO INVMB (MB001, COMPANY) VALUES ('Q', ?)", {co}),
                 StoreError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM main.INVMB WHERE MB002 = 'x' OR MB001 = 'Q'"), 0);
  }
  s->execute("DELETE FROM main.DOCUS WHERE PROGRAMME = 'BOMI21'");
}

TEST_F(PgStore, ClientDialectRunsOnPostgres) {
  s->setScope("KVN01", "ZHANGSAN");
  std::string sql = rewriteDialect(
      "SELECT TOP 3 MB001 + MB002 AS X, ISNULL(MB003, '') AS Y, LEN(MB001) AS L, GETDATE() AS N "
      "FROM db..INVMB WHERE SUBSTRING(MB001,1,1) = 'P' AND MB002 LIKE '%' ORDER BY MB001",
      textColumns());
  auto c = s->clientQuery(sql, {}, ClientLimits{});
  int n = 0;
  while (c->next()) {
    ++n;
    EXPECT_EQ(c->text(0).substr(0, 1), "P");
    EXPECT_EQ(c->value(2).toInt(), 7);
    EXPECT_EQ(c->text(3).size(), 14u) << c->text(3);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(c->columnName(0), "X");
  // SQLite's LIKE ignores the case of ASCII letters.
  EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB WHERE MB001 LIKE 'p%'"),
            clientCount("SELECT COUNT(*) FROM INVMB WHERE MB001 LIKE 'P%'"));
}

TEST_F(PgStore, ServerCheckDefinitionsRunAsClientSql) {
  s->setScope("KVN01", "ZHANGSAN");
  auto def = [&](const char* table, const char* no) {
    auto c = s->query("SELECT CK003 FROM main.KVCHK WHERE CK001=? AND CK002=?", {table, no});
    EXPECT_TRUE(c->next());
    return c->text(0);
  };
  auto item = s->query("SELECT CD001, CD003 FROM BOMMD LIMIT 1");
  ASSERT_TRUE(item->next());
  std::string parent = item->text(0), comp = item->text(1);
  // Component check with a date of today made by strftime.
  auto c21 = s->clientQuery(def("C", "21"), {parent, comp}, ClientLimits{});
  ASSERT_TRUE(c21->next());
  EXPECT_EQ(c21->text(7).size(), 8u);
  // "?1" used three times, with a UNION and a LIMIT.
  auto c31 = s->clientQuery(def("C", "31"), {parent, parent, ""}, ClientLimits{});
  ASSERT_TRUE(c31->next());
  EXPECT_EQ(c31->text(0), parent);
  // Fewer parameters than the statement names: the rest are null.
  auto c20 = s->clientQuery(def("C", "20"), {parent}, ClientLimits{});
  EXPECT_FALSE(c20->next());
}

TEST_F(PgStore, LostConnectionIsOpenedAgainWithItsCompanyViews) {
  s->setScope("KVN02", "WANGWU");
  int64_t own = count("SELECT COUNT(*) FROM main.INVMB WHERE COMPANY = 'KVN02'");
  auto killOther = [&] {
    int64_t pid = count("SELECT pg_backend_pid()");
    auto other = openPgStore(Database::settings());
    EXPECT_EQ(count("SELECT 1"), 1);
    other->query("SELECT pg_terminate_backend(?, 5000)", {Variant(static_cast<long long>(pid))})
        ->next();
  };
  killOther();
  // A read goes through on a new connection, still limited to the company.
  EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB"), own);
  killOther();
  EXPECT_EQ(count("SELECT COUNT(*) FROM INVMB"), own);
  // A write is not repeated on its own: it fails, and the next one works.
  killOther();
  EXPECT_THROW(s->execute("INSERT INTO main.KVNMG VALUES ('G77', 'x')"), StoreError);
  EXPECT_EQ(s->execute("INSERT INTO main.KVNMG VALUES ('G77', 'x')"), 1);
  s->execute("DELETE FROM main.KVNMG WHERE MG001 = 'G77'");
  // Client reads after each of those failures still have the company's views.
  EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB"), own);
  // Writes held back to the commit: the commit fails, the next ones work.
  killOther();
  s->begin();
  s->queueWrite("INSERT INTO main.KVNMG VALUES ('G78', 'x')", {}, 1, 1);
  EXPECT_THROW(s->commit(), StoreError);
  s->rollback();
  EXPECT_EQ(clientCount("SELECT COUNT(*) FROM INVMB"), own);
  s->begin();
  s->queueWrite("INSERT INTO main.KVNMG VALUES ('G78', 'x')", {}, 1, 1);
  s->commit();
  EXPECT_EQ(count("SELECT COUNT(*) FROM main.KVNMG WHERE MG001 = 'G78'"), 1);
  s->execute("DELETE FROM main.KVNMG WHERE MG001 = 'G78'");
}

}  // namespace
}  // namespace kv::talus
