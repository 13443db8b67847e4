/*
 * Maps a program key and a document type to one INI key and stores the chosen format caption under
 * it in a single section, keeping that section's lines in memory. Reads search lines_ only; each
 * write opens the file afresh, saves it, then reloads lines_ so that later reads match the disk.
 */
#include "platform/UserDefIni.h"

#include <strings.h>

#include <cctype>

#include "platform/IniFile.h"

namespace kv {

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Characters the file format would change or break, as %XX.
std::string escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Inner blanks stay as they are; only a blank in first or last place becomes %20, so " a b "
    // is written as "%20a b%20".
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == s.size());
    if (c == '%' || c == '\r' || c == '\n' || c == '"' || c == '\'' || edgeBlank) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; any other '%' is copied as it is, so "50%"
    // reads back unchanged.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

TUserDefIni::TUserDefIni(std::string folder) {
  // A separator is added only when missing, so "/opt/k" and "/opt/k/" give the same path.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  path_ = folder + "UserDef.ini";
  reload();
}

void TUserDefIni::reload() { lines_ = IniFile(path_).readSectionValues(Section); }

std::string TUserDefIni::KeyOf(const std::string& programKey, const std::string& docType) {
  // A key is read without case and trimmed: keep it one token on one line.
  std::string key = escape(upperAscii(programKey) + "_" + replaceAll(docType, "=", "$EQUAL$"));
  // Example: program "inv" and type "A=B" give "INV_A$EQUAL$B". Brackets and semicolons are
  // replaced after escape() has run, so their %XX is not escaped a second time.
  return replaceAll(replaceAll(key, "[", "%5B"), ";", "%3B");
}

std::string TUserDefIni::GetDefaultFormat(const std::string& programKey,
                                          const std::string& docType) const {
  const std::string key = KeyOf(programKey, docType);
  for (const std::string& line : lines_) {
    size_t eq = line.find('=');
    // Only the first '=' splits the line, and KeyOf leaves no '=' in a key. The key part is
    // compared without case because KeyOf upper-cases only the program part.
    if (eq != std::string::npos && strcasecmp(line.substr(0, eq).c_str(), key.c_str()) == 0)
      return unescape(line.substr(eq + 1));
  }
  return NoDefault;
}

bool TUserDefIni::SetDefaultFormat(const std::string& programKey, const std::string& docType,
                                   const std::string& caption) {
  // A missing key already reads back as NoDefault, so removing the key stores "no default" without
  // writing the word.
  if (strcasecmp(caption.c_str(), NoDefault) == 0) return ClearDefaultFormat(programKey, docType);
  IniFile ini(path_);
  ini.writeString(Section, KeyOf(programKey, docType), escape(caption));
  const bool ok = ini.save();
  // Reloaded even when the save failed, so lines_ shows what the file holds, not what was
  // attempted.
  reload();
  return ok;
}

bool TUserDefIni::ClearDefaultFormat(const std::string& programKey, const std::string& docType) {
  IniFile ini(path_);
  ini.deleteKey(Section, KeyOf(programKey, docType));
  const bool ok = ini.save();
  reload();
  return ok;
}

}  // namespace kv
