/*
 * Builds a document program's query context from the broker's server parameters: the head and body
 * tables and keys, the columns that the head and body selects join in, the body's join clause, the
 * log-in's account and the SQL type. Each select is first cut down to its select list, and
 * TConditionBuilder reads the joined columns from that.
 */
#include "query/QueryContextSource.h"

#include <algorithm>

#include "services/Brokers.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

// The select list, upper-cased, " AS " read as a blank.
std::string selectListOf(const std::string& select) {
  std::string u = UpperAscii(select);
  // depth counts parentheses, so a FROM inside a subquery is skipped. FROM must have a blank
  // before it and a blank or the end after it, and with no such FROM the whole text is used.
  // Example: "SELECT A AS X FROM T" gives "SELECT A X ".
  int depth = 0;
  for (size_t i = 0; i + 4 <= u.size(); ++i) {
    if (u[i] == '(') ++depth;
    if (u[i] == ')') --depth;
    if (depth == 0 && u.compare(i, 4, "FROM") == 0 && i > 0 && u[i - 1] == ' ' &&
        (i + 4 == u.size() || u[i + 4] == ' '))
      return ReplaceAll(u.substr(0, i), " AS ", " ");
  }
  return ReplaceAll(u, " AS ", " ");
}

}  // namespace

std::string JoinClauseOf(const std::string& select) {
  std::string u = UpperAscii(select);
  size_t join = std::string::npos;
  // The earliest of the four words wins, and taking the minimum with npos leaves npos only when
  // none is found. The clause runs to " WHERE " or to the end, and its trailing blanks are
  // dropped.
  for (const char* w : {" LEFT ", " RIGHT ", " INNER ", " JOIN "}) join = std::min(join, u.find(w));
  if (join == std::string::npos) return {};
  size_t where = u.find(" WHERE ", join);
  std::string clause = select.substr(join, where == std::string::npos ? where : where - join);
  while (!clause.empty() && clause.back() == ' ') clause.pop_back();
  return clause;
}

QueryContext QueryContextOf(const TBrokers& b) {
  QueryContext c;
  c.headTable = b.ServerParam("M11_TABLE");
  c.keyList = b.ServerParam("M11_KEY");
  c.joined = TConditionBuilder::JoinedColumns(selectListOf(b.ServerParam("M11_SELECT")));
  c.bodyTable = b.ServerParam("D11_TABLE");
  c.bodyKeys = b.ServerParam("D11_KEY");
  std::string bodySelect = b.ServerParam("D11_SELECT");
  c.bodyJoined = TConditionBuilder::JoinedColumns(selectListOf(bodySelect));
  c.bodyJoin = JoinClauseOf(bodySelect);
  c.database = b.DBAccount;
  // A SQLTYPE that does not parse as an integer after trimming gives 0.
  c.sqlType = ParseInt(Trim(b.ServerParam("SQLTYPE"))).value_or(0);
  return c;
}

}  // namespace kv
