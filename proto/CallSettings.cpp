#include "proto/CallSettings.h"

#include <absl/synchronization/mutex.h>

#include <mutex>

namespace kv {

namespace {

void processWide() {
  static std::once_flag once;
  std::call_once(once, [] {
    // gRPC's locks are abseil mutexes; this build of abseil records the
    // order of every lock taken to report cycles, a debugging aid that took
    // 1-3 % of the CPU of each call.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  });
}

}  // namespace

void applyCallSettings(grpc::ChannelArguments& args) {
  processWide();
  args.SetInt(GRPC_ARG_ENABLE_CHANNELZ, 0);
  // Clients of one process to the same server shared one connection: their
  // calls queued behind each other's frames and handed work between threads.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
}

void applyCallSettings(grpc::ServerBuilder& builder) {
  processWide();
  builder.AddChannelArgument(GRPC_ARG_ENABLE_CHANNELZ, 0);
}

}  // namespace kv
