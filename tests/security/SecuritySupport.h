#pragma once
// What the attack tests share: a talus-server of their own (on SQLite or on
// PostgreSQL, as the executable was built), hostile clients logged in to it,
// a look behind the server's back at its store, and the check that the
// server still serves after an attack.

#include <memory>
#include <string>

#include "platform/Variant.h"
#include "proto/RemoteClient.h"
#include "server/Store.h"
#include "tests/load/DaemonProcess.h"

namespace kv::security {

// True in security_pg_tests.
bool onPostgres();

// The six-element Connect argument.
Variant connectArgs(const std::string& user, const std::string& company,
                    const std::string& account = "DEMO", const std::string& program = "BOMI21");

class HostileDaemon {
 public:
  // `extraSettings`: more lines of the [Talus] section.
  explicit HostileDaemon(const std::string& extraSettings = {});
  ~HostileDaemon();

  int port() const { return process_->port(); }
  test::DaemonProcess& process() { return *process_; }

  // A client logged in as `user`; throws RemoteError when refused.
  std::shared_ptr<RemoteClient> login(const std::string& user,
                                      const std::string& password = "demo");
  // A logged-in client's server object, connected to the company.
  std::shared_ptr<Dispatch> connected(const std::shared_ptr<RemoteClient>& client,
                                      const std::string& user, const std::string& company);
  // The daemon's own store, opened beside it.
  std::unique_ptr<talus::Store> openStore();
  // Runs `talus-server --set-password` on the daemon's settings.
  void setPassword(const std::string& user, const std::string& password);

  // Store connections the daemon holds now (SQLite: open handles of its
  // store file; PostgreSQL: its sessions on the database).
  int storeConnections();

  // A fresh client logs in, connects and reads documents: the server is
  // still serving. Reports a test failure when not.
  void expectServing(const std::string& user = "LISI");

 private:
  std::string pgDatabase_, pgDsn_;
  std::unique_ptr<test::DaemonProcess> process_;
};

}  // namespace kv::security
