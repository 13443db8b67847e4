/*
 * Turns SQLite-flavoured SQL into PostgreSQL text by tokenizing it with PostgreSQL's rules,
 * rewriting token texts in place and joining them again. translate records the table and column
 * names of an INSERT OR REPLACE or IGNORE, so the caller can append the clause conflictClause
 * builds. checkClientSql tokenizes the text on its own and throws RefusedError at the first rule
 * the text breaks.
 */
#include "server/PgDialect.h"

#include <cctype>
#include <set>

#include "server/Store.h"

namespace kv::talus::pg {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string unquote(const Token& t) { return sql::unquoteName(t); }

// An embedded double quote is doubled, so a"b becomes "a""b".
std::string quoteName(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    r += c;
    if (c == '"') r += '"';
  }
  return r + "\"";
}

using sql::significant;

// Returns t.size() when no significant token follows, which is why callers compare the result with
// n before indexing.
size_t nextSig(const std::vector<Token>& t, size_t i) {
  for (size_t k = i + 1; k < t.size(); ++k)
    if (significant(t[k])) return k;
  return t.size();
}

// SQLite strftime format -> to_char pattern; literal text is quoted.
std::string toCharPattern(const std::string& f) {
  // For example, "%Y-%m-%d" gives YYYY"-"MM"-"DD: each directive first flushes the pending literal
  // text in double quotes, then appends its pattern.
  std::string out, lit;
  auto flush = [&] {
    if (lit.empty()) return;
    out += "\"" + lit + "\"";
    lit.clear();
  };
  for (size_t i = 0; i < f.size(); ++i) {
    // A lone '%' at the end stays literal text; '"' and '\' are escaped with a backslash inside
    // the quoted literal.
    if (f[i] != '%' || i + 1 >= f.size()) {
      if (f[i] == '"' || f[i] == '\\') lit += '\\';
      lit += f[i];
      continue;
    }
    const char* p = nullptr;
    switch (f[++i]) {
      case 'Y':
        p = "YYYY";
        break;
      case 'm':
        p = "MM";
        break;
      case 'd':
        p = "DD";
        break;
      case 'H':
        p = "HH24";
        break;
      case 'M':
        p = "MI";
        break;
      case 'S':
        p = "SS";
        break;
      case 'f':
        p = "SS.MS";
        break;
      case 'j':
        p = "DDD";
        break;
      case 'w':
        p = "D";
        break;  // close enough: 1-7 instead of 0-6
      case '%':
        lit += '%';
        break;
      default:
        // An unknown directive stays in the output as literal text, percent sign included.
        lit += '%';
        lit += f[i];
        break;
    }
    if (p) {
      flush();
      out += p;
    }
  }
  flush();
  return out;
}

std::string sqlLiteral(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    // Single quotes are doubled, as in SQL: it's becomes 'it''s'.
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

}  // namespace

std::vector<Token> tokenize(const std::string& s) { return sql::tokenize(s, sql::Lexis::Postgres); }

