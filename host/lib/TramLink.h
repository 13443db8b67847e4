#pragma once
// Links to documents in message-centre texts:
//   <A href="tram://SYSTEM/COMPANY/PROGRAM/query/CONDITION">...</A>
// The condition is SQL text whose quoted values may hold anything, '"' and
// '">' included, so the link ends at the first '">' outside a quoted value.
// Parsing never throws; a text that is not such a link gives nothing.

#include <optional>
#include <string>
#include <vector>

namespace kv {

// The fixed word naming the suite in links.
inline constexpr const char* kTramSystem = "KEELSON";

struct TramLink {
  std::string system;
  std::string company;
  std::string program;
  std::string action;     // "query"
  std::string condition;  // SQL text, may be empty

  // The href without the surrounding markup.
  std::string href() const;
};

// Parses a href value ("tram://..." up to, not including, the closing quote).
std::optional<TramLink> parseTramHref(const std::string& href);

// Finds every link in an HTML text, in order.
std::vector<TramLink> findTramLinks(const std::string& html);

// The same HTML with each link's href replaced by `scheme` and its number in
// the order of findTramLinks, so a viewer that parses hrefs itself cannot cut
// a condition short.
std::string numberTramLinks(const std::string& html, const std::string& scheme);

// The message a main-menu window receives: "TRAM:" title "$$" html.
struct TramMessage {
  std::string title;
  std::string html;
};
std::optional<TramMessage> parseTramMessage(const std::string& text);

}  // namespace kv
