#pragma once
// The client side of the wire protocol: a channel to talus-server, the
// session token, and proxies that make remote objects and providers look
// like local ones.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Dispatch.h"
#include "platform/ProviderHost.h"
#include "proto/talus.grpc.pb.h"

namespace kv {

// A call that failed on the way or on the server; the text says which.
class RemoteError : public std::runtime_error {
 public:
  RemoteError(grpc::StatusCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  grpc::StatusCode code() const { return code_; }

 private:
  grpc::StatusCode code_;
};

class RemoteClient : public std::enable_shared_from_this<RemoteClient> {
 public:
  struct Options {
    std::chrono::milliseconds callDeadline{30000};
    std::chrono::milliseconds applyDeadline{120000};
    bool tls = false;
    std::string rootCertificates;  // PEM; empty: the system's
    int maxMessageBytes = 256 * 1024 * 1024;
  };

  static std::shared_ptr<RemoteClient> connect(const std::string& host, int port, Options options);
  static std::shared_ptr<RemoteClient> connect(const std::string& host, int port) {
    return connect(host, port, Options{});
  }

  // Logs in and keeps the session token for every later call.
  void login(const std::string& user, const std::string& password);
  void logout();
  void setToken(std::string token) { token_ = std::move(token); }
  const std::string& token() const { return token_; }
  const std::string& address() const { return address_; }

  std::shared_ptr<Dispatch> createObject(const std::string& progId);

  // Used by the proxies.
  Variant call(uint64_t handle, std::string_view member, wire::CallKind kind, Args& args);
  void release(uint64_t handle);
  uint64_t openProvider(uint64_t handle, const std::string& name, const ParamList& params);
  DataPacket nextPacket(uint64_t cursor, int maxRows);
  int64_t recordCount(uint64_t cursor);
  void closeProvider(uint64_t cursor);
  ApplyResult apply(uint64_t handle, const std::string& provider, const DataPacket& delta,
                    int maxErrors);

 private:
  RemoteClient(std::string address, Options options);
  void prepare(grpc::ClientContext& ctx, std::chrono::milliseconds deadline) const;
  [[noreturn]] void raise(const grpc::Status& status, const char* what) const;
  std::shared_ptr<Dispatch> proxyFor(const wire::ObjectRef& ref);

  std::string address_;
  Options options_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<wire::Talus::Stub> stub_;
  std::string token_;
};

}  // namespace kv
