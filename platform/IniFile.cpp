/*
 * Keeps an INI document as a vector of Line records, each holding the raw text with its parsed
 * kind, name and value. Reads use the parsed fields, while text() and saving write the raw text
 * back unchanged. The constructor and fromText fill the vector through parse and parseLine. Every
 * lookup goes through sectionRange, which finds the first header that matches without case and the
 * lines up to the next header. Writes replace, insert or erase whole records and build raw text
 * only for new lines, so untouched lines keep their exact spelling.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/Dispatch.h"

namespace kv {

// Every byte up to and including the space counts as blank, so tabs, CR and other control bytes go
// too. Bytes 0x80 and up are kept, so multibyte text is never cut. An all-blank input gives an
// empty string.
std::string trimCopy(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The path is kept even when the file cannot be opened, so save() can create the file later.
// loaded_ then stays false, which tells a missing file from an empty one.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::ostringstream ss;
  ss << in.rdbuf();
  parse(ss.str());
  loaded_ = true;
}

IniFile IniFile::fromText(std::string_view text) {
  IniFile f;
  f.parse(text);
  f.loaded_ = true;
  return f;
}

// raw is stored verbatim. Blank lines, ";" comments, headers without "]" and lines with no "=" or
// a leading "=" stay Other, and reads skip them. Example: `  Key = "a b" ` gives name "Key" and
// value `a b`.
IniFile::Line IniFile::parseLine(std::string raw) {
  Line l;
  l.raw = std::move(raw);
  std::string t = trimCopy(l.raw);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    auto close = t.find(']');
    if (close == std::string::npos) return l;  // malformed header: ignored
    l.kind = Line::Section;
    // Text after "]" is dropped, so "[Main] ; note" names the section "Main".
    l.name = trimCopy(std::string_view(t).substr(1, close - 1));
    return l;
  }
  auto eq = t.find('=');
  if (eq == std::string::npos || eq == 0) return l;
  l.kind = Line::Pair;
  l.name = trimCopy(std::string_view(t).substr(0, eq));
  std::string v = trimCopy(std::string_view(t).substr(eq + 1));
  // The quotes are stripped only when both ends carry the same quote character. `""` becomes
  // empty, while a lone `"` or `'x"` is kept as written.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  l.value = std::move(v);
  return l;
}

void IniFile::parse(std::string_view text) {
  // A leading UTF-8 byte order mark is skipped so that the first header still matches.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  // The final piece is kept only when it is non-empty, and text() ends every line with "\n", so
  // the line count round-trips. "a\n\n" gives lines "a" and "", and empty text gives no lines.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    // The CR is removed from raw, so saving turns CRLF endings into LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      if (!line.empty()) lines_.push_back(parseLine(std::string(line)));
      break;
    }
    lines_.push_back(parseLine(std::string(line)));
    pos = nl + 1;
  }
}

// On success, begin is the line after the header and end is the next header or the end of the
// document. An empty section gives begin == end. Later sections with the same name are never
// reached.
bool IniFile::sectionRange(std::string_view section, size_t& begin, size_t& end) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Section && sameText(lines_[i].name, section)) {
      begin = i + 1;
      end = begin;
      while (end < lines_.size() && lines_[end].kind != Line::Section) ++end;
      return true;
    }
  }
  return false;
}

bool IniFile::sectionExists(std::string_view section) const {
  size_t b, e;
  return sectionRange(section, b, e);
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
  size_t b, e;
  if (!sectionRange(section, b, e)) return std::nullopt;
  for (size_t i = b; i < e; ++i)
    if (lines_[i].kind == Line::Pair && sameText(lines_[i].name, key)) return lines_[i].value;
  return std::nullopt;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  return find(section, key).has_value();
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  auto v = find(section, key);
  return v ? *v : std::string(def);
}

// The order is an optional sign, then "$" or "0x", then digits that must fill the rest. "-$1F"
// gives -31. "0x" alone is not treated as a prefix, so from_chars stops at "x" and the default is
// returned. "12abc" and out-of-range values also give def.
int64_t IniFile::readInteger(std::string_view section, std::string_view key, int64_t def) const {
  auto v = find(section, key);
  if (!v || v->empty()) return def;
  std::string_view s = *v;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  int64_t out = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return def;
  return neg ? -out : out;
}

// Any non-zero number is true. Text such as "true" is not a number, so it gives def.
bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
  std::vector<std::string> out;
  size_t b, e;
  if (!sectionRange(section, b, e)) return out;
  for (size_t i = b; i < e; ++i)
    if (lines_[i].kind == Line::Pair) out.push_back(lines_[i].name);
  return out;
}

std::vector<std::string> IniFile::readSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  size_t b, e;
  if (!sectionRange(section, b, e)) return out;
  for (size_t i = b; i < e; ++i)
    if (lines_[i].kind == Line::Pair) out.push_back(lines_[i].name + "=" + lines_[i].value);
  return out;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.kind == Line::Section) out.push_back(l.name);
  return out;
}

// raw keeps the value exactly as passed, while the parsed value is trimmed.
void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  Line pair;
  pair.raw = std::string(key) + "=" + std::string(value);
  pair.kind = Line::Pair;
  pair.name = std::string(key);
  pair.value = trimCopy(value);
  size_t b, e;
  if (!sectionRange(section, b, e)) {
    // A new section goes at the end of the document. It is preceded by one blank line unless the
    // document is empty or already ends with a blank line.
    if (!lines_.empty() && !trimCopy(lines_.back().raw).empty()) lines_.push_back(parseLine(""));
    lines_.push_back(parseLine("[" + std::string(section) + "]"));
    lines_.push_back(std::move(pair));
    return;
  }
  for (size_t i = b; i < e; ++i) {
    if (lines_[i].kind == Line::Pair && sameText(lines_[i].name, key)) {
      // The key's existing spelling is kept, so writing "KEY" over "Key" does not change its case
      // in the file.
      pair.name = lines_[i].name;
      pair.raw = pair.name + "=" + std::string(value);
      lines_[i] = std::move(pair);
      return;
    }
  }
  // After the last pair of the section, before trailing blank lines.
  size_t at = e;
  while (at > b && trimCopy(lines_[at - 1].raw).empty()) --at;
  // Example: pairs at b and b+1, then two blank lines before the next header. at lands at b+2, so
  // the blank lines stay between the new pair and that header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pair));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int64_t value) {
  writeString(section, key, std::to_string(value));
}

// The loop repeats until no header matches, so duplicate sections are all removed. b - 1 is the
// header line, and blank lines before the next header go with it.
void IniFile::eraseSection(std::string_view section) {
  size_t b, e;
  while (sectionRange(section, b, e))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(b - 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(e));
}

// Only the first matching key of the first matching section is removed.
void IniFile::deleteKey(std::string_view section, std::string_view key) {
  size_t b, e;
  if (!sectionRange(section, b, e)) return;
  for (size_t i = b; i < e; ++i)
    if (lines_[i].kind == Line::Pair && sameText(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l.raw;
    out += '\n';
  }
  return out;
}

// A document made by fromText has no path, so save() returns false.
bool IniFile::save() const { return !path_.empty() && saveAs(path_); }

bool IniFile::saveAs(const std::string& path) const {
  // Write beside and rename, so a failed write never leaves half a file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text();
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace kv
