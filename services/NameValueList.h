#pragma once
// A name=value text list, as the server hands over its user data and the
// system parameters: lines in order, names looked up without regard to case
// ("sys068", "Sys024" and "SYS068" name the same line).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

class TNameValueList {
 public:
  // Replaces the list with the lines of a text (LF or CRLF); a line without
  // "=" is a name with an empty value; blank lines are skipped.
  void SetText(std::string_view text);
  // The lines joined with "\n".
  std::string Text() const;

  // The value of the first line of that name; empty when there is none.
  std::string Value(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces the value of the first line of that name, or appends a line.
  void SetValue(std::string_view name, std::string_view value);
  void Clear() { lines_.clear(); }
  size_t Count() const { return lines_.size(); }
  const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }

 private:
  std::pair<std::string, std::string>* find(std::string_view name);
  const std::pair<std::string, std::string>* find(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace kv
