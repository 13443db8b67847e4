#pragma once
// What the query window knows about the fields it offers: the operator
// table, the type class of a field, and the condition-grid field records
// (TRecordInfo, kept by caption in a TRecordInfoList).
//
// Qt-free: the window fills the parts that come from its own editors
// (check boxes, drop-down lists) after the records are built.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/DataSetTypes.h"

namespace kv {

// How the condition grid treats a field of a data type.
enum class FieldClass { Text, Number, NotOffered };
FieldClass FieldClassOf(FieldType type);
// Smallint, integer, word, float and bytes: written bare by the Advanced and
// Body tabs; everything else is quoted there.
bool IsBareValueType(FieldType type);

// One operator line: the text the user picks and the code written to SQL.
struct QueryOperator {
  std::string display;
  std::string code;
};
using OperatorTable = std::vector<QueryOperator>;
// The built-in table (等于 "=" ... 存在于 "IN").
const OperatorTable& DefaultOperators();
// Lines "display<TAB>code" as the language package gives them; the built-in
// table when the text holds no such line.
OperatorTable OperatorsFromText(const std::string& lines);
// The operators' lines as the grid's pick list.
std::string OperatorsText(const OperatorTable& table);

// A field offered in the condition grid.
struct TRecordInfo {
  std::string Caption;                // trimmed display label
  std::string EditMask;               // date or year-month mask, else empty
  std::vector<std::string> PickList;  // "display<TAB>code" lines
  std::string Column;                 // SQL column expression
  FieldType DataType = FieldType::String;
  bool IsCheckBox = false;

  // The code of a shown pick-list text; the text itself when no line has it.
  std::string CodeOf(const std::string& shown) const;
};

class TRecordInfoList {
 public:
  void Clear() { items_.clear(); }
  TRecordInfo& Add(const std::string& fieldName, TRecordInfo record);
  // First record whose caption matches, case ignored; nullptr when none.
  const TRecordInfo* FindByCaption(const std::string& caption) const;
  TRecordInfo* FindByName(const std::string& fieldName);
  size_t Count() const { return items_.size(); }
  const std::string& Name(size_t i) const { return items_[i].first; }
  const TRecordInfo& Record(size_t i) const { return *items_[i].second; }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TRecordInfo>>> items_;
};

}  // namespace kv
