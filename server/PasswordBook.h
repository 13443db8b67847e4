#pragma once
// Log-in passwords of the server's users: argon2id hashes kept beside the
// user table (KVPWD). Only storage and hashing live here; the rules of a
// log-in (throttling, the demo password) are LogInGate's.

#include <optional>
#include <string>

#include "server/Store.h"

namespace kv::talus {

// The password every demo user starts with. It is marked as such in the
// table and accepted only from this computer until the user's password is
// changed (`talus-server --set-password USER`).
inline constexpr const char* kDemoPassword = "demo";

// One user's stored credentials.
struct StoredPassword {
  std::string userId;  // canonical spelling
  std::string hash;    // argon2id string; changes with every new password
  bool disabled = false;
  bool demo = false;  // still the seeded demo password
};

class PasswordBook {
 public:
  explicit PasswordBook(Store& store) : store_(store) {}

  // Creates the password table when missing and gives every user without a
  // password the demo password.
  void ensure();
  // The user's credentials (user ID compared without case); none when unknown.
  std::optional<StoredPassword> lookup(const std::string& user);
  // Sets a user's password; false when there is no such user.
  bool set(const std::string& user, const std::string& password) {
    return setHash(user, hash(password));
  }
  bool setHash(const std::string& user, const std::string& passwordHash);

  // Slow on purpose (argon2id); call without holding locks others wait on.
  static std::string hash(const std::string& password);
  static bool verify(const std::string& hash, const std::string& password);

 private:
  Store& store_;
};

}  // namespace kv::talus
