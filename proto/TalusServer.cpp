#include "proto/TalusServer.h"

#include <grpcpp/grpcpp.h>

#include <stdexcept>
#include <thread>

#include "proto/CallSettings.h"

namespace kv {

TalusServer::TalusServer(Authenticator auth, Options options)
    : service_(std::make_unique<TalusService>(std::move(auth), options.service)) {
  grpc::ServerBuilder builder;
  std::shared_ptr<grpc::ServerCredentials> creds;
  if (options.tls) {
    if (options.certificateChain.empty() || options.privateKey.empty())
      throw std::invalid_argument("TLS needs a certificate chain and a private key");
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({options.privateKey, options.certificateChain});
    creds = grpc::SslServerCredentials(ssl);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]"
                                                                    : options.address;
  builder.AddListeningPort(host + ":" + std::to_string(options.port), creds, &port_);
  builder.SetMaxReceiveMessageSize(options.maxMessageBytes);
  builder.SetMaxSendMessageSize(options.maxMessageBytes);
  // A worker that finished a call waits for the next one (up to this many
  // wait) instead of ending: with gRPC's default of two, a server with many
  // clients started and ended a thread every few calls.
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS,
                              options.maxIdleWorkers);
  applyCallSettings(builder);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0)
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(options.port));
}

TalusServer::~TalusServer() { shutdown(std::chrono::milliseconds(0)); }

void TalusServer::shutdown(std::chrono::milliseconds grace) {
  if (!server_) return;
  // gRPC's own grace period also waits for idle connections to go away;
  // wait only for the calls that run, then close at once.
  service_->refuseNewCalls();
  const auto until = std::chrono::steady_clock::now() + grace;
  while (service_->callsInFlight() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_->Shutdown(std::chrono::system_clock::now());
  server_->Wait();
  server_.reset();
}

void TalusServer::wait() {
  if (server_) server_->Wait();
}

}  // namespace kv
