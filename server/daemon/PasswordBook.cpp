/*
 * Keeps argon2id password hashes in the KVPWD table keyed by user ID, beside the KVNMA user table.
 * ensure() creates the table and gives demo hashes to users who have none. check() verifies a
 * log-in and set() replaces one user's hash. hash() and verify() wrap libsodium's string format,
 * which carries its own salt and parameters.
 */
#include "server/daemon/PasswordBook.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace kv::talus {

namespace {

void initSodium() {
  // sodium_init returns 1 when already initialised, so calling it before every hash or verify is
  // harmless.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string PasswordBook::hash(const std::string& password) {
  initSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool PasswordBook::verify(const std::string& hash, const std::string& password) {
  initSodium();
  // A hash that is empty or too long for libsodium's fixed-size string buffer cannot be valid and
  // is refused before verifying.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordBook::ensure() {
  store_.execScript(
      "CREATE TABLE IF NOT EXISTS KVPWD (PW001 TEXT PRIMARY KEY, PW002 TEXT NOT NULL, "
      "PW003 TEXT)");
  std::vector<std::string> missing;
  auto c = store_.query(
      "SELECT MA001 FROM KVNMA WHERE NOT EXISTS (SELECT 1 FROM KVPWD WHERE PW001 = MA001)");
  while (c->next()) missing.push_back(c->text(0));
  if (missing.empty()) return;
  inTransaction(store_, [&] {
    // Each user gets a separately salted hash, and all the inserts commit together or not at all.
    for (const auto& u : missing)
      store_.execute("INSERT INTO KVPWD (PW001, PW002, PW003) VALUES (?, ?, 'demo')",
                     {Variant(u), Variant(hash(kDemoPassword))});
  });
}

std::optional<std::string> PasswordBook::check(const std::string& user,
                                               const std::string& password) {
  auto c = store_.query(
      "SELECT MA001, PW002, MA005 FROM KVNMA JOIN KVPWD ON PW001 = MA001 "
      "WHERE UPPER(MA001) = UPPER(?)",
      {Variant(user)});
  if (!c->next()) {
    // Same work as a real check, so timing does not tell which users exist.
    static const std::string dummy = hash("unknown user");
    verify(dummy, password);
    return std::nullopt;
  }
  // The ID comes back as stored, so logging in as "admin" against a stored "ADMIN" yields "ADMIN".
  std::string id = c->text(0), stored = c->text(1), disabled = c->text(2);
  if (!verify(stored, password)) return std::nullopt;
  if (disabled == "Y") return std::nullopt;
  return id;
}

bool PasswordBook::set(const std::string& user, const std::string& password) {
  auto c = store_.query("SELECT MA001 FROM KVNMA WHERE UPPER(MA001) = UPPER(?)", {Variant(user)});
  if (!c->next()) return false;
  std::string id = c->text(0);
  std::string h = hash(password);
  inTransaction(store_, [&] {
    store_.execute("DELETE FROM KVPWD WHERE PW001 = ?", {Variant(id)});
    store_.execute("INSERT INTO KVPWD (PW001, PW002, PW003) VALUES (?, ?, NULL)",
                   {Variant(id), Variant(h)});
  });
  return true;
}

}  // namespace kv::talus
