/*
 * Turns client SQL into the store's dialect and screens SQL text before it reaches the store. All
 * three entry points work on the token list from sql::tokenize with the client lexis.
 * checkFragment and refuseSchemaNames only read that list and throw RefusedError. rewriteDialect
 * edits tokens in place over several passes and then joins their texts. It drops a token by
 * clearing its text and marking it Space, so indexes stay fixed and later passes skip the token as
 * insignificant.
 */
#include "server/Dialect.h"

#include <cctype>
#include <vector>

#include "server/SqlTokens.h"
#include "server/Store.h"

namespace kv::talus {
namespace {

using Tok = sql::TokKind;
using Token = sql::Token;

// Casts through unsigned char because std::toupper on a negative char, which includes every UTF-8
// byte above 0x7F, is undefined.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<Token> tokenize(const std::string& s) { return sql::tokenize(s, sql::Lexis::Client); }

// Functions whose result is text: a "+" just before one of these names, or just after its closing
// parenthesis, is read as concatenation. SUBSTRING and SUBSTR are both listed, so renaming
// SUBSTRING earlier does not change the outcome.
bool isTextFunction(const std::string& u) {
  static const std::set<std::string> f = {"SUBSTRING", "SUBSTR", "RTRIM", "LTRIM",
                                          "TRIM",      "UPPER",  "LOWER", "REPLACE",
                                          "CHAR",      "LEFT",   "RIGHT", "STR"};
  return f.count(u) > 0;
}

}  // namespace

void checkFragment(const std::string& fragment, const char* what) {
  std::vector<Token> toks = tokenize(fragment);
  int depth = 0;
  for (const auto& t : toks) {
    // A comment is refused anywhere in the fragment, even a harmless one.
    if (t.kind == Tok::Comment) throw RefusedError(std::string(what) + "中不允许注释");
    if (t.kind != Tok::Punct) continue;
    if (t.text == ";") throw RefusedError(std::string(what) + "中不允许第二条语句");
    if (t.text == "(") ++depth;
    // A ")" that takes the depth below zero is refused at once. For example, "a) OR (b" reaches -1
    // at its first ")" although it has one parenthesis of each kind.
    if (t.text == ")" && --depth < 0) throw RefusedError(std::string(what) + "中的括号不配对");
  }
  // Catches parentheses still open at the end, e.g. "(a OR b".
  if (depth != 0) throw RefusedError(std::string(what) + "中的括号不配对");
}

// Refuses MAIN, TEMP or TEMPORARY, in any case, bare or quoted, only when the next significant
// token is ".". A column merely named Temp passes.
void refuseSchemaNames(const std::string& sql) {
  std::vector<Token> t = tokenize(sql);
  // The last token is skipped because no "." can follow it.
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    std::string name;
    if (t[i].kind == Tok::Ident) name = upper(t[i].text);
    if (t[i].kind == Tok::QuotedIdent) name = upper(sql::unquoteName(t[i]));
    if (name != "MAIN" && name != "TEMP" && name != "TEMPORARY") continue;
    size_t k = i + 1;
    while (k < t.size() && (t[k].kind == Tok::Space || t[k].kind == Tok::Comment)) ++k;
    if (k < t.size() && t[k].text == ".")
      throw RefusedError("查询被拒绝: 不能指定数据库 " + t[i].text);
  }
}

