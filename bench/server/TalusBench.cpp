// pvdMain against plain SQLite, side by side:
//  - fetching every head and line of a 100,000-group data set in the
//    server's packets, against a C program running the provider's own
//    statements with the SQLite C API (and the sqlite3 command running the
//    equivalent join into /dev/null);
//  - the client dataset's memory for those rows against their raw bytes;
//  - applying one new document with 200 lines, against one transaction of
//    prepared inserts through the SQLite C API.
// The data set is generated once into $TALUS_BENCH_DIR (default /tmp/talus-bench).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/BenchSupport.h"
#include "connection/ConnectArgs.h"
#include "platform/dataset/ClientDataSet.h"
#include "server/Schema.h"
#include "server/Session.h"
#include "server/Store.h"
#include "server/Talus.h"

namespace {

// These are passed to loadDemoData as {items, groups, lines}. kGroups also names the marker file.
constexpr int kGroups = 100000;
constexpr int kLines = 5;
constexpr int kItems = 20000;

std::string benchDir() {
  const char* d = std::getenv("TALUS_BENCH_DIR");
  return d && *d ? d : "/tmp/talus-bench";
}

std::string dbPath() { return benchDir() + "/BENCH.db"; }

// The static lambda runs once per process. Generating data first removes the database and its -wal
// and -shm files, then builds the schema, definitions and demo rows. It truncates the WAL with a
// checkpoint and runs ANALYZE, and writes the marker last.
void ensureData() {
  static bool done = [] {
    std::filesystem::create_directories(benchDir());
    kv::talus::setDataFolder(benchDir());
    std::string marker = benchDir() + "/BENCH.ready-" + std::to_string(kGroups);
    if (!std::filesystem::exists(marker)) {
      std::filesystem::remove(dbPath());
      std::filesystem::remove(dbPath() + "-wal");
      std::filesystem::remove(dbPath() + "-shm");
      auto s = kv::talus::openSqliteStore(dbPath());
      kv::talus::createSchema(*s);
      kv::talus::loadDefinitions(*s);
      kv::talus::loadDemoData(*s, {kItems, kGroups, kLines});
      s->execScript("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;");
      std::FILE* f = std::fopen(marker.c_str(), "w");
      if (f) std::fclose(f);
    }
    // Documents added by earlier runs of the apply benchmarks.
    auto s = kv::talus::openSqliteStore(dbPath());
    // This runs on every start, not only after generating data. It deletes the documents whose
    // keys start with X or Y, which the apply benchmarks create, so the fetches see only the
    // generated groups.
    s->execScript(
        "DELETE FROM BOMMC WHERE CC002 LIKE 'X%' OR CC002 LIKE 'Y%';"
        "DELETE FROM BOMMD WHERE CD002 LIKE 'X%' OR CD002 LIKE 'Y%';");
    kv::talus::registerTalusClasses();
    return true;
  }();
  (void)done;
}

std::shared_ptr<kv::Dispatch> login() {
  ensureData();
  // Each call creates a new server object and connects it. A nonzero Connect result throws with
  // the server's LastError.
  auto server = kv::createObject(kv::talus::kServerProgId);
  kv::Variant a = kv::connectArgs("BOMI21", "ZHANGSAN", "KVN01", "BENCH");
  if (server->call("Connect", {a}).toInt() != 0)
    throw std::runtime_error("bench log-in failed: " + server->getProperty("LastError").toString());
  return server;
}

std::shared_ptr<kv::Provider> mainProvider(const std::shared_ptr<kv::Dispatch>& server) {
  auto obj = server->call("GetProvider", {kv::Variant("pvdMain")}).toObject();
  // This is an aliasing shared_ptr: it shares ownership of obj but points at its Provider part. If
  // obj is not a Provider, the dynamic_cast gives null.
  return std::shared_ptr<kv::Provider>(obj, dynamic_cast<kv::Provider*>(obj.get()));
}

// Every group in the server's packets (MAX_RECORD heads with their lines).
void BM_FetchAll_pvdMain(benchmark::State& state) {
  auto server = login();
  auto p = mainProvider(server);
  size_t rows = 0;
  for (auto _ : state) {
    // Reopening on each iteration restarts the fetch. Rows are reset so that the counter reports a
    // single fetch.
    p->open({});
    rows = 0;
    for (;;) {
      kv::DataPacket pk = p->getNextPacket(kv::kProviderPacket);
      rows += pk.totalRows();
      if (pk.complete) break;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The reference of the fetch: a C program running the provider's own
// statements with the SQLite C API (the heads in order; per packet of 40
// heads, one statement for their lines), reading every value.
std::string columnList(const char* table, const std::vector<std::string>& own, const char* prefix,
                       const char* itemCode) {
  // The result is the table's first own column, then five INVMB columns named prefix + C1…C5, then
  // the rest of the table's columns. For example, BOMMC with {CC001, CC002} and prefix CC001 gives
  // "BOMMC.CC001, INVMB.MB002 AS CC001C1, …, INVMB.MB025 AS CC001C5, BOMMC.CC002".
  std::string s;
  auto add = [&](const std::string& c) { s += (s.empty() ? "" : ", ") + c; };
  add(std::string(table) + "." + own[0]);
  const char* item[] = {"MB002", "MB003", "MB004", "MB008", "MB025"};
  for (int i = 0; i < 5; ++i)
    add(std::string("INVMB.") + item[i] + " AS " + prefix + "C" + std::to_string(i + 1));
  for (size_t i = 1; i < own.size(); ++i) add(std::string(table) + "." + own[i]);
  (void)itemCode;
  return s;
}

// Appends the seven document columns after the columns given.
std::vector<std::string> docColumns(std::vector<std::string> c) {
  for (const char* a :
       {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"})
    c.push_back(a);
  return c;
}

// Appends 24 names in this order: UDF01–06, UDF51–56, UDF07–12, UDF57–62. Each name, such as
// "UDF62" plus its NUL, fits in b.
std::vector<std::string> withUdf(std::vector<std::string> c) {
  char b[8];
  for (auto [from, to] : {std::pair{1, 6}, {51, 56}, {7, 12}, {57, 62}})
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "UDF%02d", i);
      c.push_back(b);
    }
  return c;
}

// Text values are copied into scratch so they are actually read, and their lengths are summed.
// NULL values add nothing.
size_t readRow(sqlite3_stmt* st, std::string& scratch) {
  size_t bytes = 0;
  const int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_NULL:
        break;
      case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        int len = sqlite3_column_bytes(st, i);
        scratch.assign(t, static_cast<size_t>(len));
        bytes += scratch.size();
        break;
      }
      default:
        bytes += static_cast<size_t>(sqlite3_column_double(st, i) != 0) + 8;
    }
  }
  return bytes;
}

void BM_FetchAll_ProviderStatementsCApi(benchmark::State& state) {
  ensureData();
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // docColumns returns 10 names (CC001–CC003 and the seven document columns). The insert at index
  // 10 places CC004–CC009 between FLAG and UDF01.
  std::vector<std::string> head = withUdf(docColumns({"CC001", "CC002", "CC003"}));
  head.insert(head.begin() + 10, {"CC004", "CC005", "CC006", "CC007", "CC008", "CC009"});
  std::vector<std::string> body =
      withUdf(docColumns({"CD003", "CD004", "CD005", "CD006", "CD007"}));
  // The body likewise has 12 names before its UDF columns, and CD001, CD002 and CD008–CD013 go in
  // there.
  body.insert(body.begin() + 12,
              {"CD001", "CD002", "CD008", "CD009", "CD010", "CD011", "CD012", "CD013"});
  // In this statement, column 0 is CC001 and column 6 is CC002, because the five INVMB aliases sit
  // between them. Both columns are read as line keys below.
  std::string headSql = "SELECT " + columnList("BOMMC", head, "CC001", "CC001") +
                        " FROM BOMMC LEFT JOIN INVMB ON INVMB.COMPANY = BOMMC.COMPANY AND "
                        "INVMB.MB001 = BOMMC.CC001 WHERE BOMMC.COMPANY = 'KVN01' ORDER BY "
                        "BOMMC.CC001, BOMMC.CC002";
  // The VALUES list gives each head an index and a key pair, so one statement fetches the lines of
  // a whole packet in head order. For example, heads = 2 gives "(0, ?, ?), (1, ?, ?)" with four
  // parameters.
  auto lineSql = [&](int heads) {
    std::string values;
    for (int h = 0; h < heads; ++h) values += (h ? ", (" : "(") + std::to_string(h) + ", ?, ?)";
    return "WITH K(i, k0, k1) AS (VALUES " + values + ") SELECT K.i, " +
           columnList("BOMMD", body, "CD003", "CD003") +
           " FROM K JOIN BOMMD ON BOMMD.COMPANY = 'KVN01' AND BOMMD.CD001 = K.k0 AND BOMMD.CD002 "
           "= K.k1 LEFT JOIN INVMB ON INVMB.COMPANY = BOMMD.COMPANY AND INVMB.MB001 = "
           "BOMMD.CD003 ORDER BY K.i, BOMMD.CD003";
  };
  // The 40-head statement is prepared once and reused. A shorter final packet prepares its own
  // statement and finalizes it after use.
  constexpr int kPacket = 40;
  sqlite3_stmt* full = nullptr;
  if (sqlite3_prepare_v2(db, lineSql(kPacket).c_str(), -1, &full, nullptr) != SQLITE_OK)
    state.SkipWithError(sqlite3_errmsg(db));
  size_t rows = 0, bytes = 0;
  std::string scratch;
  for (auto _ : state) {
    rows = bytes = 0;
    sqlite3_stmt* hs = nullptr;
    sqlite3_prepare_v2(db, headSql.c_str(), -1, &hs, nullptr);
    std::vector<std::string> keys;
    auto lines = [&](int heads) {
      sqlite3_stmt* ls = full;
      if (heads != kPacket) sqlite3_prepare_v2(db, lineSql(heads).c_str(), -1, &ls, nullptr);
      // The keys are bound pairwise in head order. SQLITE_STATIC needs the strings to stay
      // unchanged until the reset, which is why keys.clear() comes after sqlite3_reset.
      for (int i = 0; i < 2 * heads; ++i)
        sqlite3_bind_text(ls, i + 1, keys[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(ls) == SQLITE_ROW) {
        bytes += readRow(ls, scratch);
        ++rows;
      }
      sqlite3_reset(ls);
      if (ls != full) sqlite3_finalize(ls);
      keys.clear();
    };
    while (sqlite3_step(hs) == SQLITE_ROW) {
      bytes += readRow(hs, scratch);
      ++rows;
      // The keys are copied because sqlite3_column_text pointers are invalid after the next step.
      keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(hs, 0)));
      keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(hs, 6)));
      // Every 40th head triggers a line fetch. For example, 100 heads give two full packets and a
      // final packet of 20 heads.
      if (keys.size() == 2 * kPacket) lines(kPacket);
    }
    if (!keys.empty()) lines(static_cast<int>(keys.size() / 2));
    sqlite3_finalize(hs);
  }
  sqlite3_finalize(full);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FetchAll_pvdMain_IntoClientDataSet(benchmark::State& state) {
  auto server = login();
  auto p = mainProvider(server);
  int heads = 0;
  for (auto _ : state) {
    kv::ClientDataSet ds("cdsMain");
    ds.setProvider(p);
    ds.open();
    ds.fetchAll();
    heads = ds.recordCount();
    benchmark::DoNotOptimize(heads);
  }
  state.counters["heads"] = heads;
}

