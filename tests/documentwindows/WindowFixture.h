#pragma once
// Opens document windows as the host does, against the server created in
// process on a store of its own (one per test program), with the
// dialog service scripted. Each window gets the host object of its own
// log-in, so two windows are two users' sessions.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <memory>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "HostOpening.h"
#include "StoredRows.h"
#include "platform/qt/DialogService.h"
#include "windows/RightsSet.h"

namespace kv::test {

struct PrintCall {
  Variant first, second;
};

class DocumentWindowTest : public ::testing::Test {
 protected:
  // One store for the test program, on PostgreSQL when one is at hand.
  static void SetUpTestSuite() { static DemoServer server("docwindow-data", preferredBackend()); }

  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("docwindow-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    writeClientSettings(folder);  // the user's files of each test apart
  }

  void TearDown() override {
    for (auto& w : windows)
      if (w) delete w.data();
    windows.clear();
    hosts.clear();
    unsetenv("KEELSON_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // A window of class W opened for a user as the host opens it, then shown.
  template <typename W>
  W* open(const std::string& user = "ZHANGSAN", int openMode = 0,
          const std::string& hostText = {}) {
    auto* w = new W();
    windows.emplace_back(w);
    auto host = logIn(user);
    host->addMethod("PrintDocument", [this](Args& a) {
      prints.push_back({a.at(0), a.at(1)});
      return Variant(true);
    });
    host->lookupService()->Calculator = [this](const std::string& e, int64_t) {
      calculatorInputs.push_back(e);
      return calculatorAnswer;
    };
    hosts.push_back(host);
    w->OpenMode = static_cast<uint8_t>(openMode);
    w->HostParamText = hostText;
    openAsHost(*w, host, user);
    if (!w->Dm()->ServerObject.isObject()) {
      // A root window that does not log the module in yet: the same steps by hand.
      w->LoadClientSettings();
      w->Dm()->SetBroker(&w->Brokers());
      w->Dm()->ConnectServer();
      w->Rights = decodePowerData(w->Brokers().ServerParam("POWER_DATA"));
      w->LoadRights();
      w->OpenDocument();
    }
    w->resize(900, 600);
    w->show();
    QApplication::processEvents();
    if (!w->FirstShowDone()) w->FirstShow();
    QApplication::processEvents();
    return w;
  }

  // A key as the user presses it in window w (which becomes the active one).
  static void press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != w) target = w;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
  }

  // The user clicks into a control of window w.
  static void focusOn(QWidget* w, QWidget* control) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    control->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
  }

  // Texts shown so far, joined, for failure reports.
  std::string shownTexts() const {
    std::string out;
    for (auto& s : dialogs->shown()) out += "[" + s.text + "] ";
    return out;
  }
  bool wasShown(const std::string& part) const {
    for (auto& s : dialogs->shown())
      if (s.text.find(part) != std::string::npos) return true;
    return false;
  }
  // What the server holds now (the tests' own namespace does not see kv::test).
  static std::string stored(const std::string& sql) { return test::stored(sql); }
  static std::vector<std::string> storedRows(const std::string& sql) {
    return test::storedRows(sql);
  }
  // Component items the parent uses in none of its groups yet.
  std::vector<std::string> freeComponents(const std::string& parent, size_t n) {
    static size_t taken = 0;  // tests of one process do not share components
    auto all = storedRows(
        "SELECT MB001 FROM INVMB WHERE MB001 LIKE 'C%' AND MB109='Y' AND MB001 NOT IN "
        "(SELECT CD003 FROM BOMMD WHERE CD001='" +
        parent + "') ORDER BY MB001");
    std::vector<std::string> out;
    for (; out.size() < n && taken < all.size(); ++taken) out.push_back(all[taken]);
    return out;
  }
  static void execute(const std::string& sql) { executeOnStore(sql); }
  // A group code (four characters) no other test of the process uses.
  static std::string freshGroup() {
    static int n = 0;
    char code[8];
    std::snprintf(code, sizeof code, "T%03d", ++n % 1000);
    return code;
  }

  std::filesystem::path folder;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped{dialogs};
  std::vector<QPointer<QWidget>> windows;
  std::vector<std::shared_ptr<HostAutomation>> hosts;
  std::vector<PrintCall> prints;
  std::vector<std::string> calculatorInputs;
  std::string calculatorAnswer;
};

}  // namespace kv::test
