/*
 * Logs the desktop shell in, in two steps. `logIn` drops any earlier session, checks the password
 * either in process through `passwordChecker` or on a remote server through `RemoteClient`,
 * creates the desk object and returns the user's companies. `openCompany` opens a company on the
 * desk, reads the user and company properties from it and opens a `HostSession` for a program the
 * user may run. Every failure is a `LoginError` thrown after `logOut`, and `programs`,
 * `programRight` and `programName` answer only once a company is open.
 */
#include "host/lib/WorkCenterSession.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "connection/RemoteOptions.h"
#include "connection/SocketConnection.h"
#include "host/lib/HostSession.h"
#include "platform/ClassRegistry.h"
#include "platform/ProviderHost.h"
#include "proto/RemoteClient.h"
#include "server/Desk.h"
#include "server/LogInGate.h"
#include "server/Talus.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

// Only a one-dimensional array gives rows; any other value gives none.
std::vector<Variant> rowsOf(const Variant& v) {
  std::vector<Variant> out;
  if (!v.isArray() || v.dimCount() != 1) return out;
  for (int i = v.lowBound(); i <= v.highBound(); ++i) out.push_back(v[i]);
  return out;
}

std::string cell(const Variant& row, int i) {
  // `i` counts from the row's low bound; a missing cell, or one that is empty, null, an array or
  // an object, reads as an empty string.
  if (!row.isArray() || i + row.lowBound() > row.highBound()) return {};
  const Variant& v = row[row.lowBound() + i];
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? std::string() : v.toString();
}

// The embedded default's password check: the server's own gate.
PasswordCheckResult checkInProcess(const std::string& account, const std::string& user,
                                   const std::string& password) {
  talus::LogInResult r = talus::logInGate(account).check(user, password, "local");
  PasswordCheckResult out;
  out.userId = r.userId;
  out.message = r.message;
  switch (r.outcome) {
    case talus::LogInResult::Accepted:
      out.verdict = PasswordVerdict::Accepted;
      break;
    case talus::LogInResult::Disabled:
      out.verdict = PasswordVerdict::Disabled;
      break;
    case talus::LogInResult::Throttled:
      out.verdict = PasswordVerdict::Throttled;
      break;
    // Any outcome other than the three named ones counts as a wrong password.
    default:
      out.verdict = PasswordVerdict::Wrong;
      break;
  }
  return out;
}

}  // namespace

std::string ServerEntry::label() const {
  if (inProcess()) return "本机内嵌服务器 (127.0.0.1)";
  return address + ":" + std::to_string(port);
}

std::vector<ServerEntry> configuredServers() {
  std::vector<ServerEntry> out;
  try {
    TKeelsonIniC ini;
    const Variant& s = ini.servers;
    if (s.isArray() && s.dimCount() == 2)
      for (int col = s.lowBound(2); col <= s.highBound(2); ++col) {
        ServerEntry e;
        e.address = s.at(0, col).toString();
        e.port = static_cast<int>(s.at(1, col).toIntDef(211));
        if (!e.address.empty()) out.push_back(e);
      }
  } catch (const std::exception&) {
  }
  if (out.empty()) out.push_back(ServerEntry{});
  return out;
}

WorkCenterSession::WorkCenterSession() : passwordChecker(&checkInProcess) {}

WorkCenterSession::~WorkCenterSession() { logOut(); }

std::string WorkCenterSession::defaultAccount() {
  const char* a = std::getenv("KEELSON_DB_ACCOUNT");
  // An unset or empty variable gives "DEMO".
  return a && *a ? a : "DEMO";
}

std::vector<CompanyEntry> WorkCenterSession::logIn(const ServerEntry& server,
                                                   const std::string& user,
                                                   const std::string& password,
                                                   const std::string& account) {
  // Clears any previous session first, so a failed log-in never leaves the old desk or token in
  // place.
  logOut();
  if (user.empty()) throw LoginError("请输入用户代号");
  server_ = server;
  account_ = account;
  try {
    if (server.inProcess()) {
      // The server classes are registered before the desk is made through `createObject`.
      talus::registerTalusClasses();
      PasswordCheckResult r;
      try {
        r = passwordChecker(account, user, password);
      } catch (const std::exception& e) {
        throw LoginError(std::string("无法打开应用服务器的资料库：") + e.what());
      }
      switch (r.verdict) {
        case PasswordVerdict::Accepted:
          break;
        case PasswordVerdict::Wrong:
          throw LoginError(r.message.empty() ? "用户或密码错误" : r.message);
        case PasswordVerdict::Disabled:
          throw LoginError(r.message.empty() ? "用户 " + user + " 已停用，不能登录" : r.message);
        case PasswordVerdict::Throttled:
          throw LoginError(r.message.empty() ? "登录失败次数过多，请稍后再试" : r.message);
      }
      desk_ = createObject(talus::kDeskProgId);
      if (auto* aware = dynamic_cast<SessionAware*>(desk_.get()))
        aware->setAuthenticatedUser(r.userId);
      // The checker's canonical spelling of the user id, not the typed text, becomes the session's
      // user.
      user_ = r.userId;
    } else {
      try {
        remote_ = RemoteClient::connect(server.address, server.port, remoteOptions());
        remote_->login(user, password);
      } catch (const RemoteError& e) {
        remote_.reset();
        // Wrong credentials pass on the server's own text; refusals by quota or permission get the
        // "server refused" prefix; any other error names the server's label.
        if (e.code() == grpc::StatusCode::UNAUTHENTICATED) throw LoginError(e.what());
        if (e.code() == grpc::StatusCode::RESOURCE_EXHAUSTED ||
            e.code() == grpc::StatusCode::PERMISSION_DENIED)
          throw LoginError(std::string("服务器拒绝登录：") + e.what());
        // The client's own text already names an unreachable or silent server.
        if (e.code() == grpc::StatusCode::UNAVAILABLE ||
            e.code() == grpc::StatusCode::DEADLINE_EXCEEDED)
          throw LoginError(e.what());
        throw LoginError("无法连接应用服务器 " + server.label() + "：" + e.what());
      }
      token_ = remote_->token();
      // Modules reach the server with the same session: the host's
      // connections through SocketConnection, a module's own copy of the
      // connection layer through the environment.
      SocketConnection::sessionToken() = token_;
      // The final argument 1 overwrites a token left from an earlier session.
      setenv("KEELSON_SESSION_TOKEN", token_.c_str(), 1);
      desk_ = remote_->createObject(talus::kDeskProgId);
      user_ = desk_->getProperty("UserID").toString();
    }
    std::vector<CompanyEntry> companies;
    for (const auto& row : rowsOf(desk_->call("Companies", {Variant(account)})))
      companies.push_back({cell(row, 0), cell(row, 1)});
    if (companies.empty()) throw LoginError("用户 " + user_ + " 没有可以登录的公司");
    return companies;
  } catch (const LoginError&) {
    logOut();
    throw;
  } catch (const std::exception& e) {
    logOut();
    throw LoginError(std::string("登录失败：") + e.what());
  }
}

