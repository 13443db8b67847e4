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

// Checks a user's password; returns the user ID to bind to the session, or
// nothing when the log-in is refused.
using Authenticator =
    std::function<std::optional<std::string>(const std::string& user, const std::string& password)>;

class TalusService final : public wire::Talus::Service {
 public:
  struct Options {
    // Sessions idle longer than this are dropped.
    std::chrono::seconds idleTimeout{3600};
    size_t maxSessions = 1024;
    size_t maxObjectsPerSession = 256;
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

  struct Session;

 private:
  std::shared_ptr<Session> sessionOf(grpc::ServerContext* ctx, grpc::Status& status);
  template <typename Fn>
  grpc::Status withSession(grpc::ServerContext* ctx, Fn&& fn);
  void dropIdleSessions();

  Authenticator auth_;
  Options options_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace kv