Translation translate(const std::string& sql) {
  std::vector<Token> t = tokenize(sql);
  Translation r;
  const size_t n = t.size();

  // INSERT OR REPLACE|IGNORE INTO name [(columns)]
  size_t first = significant(t.empty() ? Token{TokKind::Space, ""} : t[0]) ? 0 : nextSig(t, 0);
  // Only a statement whose first significant token is INSERT followed by OR REPLACE or OR IGNORE
  // is treated as an upsert.
  if (first < n && lower(t[first].text) == "insert") {
    size_t orTok = nextSig(t, first);
    size_t what = nextSig(t, orTok);
    if (what < n && lower(t[orTok].text) == "or") {
      std::string w = lower(t[what].text);
      if (w == "replace" || w == "ignore") {
        r.upsertIgnore = w == "ignore";
        // The OR token and the conflict word, with any blanks between them, become blanks, leaving
        // a plain INSERT INTO.
        for (size_t k = orTok; k <= what; ++k) t[k] = {TokKind::Space, k == what ? "" : " "};
        size_t into = nextSig(t, what);
        size_t name = nextSig(t, into);
        size_t after = nextSig(t, name);
        if (after < n && t[after].text == ".") {  // schema.table
          name = nextSig(t, after);
          after = nextSig(t, name);
        }
        if (name < n) r.upsertTable = unquote(t[name]);
        if (after < n && t[after].text == "(") {
          r.upsertColumns = true;
          // Only identifier tokens are collected up to the closing ")", so commas and blanks are
          // skipped.
          for (size_t k = nextSig(t, after); k < n && t[k].text != ")"; k = nextSig(t, k))
            if (t[k].kind == TokKind::Ident || t[k].kind == TokKind::QuotedIdent)
              r.insertColumns.push_back(unquote(t[k]));
        }
      }
    }
  }

  // Numbering: in "? , ?3, ?" the first ? becomes $1, ?3 becomes $3 and raises highest to 3, and
  // the last ? becomes $4, so paramCount is 4.
  int highest = 0;
  for (size_t i = 0; i < n; ++i) {
    Token& x = t[i];
    if (x.kind == TokKind::Param) {
      int num;
      if (x.text.size() > 1) {
        // More than five digits is refused before stoi, which keeps the number within int.
        if (x.text.size() > 6) throw StoreError("参数编号过大: " + x.text);
        num = std::stoi(x.text.substr(1));
        if (num < 1) throw StoreError("参数编号无效: " + x.text);
      } else {
        num = highest + 1;
      }
      if (num > highest) highest = num;
      x.text = "$" + std::to_string(num);
    } else if (x.kind == TokKind::QuotedIdent) {
      // [Name] and "Name" both become "name", the lower-case quoted form.
      x.text = quoteName(lower(unquote(x)));
    } else if (x.kind == TokKind::Punct && x.text == "==") {
      x.text = "=";
    } else if (x.kind == TokKind::Ident) {
      std::string u = lower(x.text);
      size_t open = nextSig(t, i);
      // IFNULL and strftime are rewritten only as calls, that is, when the next significant token
      // is "(".
      bool call = open < n && t[open].text == "(";
      if (u == "like") {
        x.text = "ILIKE";
      } else if (call && u == "ifnull") {
        x.text = "COALESCE";
      } else if (call && u == "strftime") {
        // strftime('fmt', 'now' [, 'localtime']) only.
        size_t a = nextSig(t, open), c1 = nextSig(t, a), b = nextSig(t, c1), c2 = nextSig(t, b);
        // Any other shape of strftime is left as written.
        if (c2 >= n || t[a].kind != TokKind::String || t[c1].text != "," ||
            lower(stringValue(t[b])) != "now")
          continue;
        bool local = false;
        size_t close = c2;
        if (t[c2].text == ",") {
          size_t m = nextSig(t, c2);
          if (m >= n || lower(stringValue(t[m])) != "localtime") continue;
          local = true;
          close = nextSig(t, m);
        }
        if (close >= n || t[close].text != ")") continue;
        // The whole call becomes this token's text and the tokens from "(" to ")" are blanked;
        // strftime('%Y','now','localtime') becomes to_char(LOCALTIMESTAMP, 'YYYY').
        x.text = "to_char(" + std::string(local ? "LOCALTIMESTAMP" : "(now() AT TIME ZONE 'UTC')") +
                 ", " + sqlLiteral(toCharPattern(stringValue(t[a]))) + ")";
        for (size_t k = open; k <= close; ++k) t[k] = {TokKind::Space, ""};
      }
    }
  }
  r.paramCount = highest;
  for (auto& x : t) r.sql += x.text;
  return r;
}

std::string conflictClause(const std::vector<std::string>& keyColumns,
                           const std::vector<std::string>& otherColumns, bool ignore) {
  // A table without key columns gets no clause, so the INSERT runs plain.
  if (keyColumns.empty()) return {};
  std::string keys;
  for (const auto& k : keyColumns) keys += (keys.empty() ? "" : ", ") + quoteName(k);
  // With key A and another column B, the clause is ON CONFLICT ("A") DO UPDATE SET "B" =
  // EXCLUDED."B"; names keep their case here.
  if (ignore || otherColumns.empty()) return " ON CONFLICT (" + keys + ") DO NOTHING";
  std::string set;
  for (const auto& c : otherColumns)
    set += (set.empty() ? "" : ", ") + quoteName(c) + " = EXCLUDED." + quoteName(c);
  return " ON CONFLICT (" + keys + ") DO UPDATE SET " + set;
}

