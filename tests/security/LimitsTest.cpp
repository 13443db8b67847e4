// Class: limits. A client statement that works past its time, waits past its
// backstop or runs after its client gave up, one call that gathers gigabytes, settings and schemes
// of any size, and a cursor left open to keep a read (and the log) pinned.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/CallCancel.h"
#include "platform/dataset/Provider.h"
#include "server/ClientSession.h"
#include "server/Objects.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "server/daemon/DaemonConfig.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAccount = "SEC_LIMIT";
// Billions of rows to count, over views a client may read (a recursive
// common table expression is refused before it runs).
const char* kEndless = "SELECT COUNT(*) AS N FROM INVMB AS A, INVMB AS B, INVMB AS C, INVMB AS D";

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    talus::test::useTempDataFolder();
    LoginResult r = session.connect("BOMI21", "ZHANGSAN", "KVN01", kAccount);
    ASSERT_EQ(r.code, 0) << r.message;
  }
  void drain(const std::string& sql, int64_t maxRows = -1) {
    auto c = session.clientQuery(sql, {}, maxRows);
    while (c->next()) {
    }
  }
  Session session;
};

// The limit is on the work a statement does: a runaway one stops once it has
// used that much CPU time (on PostgreSQL, the statement's own time), and says
// which setting stopped it.
TEST_F(Limits, TimeLimitIsKeptClosely) {
  for (auto limit : {100ms, 400ms}) {
    session.limits.timeout = limit;
    // The work is done in this thread on SQLite, by the database on PostgreSQL.
    const bool here = !security::onPostgres();
    auto clock = [here]() -> std::chrono::nanoseconds {
      return here ? threadCpuTime() : std::chrono::steady_clock::now().time_since_epoch();
    };
    const auto start = clock();
    std::string error;
    try {
      drain(kEndless);
    } catch (const StoreError& e) {
      error = e.what();
    }
    const auto took = clock() - start;
    EXPECT_NE(error.find("QueryTimeLimit"), std::string::npos) << error;
    EXPECT_LT(took, 2 * limit + 300ms) << "took " << std::chrono::duration<double>(took).count()
                                       << " s for a limit of " << limit.count() << " ms";
  }
}

// A sound read whose thread is held up between its steps, as on a busy
// machine, has done little work: the work limit leaves it alone, only the
// wall-time backstop stops it.
TEST_F(Limits, AHeldUpReadIsStoppedByItsWaitLimitOnly) {
  // Every row does some work of its own, so the statement is checked at
  // every step.
  const char* perRow =
      "SELECT A.MB001, (SELECT COUNT(*) FROM INVMB AS B WHERE B.MB001 <= A.MB001) FROM INVMB AS A";
  struct Case {
    std::chrono::milliseconds work, wait;
    const char* stoppedBy;  // the setting its error names; null: it reads every row
  } cases[] = {{200ms, 60s, nullptr}, {60s, 500ms, "QueryWaitLimit"}};
  for (const Case& c : cases) {
    if (c.stoppedBy && security::onPostgres()) continue;  // rows are read when it opens
    SCOPED_TRACE(c.stoppedBy ? c.stoppedBy : "reads every row");
    session.limits.timeout = c.work;
    session.limits.waitLimit = c.wait;
    std::string error;
    int rows = 0;
    try {
      auto cursor = session.clientQuery(perRow, {}, 12);
      while (cursor->next()) {
        ++rows;
        std::this_thread::sleep_for(100ms);
      }
    } catch (const StoreError& e) {
      error = e.what();
    }
    if (c.stoppedBy) {
      EXPECT_NE(error.find(c.stoppedBy), std::string::npos) << error;
      EXPECT_LT(rows, 12);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(rows, 12);
    }
  }
}

