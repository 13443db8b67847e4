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
  // Clients of one process to the same server keep sharing one connection:
  // a connection each halved the hand-offs between threads at 4 clients but
  // cost more CPU a call at 16, where the shared one carries calls together.
}

void applyCallSettings(grpc::ServerBuilder& builder) {
  processWide();
  builder.AddChannelArgument(GRPC_ARG_ENABLE_CHANNELZ, 0);
}

}  // namespace kv
