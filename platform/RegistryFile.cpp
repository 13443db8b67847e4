/*
 * Reads registry keys from an INI file: each openKey loads the file anew from path(), and the
 * RegistryKey it returns keeps that loaded copy for later reads.
 */
#include "platform/RegistryFile.h"

#include <cstdlib>

namespace kv {

std::string RegistryKey::readString(const std::string& name) const {
  return file_.readString(section_, name);
}

bool RegistryKey::valueExists(const std::string& name) const {
  return file_.valueExists(section_, name);
}

std::string RegistryFile::path() {
  const char* env = std::getenv("KEELSON_REGISTRY");
  // An unset or empty variable falls back to the fixed path.
  if (env && *env) return env;
  return "/etc/keelson/registry.ini";
}

std::optional<RegistryKey> RegistryFile::openKey(const std::string& key) {
  IniFile f(path());
  if (!f.loaded() || !f.sectionExists(key)) return std::nullopt;
  return RegistryKey(std::move(f), key);
}

std::string RegistryFile::readValue(const std::string& key, const std::string& name) {
  auto k = openKey(key);
  return k ? k->readString(name) : std::string();
}

}  // namespace kv