void BM_FetchAll_sqlite3Cli(benchmark::State& state) {
  ensureData();
  for (auto _ : state)
    if (!kv::bench::runSqlite3Join(dbPath())) state.SkipWithError("sqlite3 failed");
}

// Heap of a client dataset holding every group with its lines (the demo
// layout, fetched in packets of 40 heads), against the raw bytes of the
// values; the budget is 2 x raw + 64 bytes a row.
void BM_ClientMemory_DemoLayout(benchmark::State& state) {
  auto server = login();
  auto p = mainProvider(server);
  double perRow = 0, rawPerRow = 0;
  for (auto _ : state) {
    // The heap difference is taken around building and filling the dataset. Both the raw-size scan
    // and the reset run with timing paused, so neither is counted in the time.
    size_t before = kv::bench::heapInUse();
    auto ds = std::make_unique<kv::ClientDataSet>("cdsMain");
    ds->setProvider(p);
    ds->packetRecords = 40;
    ds->open();
    ds->fetchAll();
    size_t after = kv::bench::heapInUse();
    state.PauseTiming();
    kv::bench::RawSize raw = kv::bench::rawSizeWithLines(*ds);
    perRow = static_cast<double>(after - before) / static_cast<double>(raw.rows);
    rawPerRow = static_cast<double>(raw.bytes) / static_cast<double>(raw.rows);
    state.counters["rows"] = static_cast<double>(raw.rows);
    ds.reset();
    state.ResumeTiming();
  }
  state.counters["dataset_bytes_per_row"] = perRow;
  state.counters["raw_bytes_per_row"] = rawPerRow;
  // For example, a raw size of 50 bytes a row gives a budget of 164. A ratio of 1 or less is
  // within the budget.
  state.counters["budget_bytes_per_row"] = 2 * rawPerRow + 64;
  state.counters["ratio_to_budget"] = perRow / (2 * rawPerRow + 64);
  state.counters["peak_rss_mb"] = kv::bench::peakRssMb();
}

