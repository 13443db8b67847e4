/*
 * Keeps the VoucherFormatDef section of UserDef.ini: the constructor fixes the file path and loads
 * it, and each key is built by keyOf. GetDefaultFormat reads the loaded copy, while
 * SetDefaultFormat and ClearDefaultFormat write, save and then reload ini_ from disk so later
 * reads match the file.
 */
#include "host/dialogs/UserDefIni.h"

#include "platform/Dispatch.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {
constexpr const char* kSection = "VoucherFormatDef";
constexpr const char* kNew = "<New>";

std::string installFolder() {
  try {
    TKeelsonIniC ini;
    return ini.installPath;
  } catch (const std::exception&) {
    // Any failure reading the installation settings yields an empty folder, so the path becomes a
    // bare "UserDef.ini".
    return {};
  }
}
}  // namespace

UserDefIni::UserDefIni(std::string folder) {
  if (folder.empty()) folder = installFolder();
  // Adds a separator only when the folder is non-empty and lacks one; a trailing backslash is kept
  // as it is.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  path_ = folder + "UserDef.ini";
  ini_ = IniFile(path_);
}

std::string UserDefIni::keyOf(const std::string& programKey, const std::string& docType) {
  std::string key = programKey;
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key += "_";
  // Example: ("bomi21", "A=1") gives "BOMI21_A$EQUAL$1".
  for (char c : docType) key += c == '=' ? std::string("$EQUAL$") : std::string(1, c);
  return key;
}

std::string UserDefIni::GetDefaultFormat(const std::string& programKey,
                                         const std::string& docType) const {
  auto v = ini_.find(kSection, keyOf(programKey, docType));
  // A missing key reads as "<New>", the same value that means no default.
  return v ? *v : std::string(kNew);
}

bool UserDefIni::SetDefaultFormat(const std::string& programKey, const std::string& docType,
                                  const std::string& caption) {
  // "<New>" in any case removes the key instead of storing it.
  if (sameText(caption, kNew)) return ClearDefaultFormat(programKey, docType);
  ini_.writeString(kSection, keyOf(programKey, docType), caption);
  bool ok = ini_.save();
  ini_ = IniFile(path_);
  return ok;
}

bool UserDefIni::ClearDefaultFormat(const std::string& programKey, const std::string& docType) {
  ini_.deleteKey(kSection, keyOf(programKey, docType));
  bool ok = ini_.save();
  ini_ = IniFile(path_);
  return ok;
}

}  // namespace kv
