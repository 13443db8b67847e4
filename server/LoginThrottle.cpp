/*
 * Keeps one entry per key, "u:" plus the upper-cased user or "a:" plus the address, in one map
 * guarded by mu_. failed counts both keys, waitFor returns the longer of the two waits, and
 * succeeded erases only the user's key.
 */
#include "server/LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace kv::talus {

namespace {

std::string userKey(const std::string& user) {
  std::string k = "u:";
  for (char c : user) k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

std::string addressKey(const std::string& address) { return "a:" + address; }

constexpr size_t kPruneAbove = 10000;

}  // namespace

std::chrono::seconds LoginThrottle::remaining(const std::string& key, Clock::time_point t) const {
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.blockedUntil <= t) return std::chrono::seconds(0);
  // Rounds up: 0.2 s left is reported as 1 s.
  return std::chrono::ceil<std::chrono::seconds>(it->second.blockedUntil - t);
}

std::chrono::seconds LoginThrottle::waitFor(const std::string& user, const std::string& address) {
  std::lock_guard lock(mu_);
  auto t = now();
  return std::max(remaining(userKey(user), t),
                  address.empty() ? std::chrono::seconds(0) : remaining(addressKey(address), t));
}

void LoginThrottle::count(const std::string& key, int freeFailures, Clock::time_point t) {
  Entry& e = entries_[key];
  // After forgetAfter with no new failure, the count starts again from zero.
  if (e.failures > 0 && t - e.last > policy_.forgetAfter) e = Entry{};
  ++e.failures;
  e.last = t;
  // With 5 free failures, the 5th wrong password gives over = 1 and a 1 s block, the 6th 2 s, the
  // 7th 4 s, up to maxDelay.
  int over = e.failures - freeFailures + 1;
  if (over <= 0) return;
  auto delay = policy_.firstDelay;
  // Doubling stops at maxDelay, so large counts cannot overflow the delay.
  for (int i = 1; i < over && delay < policy_.maxDelay; ++i) delay *= 2;
  e.blockedUntil = t + std::min(delay, policy_.maxDelay);
}

void LoginThrottle::prune(Clock::time_point t) {
  // Pruning runs only above 10000 entries and drops only entries that are both stale and
  // unblocked.
  if (entries_.size() <= kPruneAbove) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (t - it->second.last > policy_.forgetAfter && it->second.blockedUntil <= t)
      it = entries_.erase(it);
    else
      ++it;
  }
}

void LoginThrottle::failed(const std::string& user, const std::string& address) {
  std::lock_guard lock(mu_);
  auto t = now();
  prune(t);
  count(userKey(user), policy_.freeFailuresPerUser, t);
  if (!address.empty()) count(addressKey(address), policy_.freeFailuresPerAddress, t);
}

void LoginThrottle::succeeded(const std::string& user) {
  std::lock_guard lock(mu_);
  entries_.erase(userKey(user));
}

}  // namespace kv::talus
