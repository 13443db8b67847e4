#pragma once
// The server side of the wire protocol: sessions, the objects and provider
// cursors each session holds, and the translation of errors to statuses.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ClassRegistry.h"
#include "platform/ProviderHost.h"
#include "proto/talus.grpc.pb.h"

namespace kv {

// One log-in as it reached the server.
struct LogInAttempt {
  std::string user, password;
  std::string address;  // the caller's host address, without port
};

// What the password check decided.
struct Authentication {
  enum Outcome { Accepted, Refused, Throttled };
  Outcome outcome = Refused;
  std::string userId;   // the user the session is bound to
  std::string stamp;    // the credentials the log-in was granted on
  std::string message;  // why refused, for the person logging in

  static Authentication accept(std::string userId, std::string stamp = {}) {
    Authentication a;
    a.outcome = Accepted;
    a.userId = std::move(userId);
    a.stamp = std::move(stamp);
    return a;
  }
};

using Authenticator = std::function<Authentication(const LogInAttempt&)>;

class TalusService final : public wire::Talus::Service {
 public:
  struct Options {
    // Sessions idle longer than this are dropped.
    std::chrono::seconds idleTimeout{900};
    size_t maxSessions = 1024;
    size_t maxSessionsPerUser = 32;
    size_t maxObjectsPerSession = 256;
    // Whether a session may go on (its password unchanged, its user still
    // enabled); asked at most once per `revalidateEvery` for each session.
    std::function<bool(const std::string& userId, const std::string& stamp)> stillValid;
    std::chrono::seconds revalidateEvery{5};
    // What the objects of a new session share (the server library's
    // session); none: a scope that knows only the user.
    std::function<std::shared_ptr<SessionScope>(const std::string& userId)> openScope;
    // Objects all sessions of one user may hold.
    size_t maxObjectsPerUser = 1024;
  };

  TalusService(Authenticator auth, Options options);
  explicit TalusService(Authenticator auth) : TalusService(std::move(auth), Options{}) {}
  ~TalusService() override;

  grpc::Status Login(grpc::ServerContext*, const wire::LoginRequest*, wire::LoginReply*) override;
  grpc::Status Logout(grpc::ServerContext*, const wire::Empty*, wire::Empty*) override;
  grpc::Status CreateObject(grpc::ServerContext*, const wire::CreateObjectRequest*,
                            wire::ObjectRef*) override;
  grpc::Status ReleaseObject(grpc::ServerContext*, const wire::ReleaseObjectRequest*,
                             wire::Empty*) override;
  grpc::Status Call(grpc::ServerContext*, const wire::CallRequest*, wire::CallReply*) override;
  grpc::Status OpenProvider(grpc::ServerContext*, const wire::OpenProviderRequest*,
                            wire::OpenProviderReply*) override;
  grpc::Status NextPacket(grpc::ServerContext*, const wire::PacketRequest*,
                          wire::PacketReply*) override;
  grpc::Status RecordCount(grpc::ServerContext*, const wire::CursorRequest*,
                           wire::RecordCountReply*) override;
  grpc::Status CloseProvider(grpc::ServerContext*, const wire::CursorRequest*,
                             wire::Empty*) override;
  grpc::Status Apply(grpc::ServerContext*, const wire::ApplyRequest*, wire::ApplyReply*) override;

  size_t sessionCount() const;

  // Stopping: calls that arrive from now on are refused ("server stopping");
  // the ones already running go on.
  void refuseNewCalls() { stopping_ = true; }
  int callsInFlight() const { return inFlight_; }

  struct Session;

 private:
  std::shared_ptr<Session> sessionOf(grpc::ServerContext* ctx, grpc::Status& status);
  template <typename Fn>
  grpc::Status withSession(grpc::ServerContext* ctx, Fn&& fn);
  void dropIdleSessions();
  std::shared_ptr<std::atomic<size_t>> objectCounter(const std::string& userId);
  bool revalidate(Session& s);

  Authenticator auth_;
  Options options_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<std::string, std::weak_ptr<std::atomic<size_t>>> userObjects_;
  std::atomic<int> inFlight_{0};
  std::atomic<bool> stopping_{false};
  friend class InFlightCall;
};

}  // namespace kv
