#pragma once
// The one password check of the server: the daemon runs it for every remote
// log-in and the desktop shell for its log-in in process. Wrong passwords
// are throttled per user and per address; checks run concurrently (the
// store is locked only to read the hash, never while hashing); the seeded
// demo password is accepted only from this computer.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "server/LoginThrottle.h"
#include "server/PasswordBook.h"

namespace kv::talus {

struct LogInResult {
  enum Outcome {
    Accepted,
    Refused,     // unknown user or wrong password (not told apart)
    Disabled,    // the right password of a disabled user
    Throttled,   // too many wrong passwords: wait `retryAfter`
    DemoRemote,  // the demo password from another computer: change it first
  };
  Outcome outcome = Refused;
  std::string userId;  // canonical user ID when accepted
  // Identifies the credentials the log-in was granted on; a session is
  // dropped when they change (see LogInGate::stillValid).
  std::string stamp;
  std::chrono::seconds retryAfter{0};
  std::string message;  // for the person logging in

  bool accepted() const { return outcome == Accepted; }
};

class LogInGate {
 public:
  // Uses (and owns) one store connection of the account; creates the
  // password table when missing.
  explicit LogInGate(std::unique_ptr<Store> store, ThrottlePolicy policy = {});

  // `address` is the caller's network address without port ("127.0.0.1",
  // "::1", "10.1.2.3"); empty or "local" for a log-in in process.
  LogInResult check(const std::string& user, const std::string& password,
                    const std::string& address);
  // Whether a session granted on `stamp` may go on: the password is the
  // same and the user is still enabled.
  bool stillValid(const std::string& userId, const std::string& stamp);
  // False when there is no such user.
  bool setPassword(const std::string& user, const std::string& password);

  LoginThrottle& throttle() { return throttle_; }

 private:
  std::mutex storeMu_;  // held only while reading or writing the table
  std::unique_ptr<Store> store_;
  PasswordBook book_;
  LoginThrottle throttle_;
};

// True for addresses of this computer (127.0.0.0/8, ::1, a v4-mapped
// loopback, a unix socket, or "local" / empty for in process).
bool isLoopbackAddress(const std::string& address);

// The gate of a database account in this process (opened on first use), for
// the desktop shell's log-in.
LogInGate& logInGate(const std::string& account);

}  // namespace kv::talus
