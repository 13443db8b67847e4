/*
 * Holds one log-in to the application server. open connects and checks the log-in, then keeps the
 * server object; service hands out objects created by that server, cached per ProgID until close.
 * A remote log-in first obtains a session token, which is shared with other socket connections.
 * isOpen means a server object is held, so each failure in open leaves the session closed.
 */
#include "host/lib/HostSession.h"

#include <cctype>

#include "connection/ConnectArgs.h"
#include "connection/RemoteOptions.h"
#include "proto/RemoteClient.h"

namespace kv {

// For "/opt/abc12d.e.so": the name is "abc12d.e.so", the stem "abc12d", which is cut after the 2
// to give "ABC12"; a stem with no digit is only upper-cased.
std::string programCodeOf(const std::string& path) {
  std::string name =
      path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  std::string stem = name.substr(0, name.find('.'));
  auto lastDigit = stem.find_last_of("0123456789");
  if (lastDigit != std::string::npos) stem.resize(lastDigit + 1);
  for (auto& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}

HostSession::HostSession(HostLogin login) : login_(std::move(login)) {}

HostSession::~HostSession() { close(); }

void HostSession::open() {
  // Opening an open session does nothing; the three log-in fields are checked before any network
  // work.
  if (isOpen()) return;
  if (login_.user.empty() || login_.company.empty() || login_.program.empty())
    throw HostSessionError("登录需要用户、公司和作业 (user, company and program)");
  if (!isLocal()) {
    std::string token = login_.token;
    // A token supplied in the log-in skips the remote log-in; a failed remote log-in becomes
    // HostSessionError.
    if (token.empty()) {
      try {
        auto remote = RemoteClient::connect(login_.address, login_.port, remoteOptions());
        remote->login(login_.user, login_.password);
        token = remote->token();
      } catch (const std::exception& e) {
        throw HostSessionError(std::string("登录失败: ") + e.what());
      }
    }
    // The modules' own connections log in with the same session.
    SocketConnection::sessionToken() = token;
  }
  connection_.address = login_.address;
  connection_.port = login_.port;
  try {
    connection_.open();
  } catch (const std::exception& e) {
    throw HostSessionError(e.what());
  }
  auto server = connection_.appServer();
  Variant rc = server->call(
      "Connect", {connectArgs(login_.program, login_.user, login_.company, login_.account)});
  // A non-numeric answer counts as -1, a refusal; LastError is read on a best-effort basis and the
  // connection is closed before raising, so server_ stays empty.
  if (rc.toIntDef(-1) != 0) {
    std::string reason;
    try {
      reason = server->getProperty("LastError").toString();
    } catch (const std::exception&) {
    }
    connection_.close();
    throw HostSessionError("应用服务器拒绝登录: " + (reason.empty() ? rc.toString() : reason));
  }
  server_ = std::move(server);
}

// Services are released before the server and the connection they came from; the destructor also
// calls this.
void HostSession::close() {
  services_.clear();
  server_.reset();
  connection_.close();
}

std::shared_ptr<Dispatch> HostSession::server() const {
  if (!server_) throw HostSessionError("尚未登录应用服务器 (the host session is not open)");
  return server_;
}

// The map ignores case, so ProgIDs that differ only in case share one object; a failed bind caches
// nothing.
std::shared_ptr<Dispatch> HostSession::service(const std::string& progId) {
  auto it = services_.find(progId);
  if (it != services_.end()) return it->second;
  auto s = bindService(progId);
  services_[progId] = s;
  return s;
}

// Service objects come from the session's server object, which binds them
// to its company, user and database (in process and over the wire alike).
std::shared_ptr<Dispatch> HostSession::bindService(const std::string& progId) {
  Variant v = server()->call("CreateService", {Variant(progId)});
  if (!v.isObject() || !v.toObject())
    throw HostSessionError("应用服务器没有提供服务对象 " + progId);
  return v.toObject();
}

std::string HostSession::messageText(const std::string& kind, const std::string& code) {
  // Throws through server() when the session is not open.
  return server()->call("GetMessage", {Variant(kind), Variant(code)}).toString();
}

}  // namespace kv
