// Documents saved per second through talus-server on PostgreSQL: 1, 4 and
// 16 clients, each saving 5-line documents one apply at a time for at least
// 5 s. Two mixes: new documents only (BM_Saves*), and what users mostly do,
// a new document followed by an edit of its head and all its lines
// (BM_NewAndEdit*; both applies count). Each run has a database of its own
// (made from $KEELSON_PG_DSN, dropped at the end). To pair two servers with
// the same client, point $KEELSON_BENCH_TALUS_SERVER at the other build's
// talus-server and run bench/pair.py --metric saves/s. Durable settings are
// those of the cluster: KEELSON_PG_DURABLE=1 scripts/with-postgres.sh keeps
// fsync on. Beside the rate, the CPU time a save costs talus-server
// (server_ms/save), the PostgreSQL backends of the run's database (db_ms/save)
// and this process, the clients (client_ms/save), and as many wake-ups
// (context switches: server_cs/save, db_cs/save, client_cs/save).

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "tests/load/DaemonProcess.h"
#include "tests/load/RemoteClientHarness.h"

namespace {

constexpr auto kRunTime = std::chrono::seconds(5);

// Runs one statement on the cluster's own database; returns the first
// column of its rows.
std::vector<std::string> adminCommand(const std::string& sql) {
  const char* dsn = std::getenv("KEELSON_PG_DSN");
  PGconn* c = PQconnectdb(dsn ? dsn : "");
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach PostgreSQL: " + msg);
  }
  PGresult* r = PQexec(c, sql.c_str());
  const auto st = PQresultStatus(r);
  bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  std::vector<std::string> rows;
  for (int i = 0; ok && i < PQntuples(r); ++i) rows.push_back(PQgetvalue(r, i, 0));
  std::string msg = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + msg);
  return rows;
}

