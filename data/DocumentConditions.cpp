/*
 * Builds SQL condition text from the key fields of a client dataset. Literal quotes each value or
 * checks it as a number, according to the field type. ExactKey matches one row exactly, and
 * FromCurrent starts a range at the current row. Joined adds a second condition in brackets, and
 * KeyText joins the plain key values. Key names missing from the dataset are skipped everywhere.
 */
#include "data/DocumentConditions.h"

#include "platform/dataset/ClientDataSet.h"
#include "services/TextUtils.h"

namespace kv::conditions {

namespace {

std::string valueOf(const Field& f, const std::map<std::string, std::string>& overrides) {
  // An override, matched on field name case-insensitively, replaces the field's value; a null
  // field gives empty text.
  for (const auto& [name, value] : overrides)
    if (SameTextAscii(name, f.fieldName())) return value;
  return f.isNull() ? std::string() : f.asString();
}

std::string column(const std::string& table, const Field& f) {
  return table.empty() ? f.fieldName() : table + "." + f.fieldName();
}

}  // namespace

bool Unquoted(const Field& field) {
  switch (field.dataType()) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Bytes:
      return true;
    default:
      return false;
  }
}

std::string Literal(const Field& field, const std::string& value) {
  // Small, plain and word integers, floats and byte fields are written without quotes.
  if (Unquoted(field)) {
    // A number that is not one would be SQL text of its own.
    std::string v = Trim(value);
    bool number = !v.empty();
    for (size_t i = 0; i < v.size() && number; ++i) {
      char c = v[i];
      number = (c >= '0' && c <= '9') || c == '.' || ((c == '-' || c == '+') && i == 0) ||
               c == 'e' || c == 'E';
    }
    // Example: " 12.5 " gives 12.5, while "12a" or empty text gives 0.
    return number ? v : "0";
  }
  // Text values are quoted with their quotes doubled: O'Neil becomes 'O''Neil'.
  return "'" + ReplaceAll(value, "'", "''") + "'";
}

std::string ExactKey(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                     const std::string& table,
                     const std::map<std::string, std::string>& overrides) {
  std::string out;
  for (const auto& name : keyFields) {
    const Field* f = dataSet.findField(name);
    if (!f) continue;
    out += (out.empty() ? "" : " and ") + column(table, *f) + "=" +
           Literal(*f, valueOf(*f, overrides));
  }
  return out;
}

std::string FromCurrent(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                        const std::string& table, int sqlType) {
  std::vector<const Field*> keys;
  for (const auto& name : keyFields)
    if (const Field* f = dataSet.findField(name)) keys.push_back(f);
  std::string out;
  bool allText = !keys.empty();
  for (size_t i = 0; i < keys.size(); ++i) {
    const Field& f = *keys[i];
    allText = allText && !Unquoted(f);
    // Every key but the last must be equal, and the last must be at least the current value:
    // "T.A='x' and T.B>='y'".
    out += (out.empty() ? "" : " and ") + column(table, f) + (i + 1 < keys.size() ? "=" : ">=") +
           Literal(f, valueOf(f, {}));
  }
  // When more than one key exists and all are text, the concatenated columns are also compared
  // with the concatenated padded values. Type 1 pads each column with RPAD and joins with ||, and
  // other types join with +.
  if (allText && keys.size() > 1) {
    std::string columns, values;
    for (const Field* f : keys) {
      if (sqlType == 1) {
        columns += (columns.empty() ? "" : "||") + std::string("RPAD(") + column(table, *f) + "," +
                   std::to_string(f->size()) + ")";
      } else {
        columns += (columns.empty() ? "" : "+") + column(table, *f);
      }
      values += PadRight(valueOf(*f, {}), f->size() > 0 ? f->size() - 1 : 0);
    }
    out += " and " + columns + ">='" + ReplaceAll(values, "'", "''") + "'";
  }
  return out;
}

std::string Joined(const std::string& first, const std::string& second) {
  std::string a = Trim(first), b = Trim(second);
  if (a.empty()) return b;
  if (b.empty()) return a;
  // Example: "a" and "b" give "a and (b)", and an empty side returns the other side trimmed.
  return a + " and (" + b + ")";
}

std::string KeyText(const ClientDataSet& dataSet, const std::vector<std::string>& keyFields,
                    const std::map<std::string, std::string>& overrides) {
  std::string out;
  bool first = true;
  for (const auto& name : keyFields) {
    const Field* f = dataSet.findField(name);
    if (!f) continue;
    out += (first ? "" : "||") + valueOf(*f, overrides);
    first = false;
  }
  return out;
}

}  // namespace kv::conditions
