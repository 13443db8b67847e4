// talus-server under concurrent clients and crashes. Bounded for CI; set
// KEELSON_LOAD_SECONDS for longer runs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "tests/load/DaemonProcess.h"
#include "tests/load/RemoteClientHarness.h"

using namespace kv;
using namespace kv::test;

namespace {

// Only a positive integer overrides the default, so "0", "-5" or a non-number all fall back to
// ciDefault.
int loadSeconds(int ciDefault) {
  const char* s = std::getenv("KEELSON_LOAD_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : ciDefault;
}

// Direct read of the store file, as an independent check.
struct StoreFile {
  // The store is opened read-only, so these checks cannot change it. The 5-second busy timeout
  // lets reads wait while the server holds a write lock instead of failing at once.
  explicit StoreFile(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
    sqlite3_busy_timeout(db, 5000);
  }
  ~StoreFile() { sqlite3_close(db); }
  // Every column comes back as text, with SQL NULL as an empty string. A statement that fails to
  // prepare throws with SQLite's message.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto t = sqlite3_column_text(st, i);
        r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      out.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* db = nullptr;
};

// Demo users of the first company who may run the program.
const char* kUsers[] = {"ZHANGSAN", "ADMIN", "LISI"};
// This count must match the number of entries in kUsers, because t % kUserCount indexes that
// array.
constexpr int kUserCount = 3;

// Each test gets a fresh daemon with default options, and therefore a data folder of its own.
class Daemon : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon = std::make_unique<DaemonProcess>(KV_TALUS_SERVER);
    daemon->start();
  }
  std::unique_ptr<DaemonProcess> daemon;
};

