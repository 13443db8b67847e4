#pragma once
// A module's view of the application server created in process on the demo
// data: the host logged in for a user, a broker with the server's service
// objects, and a data module connected through KeelsonC.ini. One data
// folder per test process; every fixture gets its own client settings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "services/Brokers.h"

namespace kv::test {

inline const std::filesystem::path& inProcessDataFolder() {
  static const std::filesystem::path data = [] {
    auto d = std::filesystem::temp_directory_path() / ("kv-inproc-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("kv-inproc-" + std::to_string(getpid())), ec);
    });
    talus::setDataFolder(d.string());
    talus::registerTalusClasses();
    return d;
  }();
  return data;
}

// The client's settings folder (registry file and KeelsonC.ini naming the
// in-process server) for the life of the object.
class ClientFolder {
 public:
  ClientFolder() {
    inProcessDataFolder();
    static int n = 0;
    path = std::filesystem::temp_directory_path() /
           ("kv-client-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    std::filesystem::create_directories(path);
    std::ofstream(path / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                         << "ClientPath=" << path.string() << "\n";
    std::ofstream(path / "KeelsonC.ini")
        << "[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n";
    setenv("KEELSON_REGISTRY", (path / "registry.ini").c_str(), 1);
  }
  ~ClientFolder() {
    unsetenv("KEELSON_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// A host logged in for user, and a broker connected to its services.
struct HostedBroker {
  explicit HostedBroker(const std::string& user = "ZHANGSAN",
                        const std::string& program = "BOMI21") {
    inProcessDataFolder();
    HostLogin login;
    login.user = user;
    login.company = "KVN01";
    login.account = "DEMO";
    login.program = program;
    session = std::make_shared<HostSession>(login);
    session->open();
    host = std::make_shared<HostAutomation>(session);
    broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    broker.ProgramCode = program;
    broker.UserID = user;
    broker.CompanyID = "KVN01";
    broker.DBAccount = "DEMO";
    broker.ConnectServices();
    broker.LoadSystemInfo();
  }
  std::shared_ptr<HostSession> session;
  std::shared_ptr<HostAutomation> host;
  TBrokers broker;
};

}  // namespace kv::test
