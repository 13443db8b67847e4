// A manual run, not a timed benchmark: every component group of a large data
// set (default 1,000,000 groups of 5 lines) fetched from talus-server into a
// client dataset in the server's packets. Prints the server's resident set
// while the fetch runs (it should stay flat), both processes' peaks, and the
// client dataset's heap against the budget of 2 x the raw value bytes + 64
// bytes a row.
//   bin/large_remote_fetch [--groups N] [--dir FOLDER]
// The data set is generated once with talus-gen into FOLDER (default
// /tmp/talus-bench-<N>).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "connection/ConnectArgs.h"
#include "connection/SocketConnection.h"
#include "platform/dataset/ClientDataSet.h"
#include "proto/RemoteClient.h"
#include "tests/load/DaemonProcess.h"

namespace {

struct Sample {
  double seconds, serverMb, clientMb;
};

}  // namespace

int main(int argc, char** argv) {
  int groups = 1000000;
  std::string dir;
  // Arguments are read in flag/value pairs, so a flag that has no value after it is ignored. An
  // unrecognised flag is skipped along with the word after it. std::atoi gives 0 for text that is
  // not a number.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--groups")) groups = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
  }
  // Zero, a negative count and any non-numeric count all land here and exit with code 2. For
  // example, "--groups abc" makes atoi return 0.
  if (groups <= 0) {
    std::fprintf(stderr, "usage: large_remote_fetch [--groups N] [--dir FOLDER]\n");
    return 2;
  }
  // The default folder is keyed by the group count, so each size keeps its own data set. For
  // example, "--groups 500" uses /tmp/talus-bench-500.
  if (dir.empty()) dir = "/tmp/talus-bench-" + std::to_string(groups);
  std::filesystem::create_directories(dir);
  // The marker's name carries the group count. It is written only after talus-gen exits with 0, so
  // a failed or interrupted generation runs again next time.
  const std::string marker = dir + "/BENCH.ready-" + std::to_string(groups);
  if (!std::filesystem::exists(marker)) {
    std::printf("generating %d groups into %s ...\n", groups, dir.c_str());
    // Flushed so that the message is printed before any output from the child process.
    std::fflush(stdout);
    std::string cmd = std::string(KV_TALUS_GEN) + " --out " + dir +
                      "/BENCH.db --items 20000 --groups " + std::to_string(groups) + " --lines 5";
    if (std::system(cmd.c_str()) != 0) return 1;
    std::FILE* f = std::fopen(marker.c_str(), "w");
    if (f) std::fclose(f);
  }

  kv::test::DaemonProcess::Options o;
  o.account = "BENCH";
  o.dataFolder = dir;
  kv::test::DaemonProcess daemon(KV_TALUS_SERVER, o);
  daemon.start(300);
  // The daemon's pid as text, which rssMb and peakRssMb take in order to read that process instead
  // of this one.
  const std::string serverPid = std::to_string(daemon.pid());

  // The token from this separate log-in is assigned into SocketConnection::sessionToken() before
  // conn is opened.
  auto login = kv::RemoteClient::connect("127.0.0.1", daemon.port());
  login->login("ZHANGSAN", "demo");
  kv::SocketConnection::sessionToken() = login->token();
  kv::SocketConnection conn;
  conn.address = "localhost";
  conn.port = daemon.port();
  conn.open();
  kv::Variant args = kv::connectArgs("BOMI21", "ZHANGSAN", "KVN01", "BENCH");
  // Connect returns 0 on success, and any other value ends the run with exit code 1.
  if (conn.appServer()->call("Connect", {args}).toInt() != 0) {
    std::fprintf(stderr, "log-in failed\n");
    return 1;
  }

  // The watcher thread appends to samples under mu. The main thread reads them only after join, so
  // it reads without the lock.
  std::vector<Sample> samples;
  std::mutex mu;
  std::atomic<bool> running{true};
  const auto start = std::chrono::steady_clock::now();
  // The watcher takes one sample every 250 ms until running is cleared, so a 60 s fetch gives
  // about 240 samples.
  std::thread watch([&] {
    while (running) {
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      Sample s{t, kv::bench::rssMb(serverPid), kv::bench::rssMb()};
      {
        std::lock_guard lock(mu);
        samples.push_back(s);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });

  const size_t heapBefore = kv::bench::heapInUse();
  auto ds = std::make_unique<kv::ClientDataSet>("cdsMain");
  ds->setProvider(conn.provider("pvdMain"));  // packets: the server's MAX_RECORD
  ds->open();
  ds->fetchAll();
  const size_t heapAfter = kv::bench::heapInUse();
  const double fetchSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  running = false;
  watch.join();

  kv::bench::RawSize raw = kv::bench::rawSizeWithLines(*ds);
  // For example, 600 MB of heap growth over 6,000,000 rows gives 100 bytes a row.
  const double perRow = static_cast<double>(heapAfter - heapBefore) / static_cast<double>(raw.rows);
  const double rawPerRow = static_cast<double>(raw.bytes) / static_cast<double>(raw.rows);
  // For example, a raw size of 40 bytes a row gives a budget of 2 × 40 + 64 = 144 bytes.
  const double budget = 2 * rawPerRow + 64;

  std::printf("groups %d, heads %d, rows %zu, fetch %.1f s\n", groups, ds->recordCount(), raw.rows,
              fetchSeconds);
  std::printf("server RSS while fetching (MB), at each tenth of the run:");
  // The index is size × k / 10, capped at the last sample. With 40 samples this prints indices 4,
  // 8, …, 36, and then 39 in place of 40.
  for (int k = 1; k <= 10 && !samples.empty(); ++k) {
    size_t i = std::min(samples.size() - 1, samples.size() * static_cast<size_t>(k) / 10);
    std::printf(" %.0f", samples[i].serverMb);
  }
  // The first tenth of the samples is left out of the range. If there are no samples, lo stays at
  // 1e18 and hi at 0.
  double lo = 1e18, hi = 0;
  for (size_t i = samples.size() / 10; i < samples.size(); ++i) {
    lo = std::min(lo, samples[i].serverMb);
    hi = std::max(hi, samples[i].serverMb);
  }
  std::printf("\nserver RSS after the first tenth: min %.0f MB, max %.0f MB; server peak %.0f MB\n",
              lo, hi, kv::bench::peakRssMb(serverPid));
  std::printf(
      "client peak RSS %.0f MB; dataset heap %.1f bytes a row, raw %.1f, budget %.1f "
      "(%.2f of the budget)\n",
      kv::bench::peakRssMb(), perRow, rawPerRow, budget, perRow / budget);
  ds.reset();
  daemon.stop();
  // The exit code is 0 only when the dataset's heap a row is within the budget.
  return perRow <= budget ? 0 : 1;
}
