// The query command of the module's document window, opened against the
// server created in process: F6 runs the query window and narrows the head
// rows; the query button's menu lists the user's schemes and reruns one
// without the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "componentgroup/QuorinCD.h"
#include "host/lib/HostAutomation.h"
#include "platform/qt/DialogService.h"
#include "query/QBEForm.h"
#include "query/QuerySchemes.h"
#include "query/SchemeText.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;

namespace {

std::unique_ptr<TdmRadical> quorinModule(DocumentWindow* window) {
  auto dm = std::make_unique<TdmQuorin>(window);
  dm->ApplyWindowSettings();
  return dm;
}

class QueryCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ =
        std::filesystem::temp_directory_path() / ("query-command-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "data");
    talus::setDataFolder((folder_ / "data").string());
    talus::registerTalusClasses();
    std::ofstream(folder_ / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                            << "ClientPath=" << folder_.string() << "\n";
    std::ofstream(folder_ / "KeelsonC.ini")
        << "[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void SetUp() override {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    setenv("KEELSON_REGISTRY", (folder_ / "registry.ini").c_str(), 1);
    HostLogin login;
    login.user = "ZHANGSAN";
    login.company = "KVN01";
    login.account = "DEMO";
    login.program = "BOMI21";
    auto session = std::make_shared<HostSession>(login);
    session->open();
    host = std::make_shared<HostAutomation>(session);
    window = std::make_unique<TfrmPlainDocument>(nullptr, &quorinModule);
    window->SetModuleFilePath("/opt/keelson/BOMI21C.so");
    window->Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    window->OpenWithHostParams(Variant::arrayOf({"ZHANGSAN", "KVN01", "DEMO", 0, Variant()}));
  }
  void TearDown() override {
    window.reset();
    unsetenv("KEELSON_REGISTRY");
  }
  TdmQuorin& dm() { return static_cast<TdmQuorin&>(window->DataModule()); }
  TQBEForm& form() { return *window->findChild<TQBEForm*>("QBEForm"); }
  std::vector<std::string> parents() {
    std::vector<std::string> out;
    auto& ds = dm().cdsMain;
    while (!ds.allFetched() && ds.getNextPacket() > 0) {
    }
    for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.fieldByName("CC001").asString());
    return out;
  }

  static inline std::filesystem::path folder_;
  std::shared_ptr<HostAutomation> host;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::unique_ptr<TfrmPlainDocument> window;
};

TEST_F(QueryCommand, F6NarrowsTheDocumentsAndTheMenuRerunsASchemeWithoutTheWindow) {
  ASSERT_TRUE(dm().cdsMain.active());
  ASSERT_NE(window->findChild<TQBEForm*>("QBEForm"), nullptr);
  const std::string parent = dm().cdsMain.fieldByName("CC001").displayLabel();
  dialogs->pushModal([&](QDialog& d) {
    form().SetGridRow(0, {parent, "等于", "P000002", "AND"});
    form().BBOK()->click();
    return d.result();
  });
  ASSERT_TRUE(window->DoQuery());
  auto got = parents();
  ASSERT_FALSE(got.empty());
  for (const auto& p : got) EXPECT_EQ(p, "P000002");

  QuerySchemeContent c;
  c.rowLimit = "500";
  c.rows = {{parent, "等于", "P000003", "AND"}};
  TQuerySchemes schemes(dm(), window->Brokers());
  ASSERT_EQ(schemes.Save("P3", EncodeScheme(c), 0, false), "");
  dialogs->clear();
  form().RefreshSchemes();
  form().OnSchemesChanged();
  auto* menu = window->btnQuery->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions()[0]->trigger();
  got = parents();
  ASSERT_FALSE(got.empty());
  for (const auto& p : got) EXPECT_EQ(p, "P000003");
  for (const auto& s : dialogs->shown()) EXPECT_FALSE(s.modal) << s.dialogName;
  EXPECT_EQ(schemes.Delete("P3"), "");
}

}  // namespace
