#pragma once
// The demo application server created in process, as tests, screenshot
// tours and benchmarks start it: the server's store on a folder of its own
// (SQLite, or PostgreSQL when KEELSON_PG_DSN names one), demo data made by
// the server on first use, and client settings that point the module at
// "127.0.0.1" (KEELSON_REGISTRY). Everything it sets is undone, and a folder
// it made is removed, when it goes.

#include <filesystem>
#include <string>

#include "server/Schema.h"

namespace kv::test {

enum class Backend { Sqlite, Postgres };

// PostgreSQL when a server is at hand (KEELSON_PG_DSN, scripts/with-postgres.sh)
// and the build has the back end; SQLite otherwise.
Backend preferredBackend();

// A PostgreSQL database of its own on the server KEELSON_PG_DSN names (one
// server is shared by test processes), dropped again when it goes.
// useForServer() makes the server in process keep its stores there.
class PgTestDatabase {
 public:
  explicit PgTestDatabase(const std::string& prefix);
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  bool skipped() const { return !skipReason.empty(); }
  void useForServer() const;
  std::string skipReason;  // no server at hand, or no PostgreSQL back end
  std::string name;
  std::string dsn;  // the database's connection string
};

// A folder that already holds the store (a benchmark's large data set): the
// client settings are written beside it and the folder is kept.
struct ExistingFolder {
  std::filesystem::path path;
};

class DemoServer {
 public:
  // On a new temporary folder "<name>-<pid>-<n>", removed again.
  explicit DemoServer(const std::string& name = "demo", Backend backend = Backend::Sqlite);
  explicit DemoServer(const ExistingFolder& existing);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // The user's data (XDG_DATA_HOME) in the folder too, not in the real home.
  void keepUserDataInside();

  // Postgres asked for but none at hand: nothing was set up.
  bool skipped() const { return !skipReason.empty(); }
  std::string skipReason;
  // The client's settings (ClientPath: c_data, the user's files) live here.
  std::filesystem::path folder;

 private:
  void start(const std::filesystem::path& data, Backend backend);
  bool ownsFolder_ = false;
};

// A SQLite store file with demo data of the given size, written only when
// the file is missing (large data sets are kept between benchmark runs).
void writeDemoStoreOnce(const std::filesystem::path& db, const talus::DemoSize& size);

// Client settings in `folder` naming the server created in process, and
// KEELSON_REGISTRY pointing at them.
void writeClientSettings(const std::filesystem::path& folder);

}  // namespace kv::test
