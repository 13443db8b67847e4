// Runs the server's own scenarios (tests/server) on PostgreSQL: this file
// takes the place of the SQLite back end's opening function at link time, so
// every account store the server opens is a PostgreSQL database. Each test
// process gets databases of its own, dropped when it ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "server/PgStore.h"

namespace kv::talus {
namespace {

std::mutex gMu;
std::set<std::string> gMade;

std::string processTag() {
  static const std::string tag = [] {
    std::random_device rd;
    return std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
  }();
  return tag;
}

class DropDatabases : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* dsn = std::getenv("KEELSON_PG_DSN");
    if (!dsn || !*dsn)
      GTEST_SKIP() << "KEELSON_PG_DSN is not set; run the tests through scripts/with-postgres.sh";
  }
  void TearDown() override {
    std::lock_guard lock(gMu);
    if (gMade.empty()) return;
    try {
      auto admin = openPgStore(pgSettingsFromEnvironment());
      for (const auto& db : gMade)
        admin->execScript("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not drop the test databases: %s\n", e.what());
    }
    gMade.clear();
  }
};
const auto* kDrop = ::testing::AddGlobalTestEnvironment(new DropDatabases);

}  // namespace

// The store file's name (the database account) names the database.
std::unique_ptr<Store> openSqliteStore(const std::string& path) {
  if (!std::getenv("KEELSON_PG_DSN") || !*std::getenv("KEELSON_PG_DSN"))
    throw StoreError("KEELSON_PG_DSN is not set; run the tests through scripts/with-postgres.sh");
  std::string stem = std::filesystem::path(path).stem().string(),
              name = "talus_s" + processTag() + "_";
  for (char c : stem)
    name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  {
    std::lock_guard lock(gMu);
    if (!gMade.count(name)) {
      auto admin = openPgStore(pgSettingsFromEnvironment());
      admin->execScript("CREATE DATABASE " + name);
      gMade.insert(name);
    }
  }
  PgConnectionSettings s = pgSettingsFromEnvironment();
  s.database = name;
  return openPgStore(s);
}

}  // namespace kv::talus