// A cursor kept between calls may be stepped by another server thread: the
// work done there counts, whatever the first thread's clock said.
TEST(CallClock, WorkOnAnotherThreadCounts) {
  auto spin = [](std::chrono::milliseconds d) {
    const auto end = threadCpuTime() + d;
    volatile uint64_t x = 0;
    while (threadCpuTime() < end) x = x + 1;
  };
  spin(300ms);  // this thread's clock is well ahead of a new thread's
  ClientLimits limits;
  limits.timeout = 100ms;
  CallClock clock;
  clock.start(limits);
  std::string stop;
  std::thread other([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < giveUp) {
      spin(10ms);
      if (const char* why = clock.expired()) {
        stop = why;
        break;
      }
    }
  });
  other.join();
  EXPECT_NE(stop.find("QueryTimeLimit"), std::string::npos) << stop;
}

// The server settings give every session its limits; settings that make no
// sense keep the server from starting.
TEST(ServerSettings, QueryLimitsComeFromTheSettings) {
  struct Case {
    int work, wait;
    const char* refusal;  // the setting the refusal names; null: served
  } cases[] = {{5, 120, nullptr},
               {1, 1, nullptr},
               {0, 120, "QueryTimeLimit"},
               {-3, 120, "QueryTimeLimit"},
               {30, 10, "QueryWaitLimit"}};
  for (const Case& c : cases) {
    DaemonConfig config;
    config.queryTimeLimitSeconds = c.work;
    config.queryWaitLimitSeconds = c.wait;
    const std::string why = config.refusal();
    if (c.refusal) {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.work << "/" << c.wait << ": " << why;
      continue;
    }
    EXPECT_EQ(why, "");
    const ClientLimits l = config.clientLimits();
    EXPECT_EQ(l.timeout, std::chrono::seconds(c.work));
    EXPECT_EQ(l.waitLimit, std::chrono::seconds(c.wait));
  }
  const ClientLimits before = ClientLimits::defaults();
  DaemonConfig config;
  config.queryTimeLimitSeconds = 7;
  ClientLimits::setDefaults(config.clientLimits());
  Session fresh;
  ClientLimits::setDefaults(before);
  EXPECT_EQ(fresh.limits.timeout, 7s);
  EXPECT_EQ(fresh.limits.maxRows, before.maxRows);
}

