#include "tests/server/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "server/Session.h"
#include "server/Talus.h"

namespace kv::talus::test {

void useTempDataFolder() {
  static std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talus-test-XXXXXX").string();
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

Variant connectArgs(const std::string& program, const std::string& user, const std::string& company,
                    const std::string& account) {
  Variant a = Variant::array(0, 5);
  a[0] = Variant(utf8ToUtf16(program));
  a[1] = Variant(utf8ToUtf16(user));
  a[2] = Variant(utf8ToUtf16(company));
  a[3] = Variant(utf8ToUtf16(account));
  a[4] = Variant(u"True");
  a[5] = Variant(u"False");
  return a;
}

std::shared_ptr<Dispatch> login(const std::string& user, const std::string& company,
                                const std::string& account, const std::string& program) {
  useTempDataFolder();
  auto server = createObject(kServerProgId);
  Variant rc = server->call("Connect", {connectArgs(program, user, company, account)});
  EXPECT_EQ(rc.toInt(), 0) << server->getProperty("LastError").toString();
  return server;
}

}  // namespace kv::talus::test
