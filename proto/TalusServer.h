#pragma once
// A running gRPC server around the Talus service.

#include <chrono>
#include <memory>
#include <string>

#include "proto/TalusService.h"

namespace kv {

class TalusServer {
 public:
  struct Options {
    std::string address = "0.0.0.0";
    int port = 211;  // 0: any free port
    int maxMessageBytes = 64 * 1024 * 1024;
    int maxIdleWorkers = 64;  // call threads kept waiting for the next call
    bool tls = false;
    std::string certificateChain;  // PEM
    std::string privateKey;        // PEM
    TalusService::Options service;
  };

  TalusServer(Authenticator auth, Options options);
  ~TalusServer();

  // The port actually bound.
  int port() const { return port_; }
  TalusService& service() { return *service_; }
  // Refuses new calls, waits up to the grace period for the calls that run,
  // then stops; connections without a running call do not hold it up.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(10000));
  void wait();

 private:
  std::unique_ptr<TalusService> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace kv