// Each thread uses its own connection and user, cycling through the three. The group "%c%03d" with
// t=2 and i=7 gives "C007", under parent "P000012". The limit i < 999 keeps the group at four
// characters plus the terminator in its 8-byte buffer. Line counts cycle from 1 to 6.
TEST_F(Daemon, SixteenClientsSaveDifferentDocumentsThatReadBackExactly) {
  const int clients = 16;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(loadSeconds(8));
  std::mutex mu;
  std::map<std::string, int> saved;  // group code → lines
  std::vector<std::string> unexpected;
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      try {
        RemoteDocClient c(daemon->port(), kUsers[t % kUserCount]);
        // A where clause matching no head opens an empty set to append into.
        c.open("BOMMC.CC001 = 'NONE'");
        for (int i = 0; std::chrono::steady_clock::now() < until && i < 999; ++i) {
          char group[8];
          std::snprintf(group, sizeof group, "%c%03d", 'A' + t, i);
          int lines = 1 + (i % 6);
          c.appendDocument("P0000" + std::to_string(10 + t), group, std::string("负载 ") + group,
                           lines);
          int errors = c.main.applyUpdates(0);
          std::lock_guard lock(mu);
          if (errors != 0) {
            unexpected.push_back(std::string(group) + ": " +
                                 (c.rejected.empty() ? "?" : c.rejected.back()));
            // Cancelling the failed document keeps it out of this client's next apply.
            c.main.cancelUpdates();
          } else {
            saved[std::string("P0000") + std::to_string(10 + t) + "/" + group] = lines;
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        unexpected.push_back(std::string("client ") + std::to_string(t) + ": " + e.what());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  // This needs more documents than clients, so on average each client saved more than one.
  ASSERT_GT(saved.size(), static_cast<size_t>(clients));
  RecordProperty("documents_saved", static_cast<int>(saved.size()));

  // Every saved document reads back through a client, head and lines.
  RemoteDocClient reader(daemon->port(), "ADMIN");
  // With -1 packet records and then fetchAll, every matching head is loaded before the count is
  // compared.
  reader.main.packetRecords = -1;
  reader.open("BOMMC.CC003 LIKE '负载 %'");
  reader.main.fetchAll();
  EXPECT_EQ(static_cast<size_t>(reader.main.recordCount()), saved.size());
  for (const auto& [key, lines] : saved) {
    auto slash = key.find('/');
    ASSERT_TRUE(reader.main.locate(
        "CC001;CC002",
        Variant::arrayOf({Variant(key.substr(0, slash)), Variant(key.substr(slash + 1))})))
        << key;
    EXPECT_EQ(reader.main.fieldByName("CC003").asString(), "负载 " + key.substr(slash + 1));
    ASSERT_EQ(reader.body.recordCount(), lines) << key;
    double sum = 0;
    for (reader.body.first(); !reader.body.eof(); reader.body.next())
      sum += reader.body.fieldByName("CD004").asFloat();
    // The line quantities are 1..lines, so the sum is lines(lines+1)/2; for example, 6 lines give
    // 21.
    EXPECT_EQ(sum, lines * (lines + 1) / 2.0) << key;
  }
}

// Three clients load the same head, each edits it locally, then all apply at once. Only one apply
// may return 0. Each loser gets one reconcile message naming the winner, and a fresh reader sees
// the winner's CC003. Runs of 30 seconds or more get 20 rounds instead of 5.
TEST_F(Daemon, ConcurrentEditsOfOneDocumentHaveExactlyOneWinner) {
  const int rounds = loadSeconds(8) >= 30 ? 20 : 5;
  std::vector<std::unique_ptr<RemoteDocClient>> cs;
  for (const char* u : kUsers) cs.push_back(std::make_unique<RemoteDocClient>(daemon->port(), u));
  for (int round = 0; round < rounds; ++round) {
    for (auto& c : cs) {
      // Clearing the list each round makes the size check count only this round's rejections.
      c->rejected.clear();
      // Reopening fetches the stored state left by the last winner, so all three clients start
      // each round from the same version.
      c->open("BOMMC.CC001 = 'P000030' AND BOMMC.CC002 = '0001'");
      ASSERT_EQ(c->main.recordCount(), 1);
      c->main.edit();
      c->bumpFlag(c->main);
      c->main.fieldByName("CC003").setAsString("round " + std::to_string(round) + " " + c->user);
      c->main.post();
    }
    std::vector<int> result(cs.size());
    std::vector<std::thread> ts;
    for (size_t i = 0; i < cs.size(); ++i)
      ts.emplace_back([&, i] { result[i] = cs[i]->main.applyUpdates(0); });
    for (auto& t : ts) t.join();
    int winners = 0;
    std::string winner;
    for (size_t i = 0; i < cs.size(); ++i)
      if (result[i] == 0) {
        ++winners;
        winner = cs[i]->user;
      }
    ASSERT_EQ(winners, 1) << "round " << round;
    for (size_t i = 0; i < cs.size(); ++i) {
      if (result[i] == 0) continue;
      ASSERT_EQ(cs[i]->rejected.size(), 1u);
      EXPECT_NE(cs[i]->rejected[0].find(winner), std::string::npos)
          << "the loser's message names the winner: " << cs[i]->rejected[0];
    }
    RemoteDocClient check(daemon->port(), "ADMIN");
    check.open("BOMMC.CC001 = 'P000030' AND BOMMC.CC002 = '0001'");
    EXPECT_EQ(check.main.fieldByName("CC003").asString(),
              "round " + std::to_string(round) + " " + winner);
  }
}

// Four clients keep applying 200-line documents, and the server is killed while applies run. After
// a restart, the store file must hold only heads with all 200 lines and no lines without a head.
TEST_F(Daemon, KilledInTheMiddleOfAppliesLeavesEveryDocumentWholeOrAbsent) {
  const int lines = 200;
  // Clients keep saving until the dead server fails them (bounded in time).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::atomic<int> applied{0};
  std::mutex mu;
  std::vector<std::string> failures, rejectedApplies;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      RemoteClient::Options o;
      // The short call and apply deadlines make a client blocked on the dead server throw within
      // seconds. The 12-second check after the kill depends on this.
      o.callDeadline = std::chrono::milliseconds(5000);
      o.applyDeadline = std::chrono::milliseconds(10000);
      try {
        RemoteDocClient c(daemon->port(), kUsers[t % kUserCount], o);
        c.open("BOMMC.CC001 = 'NONE'");
        for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
          char group[8];
          // i % 100 repeats group codes after 100 documents, for example t=1, i=105 gives "K105".
          // Rejected applies are collected for the diagnostic below rather than failing the test.
          std::snprintf(group, sizeof group, "K%d%02d", t, i % 100);
          c.appendDocument("P00002" + std::to_string(t), group, "crash", lines);
          if (c.main.applyUpdates(0) == 0) {
            ++applied;
          } else {
            std::lock_guard lock(mu);
            rejectedApplies.push_back(c.rejected.empty() ? "?" : c.rejected.back());
            c.main.cancelUpdates();
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        failures.push_back(e.what());
      }
    });
  }
  // Let some applies land, then crash the server during the next ones.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop waits until four applies have succeeded, or 20 seconds pass. The extra 150 ms lets
  // the next applies get under way before the kill.
  while (applied < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  daemon->kill();
  auto killedAt = std::chrono::steady_clock::now();
  for (auto& th : threads) th.join();
  // Every client got a clear error quickly instead of hanging.
  EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(12));
  // An entry is added only in the catch block. So each of the 4 threads must have left its loop
  // through an exception, not by reaching giveUp.
  ASSERT_EQ(failures.size(), 4u);
  for (const auto& f : failures)
    EXPECT_TRUE(f.find("application server") != std::string::npos ||
                f.find("Socket closed") != std::string::npos ||
                f.find("Connection reset") != std::string::npos)
        << f;

  // After a restart the store is consistent: each document whole or absent.
  daemon->start();
  StoreFile db(daemon->dataFolder() / "DEMO.db");
  // Each 'crash' head is listed with its line count, matched on key and company. A partly written
  // document would show a count other than 200.
  auto heads = db.rows(
      "SELECT CC001, CC002, (SELECT COUNT(*) FROM BOMMD WHERE CD001=CC001 AND CD002=CC002 "
      "AND BOMMD.COMPANY=BOMMC.COMPANY) FROM BOMMC WHERE CC003='crash'");
  // At least four heads are expected, because the kill waited for four successful applies unless
  // the 20-second wait ran out.
  EXPECT_GE(heads.size(), 4u) << (rejectedApplies.empty() ? "" : rejectedApplies.front());
  for (const auto& h : heads) EXPECT_EQ(h[2], std::to_string(lines)) << h[0] << "/" << h[1];
  auto orphans = db.rows(
      "SELECT COUNT(*) FROM BOMMD WHERE NOT EXISTS (SELECT 1 FROM BOMMC WHERE CC001=CD001 AND "
      "CC002=CD002 AND BOMMC.COMPANY=BOMMD.COMPANY)");
  EXPECT_EQ(orphans.at(0).at(0), "0");
  // And the restarted server serves again.
  RemoteDocClient after(daemon->port(), "ADMIN");
  after.open("BOMMC.CC003 = 'crash'");
  after.main.fetchAll();
  // The restarted server must return exactly the heads the direct file read found.
  EXPECT_EQ(static_cast<size_t>(after.main.recordCount()), heads.size());
}

// A client that only holds its connection open does not keep the server.
TEST_F(Daemon, StopsCleanlyOnSigterm) {
  // The client opens a dataset and keeps its connection open across the stop.
  RemoteDocClient c(daemon->port(), "ZHANGSAN");
  c.open("BOMMC.CC001 = 'P000010'");
  auto t0 = std::chrono::steady_clock::now();
  // stop() sends SIGTERM and returns the exit status. The status must be 0 within one second, and
  // the log must show the shutdown line.
  EXPECT_EQ(daemon->stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_NE(daemon->log().find("talus-server stopped"), std::string::npos) << daemon->log();
}

}  // namespace
