#pragma once
// A module's view of the application server created in process on the demo
// data: the host logged in for a user, a broker with the server's service
// objects, and a data module connected through KeelsonC.ini. One data
// folder per test process; every fixture gets its own client settings.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "services/Brokers.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"

namespace kv::test {

// The server's store for the whole test process.
inline void inProcessServer() { static DemoServer server("kv-inproc"); }

// The client's settings folder (registry file and KeelsonC.ini naming the
// in-process server) for the life of the object.
class ClientFolder {
 public:
  ClientFolder() {
    inProcessServer();
    static int n = 0;
    path = std::filesystem::temp_directory_path() /
           ("kv-client-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    writeClientSettings(path);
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
    inProcessServer();
    HostLogin login = demoLogin(user);
    login.program = program;
    host = logIn(login);
    attachBroker(broker, host, login);
  }
  std::shared_ptr<HostAutomation> host;
  TBrokers broker;
};

}  // namespace kv::test
