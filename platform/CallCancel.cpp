/*
 * Keeps one cancel check per thread; each scope installs its own check and puts the previous one
 * back when it ends, so scopes nest.
 */
#include "platform/CallCancel.h"

namespace kv {
namespace {
thread_local std::function<bool()> tCancelled;
}

bool callCancelled() { return tCancelled && tCancelled(); }

CallCancelScope::CallCancelScope(std::function<bool()> cancelled)
    : previous_(std::exchange(tCancelled, std::move(cancelled))) {}

CallCancelScope::~CallCancelScope() { tCancelled = std::move(previous_); }

}  // namespace kv
