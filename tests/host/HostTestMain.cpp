// GoogleTest main for the shell: offscreen Qt, a private data folder and no
// installed settings, so tests start from the demo data.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The users' locale: it gives the system code page the module reads.
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  std::string dir =
      (std::filesystem::temp_directory_path() / ("pelion-host-tests-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir + "/config");
  setenv("KEELSON_DATA", (dir + "/data").c_str(), 1);
  setenv("KEELSON_REGISTRY", (dir + "/no-registry.ini").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  unsetenv("KEELSON_SESSION_TOKEN");
  QApplication app(argc, argv);
  QApplication::setOrganizationName("keelson-tests");
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
