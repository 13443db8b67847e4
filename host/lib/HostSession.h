#pragma once
// The host's own session with the application server: who logged in
// (user, company, database account), the server object connected for them,
// and the service objects handed to modules, bound to that session.
//
// For the address "127.0.0.1" the server runs in this process (libtalus);
// any other address is talus-server, reached after a log-in with the
// user's password (or with a session token given by the caller). The token
// is also installed for the modules' own connections (SocketConnection).

#include <map>
#include <memory>
#include <string>

#include "connection/SocketConnection.h"
#include "platform/Dispatch.h"

namespace kv {

struct HostLogin {
  std::string address = "127.0.0.1";
  int port = 211;
  std::string user;
  std::string company;
  std::string account;  // database account
  // The program the session connects for (the server checks it exists).
  std::string program;
  std::string password;  // remote log-in; or:
  std::string token;     // a session token obtained elsewhere
};

// The program code a module library runs: its file name without folder,
// cut after the last digit before the first "." and upper-cased
// (".../BOMI21C.so" gives "BOMI21").
std::string programCodeOf(const std::string& moduleFilePath);

class HostSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HostSession {
 public:
  explicit HostSession(HostLogin login);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Reaches the server, logs in (remote) and connects the server object.
  // Raises HostSessionError with the server's reason.
  void open();
  void close();
  bool isOpen() const { return server_ != nullptr; }
  bool isLocal() const { return login_.address == "127.0.0.1"; }
  const HostLogin& login() const { return login_; }

  // The connected server object; raises when the session is not open.
  std::shared_ptr<Dispatch> server() const;
  // A service object of the server bound to this session's company, user
  // and database (TalusValidator.Class1, TalusCounter.Class1,
  // F2WindowS.Class1); one per ProgID for the life of the session.
  std::shared_ptr<Dispatch> service(const std::string& progId);
  // The server's message text of a kind and code, raw; empty when unknown.
  std::string messageText(const std::string& kind, const std::string& code);

 private:
  std::shared_ptr<Dispatch> bindService(const std::string& progId);

  HostLogin login_;
  SocketConnection connection_;
  std::shared_ptr<Dispatch> server_;
  std::map<std::string, std::shared_ptr<Dispatch>, CaseInsensitiveLess> services_;
};

}  // namespace kv
