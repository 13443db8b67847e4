#pragma once
// Whether the client of the call this thread is serving has gone away. The
// wire service marks each call; long work (a client statement) asks and
// stops early instead of running for nobody.

#include <functional>
#include <utility>

namespace kv {

bool callCancelled();

// Marks the calls of this thread for its lifetime.
class CallCancelScope {
 public:
  explicit CallCancelScope(std::function<bool()> cancelled);
  ~CallCancelScope();
  CallCancelScope(const CallCancelScope&) = delete;
  CallCancelScope& operator=(const CallCancelScope&) = delete;

 private:
  std::function<bool()> previous_;
};

}  // namespace kv
