#pragma once
// PostgreSQL back end of the store (libpq). Same behaviour as the SQLite
// back end for every caller: the server's SQL (written for SQLite) is
// translated, client SQL runs read-only as a role that can read only the
// session's company views, within the row and time limits.

#include <chrono>
#include <memory>
#include <string>

#include "server/Store.h"

namespace kv::talus {

struct PgConnectionSettings {
  // A libpq connection string or URI; the fields below override its parts
  // when they are set.
  std::string dsn;
  std::string host;
  int port = 0;
  std::string database;
  std::string user;
  std::string password;
  std::chrono::seconds connectTimeout{10};
  // Limit for the server's own statements; 0 = none.
  std::chrono::milliseconds statementTimeout{0};
  // Role client SQL runs as: it holds no right on the tables, only on the
  // session's views. Created (NOLOGIN) when missing.
  std::string readerRole = "keelson_reader";
};

// Settings from $KEELSON_PG_DSN; empty dsn when it is not set.
PgConnectionSettings pgSettingsFromEnvironment();

// Connects; prepares the schema "main" and its helpers. Raises StoreError
// when the server cannot be reached or refuses.
std::unique_ptr<Store> openPgStore(const PgConnectionSettings& settings);

}  // namespace kv::talus