void checkClientSql(const std::string& sql) {
  std::vector<Token> t = tokenize(sql);
  const size_t n = t.size();
  size_t first = n;
  for (size_t i = 0; i < n; ++i)
    if (significant(t[i])) {
      first = i;
      break;
    }
  // Text made only of blanks and comments is refused.
  if (first == n) throw RefusedError("查询被拒绝: 没有语句");
  // One statement: after a ";" only blanks, comments and more ";".
  for (size_t i = first; i < n; ++i) {
    // "SELECT 1;;" passes, while "SELECT 1; SELECT 2" is refused at its second SELECT.
    if (t[i].kind == TokKind::Punct && t[i].text == ";") {
      for (size_t k = i + 1; k < n; ++k)
        if (significant(t[k]) && t[k].text != ";") throw RefusedError("查询被拒绝: 只允许一条语句");
      break;
    }
  }
  std::string head = lower(t[first].text);
  // A statement may only start with SELECT, WITH, VALUES or "(".
  if (head != "select" && head != "with" && head != "values" && head != "(")
    throw RefusedError("查询被拒绝: 只允许读取");

  // Functions that change settings (role, time limit, read-only mode), run
  // SQL text of their own, or reach files, other sessions or the server.
  static const std::set<std::string> denied = {"set_config",
                                               "query_to_xml",
                                               "query_to_xmlschema",
                                               "query_to_xml_and_xmlschema",
                                               "cursor_to_xml",
                                               "cursor_to_xmlschema",
                                               "table_to_xml",
                                               "table_to_xmlschema",
                                               "table_to_xml_and_xmlschema",
                                               "schema_to_xml",
                                               "schema_to_xmlschema",
                                               "schema_to_xml_and_xmlschema",
                                               "database_to_xml",
                                               "database_to_xmlschema",
                                               "database_to_xml_and_xmlschema",
                                               "ts_stat",
                                               "ts_rewrite",
                                               "current_setting",
                                               "txid_current",
                                               "nextval",
                                               "setval",
                                               "currval",
                                               "lastval",
                                               "set_bit",
                                               "dblink",
                                               "information_schema",
                                               "sqlite_master",
                                               "pragma_table_info"};
  // These two are the only exceptions to the pg_ prefix rule below.
  static const std::set<std::string> allowedPg = {"pg_sleep", "pg_typeof"};
  // These names are refused only as qualifiers, that is, when a "." follows them.
  static const std::set<std::string> schemas = {
      "main", "public", "temp", "pg_temp", "information_schema", "pg_catalog", "pg_toast"};
  // Words of writing statements (a data-changing WITH, SELECT INTO).
  static const std::set<std::string> writing = {"insert", "update",   "delete", "merge",
                                                "into",   "truncate", "copy",   "lock"};
  for (size_t i = first; i < n; ++i) {
    // The writing words are matched against plain identifiers anywhere in the statement, so a
    // column named like one of them is refused too.
    if (t[i].kind == TokKind::Ident && writing.count(lower(t[i].text)))
      throw RefusedError("查询被拒绝: 只允许读取");
    if (t[i].kind != TokKind::Ident && t[i].kind != TokKind::QuotedIdent) continue;
    std::string name = lower(unquote(t[i]));
    // A quoted identifier whose text starts with U or u is the U&"..." form.
    if (t[i].kind == TokKind::QuotedIdent && (t[i].text[0] == 'U' || t[i].text[0] == 'u'))
      throw RefusedError("查询被拒绝: 不支持 U& 名称");
    size_t nx = nextSig(t, i);
    bool qualifies = nx < n && t[nx].text == ".";
    if (qualifies &&
        (schemas.count(name) || name.rfind("pg_temp", 0) == 0 || name.rfind("pg_toast", 0) == 0))
      throw RefusedError("查询被拒绝: 不能指定数据库 " + t[i].text);
    if (denied.count(name) || name.rfind("dblink", 0) == 0 || name.rfind("lo_", 0) == 0)
      throw RefusedError("查询被拒绝: 不允许的函数 " + t[i].text);
    // Every other pg_ name is refused, whether or not it is called.
    if (name.rfind("pg_", 0) == 0 && !allowedPg.count(name))
      throw RefusedError("查询被拒绝: 不能读取系统表 " + t[i].text);
  }
}

}  // namespace kv::talus::pg
