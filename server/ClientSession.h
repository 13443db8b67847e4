#pragma once
// One client session as the server's objects see it: who it is (database
// account, user, company) and what its objects share. Every server object
// and service object belongs to exactly one ClientSession and takes account,
// user and company from it, never from a request.
//
// The rule (claim) is the same for every object and back end: a request may
// name account, user or company only to repeat the session's; a part the
// session has not chosen yet is chosen once, checked against the store (the
// user exists and is enabled, the company is one of the user's), and is
// fixed from then on. Remote sessions come with account and user fixed by
// the log-in; in process the first Connect (or the host's own log-in)
// chooses them.
//
// The session's service objects share one store connection; server objects
// keep their own (they hold cursors between calls) and reserve it here, so
// a session and a user can hold only so many.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Dispatch.h"
#include "platform/ProviderHost.h"
#include "server/Session.h"

namespace kv::talus {

struct Identity {
  std::string account = {}, user = {}, company = {};
};

// A request named another account, user or company than its session's.
class SessionRefused : public DispatchError {
 public:
  enum Part { Account, User, Company };
  SessionRefused(Part part, const std::string& message) : DispatchError(message), part_(part) {}
  Part part() const { return part_; }

 private:
  Part part_;
};

class ClientSession : public SessionScope, public std::enable_shared_from_this<ClientSession> {
 public:
  // Remote: the user authenticated by the log-in, to the account the daemon
  // serves (its password was checked there).
  static std::shared_ptr<ClientSession> authenticated(const std::string& account,
                                                      const std::string& user);
  // In process, nothing chosen yet: the first Connect chooses.
  static std::shared_ptr<ClientSession> inProcess();
  // In process, after the host's own log-in: all three chosen and checked.
  static std::shared_ptr<ClientSession> open(const Identity& identity);

  ~ClientSession() override;

  std::string userId() const override;
  Identity identity() const;

  // The rule. Empty parts of `asked` ask nothing. Raises SessionRefused.
  void claim(const Identity& asked);

  // Runs `f` with the store connection the session's service objects share
  // (opened on first use), one call at a time.
  template <class F>
  auto withServices(F&& f) {
    std::lock_guard lock(servicesMu_);
    return f(services());
  }

  // A store connection of one of the session's objects: released when the
  // ticket goes (it keeps the session alive till then). Raises StoreError
  // beyond the limits.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& o) noexcept { *this = std::move(o); }
    Ticket& operator=(Ticket&& o) noexcept;
    ~Ticket() { release(); }
    void release();

   private:
    friend class ClientSession;
    ClientSession* owner_ = nullptr;
    std::shared_ptr<ClientSession> keep_;  // none for the session's own ticket
    std::string userKey_;
  };
  Ticket reserveConnection();

  // A libtalus object (TALUS01S.Class1, TalusValidator.Class1, ...) of
  // this session.
  std::shared_ptr<Dispatch> createObject(const std::string& progId);

  // Store connections of server objects: per session and per user (over
  // all sessions of the process).
  struct Limits {
    int connectionsPerSession = 8;
    int connectionsPerUser = 64;
  };
  static void setLimits(Limits limits);
  static Limits limits();

 private:
  ClientSession() = default;
  Ticket reserve();                             // without keeping the session alive
  Session& services();                          // servicesMu_ held
  Store& storeFor(const std::string& account);  // servicesMu_ held
  // Checks the chosen parts against the store; canonical spelling back.
  static void verify(Store& store, Identity& id);

  mutable std::mutex mu_;  // identity_, fixed_, connections_
  Identity identity_;
  bool verified_ = false;  // identity_ checked against the store
  int connections_ = 0;

  // Recursive: a service call may claim (and so check) while it holds it.
  std::recursive_mutex servicesMu_;
  Session services_;
  std::string servicesCompany_, servicesUser_;  // the scope its views show
  Ticket servicesTicket_;
};

// The session of a libtalus object: objects join one when a session creates
// them (SessionAware); one made outside any session gets a session of its
// own in process.
class SessionMember : public SessionAware {
 public:
  void setAuthenticatedUser(const std::string& userId) override;
  void joinSession(const std::shared_ptr<SessionScope>& scope) override;
  ClientSession& scope();
  std::shared_ptr<ClientSession> scopePtr();

 private:
  std::shared_ptr<ClientSession> scope_;
};

}  // namespace kv::talus
