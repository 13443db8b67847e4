#pragma once
// TConditionBuilder turns what the user described in the query window into
// the texts the document window hands to its data module: a condition (a
// boolean expression of the server's dialect over the head table, with an
// optional count sub-query on the body table), an order text and the lines
// the Advanced and Body tabs add.
//
// Guarantees: a value the user typed reaches the text only as a parsed
// number (written in its shortest form) or as a quoted text with quotes
// doubled; a value, operator or connector that cannot be read raises
// ConditionRefused with a message for the user, never a broken text. An
// empty connector counts as AND and an empty operator as "equals". Qt-free.

#include <stdexcept>
#include <string>
#include <vector>

#include "query/QueryFields.h"

namespace kv {

class ConditionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the document window tells the query window about its data.
struct QueryContext {
  std::string headTable;   // M11_TABLE
  std::string keyList;     // M11_KEY, also the default order
  std::string joined;      // joined-column list of the head select
  std::string bodyTable;   // D11_TABLE
  std::string bodyKeys;    // body key list, positionally matching keyList
  std::string bodyJoined;  // joined-column list of the body select
  std::string bodyJoin;    // join part of the body select, from a blank
  std::string database;    // company database name (the broker's account)
  int sqlType = 0;
};

// How dates and year-months are typed in value cells.
struct DateRules {
  int style = 1;                // date mode 1..5
  std::string separator = "/";  // date separator
  std::string dateMask;         // the data layer's date edit mask
  std::string yearMonthMask;    // its year-month edit mask
};

// One row of the General tab's grid, as shown.
struct GridRow {
  std::string field, op, value, connector;
  bool Blank() const;  // neither field nor value
};

// A field chosen in the Advanced or Body picker.
struct PickedField {
  std::string column;  // the picker item's part after the TAB
  std::string name;    // field name
  FieldType type = FieldType::String;
};

// A chosen sort field: the picker item's text and its tick.
struct SortItem {
  std::string text;  // label, TAB, column
  bool descending = false;
};

struct MemoConditions {
  std::string head, body, combined;
};

class TConditionBuilder {
 public:
  TConditionBuilder(QueryContext context, DateRules dates,
                    OperatorTable operators = DefaultOperators());

  const QueryContext& Context() const { return context_; }
  const OperatorTable& Operators() const { return operators_; }

  // One grid row: "" when field, operator or value is blank; otherwise the
  // row's text ending in " AND" or " OR".
  std::string GridRowText(const GridRow& row, const TRecordInfoList& records) const;
  // The head condition of the grid: rows in parentheses joined by their
  // connectors, the last connector dropped.
  std::string GridCondition(const std::vector<GridRow>& rows, const TRecordInfoList& records) const;

  // The line Add puts in the Advanced memo (body = the Body tab's memo);
  // operatorIndex 0..8 as the pickers list them. Empty when the field cannot
  // be compared on this server (audit dates outside SQL type 0).
  std::string AdvancedLine(const PickedField& field, int operatorIndex, const std::string& value,
                           const std::string& connector, bool memoEmpty, bool body = false) const;
  // The conditions of the Advanced and Body memos.
  MemoConditions MemoCondition(const std::string& headMemo, bool withBody,
                               const std::string& bodyMemo) const;
  // "column asc,column desc" of the chosen sort fields.
  std::string SortOrder(const std::vector<SortItem>& items) const;

  // --- helpers the window shares
  // The column occurs in the list as a whole word (only its first
  // occurrence is looked at).
  static bool IsJoinedWord(const std::string& list, const std::string& column);
  // The grid column of a field: table.field unless the joined list names it.
  // Empty when the field is not offered (not numbered, not joined, no list).
  static std::string GridColumn(const std::string& table, const std::string& joined,
                                const std::string& fieldName, bool numberedOrAttach);
  // A field name whose last two characters read as an integer of at least 1.
  static bool IsNumbered(const std::string& fieldName);
  // The joined-column list of a select list ("SELECT a, b x, c y" -> "b x, c y").
  static std::string JoinedColumns(const std::string& selectList);
  // Quoted with embedded quotes doubled.
  static std::string Quote(const std::string& text);
  // A typed number in its shortest general form; nothing when it is not one.
  static bool ParseNumber(const std::string& text, std::string& out);
  // A typed date ("yyyymmdd") or year-month ("yyyymm") by the date rules.
  bool StoredDate(const std::string& text, std::string& out) const;
  bool StoredYearMonth(const std::string& text, std::string& out) const;

 private:
  std::string OperatorCode(const std::string& shown) const;

  QueryContext context_;
  DateRules dates_;
  OperatorTable operators_;
};

}  // namespace kv
