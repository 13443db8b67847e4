/*
 * Hashes and verifies log-in passwords with libsodium's argon2id and keeps each hash in KVPWD,
 * keyed by the user ID of KVNMA. ensure creates the table and seeds the demo password for users
 * who have no row yet. lookup joins a user with their row, and setHash replaces that row. hash and
 * verify start libsodium themselves, so either may be called first.
 */
#include "server/PasswordBook.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace kv::talus {

namespace {

void initSodium() {
  // sodium_init returns 1 when libsodium is already started, so calling this before every hash or
  // verify costs little; only a negative result is a failure.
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
  // A string libsodium wrote always fits in STRBYTES with its NUL, so an empty or longer stored
  // value cannot verify and is refused before the call.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordBook::ensure() {
  store_.execScript(
      "CREATE TABLE IF NOT EXISTS KVPWD (PW001 TEXT PRIMARY KEY, PW002 TEXT NOT NULL, "
      "PW003 TEXT)");
  std::vector<std::string> missing;
  {
    // The cursor lives in its own block so it is closed before the transaction below writes to the
    // store.
    auto c = store_.query(
        "SELECT MA001 FROM KVNMA WHERE NOT EXISTS (SELECT 1 FROM KVPWD WHERE PW001 = MA001)");
    while (c->next()) missing.push_back(c->text(0));
  }
  if (missing.empty()) return;
  std::vector<std::string> hashes;
  // Every hash is made before the transaction opens, so the slow argon2id work never runs while it
  // is open; each call salts afresh, so each user's hash differs.
  for (size_t i = 0; i < missing.size(); ++i) hashes.push_back(hash(kDemoPassword));
  inTransaction(store_, [&] {
    for (size_t i = 0; i < missing.size(); ++i)
      store_.execute(
          "INSERT INTO KVPWD (PW001, PW002, PW003) VALUES (?, ?, 'demo') "
          "ON CONFLICT (PW001) DO NOTHING",
          {Variant(missing[i]), Variant(hashes[i])});
  });
}

std::optional<StoredPassword> PasswordBook::lookup(const std::string& user) {
  auto c = store_.query(
      "SELECT MA001, PW002, MA005, PW003 FROM KVNMA JOIN KVPWD ON PW001 = MA001 "
      "WHERE UPPER(MA001) = UPPER(?)",
      {Variant(user)});
  if (!c->next()) return std::nullopt;
  // MA005 equal to "Y" marks a disabled user, and PW003 equal to 'demo' marks a password that is
  // still the seeded one.
  return StoredPassword{c->text(0), c->text(1), c->text(2) == "Y", c->text(3) == "demo"};
}

bool PasswordBook::setHash(const std::string& user, const std::string& h) {
  std::string id;
  {
    // The canonical spelling is found without case, so the password row is always keyed by KVNMA's
    // own spelling.
    auto c = store_.query("SELECT MA001 FROM KVNMA WHERE UPPER(MA001) = UPPER(?)", {Variant(user)});
    if (!c->next()) return false;
    id = c->text(0);
  }
  inTransaction(store_, [&] {
    // Delete and insert run in one transaction, so no reader sees the user without a row; the NULL
    // in PW003 clears the demo mark.
    store_.execute("DELETE FROM KVPWD WHERE PW001 = ?", {Variant(id)});
    store_.execute("INSERT INTO KVPWD (PW001, PW002, PW003) VALUES (?, ?, NULL)",
                   {Variant(id), Variant(h)});
  });
  return true;
}

}  // namespace kv::talus
