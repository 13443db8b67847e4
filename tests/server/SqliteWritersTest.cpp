// Several stores writing one database from one process (on SQLite, one
// file: each write takes its turn), and a turn ends however its write ended
// (a turn left held would make the next writer wait out the busy time and
// fail).

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "server/Store.h"

namespace kv::talus {
namespace {

// Each test gets its own directory built from the process id and the test name, so runs in
// parallel processes and different tests never share one database file.
class SqliteWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("talus-writers-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left over under the same name is cleared first, so every test starts from an
    // empty database.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "W.db").string();
    // K is an INTEGER PRIMARY KEY, so a second insert of key 1 throws StoreError; the failing
    // cases below rely on that.
    open()->execScript("DROP TABLE IF EXISTS T; CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT);");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Every call opens a separate store on the same file, which is how the tests get several writers
  // in one process.
  std::unique_ptr<Store> open() { return openSqliteStore(path_); }
  int64_t rows(Store& s) {
    auto c = s.query("SELECT COUNT(*) FROM T", {});
    // Gives -1 when the count query returns no row.
    return c->next() ? static_cast<int64_t>(c->number(0)) : -1;
  }

  std::filesystem::path dir_;
  std::string path_;
};

// Each case ends a write in its own way on a fresh store. Then a store opened once before the loop
// must get both a transaction and a single write through; a turn left held would make it wait out
// the busy time and throw.
TEST_F(SqliteWriters, EveryWayAWriteEndsLetsTheNextWriterIn) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<Store>&)> write;
  };
  const std::vector<Case> cases = {
      {"commit",
       [](auto& s) {
         s->begin();
         s->execute("INSERT INTO T VALUES (1, 'a')", {});
         s->commit();
       }},
      {"rollback",
       [](auto& s) {
         s->begin();
         s->execute("INSERT INTO T VALUES (2, 'a')", {});
         s->rollback();
       }},
      {"failed statement in a transaction, then rollback",
       [](auto& s) {
         s->begin();
         // Key 1 already exists from the commit case, so this insert breaks the primary key.
         EXPECT_THROW(s->execute("INSERT INTO T VALUES (1, 'again')", {}), StoreError);
         s->rollback();
       }},
      {"failed write of its own",
       [](auto& s) {
         EXPECT_THROW(s->execute("INSERT INTO T VALUES (1, 'again')", {}), StoreError);
       }},
      {"write of its own", [](auto& s) { s->execute("UPDATE T SET V = 'b' WHERE K = 1", {}); }},
      {"store closed inside a transaction",
       [](auto& s) {
         s->begin();
         s->execute("INSERT INTO T VALUES (3, 'a')", {});
         // The store is destroyed with its transaction still open; the final row count shows that
         // key 3 was not kept.
         s.reset();
       }},
  };
  auto other = open();
  // The other store's keys run from 101 upward, two per case, clear of keys 1 to 3.
  int64_t k = 100;
  for (const auto& c : cases) {
    auto s = open();
    c.write(s);
    // Both a transaction and a single write of another store go through.
    other->begin();
    other->execute("INSERT INTO T VALUES (?, 'other')", {Variant(static_cast<long long>(++k))});
    other->commit();
    EXPECT_EQ(
        other->execute("INSERT INTO T VALUES (?, 'x')", {Variant(static_cast<long long>(++k))}), 1)
        << c.name;
  }
  // Traced: the commit case adds key 1, the other five cases add no row, and the other store adds
  // 2 rows per case, so 1 + 2 * 6 = 13.
  EXPECT_EQ(rows(*other), 1 + 2 * static_cast<int64_t>(cases.size()));
}

// Eight threads, each with its own store, insert 50 rows at once; no attempt may fail, so writers
// must wait for their turn instead of erroring.
TEST_F(SqliteWriters, ConcurrentWritersAllCommit) {
  constexpr int kThreads = 8, kWrites = 50;
  std::atomic<int> failed{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      auto s = open();
      for (int i = 0; i < kWrites; ++i) {
        try {
          s->begin();
          // t * 1000 + i keeps the keys distinct across threads because i stays below 50; for
          // example, thread 3, write 7 gives key 3007.
          s->execute("INSERT INTO T VALUES (?, 'v')",
                     {Variant(static_cast<long long>(t * 1000 + i))});
          s->commit();
        } catch (const std::exception&) {
          ++failed;
          // The rollback ends this store's turn after a failure, so the other threads are not left
          // waiting.
          s->rollback();
        }
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(failed, 0);
  // 8 * 50 = 400 rows.
  EXPECT_EQ(rows(*open()), kThreads * kWrites);
}

}  // namespace
}  // namespace kv::talus
