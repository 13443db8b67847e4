#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/lib/ExecWork.h"
#include "host/lib/HostAutomation.h"
#include "host/lib/MessageCentre.h"
#include "host/lib/ModuleManager.h"

namespace kv {
namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

QWidget* fakeWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmFake") return w;
  return nullptr;
}

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.searchFolders = {"/nonexistent", KV_FAKE_MODULE_DIR};
    manager.identity.user = "ZHANGSAN";
    manager.identity.company = "KVN01";
    manager.identity.dbAccount = "DEMO";
    manager.hostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    manager.rightsCheck = [this](const std::string& code) {
      if (rightsFail) throw std::runtime_error("store unreachable");
      return code == "TSTI09" ? 5 : 0;
    };
  }
  void TearDown() override {
    manager.closeAll();
    settle();
  }
  int run(const std::string& program, Variant argument = {}) {
    RunRequest r;
    r.program = program;
    r.argument = std::move(argument);
    return manager.run(r);
  }

  std::shared_ptr<HostAutomation> host = std::make_shared<HostAutomation>();
  ModuleManager manager;
  bool rightsFail = false;
};

TEST_F(Modules, EveryWayAProgramFailsHasItsResultCode) {
  // Not a valid ELF file where a library should be.
  std::string broken = std::string(KV_FAKE_MODULE_DIR) + "/TSTI06C.so";
  std::ofstream(broken) << "not a library";

  struct Case {
    const char* program;
    int result;
  } cases[] = {
      {"TSTI07", kRunNoLibrary},      // no file
      {"../TSTI01", kRunNoLibrary},   // not a program code
      {"TSTI06", kRunLoadFailed},     // cannot be loaded
      {"TSTI05", kRunLoadFailed},     // no GetController
      {"TSTI02", kRunNoCommonParts},  // GetController raises
      {"TSTI09", kRunNoRight},        // the user may not run it
      {"TSTI03", kRunInitFailed},     // CreateModule answers -1
      {"TSTI04", kRunUnexpected},     // SetOpenMode raises
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(run(c.program), c.result);
    EXPECT_TRUE(manager.running().empty());
  }
  rightsFail = true;
  EXPECT_EQ(run("TSTI01"), kRunRightsError);
  std::filesystem::remove(broken);

  EXPECT_EQ(runResultText(kRunNoRight, "元件群组维护作业"),
            "[元件群组维护作业]作业程序无运行作业权限!");
  EXPECT_EQ(runResultText(kRunNoLibrary, "X"), "[X]作业程序文档不存在!");
  EXPECT_EQ(runResultText(kRunUnexpected, "X"), "[X]作业程序发生不可预知的错误!");
  EXPECT_EQ(runResultText(kRunOk, "X"), "");
}

TEST_F(Modules, ProgramOpensWithItsConditionAndIsFreedWhenClosed) {
  ASSERT_EQ(run("tsti01", Variant("BOMMC.CC001 = 'A\">B'")), kRunOk);
  ASSERT_EQ(manager.running().size(), 1u);
  const auto& r = manager.running()[0];
  EXPECT_EQ(r.program, "TSTI01");
  EXPECT_EQ(r.title, "BOMMC.CC001 = 'A\">B'");  // what SetParam received
  settle();
  EXPECT_TRUE(manager.running()[0].visible);
  ASSERT_NE(fakeWindow(), nullptr);

  // The user closes the window: the controller is freed.
  fakeWindow()->close();
  settle();
  EXPECT_TRUE(manager.running().empty());
  EXPECT_EQ(fakeWindow(), nullptr);

  // Closing from the shell's list.
  ASSERT_EQ(run("TSTI01"), kRunOk);
  EXPECT_TRUE(manager.close(manager.running()[0].id));
  settle();
  EXPECT_TRUE(manager.running().empty());
}

TEST_F(Modules, ExecWorkRunsModalModelessAndSendsEvents) {
  MessageCentre centre([] { return std::shared_ptr<Dispatch>(); });
  ExecWorkHandler exec(manager, centre);
  auto who = [](const char* user, const char* program) {
    return Variant::arrayOf({user, "KVN01", program, 0});
  };

  // Modal: the window's return value comes back in the argument.
  Args modal{who("ZHANGSAN", "TSTI01"), Variant("cond"), Variant::arrayOf({0, 0, Variant()}),
             Variant(kWorkModal)};
  EXPECT_EQ(exec.execWork(modal), kRunOk);
  EXPECT_EQ(modal[1].toString(), "modal:cond");
  EXPECT_TRUE(manager.running().empty());

  // Modeless, with the open mode and the right bits narrowed by the user's.
  manager.userRights = 0x0F;
  Args run{who("zhangsan", "TSTI01"), Variant(), Variant::arrayOf({3, 0x1C, Variant()}),
           Variant(kWorkModeless)};
  EXPECT_EQ(exec.execWork(run), kRunOk);
  ASSERT_EQ(manager.running().size(), 1u);
  Variant info;
  manager.running()[0].controller->GetConnectInfo(info);
  EXPECT_EQ(info[1].toString(), "3/12");

  // An event goes to the running program; none running: 1.
  Args event{who("ZHANGSAN", "TSTI01"), Variant(), Variant::arrayOf({6, 0, Variant("refresh")}),
             Variant(kWorkEvent)};
  EXPECT_EQ(exec.execWork(event), kRunOk);
  manager.running()[0].controller->GetConnectInfo(info);
  EXPECT_EQ(info[3].toString(), "refresh");
  Args missed{who("ZHANGSAN", "TSTI08"), Variant(), Variant::arrayOf({6, 0, Variant("x")}),
              Variant(kWorkEvent)};
  EXPECT_EQ(exec.execWork(missed), kRunNotRunning);

  // Work for another user is refused; failures keep their codes.
  Args other{who("LISI", "TSTI01"), Variant(), Variant(), Variant(kWorkModeless)};
  EXPECT_EQ(exec.execWork(other), kRunRightsError);
  Args missing{who("ZHANGSAN", "TSTI07"), Variant(), Variant(), Variant(kWorkModeless)};
  EXPECT_EQ(exec.execWork(missing), kRunNoLibrary);

  // Through the host object, as a module calls it.
  host->addMethod("ExecWork", [&](Args& a) { return Variant(exec.execWork(a)); });
  Args viaHost{who("ZHANGSAN", "TSTI03"), Variant(), Variant(), Variant(kWorkModeless)};
  EXPECT_EQ(lateCall(manager.hostApp, "ExecWork", viaHost).toInt(), kRunInitFailed);
}

}  // namespace
}  // namespace kv
