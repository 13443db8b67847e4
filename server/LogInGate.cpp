/*
 * Checks one log-in in a fixed order: throttle, hash lookup under the store lock, password
 * verification outside that lock, then the disabled and demo rules. Wrong passwords are recorded
 * in the throttle; only an accepted log-in clears the user's count. An accepted result carries the
 * stored hash as its stamp, which stillValid later compares with the current hash.
 */
#include "server/LogInGate.h"

#include <map>

#include "server/Session.h"

namespace kv::talus {

namespace {

std::string waitText(std::chrono::seconds s) {
  return "密码错误次数过多，请 " + std::to_string(s.count()) + " 秒后再试";
}

}  // namespace

LogInGate::LogInGate(std::unique_ptr<Store> store, ThrottlePolicy policy)
    : store_(std::move(store)), book_(*store_), throttle_(policy) {
  std::lock_guard lock(storeMu_);
  book_.ensure();
}

LogInResult LogInGate::check(const std::string& user, const std::string& password,
                             const std::string& address) {
  LogInResult r;
  // A blocked user or address is answered before any lookup or hashing.
  if (auto wait = throttle_.waitFor(user, address); wait.count() > 0) {
    r.outcome = LogInResult::Throttled;
    r.retryAfter = wait;
    r.message = waitText(wait);
    return r;
  }
  std::optional<StoredPassword> stored;
  {
    std::lock_guard lock(storeMu_);
    stored = book_.lookup(user);
  }
  // An unknown user costs the same work, so timing does not tell who exists.
  static const std::string unknownUser = PasswordBook::hash("unknown user");
  // verify runs before the `stored` test, so an unknown user still costs one verification, against
  // the dummy hash.
  bool right = PasswordBook::verify(stored ? stored->hash : unknownUser, password) && stored;
  r.message = "用户或密码错误";
  if (!right) {
    throttle_.failed(user, address);
    return r;
  }
  // A disabled user is neither counted as a failure nor cleared from the throttle.
  if (stored->disabled) {
    // Told only to someone who knows the password.
    r.outcome = LogInResult::Disabled;
    r.message = "用户 " + stored->userId + " 已停用";
    return r;
  }
  if (stored->demo && !isLoopbackAddress(address)) {
    r.outcome = LogInResult::DemoRemote;
    r.message = "演示密码只能在服务器本机使用，请先修改用户 " + stored->userId + " 的密码";
    return r;
  }
  throttle_.succeeded(user);
  r.outcome = LogInResult::Accepted;
  r.userId = stored->userId;
  r.stamp = stored->hash;
  r.message.clear();
  return r;
}

bool LogInGate::stillValid(const std::string& userId, const std::string& stamp) {
  std::lock_guard lock(storeMu_);
  auto stored = book_.lookup(userId);
  // The session ends once the stored hash no longer equals its stamp, or the user is disabled or
  // gone.
  return stored && !stored->disabled && stored->hash == stamp;
}

bool LogInGate::setPassword(const std::string& user, const std::string& password) {
  // Hashing happens before the lock is taken, so other checks are not held up.
  std::string h = PasswordBook::hash(password);
  std::lock_guard lock(storeMu_);
  return book_.setHash(user, h);
}

bool isLoopbackAddress(const std::string& address) {
  // Empty and "local" mean an in-process log-in and count as loopback.
  if (address.empty() || address == "local" || address == "localhost") return true;
  if (address.rfind("unix:", 0) == 0) return true;
  if (address == "::1" || address == "[::1]") return true;
  for (const char* prefix : {"127.", "::ffff:127.", "[::ffff:127."})
    if (address.rfind(prefix, 0) == 0) return true;
  return false;
}

LogInGate& logInGate(const std::string& account) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<LogInGate>> gates;
  // Keyed by account file name: account names that map to one file share one gate and one
  // throttle.
  std::string key = accountFileName(account);
  std::lock_guard lock(mu);
  auto& g = gates[key];
  // The store is opened on first use under mu; the gate lives for the rest of the process.
  if (!g) g = std::make_unique<LogInGate>(openAccountStore(account));
  return *g;
}

}  // namespace kv::talus