void WorkCenterSession::openCompany(const std::string& company) {
  if (!desk_) throw LoginError("请先登录");
  int code = 0;
  try {
    // A result that is not a number becomes 6 and goes through the same switch.
    code = static_cast<int>(desk_->call("Open", {Variant(account_), Variant(company)}).toIntDef(6));
  } catch (const std::exception& e) {
    throw LoginError(std::string("登录公司失败：") + e.what());
  }
  switch (code) {
    case talus::kDeskOpened:
      break;
    case talus::kDeskBadArguments:
      throw LoginError("请选择公司");
    case talus::kDeskUnknownUser:
      throw LoginError("用户 " + user_ + " 不存在或已停用");
    case talus::kDeskNotCompanyUser:
      throw LoginError("用户 " + user_ + " 没有登录公司 " + company + " 的权限");
    default:
      throw LoginError("应用服务器的资料库无法打开");
  }
  company_ = desk_->getProperty("CompanyID").toString();
  companyName_ = desk_->getProperty("CompanyName").toString();
  userName_ = desk_->getProperty("UserName").toString();
  storeKind_ = desk_->getProperty("StoreKind").toString();

  // The host object's session (service objects for the modules) is
  // connected for a program the user may run; without one nothing runs.
  auto list = programs();
  if (list.empty()) return;
  // "BOMI21" is used when the list has it, else the first program of the list.
  std::string program = list.front().code;
  for (const auto& p : list)
    if (p.code == "BOMI21") program = p.code;
  HostLogin l;
  l.address = server_.address;
  l.port = server_.port;
  l.user = user_;
  l.company = company_;
  l.account = account_;
  l.program = program;
  l.token = token_;
  auto host = std::make_shared<HostSession>(l);
  try {
    host->open();
  } catch (const std::exception& e) {
    // A host session that fails to open clears the company, so `loggedIn()` stays false while the
    // desk remains; `hostSession_` is set only after `open` succeeds.
    company_.clear();
    throw LoginError(e.what());
  }
  hostSession_ = std::move(host);
}

// Releases the host session and desk before logging the remote client out, and ignores logout
// errors. The token is removed from the environment only when one was set; `server_` and
// `account_` are kept.
void WorkCenterSession::logOut() {
  hostSession_.reset();
  desk_.reset();
  if (remote_) {
    try {
      remote_->logout();
    } catch (const std::exception&) {
    }
    remote_.reset();
  }
  if (!token_.empty()) {
    unsetenv("KEELSON_SESSION_TOKEN");
    SocketConnection::sessionToken().clear();
  }
  token_.clear();
  user_.clear();
  userName_.clear();
  company_.clear();
  companyName_.clear();
  storeKind_.clear();
}

std::shared_ptr<Dispatch> WorkCenterSession::createServerObject(const std::string& progId) {
  if (!desk_) throw std::runtime_error("尚未登录");
  // A remote object belongs to the session on the server; an in-process object is bound to the
  // log-in's company and user where it has those members.
  if (remote_) return remote_->createObject(progId);
  auto object = createObject(progId);
  if (object->hasMember("CompanyID")) object->setProperty("CompanyID", Variant(company_));
  if (object->hasMember("UserID")) object->setProperty("UserID", Variant(user_));
  return object;
}

std::vector<ProgramEntry> WorkCenterSession::programs() {
  std::vector<ProgramEntry> out;
  if (!desk_ || company_.empty()) return out;
  for (const auto& row : rowsOf(desk_->call("Programs")))
    out.push_back({cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3)});
  return out;
}

int WorkCenterSession::programRight(const std::string& code) {
  if (!desk_ || company_.empty()) throw std::runtime_error("尚未登录");
  // A result that is not a number reads as 5, no right.
  return static_cast<int>(desk_->call("ProgramRight", {Variant(code)}).toIntDef(5));
}

std::string WorkCenterSession::programName(const std::string& code) {
  try {
    if (desk_ && !company_.empty()) return desk_->call("ProgramName", {Variant(code)}).toString();
  } catch (const std::exception&) {
  }
  // Before a company is open, or when the call fails, the code itself stands in for the name.
  return code;
}

}  // namespace kv
