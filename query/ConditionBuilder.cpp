/*
 * Turns what the user enters in the query window into condition, sort and memo texts for the
 * server. Grid rows pass through OperatorCode, connectorOf, the date and year-month conversions
 * and ParseNumber or Quote. Each row yields a text ending in its connector, and GridCondition
 * joins these texts. The Advanced and Body lines pick a comparison or like pattern from a fixed
 * operator index. MemoCondition wraps the body memo in a count sub-query joined on the paired
 * keys. Every rejected input throws ConditionRefused with a message meant for the user.
 */
#include "query/ConditionBuilder.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "services/DateUtils.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

// Blank text gives an empty list, but empty pieces between separators are kept: "a, ,b" gives
// {"a", "", "b"}.
std::vector<std::string> splitTrimmed(const std::string& text, char sep) {
  std::vector<std::string> out;
  if (Trim(text).empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    out.push_back(Trim(text.substr(start, p == std::string::npos ? p : p - start)));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Only ASCII letters are lowered; bytes of multibyte characters pass through unchanged.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string qualified(const std::string& table, const std::string& name) {
  return table.empty() ? name : table + "." + name;
}

bool isWordEdge(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

// The like pattern of an operator code, or nothing for the others.
bool likePattern(const std::string& code, const std::string& value, std::string& pattern) {
  std::string l = lower(code);
  // The code is matched case-insensitively. For example, "LLIKE" with the value "ab" gives the
  // pattern "ab%", "rlike" gives "%ab" and "ilike" gives "%ab%".
  if (l == "llike")
    pattern = value + "%";
  else if (l == "rlike")
    pattern = "%" + value;
  else if (l == "ilike")
    pattern = "%" + value + "%";
  else
    return false;
  return true;
}

// Codes that may reach a condition; a language package cannot add others.
bool knownCode(const std::string& code) {
  // Compared after lowering, so "LLIKE" and "In" are accepted too.
  static const std::array<const char*, 10> codes = {"=",  ">=",    "<=",    ">",     "<",
                                                    "<>", "llike", "rlike", "ilike", "in"};
  std::string l = lower(code);
  for (const char* c : codes)
    if (l == c) return true;
  return false;
}

std::string connectorOf(const std::string& text) {
  // Trimmed and upper-cased: " or " becomes "OR", and a blank connector becomes AND.
  std::string c = UpperAscii(Trim(text));
  if (c.empty()) return "AND";
  if (c != "AND" && c != "OR")
    throw ConditionRefused("条件关系「" + Trim(text) + "」无效，只能是 AND 或 OR！");
  return c;
}

[[noreturn]] void refuseValue(const std::string& caption, const std::string& value,
                              const char* what) {
  throw ConditionRefused("「" + caption + "」的条件「" + value + "」不是有效的" + what +
                         "，请重新输入！");
}

// A sort column is a column name or a qualified one, nothing more.
bool plainColumn(const std::string& column) {
  if (column.empty()) return false;
  for (unsigned char c : column)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return false;
  return true;
}

}  // namespace

bool GridRow::Blank() const { return Trim(field).empty() && Trim(value).empty(); }

TConditionBuilder::TConditionBuilder(QueryContext context, DateRules dates, OperatorTable operators)
    : context_(std::move(context)), dates_(std::move(dates)), operators_(std::move(operators)) {}

std::string TConditionBuilder::OperatorCode(const std::string& shown) const {
  // The first operator-table entry whose display text matches is used. If none matches, the shown
  // text itself is tried as a code, so ">=" typed directly works.
  if (shown.empty()) return "=";
  std::string code;
  for (const auto& op : operators_)
    if (op.display == shown) {
      code = op.code;
      break;
    }
  if (code.empty()) code = shown;
  if (!knownCode(code)) throw ConditionRefused("操作符「" + shown + "」无效！");
  return code;
}

std::string TConditionBuilder::GridRowText(const GridRow& row,
                                           const TRecordInfoList& records) const {
  const std::string caption = Trim(row.field), shown = Trim(row.op), value = Trim(row.value);
  // Only a blank field or value skips the row; a blank operator becomes "=" in OperatorCode.
  if (caption.empty() || value.empty()) return {};
  const TRecordInfo* rec = records.FindByCaption(caption);
  if (!rec) throw ConditionRefused("查询字段「" + caption + "」不存在！");
  const std::string code = OperatorCode(shown);
  const std::string connector = connectorOf(row.connector);
  const bool number = FieldClassOf(rec->DataType) == FieldClass::Number;

  // Dates and year-months are compared in their stored form.
  auto stored = [&](const std::string& v) {
    std::string out = v;
    if (!rec->EditMask.empty() && rec->EditMask == dates_.dateMask) {
      if (!StoredDate(v, out)) refuseValue(caption, v, "日期");
    } else if (!rec->EditMask.empty() && rec->EditMask == dates_.yearMonthMask) {
      if (!StoredYearMonth(v, out)) refuseValue(caption, v, "年月");
    }
    return out;
  };
  auto literal = [&](const std::string& v) {
    if (!number) return Quote(v);
    std::string n;
    if (!ParseNumber(v, n)) refuseValue(caption, v, "数字");
    return n;
  };

  std::string text;
  // Items are split on commas, and empty items are skipped. Each item is mapped through the pick
  // list when one exists, then converted and quoted one by one. For example, the value "1, 2" on a
  // number field gives "col in (1,2)".
  if (lower(code) == "in") {
    std::string items;
    for (const auto& item : splitTrimmed(value, ',')) {
      if (item.empty()) continue;
      std::string v = rec->PickList.empty() ? item : rec->CodeOf(item);
      items += (items.empty() ? "" : ",") + literal(stored(v));
    }
    // An "in" whose items are all empty is refused rather than producing "in ()".
    if (items.empty()) refuseValue(caption, value, "值列表");
    text = rec->Column + " " + code + " (" + items + ")";
  } else {
    std::string v = stored(rec->CodeOf(value)), pattern;
    if (number) {
      std::string n;
      if (!ParseNumber(v, n)) refuseValue(caption, v, "数字");
      v = n;
    }
    // A like pattern is always quoted, even on a number field: llike with 12 gives "col like
    // '12%'".
    if (likePattern(code, v, pattern))
      text = rec->Column + " like " + Quote(pattern);
    else
      text = rec->Column + " " + code + " " + (number ? v : Quote(v));
  }
  // Ends in " AND" or " OR"; GridCondition relies on the last three characters being the connector
  // or a space plus it.
  return Trim(text) + " " + connector;
}

std::string TConditionBuilder::GridCondition(const std::vector<GridRow>& rows,
                                             const TRecordInfoList& records) const {
  std::string out;
  for (const auto& row : rows) {
    std::string t = GridRowText(row, records);
    // Rows that produced "" are skipped. Each other text is split before its last three
    // characters, so "a = 1 AND" becomes " (a = 1 ) AND" and "a = 1 OR" becomes " (a = 1)  OR".
    if (t.size() < 3) continue;
    out += " (" + t.substr(0, t.size() - 3) + ") " + t.substr(t.size() - 3);
  }
  // Cuts the final row's connector: " (a = 1 ) AND" keeps " (a = 1 ) ", and "  OR" loses " OR".
  if (out.size() >= 3) out.erase(out.size() - 3);
  return out;
}

std::string TConditionBuilder::AdvancedLine(const PickedField& field, int operatorIndex,
                                            const std::string& value, const std::string& connector,
                                            bool memoEmpty, bool body) const {
  static const std::array<const char*, 6> compare = {"=", ">=", "<=", ">", "<", "<>"};
  static const std::array<const char*, 3> likes = {"LLIKE", "RLIKE", "ILIKE"};
  // Indices 0 to 5 select compare[] and indices 6 to 8 select likes[], so any other index is
  // refused before either array is read.
  if (operatorIndex < 0 || operatorIndex > 8) throw ConditionRefused("操作符无效！");
  if (Trim(value).empty()) throw ConditionRefused("请输入条件！");
  const std::string& table = body ? context_.bodyTable : context_.headTable;
  const std::string& joined = body ? context_.bodyJoined : context_.joined;
  const std::string conn = connectorOf(connector);

  std::string op, v, pattern;
  if (operatorIndex >= 6) {
    // A pattern is a text whatever the field's type.
    likePattern(likes[operatorIndex - 6], value, pattern);
    op = "like";
    v = Quote(pattern);
  } else {
    op = compare[operatorIndex];
    // Bare value types must parse as numbers and are written unquoted; every other type is quoted.
    if (IsBareValueType(field.type)) {
      if (!ParseNumber(value, v)) refuseValue(field.name, value, "数字");
    } else {
      v = Quote(value);
    }
  }

  std::string line;
  const std::string upperName = UpperAscii(field.name);
  // A column named in the joined list is used as it stands. Otherwise the field is qualified with
  // the head or body table.
  if (IsJoinedWord(joined, field.column)) {
    line = "(" + field.column + " " + op + " " + v + ")";
  } else if (upperName == "CREATE_DATE" || upperName == "MODI_DATE") {
    // Stamps hold date and time: only their date part is compared, and that
    // form exists only in the dialect of SQL type 0.
    if (context_.sqlType != 0) return {};
    // The first eight characters of the stamp are compared. A comparison uses the raw typed value,
    // quoted; a like uses its pattern.
    line = "(SUBSTRING(" + qualified(table, field.name) + " ,1,8 ) " + op + " " +
           (operatorIndex >= 6 ? v : Quote(value)) + ")";
  } else {
    line = "(" + qualified(table, field.name) + " " + op + " " + v + ")";
  }
  // The first line in an empty memo has no connector. Later lines start with two spaces and the
  // connector, e.g. "  AND (t.f = 'x')".
  return memoEmpty ? line : "  " + conn + " " + line;
}

MemoConditions TConditionBuilder::MemoCondition(const std::string& headMemo, bool withBody,
                                                const std::string& bodyMemo) const {
  MemoConditions c;
  if (!withBody) {
    // Without the body, the head memo passes through untrimmed.
    c.head = c.combined = headMemo;
    return c;
  }
  c.head = Trim(headMemo);
  c.body = Trim(bodyMemo);
  if (c.body.empty()) {
    c.combined = c.head;
    return c;
  }
  // Keys pair up by position; a shorter list on either side joins over the
  // keys both have.
  auto keys = splitTrimmed(context_.keyList, ','), bodyKeys = splitTrimmed(context_.bodyKeys, ',');
  std::string joins;
  // Example: keyList "A,B" and bodyKeys "A" give one join, " (H.A=D.A) and ", where H and D are
  // the two tables.
  for (size_t i = 0; i < keys.size() && i < bodyKeys.size(); ++i)
    joins += " (" + qualified(context_.headTable, keys[i]) + "=" +
             qualified(context_.bodyTable, bodyKeys[i]) + ") and ";
  // With a database name the source becomes "db..table". The body table's own name follows as its
  // alias, so the joins and the body join can qualify with it.
  std::string source = context_.database.empty() ? context_.bodyTable
                                                 : context_.database + ".." + context_.bodyTable;
  std::string sub = " select count(*) FROM " + source + " " + context_.bodyTable +
                    context_.bodyJoin + " where " + joins + " ( " + c.body + " ) ";
  // The result reads "(head) and  ( select count(*) ... ) > 0 ". When the head is empty, only the
  // sub-query test remains.
  c.combined = (c.head.empty() ? "" : "(" + c.head + ") and ") + " (" + sub + ") > 0 ";
  return c;
}

std::string TConditionBuilder::SortOrder(const std::vector<SortItem>& items) const {
  std::string out;
  for (const auto& item : items) {
    size_t tab = item.text.find('\t');
    // The column is the part after the TAB, or the whole text when there is no TAB.
    std::string column = Trim(tab == std::string::npos ? item.text : item.text.substr(tab + 1));
    if (!plainColumn(column)) throw ConditionRefused("排序字段「" + column + "」无效！");
    if (!IsJoinedWord(context_.joined, column)) column = qualified(context_.headTable, column);
    out += column + (item.descending ? " desc," : " asc,");
  }
  // Drops the trailing comma, so two items give "t.a asc,t.b desc".
  if (!out.empty()) out.pop_back();
  return out;
}

bool TConditionBuilder::IsJoinedWord(const std::string& list, const std::string& column) {
  if (column.empty()) return false;
  size_t p = list.find(column);
  if (p == std::string::npos) return false;
  size_t end = p + column.size();
  // Bounded by space, comma, CR or LF on both sides: in "x.a AA, y.b AB", the column "AB" matches
  // but "A" does not.
  return (p == 0 || isWordEdge(list[p - 1])) && (end == list.size() || isWordEdge(list[end]));
}

std::string TConditionBuilder::GridColumn(const std::string& table, const std::string& joined,
                                          const std::string& fieldName, bool numberedOrAttach) {
  if (numberedOrAttach) return qualified(table, fieldName);
  // The alias as a whole word: CC001C1 must not match inside CC001C10.
  size_t p = 0;
  for (; (p = joined.find(fieldName, p)) != std::string::npos; p += fieldName.size()) {
    size_t end = p + fieldName.size();
    bool before = p == 0 || joined[p - 1] == ' ' || joined[p - 1] == ',';
    bool after = end == joined.size() || joined[end] == ' ' || joined[end] == ',';
    if (before && after) break;
  }
  // An alias that is not found as a whole word falls back to table.field. It becomes "" only when
  // the joined list is blank, as it does for an empty field name.
  if (fieldName.empty() || p == std::string::npos)
    return Trim(joined).empty() ? std::string() : qualified(table, fieldName);
  // The expression is the text between the previous comma and the alias. For example, in "t.N
  // CC001C1, u.M CC001C2", "CC001C2" gives "u.M".
  std::string before = joined.substr(0, p);
  size_t comma = before.rfind(',');
  if (comma != std::string::npos) before = before.substr(comma + 1);
  return Trim(before);
}

bool TConditionBuilder::IsNumbered(const std::string& fieldName) {
  if (fieldName.size() < 2) return false;
  // Only the last two characters are read: "CC12" gives 12 and counts, while "CC00" and "CCAB" do
  // not.
  auto n = ParseInt(fieldName.substr(fieldName.size() - 2));
  return n && *n >= 1;
}

std::string TConditionBuilder::JoinedColumns(const std::string& selectList) {
  std::string s = Trim(selectList);
  // Drops a leading "SELECT " (in any case), then returns everything after the first comma outside
  // parentheses. So "SELECT f(a,b), c x" gives "c x", and a list with one item gives "".
  if (UpperAscii(s.substr(0, 7)) == "SELECT ") s = s.substr(7);
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
    if (s[i] == ',' && depth == 0) return Trim(s.substr(i + 1));
  }
  return {};
}

std::string TConditionBuilder::Quote(const std::string& text) {
  return "'" + ReplaceAll(text, "'", "''") + "'";
}

bool TConditionBuilder::ParseNumber(const std::string& text, std::string& out) {
  std::string t = Trim(text);
  // A leading plus is removed first, because from_chars accepts only a minus sign.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Trailing characters, infinities and NaN are refused.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  char buf[32];
  // to_chars writes the shortest form that reads back the same value: "+1.50" gives "1.5" and
  // "1e3" gives "1000".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.assign(buf, r.ptr);
  return true;
}

bool TConditionBuilder::StoredDate(const std::string& text, std::string& out) const {
  const std::string sep = dates_.separator.empty() ? "/" : dates_.separator;
  std::string rest = text;
  std::array<int, 3> n{};
  for (int i = 0; i < 3; ++i) {
    // The first two parts each need a separator; the third part is whatever remains.
    if (i < 2 && rest.find(sep) == std::string::npos) return false;
    std::string part = i < 2 ? SplitHead(rest, sep) : rest;
    auto v = ParseInt(Trim(part));
    if (!v) return false;
    n[i] = *v;
  }
  int y, m, d;
  switch (dates_.style) {
    case 1:
      y = n[0], m = n[1], d = n[2];
      break;
    case 2:
      y = n[2], m = n[0], d = n[1];
      break;
    case 3:
      y = n[2], m = n[1], d = n[0];
      break;
    case 4:
    case 5:
      // Styles 4 and 5 add 1911 to the first part: "112/3/5" becomes 2023, month 3, day 5, stored
      // as "20230305".
      y = n[0] + 1911, m = n[1], d = n[2];
      break;
    default:
      return false;
  }
  // The year must lie between 1753 and 9999, and encodeDate must accept the day, so "2023/2/30" is
  // refused.
  if (y < 1753 || y > 9999 || !encodeDate(y, m, d)) return false;
  out = std::to_string(y) + ZeroPad(m, 2) + ZeroPad(d, 2);
  return true;
}

bool TConditionBuilder::StoredYearMonth(const std::string& text, std::string& out) const {
  const std::string sep = dates_.separator.empty() ? "/" : dates_.separator;
  size_t p = text.find(sep);
  if (p == std::string::npos) return false;
  auto a = ParseInt(Trim(text.substr(0, p))), b = ParseInt(Trim(text.substr(p + sep.size())));
  if (!a || !b) return false;
  int y = *a, m = *b;
  // Styles 2 and 3 put the year second and styles 4 and 5 add 1911 to the year: "112/7" in style 4
  // gives "202307".
  if (dates_.style == 2 || dates_.style == 3) y = *b, m = *a;
  if (dates_.style == 4 || dates_.style == 5) y += 1911;
  if (y < 1 || y > 9999 || m < 1 || m > 12) return false;
  out = ZeroPad(y, 4) + ZeroPad(m, 2);
  return true;
}

}  // namespace kv
