#pragma once
// ProgID → object factory, in process or from plugin libraries.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"

namespace kv {

class ClassRegistry;

// A plugin library exports this C function and registers its classes in it.
extern "C" {
typedef void (*KvRegisterClassesFn)(ClassRegistry* registry);
}
inline constexpr const char* kRegisterClassesSymbol = "KvRegisterClasses";

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Dispatch>()>;

  static ClassRegistry& instance();

  void registerClass(const std::string& progId, Factory factory);
  void unregisterClass(const std::string& progId);
  bool isRegistered(const std::string& progId) const;

  // Loads a plugin library and lets it register its classes. Raises
  // DispatchError naming the library on failure.
  void loadPlugin(const std::string& path);

  // Creates an object. When the ProgID is not registered, the registry file's
  // [Classes] section may name a plugin library for it ("ProgID=path").
  // Raises DispatchError("Invalid class string ...") when nothing provides it.
  std::shared_ptr<Dispatch> create(const std::string& progId);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Factory, CaseInsensitiveLess> factories_;
  std::vector<void*> plugins_;
};

inline std::shared_ptr<Dispatch> createObject(const std::string& progId) {
  return ClassRegistry::instance().create(progId);
}

}  // namespace kv
