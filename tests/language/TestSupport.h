/*
 * Creates a temporary folder holding a registry.ini whose client and server path entries point
 * back at the folder, plus client and server ini files that may carry UI and database code-page
 * entries. For the object's lifetime it points the KEELSON_REGISTRY environment variable at that
 * registry, and tests add more files with write and path. The destructor puts back the earlier
 * value of the variable, or removes it, and then deletes the folder.
 */
#pragma once
// Shared pieces of the language tests: a throw-away installation folder
// that the registry stand-in points at.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvtest {

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A temporary installation: registry.ini with ClientPath/ServerPath and a
// KeelsonC.ini / KeelsonS.ini with the given code-page section.
class TempInstall {
 public:
  explicit TempInstall(const std::string& uiCodePage = "", const std::string& dbCodePage = "") {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/kvlangXXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string reg = "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\nClientPath=" + dir_ +
                      "\nServerPath=" + dir_ + "\n";
    writeFile(dir_ + "/registry.ini", reg);
    std::string ini = "[Server Information]\nComputerName=127.0.0.1\n[CodePage]\n";
    if (!uiCodePage.empty()) ini += "UICodePage=" + uiCodePage + "\n";
    if (!dbCodePage.empty()) ini += "DBCodePage=" + dbCodePage + "\n";
    writeFile(dir_ + "/KeelsonC.ini", ini);
    writeFile(dir_ + "/KeelsonS.ini", ini);
    const char* old = std::getenv("KEELSON_REGISTRY");
    // The destructor needs to know whether the variable existed, not just its value, so that it
    // can unset it instead of leaving it set to an empty string.
    if (old) previous_ = old, hadPrevious_ = true;
    setenv("KEELSON_REGISTRY", (dir_ + "/registry.ini").c_str(), 1);
  }
  ~TempInstall() {
    if (hadPrevious_)
      setenv("KEELSON_REGISTRY", previous_.c_str(), 1);
    else
      unsetenv("KEELSON_REGISTRY");
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Two copies would each delete the folder and restore the variable.
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& text) const { writeFile(path(rel), text); }

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace kvtest
