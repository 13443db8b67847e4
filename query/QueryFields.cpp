/*
 * Maps dataset field types to how the condition grid treats them, holds the operator table and its
 * text form, and keeps the grid's field records in the order they were added. OperatorsFromText
 * and OperatorsText convert between a table and "display<TAB>code" lines, and parsing falls back
 * to the built-in table when it finds nothing. TRecordInfoList owns each record through a
 * unique_ptr. References returned by Add and the Find methods therefore stay valid while more
 * records are added, until Clear.
 */
#include "query/QueryFields.h"

#include "services/TextUtils.h"

namespace kv {

// The three text types give Text, and the nine numeric and byte types give Number. Any type not
// listed falls to NotOffered.
FieldClass FieldClassOf(FieldType type) {
  switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
      return FieldClass::Text;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::LargeInt:
      return FieldClass::Number;
    default:
      return FieldClass::NotOffered;
  }
}

bool IsBareValueType(FieldType type) {
  switch (type) {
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

const OperatorTable& DefaultOperators() {
  static const OperatorTable table = {
      {"等于", "="},     {"大于或等于", ">="}, {"小于或等于", "<="}, {"大于", ">"},
      {"小于", "<"},     {"不等于", "<>"},     {"起始于", "LLIKE"},  {"终止于", "RLIKE"},
      {"包含", "ILIKE"}, {"存在于", "IN"}};
  return table;
}

// Works on a copy, and SplitHead takes each line off rest. A trailing CR is dropped so CR LF text
// parses like LF text, and lines without a tab are skipped. Only the code goes through Trim; the
// display text is kept as written. For example "A\t = \r\n" gives display "A" and code "=".
OperatorTable OperatorsFromText(const std::string& lines) {
  OperatorTable out;
  std::string rest = lines;
  while (!rest.empty()) {
    std::string line = SplitHead(rest, "\n");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out.push_back({line.substr(0, tab), Trim(line.substr(tab + 1))});
  }
  // Text with no tabbed line at all, empty text included, yields the built-in table rather than an
  // empty one.
  return out.empty() ? DefaultOperators() : out;
}

std::string OperatorsText(const OperatorTable& table) {
  std::string out;
  for (const auto& op : table) out += op.display + "\t" + op.code + "\n";
  return out;
}

// Compares the text before the first tab with shown exactly, case included, and the first match
// wins. Lines without a tab never match, and an unmatched text comes back unchanged, so a typed
// value passes as its own code.
std::string TRecordInfo::CodeOf(const std::string& shown) const {
  for (const auto& line : PickList) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.compare(0, tab, shown) == 0) return line.substr(tab + 1);
  }
  return shown;
}

TRecordInfo& TRecordInfoList::Add(const std::string& fieldName, TRecordInfo record) {
  items_.emplace_back(fieldName, std::make_unique<TRecordInfo>(std::move(record)));
  return *items_.back().second;
}

// Uses SameTextAscii in insertion order, so of two records with equal captions only the first can
// be found.
const TRecordInfo* TRecordInfoList::FindByCaption(const std::string& caption) const {
  for (const auto& [name, rec] : items_)
    if (SameTextAscii(rec->Caption, caption)) return rec.get();
  return nullptr;
}

// Non-const, so the caller can fill in the record's remaining parts after lookup. Names are
// matched with SameTextAscii, and the first one added wins.
TRecordInfo* TRecordInfoList::FindByName(const std::string& fieldName) {
  for (auto& [name, rec] : items_)
    if (SameTextAscii(name, fieldName)) return rec.get();
  return nullptr;
}

}  // namespace kv
