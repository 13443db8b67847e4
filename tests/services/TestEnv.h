/*
 * Each test gets a fresh temporary root holding its own registry file, chosen through
 * KEELSON_REGISTRY, and a TMPDIR inside it. The fixture puts those variables back, along with the
 * code page and clock overrides, when the test ends. readAll and writeAll move whole files as raw
 * bytes, and writeRegistry writes a one-key registry file that replaces any earlier one.
 */
#pragma once
// A private folder and registry file per test, and restored process settings.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/CodePage.h"
#include "platform/RegistryFile.h"
#include "services/DateUtils.h"

namespace kv::test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, because the stream copies nothing from it.
inline std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders first, then truncates so each call replaces the whole file;
// binary mode keeps NUL and high bytes as given.
inline void writeAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Remembers an environment variable when built and restores it when destroyed, unsetting it if it
// had no value before.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_)
      setenv(name_.c_str(), value_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> value_;
};

// Temporary folder with a registry file of its own.
class EnvFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so pattern names the new folder afterwards.
    std::string pattern = (fs::temp_directory_path() / "kvrt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    registry = root / "registry.ini";
    setenv("KEELSON_REGISTRY", registry.c_str(), 1);
    // TMPDIR inside the root keeps temporary-folder fallbacks, such as the error log folder,
    // within the test's own folder.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::create_directories(root / "tmp");
  }
  void TearDown() override {
    // Code page 0 and a null clock drop the overrides tests set freely; removal errors are ignored
    // so cleanup cannot fail a test.
    setSystemCodePage(0);
    setClockOverride(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Writes the registry key with these values (an empty map writes the key alone).
  void writeRegistry(const std::map<std::string, std::string>& values) {
    std::string text = std::string("[") + kKeelsonKey + "]\n";
    for (const auto& [k, v] : values) text += k + "=" + v + "\n";
    writeAll(registry, text);
  }

  fs::path root;
  fs::path registry;

 private:
  // These members are built before SetUp runs, so they capture the variables as they stood
  // beforehand, and their destructors restore them after TearDown.
  SavedEnv savedRegistry_{"KEELSON_REGISTRY"};
  SavedEnv savedTmp_{"TMPDIR"};
};

}  // namespace kv::test
