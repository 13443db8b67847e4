// Class: limits. A client statement that runs past its time or after its
// client gave up, one call that gathers gigabytes, settings and schemes of
// any size, and a cursor left open to keep a read (and the log) pinned.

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
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAccount = "SEC_LIMIT";
const char* kEndless =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
    "SELECT COUNT(*) FROM r";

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

TEST_F(Limits, TimeLimitIsKeptClosely) {
  for (auto limit : {100ms, 400ms}) {
    session.limits.timeout = limit;
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(drain(kEndless), StoreError);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2 * limit + 300ms) << "ran " << std::chrono::duration<double>(took).count()
                                       << " s for a limit of " << limit.count() << " ms";
  }
}

TEST_F(Limits, StatementStopsWhenTheClientGivesUp) {
  session.limits.timeout = 60s;
  std::atomic<bool> gone{false};
  std::thread client([&] {
    std::this_thread::sleep_for(200ms);
    gone = true;
  });
  auto start = std::chrono::steady_clock::now();
  {
    CallCancelScope scope([&] { return gone.load(); });
    EXPECT_THROW(drain(kEndless), StoreError);
  }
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
