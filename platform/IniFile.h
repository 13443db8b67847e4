#pragma once
// INI files read by the rules of the platform's profile routines: sections and
// keys without case, the first occurrence wins, values trimmed and stripped of
// one pair of enclosing quotes, ";" lines are comments, anything else that is
// not "name=value" is ignored. Writing keeps every other line as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class IniFile {
 public:
  IniFile() = default;
  // Reads the file; a missing or unreadable file gives an empty document.
  explicit IniFile(std::string path);

  static IniFile fromText(std::string_view text);

  const std::string& fileName() const { return path_; }
  bool loaded() const { return loaded_; }

  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  std::optional<std::string> find(std::string_view section, std::string_view key) const;

  std::string readString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // Decimal, or hexadecimal with "$" or "0x"; the default when not a number.
  int64_t readInteger(std::string_view section, std::string_view key, int64_t def) const;
  bool readBool(std::string_view section, std::string_view key, bool def) const;
  // Key names of a section, in file order.
  std::vector<std::string> readSection(std::string_view section) const;
  // "name=value" lines of a section, in file order.
  std::vector<std::string> readSectionValues(std::string_view section) const;
  std::vector<std::string> sections() const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int64_t value);
  void eraseSection(std::string_view section);
  void deleteKey(std::string_view section, std::string_view key);
  // Writes the document back to its file; false on an input/output failure.
  bool save() const;
  bool saveAs(const std::string& path) const;
  std::string text() const;

 private:
  struct Line {
    std::string raw;
    enum Kind { Other, Section, Pair } kind = Other;
    std::string name;   // section or key, trimmed
    std::string value;  // trimmed, quotes stripped
  };
  std::string path_;
  bool loaded_ = false;
  std::vector<Line> lines_;

  void parse(std::string_view text);
  static Line parseLine(std::string raw);
  // Index range [begin, end) of the lines of the first matching section.
  bool sectionRange(std::string_view section, size_t& begin, size_t& end) const;
};

std::string trimCopy(std::string_view s);

}  // namespace kv
