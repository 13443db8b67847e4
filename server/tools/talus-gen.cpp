// talus-gen: writes a store with a large demo data set, for benchmarks and
// load tests.
//   talus-gen --out FILE [--items N] [--groups N] [--lines N]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "server/Schema.h"
#include "server/Store.h"

// Options may come in any order, and a later one overrides an earlier one. An unknown option or a
// missing --out prints the usage and exits 2, and a failure while generating exits 1.
int main(int argc, char** argv) {
  std::string out;
  kv::talus::DemoSize size;
  for (int i = 1; i < argc; ++i) {
    // Takes the next argument as the option's value and advances i, so the outer loop skips it. If
    // no argument follows, it exits 2.
    auto next = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "talus-gen: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](const char* name) {
      const char* v = next(name);
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      // Rejects trailing characters, negative numbers and anything above 100000000. Examples:
      // "12x" and "-3" exit 2, while "500" gives 500.
      if (!end || *end || n < 0 || n > 100000000) {
        std::fprintf(stderr, "talus-gen: %s: '%s' is not a usable count\n", name, v);
        std::exit(2);
      }
      return static_cast<int>(n);
    };
    if (!std::strcmp(argv[i], "--out"))
      out = next("--out");
    else if (!std::strcmp(argv[i], "--items"))
      size.items = number("--items");
    else if (!std::strcmp(argv[i], "--groups"))
      size.groups = number("--groups");
    else if (!std::strcmp(argv[i], "--lines"))
      size.linesPerGroup = number("--lines");
    else {
      std::fprintf(stderr, "usage: talus-gen --out FILE [--items N] [--groups N] [--lines N]\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: talus-gen --out FILE [--items N] [--groups N] [--lines N]\n");
    return 2;
  }
  // At least 20 items are always generated. For example, --items 5 becomes 20, and the summary
  // line reports 20.
  if (size.items < 20) size.items = 20;
  try {
    // The old database and its -wal and -shm side files are deleted first, so the schema and data
    // go into an empty store. Files that do not exist are skipped without error.
    std::filesystem::remove(out);
    std::filesystem::remove(out + "-wal");
    std::filesystem::remove(out + "-shm");
    auto store = kv::talus::openSqliteStore(out);
    kv::talus::createSchema(*store);
    kv::talus::loadDefinitions(*store);
    kv::talus::loadDemoData(*store, size);
    // The checkpoint moves the write-ahead log into the main file and truncates it. ANALYZE then
    // gathers statistics, so the output is one ready file for the benchmark queries.
    store->execScript("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talus-gen: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %d items, %d component groups, %d lines each\n", out.c_str(), size.items,
              size.groups, size.linesPerGroup);
  return 0;
}
