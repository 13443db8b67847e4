#pragma once
// Log-in passwords of the server's users: argon2id hashes kept beside the
// user table, checked when a remote client logs in.

#include <optional>
#include <string>

#include "server/Store.h"

namespace kv::talus {

// The password every demo user starts with; change it with
// `talus-server --set-password USER`.
inline constexpr const char* kDemoPassword = "demo";

class PasswordBook {
 public:
  explicit PasswordBook(Store& store) : store_(store) {}

  // Creates the password table when missing and gives every user without a
  // password the demo password.
  void ensure();
  // The user's canonical ID when the password is right and the user enabled.
  std::optional<std::string> check(const std::string& user, const std::string& password);
  // Sets a user's password; false when there is no such user.
  bool set(const std::string& user, const std::string& password);

  static std::string hash(const std::string& password);
  static bool verify(const std::string& hash, const std::string& password);

 private:
  Store& store_;
};

}  // namespace kv::talus
