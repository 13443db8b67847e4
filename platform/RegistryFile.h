#pragma once
// Read-only stand-in for the machine registry: an INI file whose path comes
// from KEELSON_REGISTRY (default /etc/keelson/registry.ini). The key
// HKEY_LOCAL_MACHINE\Software\KVN\Keelson is the section of that name.

#include <optional>
#include <string>

#include "platform/IniFile.h"

namespace kv {

inline constexpr const char* kKeelsonKey = "HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson";

class RegistryKey {
 public:
  // Missing values read as empty text.
  std::string readString(const std::string& name) const;
  bool valueExists(const std::string& name) const;

 private:
  friend class RegistryFile;
  RegistryKey(IniFile file, std::string section)
      : file_(std::move(file)), section_(std::move(section)) {}
  IniFile file_;
  std::string section_;
};

class RegistryFile {
 public:
  static std::string path();
  // Opens a key read-only; nothing when the file or the key does not exist.
  static std::optional<RegistryKey> openKey(const std::string& key = kKeelsonKey);
  // One value, empty when the file, key or value is missing.
  static std::string readValue(const std::string& key, const std::string& name);
};

}  // namespace kv
