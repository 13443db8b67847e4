/*
 * Implements ClientSession and SessionMember. claim() fills a session's identity: it adopts empty
 * parts, refuses differing ones, and checks a new choice against the account's store before
 * keeping it. services() checks an identity that arrived unchecked and keeps the shared Session
 * attached to the current company and user. Tickets count store connections: reserve() takes one
 * from the session's count and one from a process-wide per-user count, and release() gives both
 * back. mu_ guards identity and counts, servicesMu_ the shared store, and gLimitsMu the settings
 * and per-user counts.
 */
#include "server/ClientSession.h"

#include <cctype>
#include <map>

#include "platform/ClassRegistry.h"

namespace kv::talus {

namespace {

// gLimitsMu guards both gLimits and gUserConnections; an entry is erased when its count falls to
// zero, so the map holds only users with open connections.
std::mutex gLimitsMu;
ClientSession::Limits gLimits;
std::map<std::string, int> gUserConnections;  // account + user -> store connections

std::string upperCopy(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const char* partName(SessionRefused::Part p) {
  switch (p) {
    case SessionRefused::Account:
      return "数据库账号";
    case SessionRefused::User:
      return "用户";
    case SessionRefused::Company:
      return "公司";
  }
  return "";
}

}  // namespace

// Account and user are set without any store check; verified_ stays false, so services() checks
// them on first use.
std::shared_ptr<ClientSession> ClientSession::authenticated(const std::string& account,
                                                            const std::string& user) {
  auto s = std::shared_ptr<ClientSession>(new ClientSession());
  s->identity_.account = account;
  s->identity_.user = user;
  return s;
}

std::shared_ptr<ClientSession> ClientSession::inProcess() {
  return std::shared_ptr<ClientSession>(new ClientSession());
}

// All three parts are required, and claim() checks them against the store before the session is
// returned, so a bad identity never yields a session.
std::shared_ptr<ClientSession> ClientSession::open(const Identity& identity) {
  if (identity.account.empty() || identity.user.empty() || identity.company.empty())
    throw DispatchError("会话需要数据库账号、用户和公司");
  auto s = inProcess();
  s->claim(identity);
  return s;
}

// The session's own ticket holds no reference to the session, so releasing it here only gives back
// the counts.
ClientSession::~ClientSession() { servicesTicket_.release(); }

std::string ClientSession::userId() const {
  std::lock_guard lock(mu_);
  return identity_.user;
}

Identity ClientSession::identity() const {
  std::lock_guard lock(mu_);
  return identity_;
}

// The user is matched without regard to case and refused when absent or when MA005 is "Y"; its
// stored spelling replaces the asked one. The company must exist and, when a user is known, be
// linked to that user in KVUCO. A miss raises SessionRefused naming the part.
void ClientSession::verify(Store& store, Identity& id) {
  if (!id.user.empty()) {
    auto c = store.query("SELECT MA001, MA005 FROM main.KVNMA WHERE UPPER(MA001) = UPPER(?)",
                         {Variant(id.user)});
    if (!c->next() || c->text(1) == "Y")
      throw SessionRefused(SessionRefused::User, "用户 " + id.user + " 不存在或已停用");
    id.user = c->text(0);
  }
  if (!id.company.empty()) {
    auto c = id.user.empty() ? store.query("SELECT MB001 FROM main.KVNMB WHERE MB001 = ?",
                                           {Variant(id.company)})
                             : store.query(
                                   "SELECT MB001 FROM main.KVNMB JOIN main.KVUCO ON UC002 = MB001 "
                                   "WHERE MB001 = ? AND UC001 = ?",
                                   {Variant(id.company), Variant(id.user)});
    if (!c->next())
      throw SessionRefused(SessionRefused::Company,
                           "用户 " + id.user + " 不能使用公司 " + id.company);
  }
}

// Works on a copy taken under mu_, so a refused part or a failed check leaves identity_ untouched.
void ClientSession::claim(const Identity& asked) {
  Identity next;
  {
    std::lock_guard lock(mu_);
    next = identity_;
  }
  bool adopted = false;
  // An empty asked part asks nothing, and an empty held part adopts it. Two non-empty parts must
  // agree by sameText, else SessionRefused: a held company "A" with an asked "B" throws.
  auto part = [&](SessionRefused::Part p, const std::string& want, std::string& have) {
    if (want.empty()) return;
    if (have.empty()) {
      have = want;
      adopted = true;
    } else if (!sameText(want, have)) {
      throw SessionRefused(p, std::string("本会话的") + partName(p) + "是 " + have + "，不能处理 " +
                                  want + " 的资料");
    }
  };
  part(SessionRefused::Account, asked.account, next.account);
  part(SessionRefused::User, asked.user, next.user);
  part(SessionRefused::Company, asked.company, next.company);
  // Repeating only what the session already holds needs no store access.
  if (!adopted) return;
  if (!next.account.empty()) accountFileName(next.account);  // a name a store can have
  // A new choice is checked against the store before it is kept.
  std::lock_guard services(servicesMu_);
  bool verified = false;
  // An account alone has nothing to check against, so it is kept with verified_ false and
  // services() checks it later.
  if (!next.account.empty() && (!next.user.empty() || !next.company.empty())) {
    verify(storeFor(next.account), next);
    verified = true;
  }
  // The checked copy and whether it was checked are stored together.
  std::lock_guard lock(mu_);
  identity_ = next;
  verified_ = verified;
}

Store& ClientSession::storeFor(const std::string& account) {
  // The shared connection reserves through reserve() rather than reserveConnection(): a ticket
  // owned by the session that also kept the session alive would never let it go.
  if (!servicesTicket_.owner_) servicesTicket_ = reserve();
  // Attached with the scope last set by services(), so a store lookup from claim() does not change
  // what the shared views show.
  services_.attach(account, servicesCompany_, servicesUser_);
  return services_.store();
}

// Needs account and company chosen. An identity not yet checked, as from authenticated(), is
// checked here and its canonical spelling stored. The shared Session is re-attached only when
// company or user changed.
Session& ClientSession::services() {
  Identity id = identity();
  if (id.account.empty()) throw DispatchError("本会话尚未指定数据库账号");
  if (id.company.empty()) throw DispatchError("本会话尚未选择公司 (Connect)");
  Store& store = storeFor(id.account);
  bool verified;
  {
    std::lock_guard lock(mu_);
    verified = verified_;
  }
  if (!verified) {
    verify(store, id);
    std::lock_guard lock(mu_);
    identity_ = id;
    verified_ = true;
  }
  if (id.company != servicesCompany_ || id.user != servicesUser_) {
    servicesCompany_ = id.company;
    servicesUser_ = id.user;
    services_.attach(id.account, id.company, id.user);
  }
  return services_;
}

// Gives back this ticket's own reservation first, then takes o's; clearing o.owner_ stops o's
// destructor from releasing it a second time.
ClientSession::Ticket& ClientSession::Ticket::operator=(Ticket&& o) noexcept {
  if (this != &o) {
    release();
    owner_ = o.owner_;
    keep_ = std::move(o.keep_);
    userKey_ = std::move(o.userKey_);
    o.owner_ = nullptr;
  }
  return *this;
}

// Undoes reserve(): first the session count, then the per-user count when one was taken. keep_ is
// dropped last because it may be the last reference to the session whose mutex was just used.
void ClientSession::Ticket::release() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mu_);
    --owner_->connections_;
  }
  if (!userKey_.empty()) {
    std::lock_guard lock(gLimitsMu);
    if (--gUserConnections[userKey_] <= 0) gUserConnections.erase(userKey_);
  }
  owner_ = nullptr;
  keep_.reset();
}