// One new document with 200 lines per iteration, each under a new key.
void BM_Apply200Lines_pvdMain(benchmark::State& state) {
  auto server = login();
  auto p = mainProvider(server);
  // The "1=0" filter matches no rows, so the packet is read only for its field definitions.
  p->open({{"where", kv::Variant("1=0")}});
  kv::DataPacket meta = p->getNextPacket(0);
  const auto& hf = meta.fields;
  // The lines' field definitions are the children of the head field whose type is DataSet.
  int nested = -1;
  for (size_t i = 0; i < hf.size(); ++i)
    if (hf[i].type == kv::FieldType::DataSet) nested = static_cast<int>(i);
  const auto& bf = hf[nested].children;
  auto idx = [](const std::vector<kv::FieldDef>& f, const char* n) {
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i].name == n) return static_cast<int>(i);
    return -1;
  };
  // serial is static, so it keeps counting across every run of this benchmark in the process. For
  // example, serial 42 gives key "X042".
  static int serial = 0;
  for (auto _ : state) {
    // Building the delta is paused, so only applyUpdates is timed.
    state.PauseTiming();
    kv::DataPacket d;
    d.isDelta = true;
    d.fields = hf;
    kv::PacketRow h;
    // The head is marked Inserted with row id 0. Its 200 lines get row ids 1–200 in nested[0], one
    // list for the single DataSet field.
    h.status = kv::UpdateStatus::Inserted;
    h.rowId = 0;
    h.values.resize(hf.size());
    ++serial;
    h.values[idx(hf, "CC001")] = kv::Variant("P000001");
    h.values[idx(hf, "CC002")] = kv::Variant("X" + std::to_string(100000 + serial).substr(3));
    h.values[idx(hf, "CC003")] = kv::Variant("基准测试");
    h.values[idx(hf, "FLAG")] = kv::Variant(1.0);
    h.nested.resize(1);
    for (int l = 0; l < 200; ++l) {
      kv::PacketRow r;
      r.status = kv::UpdateStatus::Inserted;
      r.rowId = static_cast<uint32_t>(l + 1);
      r.values.resize(bf.size());
      char code[16];
      // The line codes run from C002001 to C002200.
      std::snprintf(code, sizeof code, "C%06d", 2001 + l);
      r.values[idx(bf, "CD003")] = kv::Variant(code);
      r.values[idx(bf, "CD004")] = kv::Variant(1.5);
      r.values[idx(bf, "CD005")] = kv::Variant("20260101");
      r.values[idx(bf, "CD007")] = kv::Variant("基准");
      r.values[idx(bf, "FLAG")] = kv::Variant(1.0);
      h.nested[0].push_back(std::move(r));
    }
    d.rows.push_back(std::move(h));
    state.ResumeTiming();
    kv::ApplyResult res = p->applyUpdates(d, 0);
    // Only the first error's message is reported.
    if (res.errorCount) state.SkipWithError(res.errors[0].message.c_str());
  }
}

