#pragma once
// The table converter: GB (code page 936) ↔ Big5 (code page 950) pair by pair
// through the `Language` table file, with the platform conversion for pairs
// the table does not cover. Used for message texts and button captions.
//
// The table is read on first use from the installation folder, else from the
// program's folder, and kept for the life of the process. When it is in
// neither, the notice "Can't find file Language !!" is shown and every pair
// takes the platform conversion; the next conversion tries again.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr const char* kLanguageTableFile = "Language";

// UTF-8 text in and out: encoded to the legacy bytes, converted, decoded.
std::string TableGBToBig5(std::string_view text);
std::string TableBig5ToGB(std::string_view text);

// The same on the legacy bytes themselves.
std::string TableGBToBig5Bytes(std::string_view gbBytes);
std::string TableBig5ToGBBytes(std::string_view big5Bytes);

// Loads the table unless it is loaded; true when it is.
bool LoadLanguageTable();

struct LanguageTableInfo {
  bool loaded = false;
  int big5Count = 0;
  int gbCount = 0;
  std::string folder;  // where the file was found, ends with "/"
};
LanguageTableInfo languageTableInfo();

// Forgets the table so the next conversion loads it again.
void UnloadLanguageTable();

// Folders searched instead of the installation and program folders (tests,
// tools); nullopt restores the normal search.
void setLanguageTableFolders(std::optional<std::vector<std::string>> folders);

// How the missing-table notice is shown; null restores the message box.
using LanguageTableNotice = std::function<void(const std::string& text)>;
void setLanguageTableNotice(LanguageTableNotice notice);

}  // namespace kv
