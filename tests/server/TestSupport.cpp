/*
 * Makes one temporary data folder per process, the first time it is asked for, and registers the
 * server classes with it. The login helper builds on that: it creates a server object, calls
 * Connect and checks that the answer is 0.
 */
#include "tests/server/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "server/Session.h"
#include "server/Talus.h"

namespace kv::talus::test {

void useTempDataFolder() {
  // A static local initialised by a lambda runs its body once; later calls only touch the stored
  // name.
  static std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talus-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy that ends in a zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* d = mkdtemp(buf.data());
    if (!d) std::abort();
    std::string f = d;
    setDataFolder(f);
    registerTalusClasses();
    return f;
  }();
  (void)folder;
}

std::shared_ptr<Dispatch> login(const std::string& user, const std::string& company,
                                const std::string& account, const std::string& program) {
  useTempDataFolder();
  auto server = createObject(kServerProgId);
  Variant rc = server->call("Connect", {connectArgs(program, user, company, account)});
  // When Connect does not answer 0, LastError is printed with the failure, but the server object
  // is still returned.
  EXPECT_EQ(rc.toInt(), 0) << server->getProperty("LastError").toString();
  return server;
}

}  // namespace kv::talus::test
