#pragma once
// gRPC settings both ends of a connection to talus-server use: its calls are
// short and many, so per-call bookkeeping and thread hand-offs cost more
// than the bytes.

#include <grpcpp/grpcpp.h>

namespace kv {

// A client channel: no call statistics.
void applyCallSettings(grpc::ChannelArguments& args);
// The server's listening side: no call statistics.
void applyCallSettings(grpc::ServerBuilder& builder);

}  // namespace kv
