// talus-server: the application server over the network. Runs in the
// foreground (for systemd), logs to the framework's alert log and stderr,
// and on SIGTERM stops taking calls and finishes the ones in flight.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proto/TalusServer.h"
#include "server/Session.h"
#ifdef KV_HAVE_PG
#include "server/PgStore.h"
#endif
#include "server/ClientSession.h"
#include "server/LogInGate.h"
#include "server/Talus.h"
#include "server/daemon/DaemonConfig.h"
#include "services/Logs.h"

using namespace kv;
using namespace kv::talus;

namespace {

// Printed to standard output for --help (exit 0), and to standard error after the error text when
// applyArguments rejects an option (exit 2).
const char* kUsage =
    "usage: talus-server [options]\n"
    "       talus-server --set-password USER   (reads the new password from standard input)\n"
    "\n"
    "Serves the application server over gRPC. Settings come from KeelsonS.ini in the\n"
    "folder named by ServerPath in the registry file ($KEELSON_REGISTRY, default\n"
    "/etc/keelson/registry.ini): [DBPasswordCtrl] ServerPort (default 211),\n"
    "[DBE Setting] MainDBType (SQLITE or POSTGRESQL), MainDBName (the database account),\n"
    "and the [Talus] section: ListenAddress (default 127.0.0.1; any other address needs\n"
    "TLS), DataFolder, TLS, CertificateFile, KeyFile, IdleMinutes (default 15),\n"
    "MaxSessionsPerUser (default 32), QueryTimeLimit (CPU seconds one call of a client\n"
    "statement may work, default 5), QueryWaitLimit (wall seconds it may take, default 120),\n"
    "PgDsn (a libpq connection string; else $KEELSON_PG_DSN, else MainServerName,\n"
    "PgPort, MainDBName, MainUserName and the scrambled password).\n"
    "\n"
    "options (override the file):\n"
    "  --port N        listen on port N (211 needs root; use e.g. 2211 otherwise)\n"
    "  --listen ADDR   listen address (default 127.0.0.1; others need TLS)\n"
    "  --data DIR      folder of the SQLite stores\n"
    "  --account NAME  database account users log in against (default DEMO)\n"
    "  --help          this text\n";

// Each message goes to both standard error and the framework's alert log with type "D", so
// startup, stop and failure lines appear in both places.
void log(const std::string& line) {
  std::cerr << line << std::endl;
  WriteAlertLog("talus-server", line, "D");
}

// Reads the whole file in binary mode, 4096 bytes at a time. Throws std::runtime_error when the
// file cannot be opened, which main's catch turns into exit code 1.
std::string readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

// Exit codes: 0 for help, a changed password or a clean stop; 1 for an unknown user or any
// std::exception; 2 for bad options, an empty password, a refused configuration or an unsupported
// database kind.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string setPasswordUser;
  std::vector<std::string> rest;
  // Only --set-password with a following value is taken out here; every other argument goes on to
  // applyArguments in order. Example: "--port 2211 --set-password ann" leaves rest = {"--port",
  // "2211"} and setPasswordUser = "ann". A trailing --set-password with no value also lands in
  // rest.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--set-password" && i + 1 < args.size()) {
      setPasswordUser = args[++i];
      continue;
    }
    rest.push_back(args[i]);
  }

  // The file settings are loaded first so that applyArguments can override them with the
  // command-line options.
  DaemonConfig config = DaemonConfig::load();
  std::string error;
  if (!config.applyArguments(rest, error)) {
    std::cerr << "talus-server: " << error << "\n\n" << kUsage;
    return 2;
  }
  // A non-empty errorCode means the registry key is missing; this only logs and carries on with
  // the defaults.
  if (!config.errorCode.empty())
    log("settings: registry key missing (" + config.errorCode + "), using defaults");
  // Runs before the store opener is set and before openAccountStore, so the folder is in place
  // when the store is opened.
  if (!config.dataFolder.empty()) setDataFolder(config.dataFolder);
  // Both spellings select PostgreSQL. SQLITE keeps the default opener, and any other kind stops
  // with exit 2.
  if (config.databaseKind == "POSTGRESQL" || config.databaseKind == "POSTGRES") {
#ifdef KV_HAVE_PG
    // The environment settings come first and a configured PgDsn replaces their DSN. The separate
    // host, port, database, user and password fields are used only when neither source gave a DSN.
    PgConnectionSettings pg = pgSettingsFromEnvironment();
    if (!config.pgDsn.empty()) pg.dsn = config.pgDsn;
    if (pg.dsn.empty()) {
      pg.host = config.pgHost;
      pg.port = config.pgPort;
      pg.database = config.pgDatabase;
      pg.user = config.pgUser;
      pg.password = config.pgPassword;
    }
    // The connect timeout is capped at 60 seconds. For example, a configured 300 gives 60 and 10
    // stays 10.
    pg.connectTimeout = std::chrono::seconds(std::min(config.connectTimeoutSeconds, 60));
    // The account is copied into the opener by value, so the opener does not depend on this
    // block's locals.
    std::string account = config.account;
    // One PostgreSQL database serves the configured account only.
    setStoreOpener([pg, account](const std::string& asked) {
      // Asking for any other account name throws StoreError, so openAccountStore succeeds only for
      // the configured account.
      if (!sameText(asked, account))
        throw StoreError("database account '" + asked + "' is not served here");
      return openPgStore(pg);
    });
#else
    // A build without the PostgreSQL back end stops here with exit 2 and does not fall back to
    // SQLite.
    log("talus-server: this build has no PostgreSQL back end");
    return 2;
#endif
  } else if (config.databaseKind != "SQLITE") {
    log("talus-server: database kind '" + config.databaseKind +
        "' is not supported; use SQLITE or POSTGRESQL");
    return 2;
  }

  // Any std::exception from here on is logged, and the process exits with 1.
  try {
    registerTalusClasses();
    auto store = openAccountStore(config.account);
    // The backend name is taken before the store is moved into the gate. After the move, `store`
    // no longer holds it.
    std::string backend = store->backendName();
    LogInGate gate(std::move(store));

    // Password mode returns before the configuration refusal check and before anything listens, so
    // it works even with listen settings the server would refuse.
    if (!setPasswordUser.empty()) {
      std::string pw;
      // Only the first line of standard input is used, without its newline. An empty line or end
      // of input gives an empty password, which is refused with exit 2.
      std::getline(std::cin, pw);
      if (pw.empty()) {
        std::cerr << "talus-server: empty password refused\n";
        return 2;
      }
      // A false result from setPassword is reported as an unknown user, with exit 1.
      if (!gate.setPassword(setPasswordUser, pw)) {
        std::cerr << "talus-server: no user '" << setPasswordUser << "'\n";
        return 1;
      }
      std::cout << "password of " << setPasswordUser << " changed\n";
      return 0;
    }

    if (std::string why = config.refusal(); !why.empty()) {
      log("talus-server: " + why);
      return 2;
    }
    // The client limits are set before the server exists, so every session it opens starts from
    // these defaults.
    ClientLimits::setDefaults(config.clientLimits());

    // Block the stop signals before any thread starts, then wait for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads started later inherit this mask, so only the sigwait below receives SIGTERM or
    // SIGINT. Without it, a signal delivered to another thread would take its default action and
    // skip the orderly shutdown.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Captures the gate by reference. The server is declared after the gate, so it is destroyed
    // first and never calls into a destroyed gate.
    Authenticator auth = [&gate](const LogInAttempt& a) {
      LogInResult r = gate.check(a.user, a.password, a.address);
      if (r.accepted()) return Authentication::accept(r.userId, r.stamp);
      // Refusals with outcome DemoRemote are not written to the alert log. Every other refusal is
      // logged with user, address and message.
      if (r.outcome != LogInResult::DemoRemote)
        WriteAlertLog("talus-server",
                      "log-in of '" + a.user + "' from " + a.address + " refused: " + r.message,
                      "D");
      Authentication refused;
      // Only Throttled keeps its own outcome; every other refused outcome becomes Refused, with
      // the gate's message passed on.
      refused.outcome =
          r.outcome == LogInResult::Throttled ? Authentication::Throttled : Authentication::Refused;
      refused.message = r.message;
      return refused;
    };
    TalusServer::Options o;
    o.service.idleTimeout = std::chrono::minutes(config.idleMinutes);
    // The configured count is converted to size_t for the service limit.
    o.service.maxSessionsPerUser = static_cast<size_t>(config.maxSessionsPerUser);
    // Each authenticated user gets a ClientSession scope bound to the configured account.
    o.service.openScope = [account = config.account](const std::string& user) {
      return std::static_pointer_cast<SessionScope>(ClientSession::authenticated(account, user));
    };
    // Lets the service ask the gate whether the stamp issued at log-in still holds for that user.
    o.service.stillValid = [&gate](const std::string& user, const std::string& stamp) {
      return gate.stillValid(user, stamp);
    };
    o.address = config.listenAddress;
    o.port = config.port;
    o.tls = config.tls;
    // The certificate and key are read only when TLS is on. A missing file throws and ends startup
    // with exit 1.
    if (config.tls) {
      o.certificateChain = readFile(config.certificateFile);
      o.privateKey = readFile(config.keyFile);
    }
    TalusServer server(auth, o);
    // Logs the port the server reports, not the configured one.
    log("talus-server listening on " + config.listenAddress + ":" + std::to_string(server.port()) +
        (config.tls ? " (TLS)" : "") + ", account " + config.account + " on " + backend);

    int sig = 0;
    // The main thread sleeps here until SIGTERM or SIGINT arrives. `sig` tells which one it was.
    sigwait(&stopSignals, &sig);
    log(std::string("talus-server stopping (") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") +
        "), finishing calls in flight");
    // Calls in flight get up to 30 seconds to finish.
    server.shutdown(std::chrono::seconds(30));
    log("talus-server stopped");
    return 0;
  } catch (const std::exception& e) {
    log(std::string("talus-server: ") + e.what());
    return 1;
  }
}
