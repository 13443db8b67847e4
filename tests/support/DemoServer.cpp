/*
 * Sets up the in-process demo server for tests. The data folder is either a numbered temporary one
 * or one the caller gives. The store opener depends on the back end, and the client settings are
 * written into the folder and named by KEELSON_REGISTRY. For SQLite, start clears any store
 * opener. For PostgreSQL, start goes through one process-wide PgTestDatabase whose opener sends
 * every store to its DSN. PgTestDatabase creates a database when it is constructed and drops it
 * when destroyed. The DemoServer destructor clears the session token, the opener and
 * KEELSON_REGISTRY, and it removes the folder only when its constructor created it.
 */
#include "DemoServer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "connection/SocketConnection.h"
#include "server/Session.h"
#include "server/Store.h"
#include "server/Talus.h"
#ifdef KV_HAVE_PG
#include "server/PgStore.h"
#endif

namespace kv::test {

namespace {

// Points the server at a database of the process (the server prepares a
// store once per account name, so all servers of a process share it); the
// reason when it cannot.
std::string usePostgres() {
  // The function-local static makes the database once, for the first PostgreSQL server, and drops
  // it at process exit. Every later server reuses it and gets the same skip reason.
  static PgTestDatabase database("demo");
  if (!database.skipped()) database.useForServer();
  return database.skipReason;
}

}  // namespace

PgTestDatabase::PgTestDatabase(const std::string& prefix) {
#ifdef KV_HAVE_PG
  const char* base = std::getenv("KEELSON_PG_DSN");
  if (!base || !*base) {
    skipReason = "KEELSON_PG_DSN is not set (scripts/with-postgres.sh)";
    return;
  }
  std::random_device rd;
  // The process id plus a random suffix keeps concurrent processes on one shared server apart;
  // prefix demo, pid 4321 and a draw ending in 17 give demo4321_17.
  name = prefix + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
  talus::openPgStore(talus::pgSettingsFromEnvironment())->execScript("CREATE DATABASE " + name);
  dsn = std::string(base) + " dbname=" + name;
#else
  (void)prefix;
  skipReason = "built without the PostgreSQL back end";
#endif
}

PgTestDatabase::~PgTestDatabase() {
#ifdef KV_HAVE_PG
  // An empty name means the constructor returned early, so no database was created and there is
  // nothing to drop.
  if (name.empty()) return;
  try {
    // WITH (FORCE) drops the database even while sessions are still connected to it; a failure is
    // only printed, because a destructor must not throw.
    talus::openPgStore(talus::pgSettingsFromEnvironment())
        ->execScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not drop %s: %s\n", name.c_str(), e.what());
  }
#endif
}

void PgTestDatabase::useForServer() const {
#ifdef KV_HAVE_PG
  // The DSN is captured by value, so the opener outlives this object; it ignores the account name,
  // so every account's store lands in the same database.
  talus::setStoreOpener([d = dsn](const std::string&) {
    talus::PgConnectionSettings s;
    s.dsn = d;
    return talus::openPgStore(s);
  });
#endif
}

Backend preferredBackend() {
#ifdef KV_HAVE_PG
  const char* dsn = std::getenv("KEELSON_PG_DSN");
  if (dsn && *dsn) return Backend::Postgres;
#endif
  return Backend::Sqlite;
}

void writeDemoStoreOnce(const std::filesystem::path& db, const talus::DemoSize& size) {
  // An existing file is kept as it is, whatever size it was written with.
  if (std::filesystem::exists(db)) return;
  std::printf("writing %s (%d groups) ...\n", db.c_str(), size.groups);
  std::filesystem::create_directories(db.parent_path());
  auto store = talus::openSqliteStore(db.string());
  talus::createSchema(*store);
  talus::loadDefinitions(*store);
  talus::loadDemoData(*store, size);
}

void writeClientSettings(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                         << "ClientPath=" << folder.string() << "\n";
  std::ofstream(folder / "KeelsonC.ini")
      << "[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n";
  setenv("KEELSON_REGISTRY", (folder / "registry.ini").c_str(), 1);
}

DemoServer::DemoServer(const std::string& name, Backend backend) {
  static int serial = 0;
  folder = std::filesystem::temp_directory_path() /
           (name + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  ownsFolder_ = true;
  start(folder / "data", backend);
}

DemoServer::DemoServer(const ExistingFolder& existing) {
  folder = existing.path;
  start(folder, Backend::Sqlite);
}

void DemoServer::start(const std::filesystem::path& data, Backend backend) {
  SocketConnection::sessionToken().clear();  // no log-in carried over from an earlier server
  std::filesystem::create_directories(data);
  if (backend == Backend::Postgres) {
    skipReason = usePostgres();
    if (skipped()) return;
  } else {
    // Resets any opener that an earlier PostgreSQL server in this process left behind.
    talus::setStoreOpener(nullptr);
  }
  talus::setDataFolder(data.string());
  talus::registerTalusClasses();
  writeClientSettings(folder);
}

void DemoServer::keepUserDataInside() { setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1); }

DemoServer::~DemoServer() {
  SocketConnection::sessionToken().clear();
  talus::setStoreOpener(nullptr);
  unsetenv("KEELSON_REGISTRY");
  // A folder handed in through ExistingFolder is kept.
  if (!ownsFolder_) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace kv::test
