#pragma once
// Slows down password guessing: after a few wrong passwords for one user, or
// from one address, further attempts are refused for a while (doubling with
// each failure, up to a cap) without even checking the password, so a flood
// costs the server almost nothing and does not delay other users' log-ins.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kv::talus {

struct ThrottlePolicy {
  int freeFailuresPerUser = 5;
  int freeFailuresPerAddress = 20;  // several users may share one address
  std::chrono::seconds firstDelay{1};
  std::chrono::seconds maxDelay{300};
  std::chrono::seconds forgetAfter{900};  // failures this old no longer count
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(ThrottlePolicy policy = {}) : policy_(policy) {}

  // How long this user or address must still wait; zero when it may try.
  std::chrono::seconds waitFor(const std::string& user, const std::string& address);
  void failed(const std::string& user, const std::string& address);
  // A right password clears the user's count (not the address's: one known
  // account must not reset the guessing of others from the same place).
  void succeeded(const std::string& user);

  // Tests move time forward.
  void advance(std::chrono::seconds by) { offset_ += by; }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{}, blockedUntil{};
  };
  Clock::time_point now() const { return Clock::now() + offset_; }
  void count(const std::string& key, int freeFailures, Clock::time_point t);
  std::chrono::seconds remaining(const std::string& key, Clock::time_point t) const;
  void prune(Clock::time_point t);

  ThrottlePolicy policy_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::chrono::seconds offset_{0};
};

}  // namespace kv::talus