// This is the reference: the same head and 200 lines inserted with prepared statements inside one
// BEGIN IMMEDIATE transaction, in WAL mode with synchronous=NORMAL.
void BM_Apply200Lines_sqliteTransaction(benchmark::State& state) {
  ensureData();
  sqlite3* db = nullptr;
  sqlite3_open(dbPath().c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt *head = nullptr, *line = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO BOMMC (CC001,CC002,CC003,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG) "
      "VALUES (?,?,?,?,?,?,?,1)",
      -1, &head, nullptr);
  sqlite3_prepare_v2(
      db,
      "INSERT INTO BOMMD (CD001,CD002,CD003,CD004,CD005,CD007,COMPANY,CREATOR,USR_GROUP,"
      "CREATE_DATE,FLAG) VALUES (?,?,?,?,?,?,?,?,?,?,1)",
      -1, &line, nullptr);
  static int serial = 0;
  for (auto _ : state) {
    ++serial;
    // Keys start with Y, and ensureData deletes them on the next start.
    std::string group = "Y" + std::to_string(100000 + serial).substr(3);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    auto text = [](sqlite3_stmt* st, int i, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the text, because calls like text(head, 1, "P000001")
      // bind a temporary string that is destroyed when the call returns.
      sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    text(head, 1, "P000001");
    text(head, 2, group);
    text(head, 3, "基准测试");
    text(head, 4, "KVN01");
    text(head, 5, "ZHANGSAN");
    text(head, 6, "G01");
    text(head, 7, "20260101");
    sqlite3_step(head);
    sqlite3_reset(head);
    for (int l = 0; l < 200; ++l) {
      char code[16];
      std::snprintf(code, sizeof code, "C%06d", 2001 + l);
      text(line, 1, "P000001");
      text(line, 2, group);
      text(line, 3, code);
      sqlite3_bind_double(line, 4, 1.5);
      text(line, 5, "20260101");
      text(line, 6, "基准");
      text(line, 7, "KVN01");
      text(line, 8, "ZHANGSAN");
      text(line, 9, "G01");
      text(line, 10, "20260101");
      // Only the line inserts have their step result checked.
      if (sqlite3_step(line) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(line);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(head);
  sqlite3_finalize(line);
  sqlite3_close(db);
}

}  // namespace

// Each fetch benchmark runs three iterations. The apply benchmarks let the library choose the
// iteration count and report in microseconds.
BENCHMARK(BM_FetchAll_pvdMain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchAll_pvdMain_IntoClientDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchAll_sqlite3Cli)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchAll_ProviderStatementsCApi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClientMemory_DemoLayout)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Apply200Lines_pvdMain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply200Lines_sqliteTransaction)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