// Each pass edits t in place and never changes its length, so indexes from nextSig and prevSig
// stay valid. nextSig returns n when nothing significant follows; prevSig returns -1 when nothing
// precedes, hence the long type.
std::string rewriteDialect(const std::string& sql, const std::set<std::string>& textColumns,
                           Backend backend) {
  std::vector<Token> t = tokenize(sql);
  const size_t n = t.size();
  auto nextSig = [&](size_t i) {
    for (size_t k = i + 1; k < n; ++k)
      if (t[k].kind != Tok::Space && t[k].kind != Tok::Comment) return k;
    return n;
  };
  auto prevSig = [&](size_t i) -> long {
    for (long k = static_cast<long>(i) - 1; k >= 0; --k)
      if (t[k].kind != Tok::Space && t[k].kind != Tok::Comment) return k;
    return -1;
  };

  // "$$table" and "db..table": the store holds one database per account.
  for (size_t i = 0; i < n; ++i) {
    if (t[i].kind == Tok::Punct && t[i].text == "$$") {
      t[i].text.clear();
      t[i].kind = Tok::Space;
    }
    // "acct..INVMA" keeps only INVMA: the account name and both dots become blanks. This needs a
    // name after the second dot.
    if (t[i].kind == Tok::Ident && i + 3 < n && t[i + 1].text == "." && t[i + 2].text == "." &&
        (t[i + 3].kind == Tok::Ident || t[i + 3].kind == Tok::QuotedIdent)) {
      t[i].text.clear();
      t[i].kind = Tok::Space;
      t[i + 1].text.clear();
      t[i + 1].kind = Tok::Space;
      t[i + 2].text.clear();
      t[i + 2].kind = Tok::Space;
    }
  }

  // N'text' (a wide literal) is a plain literal here; "db.dbo.table" names
  // the table.
  for (size_t i = 0; i + 1 < n; ++i) {
    // The N prefix is dropped only when the literal follows directly with no space between, as in
    // N'abc'.
    if (t[i].kind == Tok::Ident && (t[i].text == "N" || t[i].text == "n") &&
        t[i + 1].kind == Tok::String) {
      t[i].text.clear();
      t[i].kind = Tok::Space;
    }
    // "acct.dbo.INVMA" blanks four tokens (acct, dot, dbo, dot) and leaves INVMA. dbo matches in
    // any case.
    if (t[i].kind == Tok::Ident && i + 4 < n && t[i + 1].text == "." &&
        t[i + 2].kind == Tok::Ident && upper(t[i + 2].text) == "DBO" && t[i + 3].text == "." &&
        (t[i + 4].kind == Tok::Ident || t[i + 4].kind == Tok::QuotedIdent)) {
      for (size_t k = i; k < i + 4; ++k) {
        t[k].text.clear();
        t[k].kind = Tok::Space;
      }
    }
  }

  // Functions with another name in the store's dialect.
  for (size_t i = 0; i < n; ++i) {
    if (t[i].kind != Tok::Ident) continue;
    size_t nx = nextSig(i);
    // Only a name followed by "(" is renamed, so a column called LEN stays as it is.
    if (nx >= n || t[nx].text != "(") continue;
    std::string u = upper(t[i].text);
    if (backend == Backend::Sqlite) {
      if (u == "SUBSTRING") t[i].text = "SUBSTR";
      if (u == "ISNULL") t[i].text = "IFNULL";
      if (u == "LEN") t[i].text = "LENGTH";
      if (u == "GETDATE") {
        size_t close = nextSig(nx);
        // GETDATE with an empty argument list becomes a strftime call giving local time as
        // YYYYMMDDHHMMSS text. Both parentheses are left as empty tokens. A call with arguments
        // keeps its name.
        if (close < n && t[close].text == ")") {
          t[i].text = "strftime('%Y%m%d%H%M%S','now','localtime')";
          t[nx].text.clear();
          t[close].text.clear();
        }
      }
    } else {
      if (u == "ISNULL") t[i].text = "COALESCE";
      if (u == "LEN") t[i].text = "LENGTH";
      if (u == "GETDATE") t[i].text = "NOW";
    }
  }

  // "+" between texts.
  auto isTextOperand = [&](long k, bool before) -> bool {
    if (k < 0 || k >= static_cast<long>(n)) return false;
    const Token& x = t[k];
    if (x.kind == Tok::String) return true;
    if (x.kind == Tok::Ident) {
      std::string u = upper(x.text);
      if (!before && isTextFunction(u)) return true;
      return textColumns.count(u) > 0;
    }
    if (x.kind == Tok::QuotedIdent) return textColumns.count(upper(sql::unquoteName(x))) > 0;
    if (before && x.kind == Tok::Punct && x.text == ")") {
      int depth = 0;
      // Walks back from the ")" to its matching "(" and then checks the name in front of that "(".
      for (long j = k; j >= 0; --j) {
        if (t[j].text == ")") ++depth;
        if (t[j].text == "(" && --depth == 0) {
          long f = prevSig(static_cast<size_t>(j));
          return f >= 0 && t[f].kind == Tok::Ident && isTextFunction(upper(t[f].text));
        }
      }
    }
    return false;
  };
  for (size_t i = 0; i < n; ++i) {
    if (t[i].kind == Tok::Punct && t[i].text == "+") {
      // One text side is enough. With MA002 listed, "MA002 + 1" becomes "MA002 || 1"; two numbers
      // or unlisted columns stay an addition.
      if (isTextOperand(prevSig(i), true) || isTextOperand(static_cast<long>(nextSig(i)), false))
        t[i].text = "||";
    }
  }

  // "SELECT [DISTINCT] TOP n" becomes "LIMIT n" at the end of that select.
  std::vector<std::string> out;
  out.reserve(n + 4);
  // One pending LIMIT count per parenthesis depth; slot 0 is the outer statement.
  std::vector<std::string> limitAt(1);
  int depth = 0;
  for (size_t i = 0; i < n; ++i) {
    const Token& x = t[i];
    if (x.kind == Tok::Punct && x.text == "(") {
      ++depth;
      if (static_cast<int>(limitAt.size()) <= depth) limitAt.resize(depth + 1);
      // Each new "(" starts with an empty slot, so a subquery's TOP never lands on its enclosing
      // select.
      limitAt[depth].clear();
    } else if (x.kind == Tok::Punct && x.text == ")") {
      // The subquery's LIMIT goes in before its ")". For example, "(SELECT TOP 1 x FROM t)" gives
      // "(SELECT x FROM t LIMIT 1)".
      if (depth > 0 && !limitAt[depth].empty()) {
        out.push_back(" LIMIT " + limitAt[depth]);
        limitAt[depth].clear();
      }
      if (depth > 0) --depth;
    } else if (x.kind == Tok::Ident && upper(x.text) == "TOP") {
      long p = prevSig(i);
      size_t num = nextSig(i);
      // TOP is taken only right after SELECT or DISTINCT and before a plain number; "TOP (5)" or a
      // column named TOP is copied unchanged.
      bool afterSelect = p >= 0 && (upper(t[p].text) == "SELECT" || upper(t[p].text) == "DISTINCT");
      if (afterSelect && num < n && t[num].kind == Tok::Number) {
        limitAt[depth] = t[num].text;
        // Jumping to the number drops TOP, the number and the blanks between them; the blank
        // before TOP has already been copied.
        i = num;  // drop "TOP n" and the blank after it
        if (i + 1 < n && t[i + 1].kind == Tok::Space) ++i;
        continue;
      }
    }
    // At a top-level ";", the pending LIMIT goes before the semicolon, so each statement of a
    // batch ends with its own LIMIT.
    if (x.kind == Tok::Punct && x.text == ";" && depth == 0 && !limitAt[0].empty()) {
      out.push_back(" LIMIT " + limitAt[0]);
      limitAt[0].clear();
    }
    out.push_back(x.text);
  }
  // A final statement without ";" gets its LIMIT at the very end.
  if (!limitAt[0].empty()) out.push_back(" LIMIT " + limitAt[0]);
  std::string r;
  r.reserve(sql.size() + 16);
  for (auto& s : out) r += s;
  return r;
}

}  // namespace kv::talus
