// The in-process server as the module meets it: a class library loaded by
// path, reached only through the connection and late binding.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "connection/ConnectArgs.h"
#include "connection/SocketConnection.h"
#include "platform/ClassRegistry.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {
namespace {

// Before any test, makes a fresh temporary folder and points the data variable at it and the
// library variable at the built plugin, so each connection loads the server from that path.
class Plugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talus-plugin-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the template is copied into a writable buffer with
    // its terminating NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    setenv("KEELSON_DATA", buf.data(), 1);
    setenv("KEELSON_TALUS_LIBRARY", TALUS_PLUGIN_PATH, 1);
  }
};

TEST_F(Plugin, ConnectionLoadsTheServerLibraryAndFetchesThroughIt) {
  SocketConnection c;
  c.address = "127.0.0.1";
  c.open();
  Variant login = connectArgs("BOMI21", "ZHANGSAN", "KVN01", "PLUG");
  // Connect answers 0 when the log-in is accepted.
  ASSERT_EQ(c.appServer()->call("Connect", {login}).toInt(), 0);
  ClientDataSet main("cdsMain");
  main.setProvider(c.provider("pvdMain"));
  main.params() = {{"where", Variant("BOMMC.CC001 = 'P000005'")}, {"order", Variant("")}};
  main.open();
  ASSERT_EQ(main.recordCount(), 1);
  ClientDataSet body("cdsBody1");
  body.setDataSetField(&main.fieldByName("qryBody"));
  // The body reads the nested qryBody field of the one head, whose document has five lines.
  body.open();
  EXPECT_EQ(body.recordCount(), 5);
  // The pick-list server comes from the same library.
  SocketConnection lookUp("F2WindowS.Class1");
  lookUp.address = "127.0.0.1";
  lookUp.open();
  EXPECT_TRUE(lookUp.appServer()->hasMember("F2GetData"));
}

// Loading the library by path must register each of the four server class ids.
TEST_F(Plugin, RegistryKnowsEveryServerClass) {
  ClassRegistry::instance().loadPlugin(TALUS_PLUGIN_PATH);
  for (const char* id :
       {"TALUS01S.Class1", "F2WindowS.Class1", "TalusValidator.Class1", "TalusCounter.Class1"})
    EXPECT_TRUE(ClassRegistry::instance().isRegistered(id)) << id;
}

}  // namespace
}  // namespace kv