// A daemon on a fresh database of this process.
class SaveServer {
 public:
  SaveServer() : database_("talus_save_" + std::to_string(getpid())) {
    adminCommand("CREATE DATABASE " + database_);
    kv::test::DaemonProcess::Options o;
    o.postgresDsn = std::string(std::getenv("KEELSON_PG_DSN")) + " dbname=" + database_;
    const char* exe = std::getenv("KEELSON_BENCH_TALUS_SERVER");
    daemon_ = std::make_unique<kv::test::DaemonProcess>(exe && *exe ? exe : KV_TALUS_SERVER, o);
    daemon_->start(300);
  }
  ~SaveServer() {
    daemon_->stop();
    try {
      adminCommand("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  int port() const { return daemon_->port(); }
  long pid() const { return daemon_->pid(); }
  // CPU seconds used so far by the PostgreSQL backends serving this
  // database (the server's sessions stay connected for the run).
  double databaseCpuSeconds() const {
    double sum = 0;
    for (const auto& pid : backends()) sum += kv::bench::cpuSecondsOf(std::atol(pid.c_str()));
    return sum;
  }
  long databaseContextSwitches() const {
    long sum = 0;
    for (const auto& pid : backends()) sum += kv::bench::contextSwitchesOf(std::atol(pid.c_str()));
    return sum;
  }

 private:
  std::vector<std::string> backends() const {
    return adminCommand("SELECT pid FROM pg_stat_activity WHERE datname = '" + database_ + "'");
  }

  std::string database_;
  std::unique_ptr<kv::test::DaemonProcess> daemon_;
};

// The document just saved, changed the way a user corrects one: the remark
// and every line's quantity.
void editLastDocument(kv::test::RemoteDocClient& c, int round) {
  c.main.edit();
  c.main.fieldByName("CC003").setAsString("edit " + std::to_string(round));
  c.bumpFlag(c.main);
  c.main.post();
  for (c.body.first(); !c.body.eof(); c.body.next()) {
    c.body.edit();
    c.body.fieldByName("CD004").setAsFloat(c.body.fieldByName("CD004").asFloat() + 0.5);
    c.bumpFlag(c.body);
    c.body.post();
  }
}

void saves(benchmark::State& state, int clients, bool edits) {
  const char* dsn = std::getenv("KEELSON_PG_DSN");
  if (!dsn || !*dsn) {
    state.SkipWithError("KEELSON_PG_DSN is not set");
    return;
  }
  SaveServer server;
  // The clients log in side by side: a log-in's password hash takes a
  // while, and it is not what is measured.
  std::vector<std::unique_ptr<kv::test::RemoteDocClient>> cs(static_cast<size_t>(clients));
  {
    const char* users[] = {"ZHANGSAN", "ADMIN"};
    std::vector<std::thread> ts;
    std::mutex mu;
    std::string setupError;
    for (int i = 0; i < clients; ++i)
      ts.emplace_back([&, i] {
        try {
          auto c = std::make_unique<kv::test::RemoteDocClient>(server.port(), users[i % 2]);
          c->open("BOMMC.CC001 = 'NONE'");
          cs[static_cast<size_t>(i)] = std::move(c);
        } catch (const std::exception& e) {
          std::lock_guard lock(mu);
          setupError = e.what();
        }
      });
    for (auto& t : ts) t.join();
    if (!setupError.empty()) {
      state.SkipWithError(setupError.c_str());
      return;
    }
  }
  std::atomic<int> serial{0};
  std::atomic<int64_t> saved{0}, failed{0};
  double seconds = 0;
  const double server0 = kv::bench::cpuSecondsOf(server.pid()),
               client0 = kv::bench::cpuSecondsOf(getpid()), db0 = server.databaseCpuSeconds();
  const long serverSwitches0 = kv::bench::contextSwitchesOf(server.pid()),
             clientSwitches0 = kv::bench::ownContextSwitches(),
             dbSwitches0 = server.databaseContextSwitches();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto until = start + kRunTime;
    std::vector<std::thread> ts;
    for (auto& c : cs) {
      ts.emplace_back([&, cp = c.get()] {
        while (std::chrono::steady_clock::now() < until) {
          // A user's window holds a query's documents, not every one saved:
          // a client dataset that kept growing would time the client.
          if (cp->main.recordCount() >= 50) cp->main.emptyDataSet();
          // Keys unique within the run (the database is new), spread as a
          // company's are: the 300 demo products get a few groups each, and
          // a group's 5 components are not those of every other group.
          int n = serial++;
          char group[8], parent[16];
          std::snprintf(parent, sizeof parent, "P%06d", 1 + n % 300);
          std::snprintf(group, sizeof group, "S%03d", (n / 300) % 1000);
          cp->firstComponent = 301 + (n * 5) % 2695;  // demo components C000301..C003000
          cp->appendDocument(parent, group, "bench", 5);
          if (cp->main.applyUpdates(0) == 0) {
            ++saved;
          } else {
            ++failed;
            cp->main.cancelUpdates();
            continue;
          }
          if (!edits) continue;
          editLastDocument(*cp, n);
          if (cp->main.applyUpdates(0) == 0) {
            ++saved;
          } else {
            ++failed;
            cp->main.cancelUpdates();
          }
        }
      });
    }
    for (auto& t : ts) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (failed) {
    std::string why = "some saves were rejected";
    for (auto& c : cs)
      if (!c->rejected.empty()) why += ": " + c->rejected.front();
    state.SkipWithError(why.c_str());
  }
  state.counters["saves/s"] = static_cast<double>(saved) / seconds;
  const double perSave = saved > 0 ? 1e3 / static_cast<double>(saved) : 0;
  state.counters["server_ms/save"] = (kv::bench::cpuSecondsOf(server.pid()) - server0) * perSave;
  state.counters["client_ms/save"] = (kv::bench::cpuSecondsOf(getpid()) - client0) * perSave;
  state.counters["db_ms/save"] = (server.databaseCpuSeconds() - db0) * perSave;
  // Wake-ups: each time a thread waited (for the network, a lock, the disk)
  // or was pushed off the CPU. The server's figure counts the threads alive
  // at the end only: a server that ends its call threads shows too few.
  state.counters["server_cs/save"] =
      static_cast<double>(kv::bench::contextSwitchesOf(server.pid()) - serverSwitches0) * perSave /
      1e3;
  state.counters["client_cs/save"] =
      static_cast<double>(kv::bench::ownContextSwitches() - clientSwitches0) * perSave / 1e3;
  state.counters["db_cs/save"] =
      static_cast<double>(server.databaseContextSwitches() - dbSwitches0) * perSave / 1e3;
  state.counters["clients"] = clients;
}

void BM_Saves1Client(benchmark::State& s) { saves(s, 1, false); }
void BM_Saves4Clients(benchmark::State& s) { saves(s, 4, false); }
void BM_Saves16Clients(benchmark::State& s) { saves(s, 16, false); }
void BM_NewAndEdit1Client(benchmark::State& s) { saves(s, 1, true); }
void BM_NewAndEdit4Clients(benchmark::State& s) { saves(s, 4, true); }
void BM_NewAndEdit16Clients(benchmark::State& s) { saves(s, 16, true); }

}  // namespace

BENCHMARK(BM_Saves1Client)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Saves4Clients)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Saves16Clients)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NewAndEdit1Client)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NewAndEdit4Clients)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NewAndEdit16Clients)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
