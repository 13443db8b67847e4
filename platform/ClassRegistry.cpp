/*
 * Maps ProgIDs to factories under one mutex. When a name is missing, create loads the plugin
 * library the registry file gives for it, lets that library's export register its classes, and
 * looks the name up again.
 */
#include "platform/ClassRegistry.h"

#include <dlfcn.h>

#include "platform/RegistryFile.h"

namespace kv {

ClassRegistry& ClassRegistry::instance() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::registerClass(const std::string& progId, Factory factory) {
  std::lock_guard lock(mu_);
  factories_[progId] = std::move(factory);
}

void ClassRegistry::unregisterClass(const std::string& progId) {
  std::lock_guard lock(mu_);
  factories_.erase(progId);
}

bool ClassRegistry::isRegistered(const std::string& progId) const {
  std::lock_guard lock(mu_);
  return factories_.count(progId) > 0;
}

void ClassRegistry::loadPlugin(const std::string& path) {
  // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here instead of
  // later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    throw DispatchError("Cannot load class library '" + path + "': " + (e ? e : "unknown error"));
  }
  auto fn = reinterpret_cast<KvRegisterClassesFn>(dlsym(h, kRegisterClassesSymbol));
  if (!fn) {
    dlclose(h);
    throw DispatchError("Class library '" + path + "' does not export " + kRegisterClassesSymbol);
  }
  // Called without holding mu_, because the plugin calls registerClass, which locks it; std::mutex
  // is not recursive.
  fn(this);
  std::lock_guard lock(mu_);
  plugins_.push_back(h);  // kept loaded: objects it created may outlive any caller
}

std::shared_ptr<Dispatch> ClassRegistry::create(const std::string& progId) {
  Factory f;
  {
    std::lock_guard lock(mu_);
    auto it = factories_.find(progId);
    if (it != factories_.end()) f = it->second;
  }
  if (!f) {
    std::string lib = RegistryFile::readValue("Classes", progId);
    if (!lib.empty()) {
      loadPlugin(lib);
      std::lock_guard lock(mu_);
      auto it = factories_.find(progId);
      if (it != factories_.end()) f = it->second;
    }
  }
  if (!f) throw DispatchError("Invalid class string: '" + progId + "' is not registered");
  return f();
}

}  // namespace kv
