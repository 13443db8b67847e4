/*
 * Loads the language shared library with dlopen and exposes its conversion procedures as member
 * functions. When the name has no slash, the folders from searchFolders are tried first (the
 * folder of the binary holding this code, then the installation path read through TKeelsonIniC);
 * otherwise, or when none of them loads it, the loader resolves the name as given. Of the five
 * procedures looked up, only the two conversions are required; every wrapper falls back to
 * returning its input when its procedure is missing. The handle is owned by the object and closed
 * in the destructor, which is why copying is deleted.
 */
#include "services/Translator.h"

#include <dlfcn.h>

#include <filesystem>

#include "services/KeelsonIni.h"

namespace kv {

namespace {

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::vector<std::string> splitTabs(const char* p, size_t n) {
  std::vector<std::string> out;
  // A null or zero-length answer gives an empty list, unlike a missing procedure, which gives the
  // character itself.
  if (!p || n == 0) return out;
  std::string_view s(p, n);
  size_t pos = 0;
  while (true) {
    size_t tab = s.find('\t', pos);
    // Empty pieces are kept: "a\t\tb" gives {"a", "", "b"}, and a trailing tab adds a final empty
    // string.
    out.emplace_back(s.substr(pos, tab == std::string_view::npos ? tab : tab - pos));
    if (tab == std::string_view::npos) break;
    pos = tab + 1;
  }
  return out;
}

}  // namespace

std::string TTranslator::moduleFolder() {
  Dl_info info{};
  // dladdr on one of this class's own functions names the binary that holds this code, which may
  // be a shared library rather than the program; canonical then resolves links and relative parts.
  if (dladdr(reinterpret_cast<const void*>(&TTranslator::moduleFolder), &info) && info.dli_fname) {
    std::error_code ec;
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) return withSlash(p.parent_path().string());
  }
  return {};
}

std::vector<std::string> TTranslator::searchFolders() {
  std::vector<std::string> folders;
  std::string module = moduleFolder();
  if (!module.empty()) folders.push_back(module);
  try {
    TKeelsonIniC ini;
    // Constructing the configuration reader can throw, hence the catch; the installation folder is
    // skipped when it is the same string as the module folder, so one folder is not tried twice.
    if (!ini.installPath.empty() && withSlash(ini.installPath) != module)
      folders.push_back(withSlash(ini.installPath));
  } catch (...) {
    // No configuration: the module folder and the search path remain.
  }
  return folders;
}

TTranslator::TTranslator(const std::string& libraryName) {
  std::error_code ec;
  bool bare = libraryName.find('/') == std::string::npos;
  if (bare) {
    for (const auto& folder : searchFolders()) {
      std::string candidate = folder + libraryName;
      // Folders without the file are skipped so dlopen is only called on paths that exist.
      if (!std::filesystem::exists(candidate, ec)) continue;
      // RTLD_NOW resolves every symbol at load, so a library with unmet dependencies fails here
      // rather than on first call, and RTLD_LOCAL keeps its symbols out of libraries loaded later.
      handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) {
        path_ = candidate;
        break;
      }
    }
  }
  if (!handle_) {
    // Fallback: a bare name is searched by the loader, and a name with a slash is opened as
    // written.
    handle_ = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) path_ = libraryName;
  }
  if (!handle_) throw TranslatorError("Load Library " + libraryName + " Error!");

  gbToBig5_ = reinterpret_cast<KvConvertProc>(dlsym(handle_, "GBtoBIG5"));
  big5ToGb_ = reinterpret_cast<KvConvertProc>(dlsym(handle_, "BIG5toGB"));
  getBig5Data_ = reinterpret_cast<KvCandidatesProc>(dlsym(handle_, "GetBIG5Data"));
  getGbData_ = reinterpret_cast<KvCandidatesProc>(dlsym(handle_, "GetGBData"));
  saveOrder_ = reinterpret_cast<KvSaveOrderProc>(dlsym(handle_, "SaveOrder"));
  if (!gbToBig5_ || !big5ToGb_) {
    // A throwing constructor runs no destructor, so the handle has to be closed here before
    // throwing.
    dlclose(handle_);
    handle_ = nullptr;
    throw TranslatorError("Get Library Procedure Address Error!");
  }
}

TTranslator::~TTranslator() {
  if (handle_) dlclose(handle_);
}

std::string TTranslator::GBtoBIG5(std::string_view text) const {
  if (!gbToBig5_) return std::string(text);
  size_t n = 0;
  const char* r = gbToBig5_(text.data(), text.size(), &n);
  // A null result from the procedure leaves the text unchanged; otherwise exactly n bytes are
  // taken, so the answer need not be null-terminated.
  return r ? std::string(r, n) : std::string(text);
}

std::string TTranslator::BIG5toGB(std::string_view text) const {
  if (!big5ToGb_) return std::string(text);
  size_t n = 0;
  const char* r = big5ToGb_(text.data(), text.size(), &n);
  return r ? std::string(r, n) : std::string(text);
}

std::vector<std::string> TTranslator::GetBIG5Data(std::string_view character) const {
  if (!getBig5Data_) return {std::string(character)};
  size_t n = 0;
  const char* r = getBig5Data_(character.data(), character.size(), &n);
  return splitTabs(r, n);
}

std::vector<std::string> TTranslator::GetGBData(std::string_view character) const {
  if (!getGbData_) return {std::string(character)};
  size_t n = 0;
  const char* r = getGbData_(character.data(), character.size(), &n);
  return splitTabs(r, n);
}

bool TTranslator::SaveOrder(int direction, const std::string& character,
                            const std::string& preferred) const {
  // Success only when the procedure exists and answers 1; any other answer is false.
  return saveOrder_ && saveOrder_(direction, character.c_str(), preferred.c_str()) == 1;
}

}  // namespace kv