// Unlike reserve(), the ticket keeps the session alive for as long as the object holding it
// exists.
ClientSession::Ticket ClientSession::reserveConnection() {
  Ticket t = reserve();
  t.keep_ = shared_from_this();
  return t;
}

// Both limits come from one snapshot of the settings. The session count is taken first. If the
// user count is already at its limit, releasing the half-built ticket gives the session count back
// before the error. Users are keyed by upper-cased account and user, so spellings differing in
// case share one count, and a session without a user counts only per session. With
// connectionsPerSession 8, the ninth open ticket raises StoreError.
ClientSession::Ticket ClientSession::reserve() {
  Limits l = limits();
  Ticket t;
  Identity id;
  {
    std::lock_guard lock(mu_);
    if (connections_ >= l.connectionsPerSession)
      throw StoreError("本会话打开的服务器连接过多 (" + std::to_string(connections_) + ")");
    id = identity_;
    ++connections_;
    t.owner_ = this;
  }
  if (!id.user.empty()) {
    std::string key = upperCopy(id.account) + "\n" + upperCopy(id.user);
    std::lock_guard lock(gLimitsMu);
    int& n = gUserConnections[key];
    if (n >= l.connectionsPerUser) {
      t.release();
      throw StoreError("用户 " + id.user + " 打开的服务器连接过多 (" + std::to_string(n) + ")");
    }
    ++n;
    t.userKey_ = key;
  }
  return t;
}

// SessionAware objects are joined to this session, so they take account, user and company from it.
std::shared_ptr<Dispatch> ClientSession::createObject(const std::string& progId) {
  auto obj = kv::createObject(progId);
  if (auto* member = dynamic_cast<SessionAware*>(obj.get()))
    member->joinSession(shared_from_this());
  return obj;
}

void ClientSession::setLimits(Limits limits) {
  std::lock_guard lock(gLimitsMu);
  gLimits = limits;
}

ClientSession::Limits ClientSession::limits() {
  std::lock_guard lock(gLimitsMu);
  return gLimits;
}

void SessionMember::setAuthenticatedUser(const std::string& userId) {
  // A transport that knows only the user: a session of its own for that user.
  if (scope_ && sameText(scope_->userId(), userId)) return;
  // An object already in a session cannot move to another user's. With no session yet, it gets one
  // with this user and no account.
  if (scope_) throw DispatchError("对象已属于另一个会话");
  scope_ = ClientSession::authenticated(std::string(), userId);
}

// A scope that is not a ClientSession is joined by user id only; joining the same session again
// changes nothing.
void SessionMember::joinSession(const std::shared_ptr<SessionScope>& scope) {
  auto own = std::dynamic_pointer_cast<ClientSession>(scope);
  if (!own) return setAuthenticatedUser(scope->userId());
  if (scope_ == own) return;
  if (scope_) throw DispatchError("对象已属于另一个会话");
  scope_ = std::move(own);
}

ClientSession& SessionMember::scope() { return *scopePtr(); }

// An object used outside any session gets a fresh in-process session on first use and keeps it
// from then on.
std::shared_ptr<ClientSession> SessionMember::scopePtr() {
  if (!scope_) scope_ = ClientSession::inProcess();
  return scope_;
}

}  // namespace kv::talus
