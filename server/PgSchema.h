#pragma once
// The store's schema on PostgreSQL. The tables are the SQLite back end's,
// translated from the same DDL text (server/Schema.cpp feeds it through
// Store::execScript), kept in the schema "main" so that the server's "main.X"
// names and the per-session views of the same names work as on SQLite.

#include <string>

namespace kv::talus {

class Store;

namespace pg {

// Translates a SQLite script (BEGIN/COMMIT, CREATE TABLE/INDEX, PRAGMA) into
// PostgreSQL: TEXT/INTEGER/REAL/BLOB become text/bigint/double
// precision/bytea, COLLATE NOCASE becomes citext, AUTOINCREMENT becomes an
// identity, tables go to the schema "main", and each table and column keeps
// its original spelling in a comment (PostgreSQL folds names to lower case;
// the SQLite back end reports them as written). Other statements pass
// through with the statement translation.
std::string translateScript(const std::string& sqliteScript);

// Creates the schema "main", the citext type, the two catalogue helpers
// the server's SQL expects (sqlite_master and pragma_table_info(name)) and,
// in the schema "kv_compat" that client SQL may use, SUM over comparisons
// (SQLite's truth values are numbers). Idempotent.
const char* baseScript();

}  // namespace pg

// Creates the schema, the definitions and (when asked) the demo data on a
// PostgreSQL store, with the same loader as the SQLite back end.
void createPgSchema(Store& s, bool withDemoData);

}  // namespace kv::talus
