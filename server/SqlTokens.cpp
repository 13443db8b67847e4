/*
 * Splits SQL text into a flat list of tokens for either lexis, spaces and comments included, so
 * joining every token's text gives back the input. The Lexer walks the string once: step chooses a
 * token kind from the current byte and a little lookahead, finds where it ends, and emit cuts that
 * span and moves on. tokenize runs one Lexer per call, and unquoteName and stringValue read values
 * back out of finished tokens. An unterminated string, quoted name, dollar quote or PostgreSQL
 * block comment throws RefusedError.
 */
#include "server/SqlTokens.h"

#include <cctype>

#include "server/Store.h"

namespace kv::talus::sql {
namespace {

bool isSpace(unsigned char c) { return std::isspace(c) != 0; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one token.
bool identStart(unsigned char c, Lexis l) {
  return std::isalpha(c) || c == '_' || c >= 0x80 || (l == Lexis::Client && (c == '#' || c == '@'));
}
bool identPart(unsigned char c, Lexis l) {
  return std::isalnum(c) || c == '_' || c >= 0x80 || c == '$' ||
         (l == Lexis::Client && (c == '#' || c == '@'));
}

class Lexer {
 public:
  Lexer(const std::string& s, Lexis l) : s_(s), n_(s.size()), l_(l) {}

  std::vector<Token> run() {
    while (i_ < n_) step();
    return std::move(out_);
  }

 private:
  // Every branch of step passes an end beyond i_, so run always advances and ends.
  void emit(TokKind k, size_t end) {
    out_.push_back({k, s_.substr(i_, end - i_)});
    i_ = end;
  }
  // Returns '\0' past the end, so lookahead needs no bounds check.
  char at(size_t k) const { return k < n_ ? s_[k] : '\0'; }

  // End of a '...' string whose body starts at `body`.
  size_t quoted(size_t body, bool backslash) const {
    // Trace of 'a''b' with body 1: the doubled quote at 2 is skipped, and the quote at 5 with
    // nothing after it returns 6, the whole token.
    size_t j = body;
    for (;;) {
      if (j >= n_) throw RefusedError("SQL 文本中的引号没有结束");
      // With backslash escapes the byte after a backslash is skipped, so E'it\'s' does not end at
      // the escaped quote.
      if (backslash && s_[j] == '\\') {
        j += 2;
        continue;
      }
      if (s_[j] == '\'') {
        if (at(j + 1) == '\'') {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
  }
  // End of a name quoted with `close`, doubled closing quotes inside.
  size_t quotedName(size_t body, char close, bool doubled) const {
    // With doubled false, as for [...], the first closing bracket always ends the name.
    size_t j = body;
    for (;;) {
      j = s_.find(close, j);
      if (j == std::string::npos) throw RefusedError("SQL 文本中的名称引号没有结束");
      if (doubled && at(j + 1) == close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
  }

  void step() {
    const unsigned char c = s_[i_];
    const bool pg = l_ == Lexis::Postgres;
    size_t j = i_;
    if (isSpace(c)) {
      while (j < n_ && isSpace(static_cast<unsigned char>(s_[j]))) ++j;
      return emit(TokKind::Space, j);
    }
    if (c == '-' && at(i_ + 1) == '-') {
      while (j < n_ && s_[j] != '\n') ++j;
      return emit(TokKind::Comment, j);
    }
    if (c == '/' && at(i_ + 1) == '*') {
      if (!pg) {  // SQLite: no nesting, an open comment runs to the end
        j = s_.find("*/", i_ + 2);
        return emit(TokKind::Comment, j == std::string::npos ? n_ : j + 2);
      }
      int depth = 0;
      for (;;) {
        if (j + 1 >= n_) throw RefusedError("SQL 文本中的注释没有结束");
        if (s_[j] == '/' && s_[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s_[j] == '*' && s_[j + 1] == '/') {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      return emit(TokKind::Comment, j);
    }
    if (c == '\'') return emit(TokKind::String, quoted(i_ + 1, false));
    // These prefixes apply only to PostgreSQL; in the client lexis E'x' becomes an Ident followed
    // by a String.
    if (pg && (c == 'E' || c == 'e') && at(i_ + 1) == '\'')
      return emit(TokKind::String, quoted(i_ + 2, true));
    if (pg && (c == 'B' || c == 'b' || c == 'X' || c == 'x' || c == 'N' || c == 'n') &&
        at(i_ + 1) == '\'')
      return emit(TokKind::String, quoted(i_ + 2, false));
    if (pg && (c == 'U' || c == 'u') && at(i_ + 1) == '&' &&
        (at(i_ + 2) == '\'' || at(i_ + 2) == '"')) {
      if (at(i_ + 2) == '\'') return emit(TokKind::String, quoted(i_ + 3, false));
      return emit(TokKind::QuotedIdent, quotedName(i_ + 3, '"', true));
    }
    if (c == '"') return emit(TokKind::QuotedIdent, quotedName(i_ + 1, '"', true));
    if (c == '[') return emit(TokKind::QuotedIdent, quotedName(i_ + 1, ']', false));
    if (c == '`' && !pg) return emit(TokKind::QuotedIdent, quotedName(i_ + 1, '`', true));
    if (c == '$') {
      // The client lexis keeps $$ as one Punct token.
      if (!pg) return emit(TokKind::Punct, at(i_ + 1) == '$' ? i_ + 2 : i_ + 1);
      if (isDigit(static_cast<unsigned char>(at(i_ + 1)))) {
        j = i_ + 1;
        while (j < n_ && isDigit(static_cast<unsigned char>(s_[j]))) ++j;
        return emit(TokKind::Param, j);
      }
      // A dollar quote: $tag$ ... $tag$ (tag may be empty).
      j = i_ + 1;
      while (j < n_ && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_' ||
                        static_cast<unsigned char>(s_[j]) >= 0x80))
        ++j;
      if (j < n_ && s_[j] == '$') {
        std::string tag = s_.substr(i_, j + 1 - i_);
        size_t end = s_.find(tag, j + 1);
        if (end == std::string::npos) throw RefusedError("SQL 文本中的引号没有结束");
        return emit(TokKind::String, end + tag.size());
      }
      // A $ with no closing $ after its tag is a lone Punct.
      return emit(TokKind::Punct, i_ + 1);
    }
    if (c == '?') {
      j = i_ + 1;
      while (j < n_ && isDigit(static_cast<unsigned char>(s_[j]))) ++j;
      return emit(TokKind::Param, j);
    }
    if (isDigit(c) || (c == '.' && isDigit(static_cast<unsigned char>(at(i_ + 1))))) {
      while (j < n_ && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.')) ++j;
      return emit(TokKind::Number, j);
    }
    if (identStart(c, l_)) {
      while (j < n_ && identPart(static_cast<unsigned char>(s_[j]), l_)) ++j;
      return emit(TokKind::Ident, j);
    }
    static const char* two[] = {"<>", "<=", ">=", "!=", "||", "==", "::"};
    for (auto t : two) {
      // The :: pair is matched only in PostgreSQL.
      if ((pg || t[0] != ':') && s_.compare(i_, 2, t) == 0) return emit(TokKind::Punct, i_ + 2);
    }
    emit(TokKind::Punct, i_ + 1);
  }

  const std::string& s_;
  const size_t n_;
  const Lexis l_;
  size_t i_ = 0;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> tokenize(const std::string& sql, Lexis lexis) { return Lexer(sql, lexis).run(); }

std::string unquoteName(const Token& t) {
  if (t.kind != TokKind::QuotedIdent || t.text.size() < 2) return t.text;
  // Any other QuotedIdent begins with the three bytes U&".
  size_t open = t.text[0] == '"' || t.text[0] == '[' || t.text[0] == '`' ? 1 : 3;  // U&"
  if (t.text.size() < open + 1) return t.text;
  char close = t.text.back();
  std::string inner = t.text.substr(open, t.text.size() - open - 1), r;
  for (size_t i = 0; i < inner.size(); ++i) {
    r += inner[i];
    // Trace of "a""b": the inner text a""b keeps one quote of the pair, giving a"b; a bracket name
    // folds nothing.
    if (close != ']' && inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return r;
}

std::string stringValue(const Token& t) {
  // Only tokens that begin with a plain quote have a value, so E'', N'' and dollar-quoted strings
  // return empty.
  if (t.kind != TokKind::String || t.text.size() < 2 || t.text[0] != '\'') return {};
  std::string inner = t.text.substr(1, t.text.size() - 2), r;
  for (size_t i = 0; i < inner.size(); ++i) {
    r += inner[i];
    // 'it''s' gives it's.
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return r;
}

}  // namespace kv::talus::sql
