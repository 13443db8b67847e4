#pragma once
// One SQL tokenizer for the store dialects: the client's dialect (read by
// SQLite: "", [] and `` quoted names, '' strings, "$$table") and
// PostgreSQL's (E'' strings with backslash escapes, dollar quotes, nested
// block comments, $n parameters, "::"). Linear in the text; unterminated
// quotes raise RefusedError.

#include <string>
#include <string_view>
#include <vector>

namespace kv::talus::sql {

enum class TokKind { Ident, QuotedIdent, Number, String, Param, Punct, Space, Comment };

struct Token {
  TokKind kind;
  std::string text;
};

enum class Lexis { Client, Postgres };

std::vector<Token> tokenize(const std::string& sql, Lexis lexis);

inline bool significant(const Token& t) {
  return t.kind != TokKind::Space && t.kind != TokKind::Comment;
}

// A quoted name without its quotes (doubled closing quotes folded); other
// tokens as written.
std::string unquoteName(const Token& t);

// The value of a '...' string token ('' folded); empty for other tokens.
std::string stringValue(const Token& t);

}  // namespace kv::talus::sql
