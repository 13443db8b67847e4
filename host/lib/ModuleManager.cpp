/*
 * Runs programs packaged as shared libraries. `run` validates the code, asks `rightsCheck`, finds
 * and `dlopen`s `<CODE>C.so`, gets a controller from the library's entry symbol and drives it
 * through `CreateModule`, `SetParam`, `SetOpenMode` and `GetConnectInfo`, then `RunModal` or
 * `SetVisible`. Modeless controllers live in `running_` as raw pointers until a close or destroy
 * notice, `close` or `closeAll` sends them to `release`, which frees and deletes them. Loaded
 * libraries are cached by path in `libraries_` and reused by later runs. Every failure comes back
 * as a `RunResult` code, with the reason written to stderr.
 */
#include "host/lib/ModuleManager.h"

#include <dlfcn.h>

#include <QTimer>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace kv {

namespace {

std::string upper(std::string s) {
  // The cast to unsigned char keeps `toupper` defined for bytes above 127.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Text of a scalar Variant; arrays, objects and values whose `toString` throws give an empty
// string.
std::string safeText(const Variant& v) {
  try {
    return v.isArray() || v.isObject() ? std::string() : v.toString();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Fills in the pattern by plain replacement, not printf, so a '%' in `name` is kept as written.
// For example, kRunNoRight with "ABC" gives "[ABC]作业程序无运行作业权限!". kRunOk, kRunNotRunning and
// unknown codes give an empty string.
std::string runResultText(int result, const std::string& name) {
  const char* pattern = nullptr;
  switch (result) {
    case kRunNoLibrary:
      pattern = "[%s]作业程序文档不存在!";
      break;
    case kRunLoadFailed:
      pattern = "[%s]作业程序文档装入失败!";
      break;
    case kRunNoCommonParts:
      pattern = "[%s]作业程序启动时无法录入公用元件!";
      break;
    case kRunRightsError:
      pattern = "[%s]作业程序启动时取作业权限错误!";
      break;
    case kRunNoRight:
      pattern = "[%s]作业程序无运行作业权限!";
      break;
    case kRunInitFailed:
      pattern = "[%s]作业程序起始化错误!";
      break;
    case kRunUnexpected:
      pattern = "[%s]作业程序发生不可预知的错误!";
      break;
    default:
      return {};
  }
  std::string p = pattern;
  return p.replace(p.find("%s"), 2, name);
}

ModuleManager::ModuleManager(QObject* parent) : QObject(parent) {}

ModuleManager::~ModuleManager() {
  closeAll();
  // Libraries stay mapped until the process ends: a module's Qt classes and
  // statics may still be referenced by pending events while Qt shuts down.
}

bool ModuleManager::validProgramCode(const std::string& program) {
  // Accepts 1 to 20 ASCII letters or digits, so the code cannot add a path separator or '.' to the
  // file name.
  if (program.empty() || program.size() > 20) return false;
  for (char c : program)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ModuleManager::findLibrary(const std::string& program) const {
  if (!validProgramCode(program)) return {};
  // "abc1" becomes "ABC1C.so"; the first folder holding a regular file of that name wins, and
  // empty folder entries are skipped.
  std::string file = upper(program) + "C.so";
  for (const auto& folder : searchFolders) {
    if (folder.empty()) continue;
    // Filesystem errors go into `ec` and count as "not here", so a folder that cannot be read
    // never throws.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::path(folder) / file;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

// `result` is written only on failure; a path found in the cache is returned without calling
// dlopen again.
void* ModuleManager::libraryHandle(const std::string& path, int& result) {
  if (auto it = libraries_.find(path); it != libraries_.end()) return it->second;
  // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here as
  // kRunLoadFailed and not later inside a call. RTLD_LOCAL keeps the module's symbols out of
  // libraries loaded after it.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "pelion-workcenter: %s\n", dlerror());
    result = kRunLoadFailed;
    return nullptr;
  }
  libraries_[path] = lib;
  return lib;
}

ModuleManager::Running* ModuleManager::byController(TDLLBaseController* c) {
  for (auto& r : running_)
    if (r.controller == c) return &r;
  return nullptr;
}

int ModuleManager::run(const RunRequest& request, Variant* modalResult) {
  // Programs are stored and compared in upper case, so later lookups by `sendEvent` match however
  // the caller spelled the code.
  if (!validProgramCode(request.program)) return kRunNoLibrary;
  std::string program = upper(request.program);

  // Rights first: a library the user may not run is never loaded.
  if (rightsCheck) {
    int right = 0;
    try {
      right = rightsCheck(program);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pelion-workcenter: rights of %s: %s\n", program.c_str(), e.what());
      return kRunRightsError;
    }
    // Code 2 (no such program) is reported as a missing library; any other nonzero code is a
    // missing right.
    if (right == 2) return kRunNoLibrary;
    if (right != 0) return kRunNoRight;
  }

  std::string path = findLibrary(program);
  if (path.empty()) return kRunNoLibrary;
  int result = kRunOk;
  void* lib = libraryHandle(path, result);
  if (!lib) return result;
  auto getController = reinterpret_cast<GetControllerFn>(dlsym(lib, kGetControllerSymbol));
  if (!getController) return kRunLoadFailed;

  std::unique_ptr<TDLLBaseController> ctl;
  try {
    ctl.reset(getController());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: %s: %s\n", path.c_str(), e.what());
    return kRunNoCommonParts;
  }
  if (!ctl) return kRunNoCommonParts;
  ctl->HostApp = hostApp;

  // Only modeless runs get an id and a `running_` entry, and the entry is pushed before `OnNotify`
  // is set, so notices raised during `CreateModule` already find it. A modal controller has no
  // entry and `notified` ignores it.
  int id = 0;
  if (!request.modal) {
    id = nextId_++;
    running_.push_back(Running{id, program, path, {}, false, ctl.get()});
  }
  ctl->OnNotify.Code = &ModuleManager::onNotify;
  ctl->OnNotify.Data = this;

  // Removes the entry again on a failed start; the unique_ptr then deletes the controller, so
  // `running_` must not keep its pointer.
  auto forget = [&] {
    if (id) std::erase_if(running_, [id](const Running& r) { return r.id == id; });
  };

  // The host parameter array, in this order: user, company, database account, host window handle,
  // extra.
  Variant params =
      Variant::arrayOf({identity.user, identity.company, identity.dbAccount,
                        Variant(static_cast<long long>(identity.hostWindow)), identity.extra});
  try {
    if (ctl->CreateModule(params) != 0) {
      ctl->OnNotify = {};
      forget();
      return kRunInitFailed;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: %s: %s\n", program.c_str(), e.what());
    ctl->OnNotify = {};
    forget();
    return kRunInitFailed;
  }

  try {
    if (!request.argument.isEmpty()) ctl->SetParam(Variant::arrayOf({program, request.argument}));
    // 0 asks for the user's own bits; otherwise only the bits both sides hold. For example, asked
    // 0x06 with userRights 0x03 gives 0x02.
    int rights = request.rights == 0 ? userRights : (request.rights & userRights);
    ctl->SetOpenMode(request.openMode, rights, request.modeParam);
    Variant info;
    // The fourth element of the connect info, counted from its low bound, becomes the title shown
    // for a modeless window.
    if (id && ctl->GetConnectInfo(info) == 0 && info.isArray() && info.elementCount() >= 4)
      if (auto* r = byController(ctl.get())) r->title = safeText(info[info.lowBound() + 3]);
    if (request.modal) {
      Variant value;
      ctl->RunModal(value);
      if (modalResult) *modalResult = value;
      ctl->OnNotify = {};
      // The unique_ptr deletes the modal controller as the function returns.
      return kRunOk;
    }
    ctl->SetVisible(true);
    // The flag comes from `GetVisible`, since the controller may refuse to show.
    if (auto* r = byController(ctl.get())) r->visible = ctl->GetVisible();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: %s: %s\n", program.c_str(), e.what());
    ctl->OnNotify = {};
    forget();
    return kRunUnexpected;
  }
  ctl.release();  // owned by running_ until its window is gone
  emit runningChanged();
  return kRunOk;
}

void ModuleManager::onNotify(void* data, int code, TDLLBaseController* controller) {
  static_cast<ModuleManager*>(data)->notified(code, controller);
}

// Notices for controllers not in `running_` are ignored. `id` is captured in place of `r`, because
// `running_` may grow or drop entries before a deferred lambda runs.
void ModuleManager::notified(int code, TDLLBaseController* controller) {
  Running* r = byController(controller);
  if (!r) return;
  int id = r->id;
  switch (code) {
    case kNotifyShow:
      r->visible = true;
      break;
    case kNotifyHide:
      r->visible = false;
      break;
    case kNotifyClose:
      // A window that only hides on close is freed too; a cancelled close
      // leaves it visible.
      QTimer::singleShot(0, this, [this, id] {
        for (auto& x : running_)
          if (x.id == id && !x.controller->GetVisible()) release(id);
      });
      break;
    case kNotifyDestroy:
      // The controller is inside its own operation: free it afterwards.
      QTimer::singleShot(0, this, [this, id] { release(id); });
      break;
    default:
      break;
  }
  emit runningChanged();
}

void ModuleManager::release(int id) {
  // An id already released is ignored, so a repeated close or destroy notice does nothing.
  auto it =
      std::find_if(running_.begin(), running_.end(), [id](const Running& r) { return r.id == id; });
  if (it == running_.end()) return;
  TDLLBaseController* ctl = it->controller;
  // The entry is erased and `OnNotify` cleared before freeing, so callbacks raised while the
  // module frees itself reach no handler.
  running_.erase(it);
  ctl->OnNotify = {};
  try {
    if (!ctl->IsFreed()) ctl->FreeModule(true);
    delete ctl;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: freeing a program: %s\n", e.what());
  }
  emit runningChanged();
}

int ModuleManager::sendEvent(const std::string& program, const Variant& value) {
  int result = kRunNotRunning;
  // Copies the controller pointers first, so the loop doesn't walk `running_` while the modules
  // run their own code.
  std::vector<TDLLBaseController*> targets;
  for (auto& r : running_)
    if (r.program == upper(program)) targets.push_back(r.controller);
  for (auto* ctl : targets) {
    try {
      ctl->SetParam(Variant::arrayOf({upper(program), value}));
      // Only the first target whose `SetParam` succeeds is brought to the front; a failing target
      // just leaves its error on stderr.
      if (result != kRunOk) ctl->SetVisible(true);
      result = kRunOk;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pelion-workcenter: event to %s: %s\n", program.c_str(), e.what());
    }
  }
  // Emitted whether or not any running window took the value.
  emit workEvent(QString::fromStdString(upper(program)), QString::fromStdString(safeText(value)));
  return result;
}

bool ModuleManager::activate(int id) {
  for (auto& r : running_)
    if (r.id == id) {
      r.controller->SetVisible(true);
      r.visible = r.controller->GetVisible();
      emit runningChanged();
      return true;
    }
  return false;
}

// Asks the module to free itself, then releases it even when that throws.
bool ModuleManager::close(int id) {
  Running* r = nullptr;
  for (auto& x : running_)
    if (x.id == id) r = &x;
  if (!r) return false;
  TDLLBaseController* ctl = r->controller;
  try {
    ctl->FreeModule(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: closing %s: %s\n", r->program.c_str(), e.what());
  }
  release(id);
  return true;
}

void ModuleManager::closeAll() {
  while (!running_.empty()) close(running_.front().id);
}

}  // namespace kv