// talus-server reads the setting; a client's runaway statement stops at it
// and the client is told which setting that was.
TEST(ServerSettings, TheDaemonStopsARunawayStatementAtItsSetting) {
  if (security::onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
  security::HostileDaemon daemon("QueryTimeLimit=1\n");
  auto client = daemon.login("ZHANGSAN");
  auto server = daemon.connected(client, "ZHANGSAN", "KVN01");
  auto counter = server->call("CreateService", {Variant("TalusCounter.Class1")}).toObject();
  std::string error;
  try {
    counter->call("GETCOUNTER",
                  {Variant("SimpleSQL"), Variant::arrayOf({Variant(kEndless), Variant("N")}),
                   Variant::arrayOf({Variant("KVN01"), Variant("DEMO")})});
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("超过 1 秒"), std::string::npos) << error;
  EXPECT_NE(error.find("QueryTimeLimit"), std::string::npos) << error;
  daemon.expectServing();
}

TEST_F(Limits, StatementStopsWhenTheClientGivesUp) {
  session.limits.timeout = 60s;
  std::atomic<bool> gone{false};
  std::thread client([&] {
    std::this_thread::sleep_for(200ms);
    gone = true;
  });
  auto start = std::chrono::steady_clock::now();
  std::string error;
  {
    CallCancelScope scope([&] { return gone.load(); });
    try {
      drain(kEndless);
    } catch (const StoreError& e) {
      error = e.what();
    }
  }
  EXPECT_NE(error.find("客户端已断开"), std::string::npos) << error;
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The connection goes on serving the session.
  auto c = session.clientQuery("SELECT COUNT(*) FROM INVMB");
  ASSERT_TRUE(c->next());
  EXPECT_GT(c->number(0), 0);
}

TEST_F(Limits, OneCallCannotGatherMoreThanItsBytes) {
  session.limits.maxBytes = 1 << 20;
  // About 200 bytes a row: 2 MB in 10,000 rows of a cross join.
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(drain("SELECT A.*, B.MB001 FROM INVMB AS A, INVMB AS B", 20000), StoreError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Without a row limit the join is gigabytes: the budget stops it while it
  // is read, long before the time limit.
  session.limits.maxRows = -1;
  session.limits.timeout = 60s;
  start = std::chrono::steady_clock::now();
  EXPECT_THROW(drain("SELECT A.*, B.MB001 FROM INVMB AS A, INVMB AS B"), StoreError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Within the budget the same statement answers.
  session.limits.maxBytes = 64 << 20;
  EXPECT_NO_THROW(drain("SELECT A.*, B.MB001 FROM INVMB AS A, INVMB AS B", 2000));
}

TEST_F(Limits, PacketsStopAtTheirByteBudgetAndContinue) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", kAccount);
  auto p = std::dynamic_pointer_cast<Provider>(
      server->call("GetProvider", {Variant("pvdMain")}).toObject());
  p->open({{"where", Variant("")}, {"order", Variant("")}});
  size_t rows = 0;
  for (;;) {
    DataPacket pk = p->getNextPacket(-1);
    rows += pk.rows.size();
    if (pk.complete) break;
  }
  EXPECT_EQ(rows, 300u);
}

TEST_F(Limits, SettingsAndSchemesHaveASize) {
  std::string big(1 << 20, 'x');
  Variant setting = Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("BOMI21"),
                                      Variant("grid/width"), Variant(big)});
  auto own = ClientSession::open({kAccount, "ZHANGSAN", "KVN01"});
  EXPECT_THROW(own->withServices([&](Session& s) { setUserDefine(*own, s, setting); }),
               std::exception);

  auto server = talus::test::login("ZHANGSAN", "KVN01", kAccount);
  Variant scheme = Variant::arrayOf({Variant("big"), Variant("ZHANGSAN"), Variant("20240101"),
                                     Variant("BOMI21"), Variant(big), Variant(0), Variant(false)});
  Variant answer = server->call("InsertConTable", {scheme});
  EXPECT_FALSE(answer.toString().empty()) << "a 1 MB scheme was stored";
  Variant small =
      Variant::arrayOf({Variant("small"), Variant("ZHANGSAN"), Variant("20240101"),
                        Variant("BOMI21"), Variant("500\x07"), Variant(0), Variant(false)});
  EXPECT_EQ(server->call("InsertConTable", {small}).toString(), "");
}

// An open cursor whose client went quiet must not keep its read (and the
// log behind it) forever, nor keep its own session from writing.
TEST_F(Limits, AnOpenCursorDoesNotPinTheLog) {
  session.limits.cursorLifetime = 200ms;
  auto c = session.clientQuery("SELECT MB001 FROM INVMB");
  ASSERT_TRUE(c->next());
  std::string first = c->text(0);
  if (!security::onPostgres()) {
    // Another connection writes, then checkpoints once the cursor is old.
    Session writer;
    ASSERT_EQ(writer.connect("BOMI21", "ADMIN", "KVN01", kAccount).code, 0);
    writer.store().execute("UPDATE main.KVSYS SET SY003 = SY003 WHERE SY002 = 'SYS001'");
    std::this_thread::sleep_for(3500ms);
    auto other = openSqliteStore(dataFolder() + "/" + accountFileName(kAccount) + ".db");
    auto ck = other->query("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(ck->next());
    EXPECT_EQ(ck->number(0), 0) << "the log stayed pinned by the open cursor";
  }
  // The session itself can still write, and the cursor still reads its rows.
  EXPECT_NO_THROW(inTransaction(session.store(), [&] {
    session.store().execute("UPDATE main.KVSYS SET SY003 = SY003 WHERE SY002 = 'SYS001'");
  }));
  EXPECT_EQ(c->text(0), first);
  int more = 0;
  while (c->next()) ++more;
  EXPECT_GT(more, 100);
}

}  // namespace
