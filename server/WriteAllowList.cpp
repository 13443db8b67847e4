/*
 * Matches client SQL against a write template token by token. Both texts are tokenized, and
 * blanks, comments and trailing semicolons are dropped. Tokens at equal positions are then
 * compared, and each template "?" takes one single-quoted string whose value is collected.
 */
#include "server/WriteAllowList.h"

#include <cctype>

#include "server/SqlTokens.h"
#include "server/Store.h"

namespace kv::talus {
namespace {

std::vector<sql::Token> meaningful(const std::string& text) {
  std::vector<sql::Token> out;
  for (auto& t : sql::tokenize(text, sql::Lexis::Client))
    if (sql::significant(t)) out.push_back(std::move(t));
  // Every trailing ";" is dropped, so statements ending with none, one or several match alike.
  while (!out.empty() && out.back().kind == sql::TokKind::Punct && out.back().text == ";")
    out.pop_back();
  return out;
}

bool sameWord(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> matchWriteTemplate(const std::string& templ,
                                                           const std::string& sql) {
  std::vector<sql::Token> want = meaningful(templ), got;
  try {
    got = meaningful(sql);
  } catch (const RefusedError&) {
    return std::nullopt;  // unterminated quotes match nothing
  }
  // Token counts must agree first, since each template token pairs with exactly one client token.
  if (want.size() != got.size()) return std::nullopt;
  std::vector<std::string> values;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& w = want[i];
    const auto& g = got[i];
    if (w.kind == sql::TokKind::Param && w.text == "?") {
      // Only a string token whose text starts with a single quote fills a place; anything else
      // refuses the whole match.
      if (g.kind != sql::TokKind::String || g.text.empty() || g.text[0] != '\'')
        return std::nullopt;
      values.push_back(sql::stringValue(g));
      continue;
    }
    if (w.kind != g.kind) return std::nullopt;
    // Identifiers compare without case, any other kind byte for byte.
    bool same = w.kind == sql::TokKind::Ident ? sameWord(w.text, g.text) : w.text == g.text;
    if (!same) return std::nullopt;
  }
  return values;
}

}  // namespace kv::talus
