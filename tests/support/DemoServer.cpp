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

#ifdef KV_HAVE_PG
// One database for the process, dropped at its end: the server prepares a
// store once per account name.
std::string processDatabase(const std::string& base) {
  static const std::string dsn = [&base] {
    std::random_device rd;
    static std::string name =
        "demo" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
    talus::openPgStore(talus::pgSettingsFromEnvironment())->execScript("CREATE DATABASE " + name);
    std::atexit([] {
      try {
        talus::openPgStore(talus::pgSettingsFromEnvironment())
            ->execScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
      } catch (...) {
      }
    });
    return base + " dbname=" + name;
  }();
  return dsn;
}
#endif

// Points the server at PostgreSQL; the reason when it cannot.
std::string usePostgres() {
#ifdef KV_HAVE_PG
  const char* base = std::getenv("KEELSON_PG_DSN");
  if (!base || !*base) return "KEELSON_PG_DSN is not set (scripts/with-postgres.sh)";
  const std::string dsn = processDatabase(base);
  talus::setStoreOpener([dsn](const std::string&) {
    talus::PgConnectionSettings s;
    s.dsn = dsn;
    return talus::openPgStore(s);
  });
  return {};
#else
  return "built without the PostgreSQL back end";
#endif
}

}  // namespace

Backend preferredBackend() {
#ifdef KV_HAVE_PG
  const char* dsn = std::getenv("KEELSON_PG_DSN");
  if (dsn && *dsn) return Backend::Postgres;
#endif
  return Backend::Sqlite;
}

void writeDemoStoreOnce(const std::filesystem::path& db, const talus::DemoSize& size) {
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
  if (!ownsFolder_) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace kv::test
