// Store calls of the server on PostgreSQL beside the same calls on SQLite.
// Without KEELSON_PG_DSN the PostgreSQL half reports an error and is skipped.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "server/PgStore.h"
#include "server/Schema.h"

namespace kv::talus {
namespace {

// Both stores are filled with this same demo size, so each pair of runs compares equal data.
const DemoSize kSize{1000, 100, 5};

// Stores always opens SQLite in a temporary folder named after the process id. It opens PostgreSQL
// only when KEELSON_PG_DSN is non-empty: a connection from the environment settings creates a
// database named after the process id, and a second store is opened on it. Both stores get the
// schema, the definitions and the demo data.
struct Stores {
  std::unique_ptr<Store> sqlite, pg;
  std::string folder, pgDatabase;
  Stores() {
    folder = (std::filesystem::temp_directory_path() / ("talus-bench-" + std::to_string(getpid())))
                 .string();
    std::filesystem::create_directories(folder);
    sqlite = openSqliteStore(folder + "/bench.db");
    fill(*sqlite);
    if (const char* d = std::getenv("KEELSON_PG_DSN"); d && *d) {
      pgDatabase = "talus_bench_" + std::to_string(getpid());
      openPgStore(pgSettingsFromEnvironment())->execScript("CREATE DATABASE " + pgDatabase);
      PgConnectionSettings s = pgSettingsFromEnvironment();
      s.database = pgDatabase;
      pg = openPgStore(s);
      fill(*pg);
    }
  }
  // Each store is reset before its folder is removed or its database dropped. WITH (FORCE) ends
  // any sessions still connected. Errors are swallowed so the destructor never throws.
  ~Stores() {
    sqlite.reset();
    std::filesystem::remove_all(folder);
    if (pg) {
      pg.reset();
      try {
        openPgStore(pgSettingsFromEnvironment())
            ->execScript("DROP DATABASE IF EXISTS " + pgDatabase + " WITH (FORCE)");
      } catch (...) {
      }
    }
  }
  static void fill(Store& s) {
    createSchema(s);
    loadDefinitions(s);
    loadDemoData(s, kSize);
  }
};

// The static is built by the first benchmark that calls pick and is destroyed at process exit.
Stores& stores() {
  static Stores s;
  return s;
}

// Argument 0 selects SQLite and any other value selects PostgreSQL. The label is set before the
// null check, so a skipped run still names its store.
Store* pick(benchmark::State& state) {
  Store* s = state.range(0) == 0 ? stores().sqlite.get() : stores().pg.get();
  state.SetLabel(state.range(0) == 0 ? "sqlite" : "postgres");
  if (!s) state.SkipWithError("KEELSON_PG_DSN is not set");
  return s;
}

void BM_KeyLookup(benchmark::State& state) {
  Store* s = pick(state);
  if (!s) return;
  int i = 0;
  for (auto _ : state) {
    char code[16];
    // The codes cycle over C000101 to C000900, from 101 + i % 800.
    std::snprintf(code, sizeof code, "C%06d", 101 + (i++ % 800));
    auto c =
        s->query("SELECT MB002 FROM main.INVMB WHERE COMPANY = ? AND MB001 = ?", {"KVN01", code});
    benchmark::DoNotOptimize(c->next());
  }
}
BENCHMARK(BM_KeyLookup)->Arg(0)->Arg(1);

void BM_InsertsInATransaction(benchmark::State& state) {
  Store* s = pick(state);
  if (!s) return;
  for (auto _ : state) {
    s->begin();
    for (int i = 0; i < 100; ++i)
      s->execute("INSERT INTO main.KVPRG VALUES (?, ?, ?)", {"BENCH", std::to_string(i), "x"});
    // The rollback keeps the table from growing, so every iteration inserts the same 100 rows into
    // the same starting state.
    s->rollback();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_InsertsInATransaction)->Arg(0)->Arg(1);

// Before the client query: the server loads data before a session limits the store.
void BM_DemoReload(benchmark::State& state) {
  Store* s = pick(state);
  if (!s) return;
  for (auto _ : state) loadDemoData(*s, DemoSize{300, 30, 5});
}
BENCHMARK(BM_DemoReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ClientQuery100Rows(benchmark::State& state) {
  Store* s = pick(state);
  if (!s) return;
  // The scope is set once, before timing starts. With maxRows at 100, each iteration is counted as
  // 100 items.
  s->setScope("KVN01", "ZHANGSAN");
  ClientLimits l;
  l.maxRows = 100;
  for (auto _ : state) {
    auto c = s->clientQuery("SELECT * FROM INVMB WHERE MB001 LIKE 'C%' ORDER BY MB001", {}, l);
    int n = 0;
    while (c->next()) n += static_cast<int>(c->text(1).size());
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ClientQuery100Rows)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kv::talus

BENCHMARK_MAIN();
