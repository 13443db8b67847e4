/*
 * Holds name=value pairs as a vector in their original order. SetText parses text into the vector
 * and Text writes it back. Each lookup goes through find, a linear scan that matches names without
 * case through sameText, so the first matching line wins.
 */
#include "services/NameValueList.h"

#include "platform/Dispatch.h"

namespace kv {

void TNameValueList::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // Dropping a trailing '\r' makes CRLF text parse like LF text. A line holding only "\r"
    // becomes blank and is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      // Only the first '=' splits the line, so "a=b=c" gives the name "a" and the value "b=c".
      size_t eq = line.find('=');
      if (eq == std::string_view::npos)
        lines_.emplace_back(std::string(line), std::string());
      else
        lines_.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string TNameValueList::Text() const {
  std::string out;
  for (const auto& [n, v] : lines_) {
    if (!out.empty()) out += '\n';
    // Every line is written with '=', so a name read without one comes back as "name=".
    out += n + "=" + v;
  }
  return out;
}

std::pair<std::string, std::string>* TNameValueList::find(std::string_view name) {
  for (auto& l : lines_)
    if (sameText(l.first, name)) return &l;
  return nullptr;
}

const std::pair<std::string, std::string>* TNameValueList::find(std::string_view name) const {
  for (const auto& l : lines_)
    if (sameText(l.first, name)) return &l;
  return nullptr;
}

std::string TNameValueList::Value(std::string_view name) const {
  const auto* l = find(name);
  return l ? l->second : std::string();
}

bool TNameValueList::Has(std::string_view name) const { return find(name) != nullptr; }

// Only the first matching line changes, and later duplicates keep their values. A new name is
// appended at the end.
void TNameValueList::SetValue(std::string_view name, std::string_view value) {
  if (auto* l = find(name))
    l->second = std::string(value);
  else
    lines_.emplace_back(std::string(name), std::string(value));
}

}  // namespace kv
