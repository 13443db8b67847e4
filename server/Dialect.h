#pragma once
// The client's SQL dialect (SQL type 0: "TOP n", "db..table", "$$table",
// "+" between texts, SUBSTRING, ISNULL, LEN, GETDATE) rewritten for the store.

#include <set>
#include <string>

namespace kv::talus {

enum class Backend { Sqlite, Postgres };

// Rewrites a whole statement. textColumns names the text columns (upper
// case) so that "+" next to one of them becomes concatenation.
std::string rewriteDialect(const std::string& sql, const std::set<std::string>& textColumns,
                           Backend backend = Backend::Sqlite);

// Client SQL names tables only by their own names: "main.X" or "temp.X"
// would step around the company views. Raises RefusedError.
void refuseSchemaNames(const std::string& sql);

// A condition or order fragment that is pasted into a statement of the
// server: it must be one expression (no ";", no comment, balanced
// parentheses that never close more than they opened, closed quotes).
// Raises RefusedError otherwise.
void checkFragment(const std::string& fragment, const char* what);

}  // namespace kv::talus
