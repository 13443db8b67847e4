// The application server over the network, side by side in one run:
//  - fetching every head and line of a 100,000-group data set from
//    talus-server over loopback, against the same fetch in process and
//    against the sqlite3 command running the equivalent join;
//  - documents saved per second by 1, 4 and 16 clients through talus-server
//    (run side by side with an older build through bench/pair.py; to pair
//    two servers with the same client, point $KEELSON_BENCH_TALUS_SERVER at
//    the other build's talus-server).
// The data set is generated once with talus-gen into $TALUS_BENCH_DIR
// (default /tmp/talus-bench-remote).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bench/common/BenchSupport.h"
#include "connection/SocketConnection.h"
#include "platform/dataset/ClientDataSet.h"
#include "proto/RemoteClient.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/load/DaemonProcess.h"
#include "tests/load/RemoteClientHarness.h"

namespace {

constexpr int kPacketHeads = 2000;

std::string benchDir() {
  const char* d = std::getenv("TALUS_BENCH_DIR");
  return d && *d ? d : "/tmp/talus-bench-remote";
}

void ensureData() {
  static bool done = [] {
    std::filesystem::create_directories(benchDir());
    std::string marker = benchDir() + "/BENCH.ready-100000";
    if (!std::filesystem::exists(marker)) {
      std::string cmd = std::string(KV_TALUS_GEN) + " --out " + benchDir() +
                        "/BENCH.db --items 20000 --groups 100000 --lines 5";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("talus-gen failed");
      std::FILE* f = std::fopen(marker.c_str(), "w");
      if (f) std::fclose(f);
    }
    return true;
  }();
  (void)done;
}

// The daemon the benchmarks start: this build's, or another build's.
std::string serverExecutable() {
  const char* exe = std::getenv("KEELSON_BENCH_TALUS_SERVER");
  return exe && *exe ? exe : KV_TALUS_SERVER;
}

kv::test::DaemonProcess& daemon() {
  static std::unique_ptr<kv::test::DaemonProcess> d = [] {
    ensureData();
    kv::test::DaemonProcess::Options o;
    o.account = "BENCH";
    o.dataFolder = benchDir();
    auto p = std::make_unique<kv::test::DaemonProcess>(serverExecutable(), o);
    p->start(120);
    return p;
  }();
  return *d;
}

// Opens pvdMain on the connection and walks every packet; returns the rows.
size_t fetchAll(kv::SocketConnection& conn) {
  auto p = conn.provider("pvdMain");
  p->open({});
  size_t rows = 0;
  for (;;) {
    kv::DataPacket pk = p->getNextPacket(kPacketHeads);
    rows += pk.totalRows();
    if (pk.complete) break;
  }
  return rows;
}

kv::Variant benchConnectArgs() { return kv::connectArgs("BOMI21", "ZHANGSAN", "KVN01", "BENCH"); }

void BM_FetchAll_InProcess(benchmark::State& state) {
  ensureData();
  kv::talus::setDataFolder(benchDir());
  kv::talus::registerTalusClasses();
  kv::SocketConnection conn;
  conn.address = "127.0.0.1";
  conn.open();
  if (conn.appServer()->call("Connect", {benchConnectArgs()}).toInt() != 0)
    state.SkipWithError("log-in failed");
  size_t rows = 0;
  for (auto _ : state) rows = fetchAll(conn);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_FetchAll_Remote(benchmark::State& state) {
  auto& d = daemon();
  auto login = kv::RemoteClient::connect("127.0.0.1", d.port());
  login->login("ZHANGSAN", "demo");
  kv::SocketConnection::sessionToken() = login->token();
  kv::SocketConnection conn;
  conn.address = "localhost";
  conn.port = d.port();
  conn.open();
  if (conn.appServer()->call("Connect", {benchConnectArgs()}).toInt() != 0)
    state.SkipWithError("log-in failed");
  size_t rows = 0;
  for (auto _ : state) rows = fetchAll(conn);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_FetchAll_sqlite3Cli(benchmark::State& state) {
  ensureData();
  std::string sql =
      "SELECT H.*, I.MB002, I.MB003, I.MB004, I.MB008, I.MB025, D.*, J.MB002, J.MB003, J.MB004, "
      "J.MB008, J.MB025 FROM BOMMC H LEFT JOIN INVMB I ON I.COMPANY = H.COMPANY AND I.MB001 = "
      "H.CC001 LEFT JOIN BOMMD D ON D.COMPANY = H.COMPANY AND D.CD001 = H.CC001 AND D.CD002 = "
      "H.CC002 LEFT JOIN INVMB J ON J.COMPANY = D.COMPANY AND J.MB001 = D.CD003 WHERE H.COMPANY "
      "= 'KVN01' ORDER BY H.CC001, H.CC002, D.CD003";
  std::string cmd = "sqlite3 " + benchDir() + "/BENCH.db \"" + sql + "\" > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
}

// A daemon on the demo data set, on SQLite or (with $KEELSON_PG_DSN) on
// PostgreSQL, for the save benchmarks.
kv::test::DaemonProcess* demoDaemon(bool postgres) {
  static std::unique_ptr<kv::test::DaemonProcess> d[2];
  auto& slot = d[postgres ? 1 : 0];
  if (!slot) {
    kv::test::DaemonProcess::Options o;
    if (postgres) {
      const char* dsn = std::getenv("KEELSON_PG_DSN");
      if (!dsn || !*dsn) return nullptr;
      o.postgresDsn = dsn;
    }
    slot = std::make_unique<kv::test::DaemonProcess>(serverExecutable(), o);
    slot->start(120);
  }
  return slot.get();
}

// Seconds each client count saves for ($TALUS_SAVE_SECONDS, default 5): a
// run that long rides out the other loads of a shared machine.
double saveSeconds() {
  const char* s = std::getenv("TALUS_SAVE_SECONDS");
  double v = s && *s ? std::atof(s) : 0;
  return v > 0 ? v : 5;
}

// Each client saves new documents of 5 lines, one apply each, for a fixed
// time, reopening its (empty) head query every 20 saves so the client side
// stays small; documents per second across all clients, and the CPU time
// a save costs the server and the clients (less sensitive to other loads
// of a shared machine than the rate).
void savesPerSecond(benchmark::State& state, bool postgres) {
  auto* d = demoDaemon(postgres);
  if (!d) {
    state.SkipWithError("KEELSON_PG_DSN is not set");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  static std::atomic<int> serial{0};
  std::vector<std::unique_ptr<kv::test::RemoteDocClient>> cs;
  const char* users[] = {"ZHANGSAN", "ADMIN"};
  for (int i = 0; i < clients; ++i)
    cs.push_back(std::make_unique<kv::test::RemoteDocClient>(d->port(), users[i % 2]));
  const auto span = std::chrono::duration<double>(saveSeconds());
  int64_t saved = 0, failed = 0;
  double seconds = 0;
  const double server0 = kv::bench::cpuSecondsOf(d->pid()),
               client0 = kv::bench::cpuSecondsOf(getpid());
  for (auto _ : state) {
    std::atomic<int64_t> done{0}, bad{0};
    std::vector<std::thread> ts;
    const auto start = std::chrono::steady_clock::now();
    const auto until =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    for (auto& c : cs) {
      ts.emplace_back([&, cp = c.get()] {
        while (std::chrono::steady_clock::now() < until) {
          cp->open("BOMMC.CC001 = 'NONE'");
          for (int k = 0; k < 20 && std::chrono::steady_clock::now() < until; ++k) {
            int n = ++serial;
            char group[8], parent[16];
            std::snprintf(group, sizeof group, "S%03d", n % 1000);
            std::snprintf(parent, sizeof parent, "P%06d", 1 + (n / 1000) % 300);
            cp->appendDocument(parent, group, "bench", 5);
            if (cp->main.applyUpdates(0) == 0) {
              ++done;
            } else {
              ++bad;
              cp->main.cancelUpdates();
            }
          }
        }
      });
    }
    for (auto& t : ts) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    saved += done;
    failed += bad;
  }
  if (failed) state.SkipWithError("some saves were rejected");
  state.counters["saves/s"] = seconds > 0 ? static_cast<double>(saved) / seconds : 0;
  const double perSave = saved > 0 ? 1e3 / static_cast<double>(saved) : 0;
  state.counters["server_ms/save"] = (kv::bench::cpuSecondsOf(d->pid()) - server0) * perSave;
  state.counters["client_ms/save"] = (kv::bench::cpuSecondsOf(getpid()) - client0) * perSave;
}

void BM_SavesPerSecond_Sqlite(benchmark::State& state) { savesPerSecond(state, false); }
void BM_SavesPerSecond_Postgres(benchmark::State& state) { savesPerSecond(state, true); }

}  // namespace

BENCHMARK(BM_FetchAll_InProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FetchAll_Remote)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FetchAll_sqlite3Cli)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SavesPerSecond_Sqlite)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SavesPerSecond_Postgres)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
