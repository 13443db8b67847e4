/*
 * Turns definition rows of a Variant answer into TLinkDefinition records and picks the row that
 * applies to the current document. It then builds the quoted field=value condition handed to the
 * linked program. It also keeps link-column field names in one string joined by character 3.
 * ParseLinkDefinitions feeds ChooseLink, whose result, with the two source values, goes to
 * LinkCondition; LinkColumnList builds the string that IsLinkColumn searches.
 */
#include "data/LinkDefinition.h"

#include "services/TextUtils.h"

namespace kv {

namespace {

// This is the joining character of LinkColumnList and the one IsLinkColumn splits at.
constexpr char kSeparator = '\3';

// Column i is counted from the row's own low bound and trimmed; a non-array row or a missing
// column gives empty text.
std::string cell(const Variant& row, int i) {
  if (!row.isArray() || i >= row.elementCount()) return {};
  return Trim(row[row.lowBound() + i].toString());
}

bool blank(const std::string& s) { return Trim(s).empty(); }

// Inner quotes are doubled, so it's becomes 'it''s'.
std::string quoted(const std::string& v) { return "'" + ReplaceAll(v, "'", "''") + "'"; }

}  // namespace

std::vector<TLinkDefinition> ParseLinkDefinitions(const Variant& rows) {
  std::vector<TLinkDefinition> out;
  if (!rows.isArray()) return out;
  for (int r = rows.lowBound(); r <= rows.highBound(); ++r) {
    const Variant& row = rows[r];
    // Each row is read by position, in the column order the header names, MR002 first.
    out.push_back({cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3), cell(row, 4),
                   cell(row, 5), cell(row, 6), cell(row, 7), cell(row, 8), cell(row, 9)});
  }
  return out;
}

std::optional<TLinkDefinition> ChooseLink(
    const std::vector<TLinkDefinition>& rows,
    const std::function<std::string(const std::string&)>& valueOf) {
  if (rows.empty()) return std::nullopt;
  // Without a selector field on the first row, that row applies and the other rows are not looked
  // at.
  if (blank(rows.front().MR003)) return rows.front();
  std::string selector = Trim(valueOf(rows.front().MR003));
  // The match is exact, with case, after trimming both sides; a row with a blank selector value
  // never matches.
  for (const auto& r : rows)
    if (!blank(r.MR010) && r.MR010 == selector) return r;
  return std::nullopt;
}

std::optional<std::string> LinkCondition(const TLinkDefinition& l, const std::string& a,
                                         const std::string& b) {
  // Without a first target field there is no condition at all.
  if (l.MR007.empty()) return std::nullopt;
  // A second source or target that is blank, or names the same field as the first, counts as
  // absent.
  bool oneSource = blank(l.MR005) || SameTextAscii(l.MR004, l.MR005);
  bool oneTarget = blank(l.MR008) || SameTextAscii(l.MR007, l.MR008);
  if (oneSource) {
    if (blank(a)) return std::nullopt;
    if (oneTarget) return l.MR007 + "=" + quoted(a);
    // One source into two targets: the value's two parts at the separator.
    if (l.MR009.empty()) return std::nullopt;
    // With separator "-" and a = "A01-0005", the condition is MR007='A01' and MR008='0005'.
    // Without the separator in a, the whole value goes to the first part and the second part is
    // empty.
    size_t p = a.find(l.MR009);
    std::string first = p == std::string::npos ? a : a.substr(0, p);
    std::string second = p == std::string::npos ? std::string() : a.substr(p + l.MR009.size());
    return l.MR007 + "=" + quoted(first) + " and " + l.MR008 + "=" + quoted(second);
  }
  // With two sources, one non-blank value is enough; the blank one still appears as ''.
  if (blank(a) && blank(b)) return std::nullopt;
  if (!oneTarget) return l.MR007 + "=" + quoted(a) + " and " + l.MR008 + "=" + quoted(b);
  // Two sources into one target are joined by the separator if it is not blank: a="A", b="7" and
  // MR009="-" give MR007='A-7'.
  return l.MR007 + "=" + quoted(a + (blank(l.MR009) ? std::string() : l.MR009) + b);
}

std::string LinkColumnList(const Variant& rows) {
  std::string list;
  if (!rows.isArray()) return list;
  for (int r = rows.lowBound(); r <= rows.highBound(); ++r)
    for (int c = 0; c < 2; ++c) {
      std::string name = UpperAscii(cell(rows[r], c));
      if (name.empty() || IsLinkColumn(list, name)) continue;
      list += (list.empty() ? "" : std::string(1, kSeparator)) + name;
    }
  return list;
}

bool IsLinkColumn(const std::string& list, const std::string& fieldName) {
  // Only the name asked about is trimmed and upper-cased; the list's parts are compared as stored.
  std::string name = UpperAscii(Trim(fieldName));
  if (name.empty()) return false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t p = list.find(kSeparator, start);
    // Each part runs from start to the next separator, and the last part runs to the end. For
    // example, "A\3B" checked for "B" compares "A" first, then "B".
    if (list.compare(start, p == std::string::npos ? std::string::npos : p - start, name) == 0)
      return true;
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return false;
}

}  // namespace kv
