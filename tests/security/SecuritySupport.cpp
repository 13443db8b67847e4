/*
 * Shared helpers for the attack tests, which start a talus-server child process per fixture and
 * attack it through loopback clients. When built with KV_SECURITY_PG, the constructor creates a
 * new PostgreSQL database for that process and the destructor drops it; otherwise the daemon uses
 * SQLite in its own data folder. openStore, storeConnections and setPassword reach the daemon's
 * store and settings from outside its process. expectServing checks, after an attack, that a new
 * client can still log in, connect and read documents.
 */
#include "tests/security/SecuritySupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/ProviderHost.h"
#ifdef KV_SECURITY_PG
#include "server/PgStore.h"
#endif

namespace kv::security {

bool onPostgres() {
#ifdef KV_SECURITY_PG
  return true;
#else
  return false;
#endif
}

Variant connectArgs(const std::string& user, const std::string& company, const std::string& account,
                    const std::string& program) {
  // Variant::array(0, 5) has indices 0 to 5, six items: program first, then user, company, account
  // and two flag strings.
  Variant a = Variant::array(0, 5);
  a[0] = Variant(utf8ToUtf16(program));
  a[1] = Variant(utf8ToUtf16(user));
  a[2] = Variant(utf8ToUtf16(company));
  a[3] = Variant(utf8ToUtf16(account));
  a[4] = Variant(u"True");
  a[5] = Variant(u"False");
  return a;
}

HostileDaemon::HostileDaemon(const std::string& extraSettings) {
  test::DaemonProcess::Options o;
  o.extraSettings = extraSettings;
#ifdef KV_SECURITY_PG
  const char* dsn = std::getenv("KEELSON_PG_DSN");
  if (!dsn || !*dsn) throw std::runtime_error("KEELSON_PG_DSN is not set");
  std::random_device rd;
  // The process id plus a random number keeps test processes running side by side apart, for
  // example talus_sec4321_77 for pid 4321 and a draw ending in 77.
  pgDatabase_ = "talus_sec" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
  talus::openPgStore(talus::pgSettingsFromEnvironment())
      ->execScript("CREATE DATABASE " + pgDatabase_);
  pgDsn_ = std::string(dsn) + " dbname=" + pgDatabase_;
  o.postgresDsn = pgDsn_;
#endif
  process_ = std::make_unique<test::DaemonProcess>(KV_TALUS_SERVER, o);
  process_->start();
}

HostileDaemon::~HostileDaemon() {
  // The daemon is stopped before the drop, and WITH (FORCE) ends any sessions still left on the
  // database.
  process_.reset();
#ifdef KV_SECURITY_PG
  try {
    talus::openPgStore(talus::pgSettingsFromEnvironment())
        ->execScript("DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not drop %s: %s\n", pgDatabase_.c_str(), e.what());
  }
#endif
}

std::shared_ptr<RemoteClient> HostileDaemon::login(const std::string& user,
                                                   const std::string& password) {
  RemoteClient::Options o;
  o.callDeadline = std::chrono::milliseconds(20000);
  auto c = RemoteClient::connect("127.0.0.1", port(), o);
  c->login(user, password);
  return c;
}

std::shared_ptr<Dispatch> HostileDaemon::connected(const std::shared_ptr<RemoteClient>& client,
                                                   const std::string& user,
                                                   const std::string& company) {
  auto server = client->createObject("TALUS01S.Class1");
  Variant rc = server->call("Connect", {connectArgs(user, company)});
  // EXPECT rather than ASSERT, so a refusal is reported with LastError and the object is still
  // returned to the caller.
  EXPECT_EQ(rc.toInt(), 0) << server->getProperty("LastError").toString();
  return server;
}

std::unique_ptr<talus::Store> HostileDaemon::openStore() {
#ifdef KV_SECURITY_PG
  talus::PgConnectionSettings s;
  s.dsn = pgDsn_;
  return talus::openPgStore(s);
#else
  return talus::openSqliteStore((process_->dataFolder() / "DEMO.db").string());
#endif
}

void HostileDaemon::setPassword(const std::string& user, const std::string& password) {
  // The password goes in through the pipe, not on the command line; KEELSON_REGISTRY points the
  // command at the daemon's registry.ini.
  std::string cmd = "KEELSON_REGISTRY='" + (process_->folder() / "registry.ini").string() + "' '" +
                    KV_TALUS_SERVER + "' --set-password '" + user + "' >/dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(p, nullptr);
  std::fputs((password + "\n").c_str(), p);
  ASSERT_EQ(pclose(p), 0) << "talus-server --set-password " << user;
}

int HostileDaemon::storeConnections() {
#ifdef KV_SECURITY_PG
  // Counts backends on this database except the one running this query; -1 when no row comes back.
  auto c = openStore()->query(
      "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> pg_backend_pid()");
  return c->next() ? static_cast<int>(c->number(0)) : -1;
#else
  namespace fs = std::filesystem;
  // Counts descriptors of the daemon process whose /proc link resolves to the canonical store
  // path; an unreadable directory yields an empty iteration and a count of 0.
  fs::path store = fs::canonical(process_->dataFolder() / "DEMO.db");
  int n = 0;
  std::error_code ec;
  for (const auto& fd :
       fs::directory_iterator("/proc/" + std::to_string(process_->pid()) + "/fd", ec)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == store) ++n;
  }
  return n;
#endif
}

void HostileDaemon::expectServing(const std::string& user) {
  try {
    auto c = login(user);
    auto server = connected(c, user, "KVN01");
    auto provider = dynamic_cast<ProviderHost&>(*server).providerByName("pvdMain");
    ASSERT_NE(provider, nullptr);
    provider->open({{"where", Variant("")}, {"order", Variant("")}});
    EXPECT_GT(provider->getNextPacket(5).rows.size(), 0u) << "no documents read after the attack";
    provider->close();
  } catch (const std::exception& e) {
    // Any std::exception becomes a test failure carrying the daemon's log.
    ADD_FAILURE() << "the server no longer serves: " << e.what() << "\n" << process_->log();
  }
}

}  // namespace kv::security
