#pragma once
// SQL text of the server and of clients (written for SQLite: "?" and "?NNN"
// placeholders, IFNULL, strftime('...','now'), ASCII case-blind LIKE,
// INSERT OR REPLACE) turned into PostgreSQL text, and the checks client SQL
// must pass before it reaches PostgreSQL.

#include <string>
#include <vector>

#include "server/SqlTokens.h"

namespace kv::talus::pg {

using TokKind = sql::TokKind;
using Token = sql::Token;

// PostgreSQL's lexical rules (see SqlTokens.h).
std::vector<Token> tokenize(const std::string& sql);

struct Translation {
  std::string sql;          // PostgreSQL text with $1..$n
  int paramCount = 0;       // highest parameter number used
  std::string upsertTable;  // INSERT OR REPLACE / OR IGNORE: the table (as written)
  bool upsertIgnore = false;
  bool upsertColumns = false;              // the statement names its columns
  std::vector<std::string> insertColumns;  // those columns, as written
};

// Placeholders "?" (next number) and "?NNN" become $n; IFNULL becomes
// COALESCE; strftime over 'now' becomes to_char; LIKE becomes ILIKE (SQLite
// compares ASCII letters without case); "==" becomes "="; [name] and "NAME"
// become lower-case quoted names; "INSERT OR REPLACE|IGNORE" loses its
// conflict word (the caller appends the conflict clause, see upsertTable).
Translation translate(const std::string& sql);

// The ON CONFLICT clause that makes an INSERT behave like SQLite's
// INSERT OR REPLACE (every other column takes the new row's value) or
// INSERT OR IGNORE. Empty when the table has no primary key.
std::string conflictClause(const std::vector<std::string>& keyColumns,
                           const std::vector<std::string>& otherColumns, bool ignore);

// Refuses (RefusedError) client SQL that is not one reading statement, calls
// functions that change settings or reach outside the company views, or
// names a schema.
void checkClientSql(const std::string& sql);

}  // namespace kv::talus::pg
