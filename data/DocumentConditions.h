#pragma once
// Conditions a document window reopens its list with, written in the
// server's dialect (SQL type 0, or 1 for the RPAD/|| form), and the key text
// that names a document to the attachment store and the print call.
//
// Values are quoted with single quotes doubled, except for the field types
// the server compares as numbers (small integer, integer, word, float,
// bytes), so a typed quote can never end the literal early.

#include <map>
#include <string>
#include <vector>

namespace kv {

class ClientDataSet;
class Field;

namespace conditions {

// Whether a key field of this type is written unquoted.
bool Unquoted(const Field& field);
// The value as a literal of the dialect.
std::string Literal(const Field& field, const std::string& value);

// One term per key field present in dataSet: "table.field=value" joined with
// " and " (no "table." when table is empty). overrides replace the values of
// the named fields (a new document's number).
std::string ExactKey(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                     const std::string& table,
                     const std::map<std::string, std::string>& overrides = {});

// The list from the current document onward: every key field but the last
// compares "=", the last ">="; when all keys are text, one more term compares
// the concatenated key columns with the concatenated values.
std::string FromCurrent(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                        const std::string& table, int sqlType);

// "where1 and (where2)" without empty parts.
std::string Joined(const std::string& first, const std::string& second);

// The key values joined with "||"; overrides as for ExactKey.
std::string KeyText(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                    const std::map<std::string, std::string>& overrides = {});

}  // namespace conditions
}  // namespace kv
