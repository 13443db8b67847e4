#include "host/lib/TramLink.h"

#include <cctype>

namespace kv {

namespace {

bool startsWithNoCase(const std::string& s, size_t at, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (at + i >= s.size()) return false;
    if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

size_t findNoCase(const std::string& s, size_t from, const char* what) {
  for (size_t i = from; i < s.size(); ++i)
    if (startsWithNoCase(s, i, what)) return i;
  return std::string::npos;
}

// End of a condition: the first '"' outside single quotes that is followed by
// '>' (or the end of the text); quoted values double their single quotes.
size_t conditionEnd(const std::string& s, size_t from, bool needClose) {
  bool quoted = false;
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      quoted = !quoted;
    } else if (!quoted && c == '"' && (i + 1 >= s.size() || s[i + 1] == '>')) {
      return i;
    }
  }
  return needClose ? std::string::npos : s.size();
}

// 1 to `maxLen` characters, each a letter, digit, '_' or '-'.
bool isCodeText(const std::string& s, size_t maxLen) {
  if (s.empty() || s.size() > maxLen) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

std::optional<TramLink> parseFrom(const std::string& s, size_t at, size_t* end) {
  if (!startsWithNoCase(s, at, "tram://")) return std::nullopt;
  size_t p = at + 7;
  TramLink link;
  std::string* parts[] = {&link.system, &link.company, &link.program, &link.action};
  // Each part must end with '/'; a missing slash rejects the whole link.
  for (std::string* part : parts) {
    size_t slash = s.find('/', p);
    if (slash == std::string::npos) return std::nullopt;
    *part = s.substr(p, slash - p);
    p = slash + 1;
  }
  if (!isCodeText(link.system, 20) || !isCodeText(link.company, 20) ||
      !isCodeText(link.program, 20) || !isCodeText(link.action, 20))
    return std::nullopt;
  // `end` is set to the closing quote's position, so the caller resumes at the `"` and not inside
  // the condition.
  size_t e = conditionEnd(s, p, end != nullptr);
  if (e == std::string::npos) return std::nullopt;
  link.condition = s.substr(p, e - p);
  if (end) *end = e;
  return link;
}

}  // namespace

std::string TramLink::href() const {
  return "tram://" + system + "/" + company + "/" + program + "/" + action + "/" + condition;
}

std::optional<TramLink> parseTramHref(const std::string& href) {
  return parseFrom(href, 0, nullptr);
}

namespace {

struct Span {
  TramLink link;
  size_t begin = 0, end = 0;
};

std::vector<Span> spans(const std::string& html) {
  std::vector<Span> out;
  size_t p = 0;
  while ((p = findNoCase(html, p, "tram://")) != std::string::npos) {
    size_t end = 0;
    if (auto link = parseFrom(html, p, &end)) {
      out.push_back({*link, p, end});
      p = end;
    } else {
      p += 7;
    }
  }
  return out;
}

}  // namespace

std::vector<TramLink> findTramLinks(const std::string& html) {
  std::vector<TramLink> out;
  for (auto& s : spans(html)) out.push_back(std::move(s.link));
  return out;
}

std::string numberTramLinks(const std::string& html, const std::string& scheme) {
  std::string out;
  size_t p = 0, n = 0;
  for (const auto& s : spans(html)) {
    out += html.substr(p, s.begin - p);
    out += scheme + std::to_string(n++);
    p = s.end;
  }
  return out + html.substr(p);
}

std::optional<TramMessage> parseTramMessage(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\0') t.pop_back();
  if (!startsWithNoCase(t, 0, "TRAM:")) return std::nullopt;
  // The search starts after "TRAM:", so an empty title is allowed: "TRAM:Hi$$<b>x</b>" gives title
  // "Hi" and html "<b>x</b>".
  size_t sep = t.find("$$", 5);
  if (sep == std::string::npos) return std::nullopt;
  return TramMessage{t.substr(5, sep - 5), t.substr(sep + 2)};
}

}  // namespace kv
