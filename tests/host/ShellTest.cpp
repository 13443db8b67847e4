/*
 * Drives the shell's work centre in-process against its embedded store, answering every dialog
 * through a scripted dialog service instead of a person. Each test gets a fresh WorkCenter that
 * looks for modules in the fake module folder and for help in the help folder. The fixture's logIn
 * queues one script for the login dialog, calls the centre's logIn, and calls startSession only on
 * success; startSession is what creates the main window. Tests then check the program tree, the
 * running list, the message centre and its links, the pager, help lookups made through the host
 * object, and the calculator's evaluator. Every message the shell shows is recorded by the
 * scripted service and read back through lastMessage.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "host/shell/CalculatorDialog.h"
#include "host/shell/HelpViewer.h"
#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/MessageCentreWindow.h"
#include "host/shell/PagerDialog.h"
#include "host/shell/WorkCenter.h"
#include "platform/ClassRegistry.h"
#include "platform/ProviderHost.h"
#include "platform/qt/DialogService.h"
#include "server/Desk.h"
#include "server/Session.h"

namespace kv {
namespace {

// Five rounds of event processing let deferred window closes and list updates land before a check.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Folder of the running test binary, found through /proc/self/exe. The work centre uses it as its
// base folder, and one test searches it for the real module library.
std::string exeDir() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    center = std::make_unique<WorkCenter>(exeDir());
    // Modules come from the fake module folder unless a test points the search elsewhere.
    center->manager().searchFolders = {KV_FAKE_MODULE_DIR};
    center->help().folders = {KV_HELP_DIR};
  }
  void TearDown() override {
    // The centre is destroyed first; its windows' deferred deletions then run in settle.
    center.reset();
    settle();
  }

  // Logs in through the dialog as a person would: fill, press the button,
  // and give up (cancel) when the shell refuses.
  bool logIn(const std::string& user, const std::string& password, const std::string& company) {
    // Queued before logIn, which shows the login dialog modally. The script presses the button
    // once and rejects on a refusal, so a refused login ends instead of asking again.
    dialogs->pushModal([](QDialog& d) {
      auto& login = dynamic_cast<LoginDialog&>(d);
      return login.tryLogIn() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    bool ok = center->logIn(user, password, company);
    // startSession runs only after a successful login, so a refused login leaves no main window.
    if (ok) center->startSession();
    return ok;
  }

  std::string lastMessage() const {
    // Returns an empty string when nothing has been shown yet, so callers need no guard.
    return dialogs->shown().empty() ? std::string() : dialogs->last().text;
  }

  // Lists, in tree order, the programs whose item and whose group are both not hidden. The search
  // box hides rows rather than removing them.
  std::vector<std::string> visiblePrograms() const {
    std::vector<std::string> out;
    QTreeWidget* tree = center->mainWindow()->programTree();
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
      for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
        auto* item = tree->topLevelItem(g)->child(i);
        if (!item->isHidden() && !tree->topLevelItem(g)->isHidden())
          out.push_back(item->text(0).toStdString());
      }
    return out;
  }

  std::string postLink(const std::string& company, const std::string& program,
                       const std::string& condition) {
    // Builds a hand-over the way a module sends one: "TRAM:" and a title, the "$$" separator, then
    // HTML. The anchor's href carries company, program, the action "query" and the condition as
    // raw text, quotes included.
    std::string text =
        "TRAM:元件群组维护作业$$<font size=\"2\"><p>&nbsp</p> <A href=\"tram://KEELSON/" + company +
        "/" + program + "/query/" + condition + "\"><p>主件 : P1</p></font></A>";
    // size + 1 keeps the terminating NUL in the bytes, as in a raw hand-over.
    QByteArray raw(text.c_str(), static_cast<qsizetype>(text.size() + 1));
    // copyData is invoked by name through Qt's meta-object system with 1, 0 and the bytes.
    // invokeMethod returns false when no invokable member matches.
    EXPECT_TRUE(QMetaObject::invokeMethod(
        QApplication::activeWindow() ? center->mainWindow() : center->mainWindow(), "copyData",
        Q_ARG(qulonglong, 1), Q_ARG(int, 0), Q_ARG(QByteArray, raw)));
    return text;
  }

  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::unique_ptr<WorkCenter> center;
};

TEST_F(Shell, RefusedLogInsSayWhyAndOpenNothing) {
  {
    // The store handle is scoped to this block. It sets MA005 to 'Y' for one user so that user's
    // login is refused as disabled; the last line of the test sets it back.
    auto store = talus::openAccountStore(WorkCenterSession::defaultAccount());
    store->execute("UPDATE KVNMA SET MA005 = 'Y' WHERE MA001 = 'WANGWU'");
  }
  struct Case {
    const char* user;
    const char* password;
    const char* company;
    const char* message;
  } cases[] = {
      // Strangers learn nothing of which users exist; a disabled user who
      // knows the password is told.
      {"ZHANGSAN", "wrong", "KVN01", "用户或密码错误"},
      {"NOBODY", "demo", "KVN01", "用户或密码错误"},
      {"WANGWU", "demo", "KVN02", "用户 WANGWU 已停用"},
      {"ZHAOLIU", "demo", "KVN02", "用户 ZHAOLIU 没有登录公司 KVN02 的权限，请另选公司"},
      {"", "demo", "KVN01", "请输入用户代号"},
  };
  // The dialog record is cleared for each case, so the message checked comes from this attempt
  // only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    dialogs->clear();
    EXPECT_FALSE(logIn(c.user, c.password, c.company));
    EXPECT_EQ(lastMessage(), c.message);
    // Every refusal is shown as an error dialog.
    EXPECT_EQ(dialogs->last().kind, DialogKind::Error);
    EXPECT_FALSE(center->session().loggedIn());
    EXPECT_EQ(center->mainWindow(), nullptr);
  }
  // The company check of the server itself, for a company the list did not offer.
  center->session().logIn(ServerEntry{}, "ZHAOLIU", "demo");
  try {
    center->session().openCompany("KVN02");
    ADD_FAILURE() << "opened a company the user has no right to";
  } catch (const LoginError& e) {
    EXPECT_STREQ(e.what(), "用户 ZHAOLIU 没有登录公司 KVN02 的权限");
  }
  auto store = talus::openAccountStore(WorkCenterSession::defaultAccount());
  // Sets the flag back so other tests can log in as that user.
  store->execute("UPDATE KVNMA SET MA005 = 'N' WHERE MA001 = 'WANGWU'");
}

TEST_F(Shell, MainWindowListsTheUsersProgramsAndRunsThem) {
  // The user code is typed in lower case, yet the status bar shows it in upper case.
  ASSERT_TRUE(logIn("zhangsan", "demo", "KVN01")) << lastMessage();
  MainWindow* w = center->mainWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->objectName(), "KVN_Keelson_MainMenu");
  // Only the programs this user may run in this company are visible, in tree order.
  EXPECT_EQ(visiblePrograms(), (std::vector<std::string>{"BOMI21", "CMSI09", "INVI01"}));
  EXPECT_EQ(w->programTree()->topLevelItem(0)->text(0), "产品结构管理 (BOM)");
  QString status = w->statusText();
  for (const char* part :
       {"ZHANGSAN 张三", "KVN01 华东精密机械有限公司", "本机内嵌服务器", "SQLite"})
    EXPECT_TRUE(status.contains(QString::fromUtf8(part))) << status.toStdString();

  // The search matches program names as well as codes, and "inv" finds INVI01 whatever the case.
  w->searchEdit()->setText("元件");
  EXPECT_EQ(visiblePrograms(), (std::vector<std::string>{"BOMI21"}));
  w->searchEdit()->setText("inv");
  EXPECT_EQ(visiblePrograms(), (std::vector<std::string>{"INVI01"}));
  w->searchEdit()->clear();

  // Open and close a program; one without a library says so.
  EXPECT_EQ(center->runProgram("BOMI21"), kRunOk);
  settle();
  ASSERT_EQ(w->runningList()->count(), 1);
  EXPECT_TRUE(w->runningList()->item(0)->text().startsWith("BOMI21"));
  // Closing through the manager empties the main window's running list once events settle.
  center->manager().close(center->manager().running()[0].id);
  settle();
  EXPECT_EQ(w->runningList()->count(), 0);
  // INVI01 is in the menu but has no library in the fake folder. The run fails, and the message
  // names the program's title.
  EXPECT_EQ(center->runProgram("INVI01"), kRunNoLibrary);
  EXPECT_EQ(lastMessage(), "[品号资料维护作业]作业程序文档不存在!");

  // Another group's user sees only what the group may run.
  center->manager().closeAll();
  center->session().logOut();
  ASSERT_TRUE(logIn("LISI", "demo", "KVN01"));
  // A user of another group sees only what that group may run.
  EXPECT_EQ(visiblePrograms(), (std::vector<std::string>{"BOMI21"}));
}

TEST_F(Shell, TheComponentGroupProgramOpensAndIsFreedWhenItsWindowCloses) {
  ASSERT_TRUE(logIn("ZHANGSAN", "demo", "KVN01"));
  // Searching the executable's folder makes run load the real component-group module instead of a
  // fake.
  center->manager().searchFolders = {exeDir()};  // the real module library
  ASSERT_EQ(center->runProgram("BOMI21"), kRunOk) << lastMessage();
  settle();
  ASSERT_EQ(center->manager().running().size(), 1u);
  EXPECT_EQ(center->manager().running()[0].title, "元件群组维护作业");
  EXPECT_TRUE(center->manager().running()[0].visible);
  QWidget* window = nullptr;
  // Keeps the last visible top-level window with the module's object name. Closing it as a user
  // would must free the controller and empty both lists.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == "frmQuorin") window = w;
  ASSERT_NE(window, nullptr);
  window->close();
  settle();
  EXPECT_TRUE(center->manager().running().empty());
  EXPECT_EQ(center->mainWindow()->runningList()->count(), 0);
}

TEST_F(Shell, MessageCentreKeepsHandOversAndOpensTheirLinks) {
  ASSERT_TRUE(logIn("ZHANGSAN", "demo", "KVN01"));
  // A condition with both kinds of quote and a '>' inside a literal. It checks that parsing and
  // running keep the condition unchanged.
  std::string condition = "BOMMC.CC001 = 'A\">B' and BOMMC.CC002 = 'x\"y'";
  postLink("KVN01", "BOMI21", condition);
  center->showMessageCentre();
  MessageCentreWindow* mc = center->messageCentreWindow();
  ASSERT_NE(mc, nullptr);
  ASSERT_FALSE(mc->messages().empty());
  // The newest message comes first.
  const CentreMessage& m = mc->messages()[0];
  EXPECT_EQ(m.program, "BOMI21");
  EXPECT_EQ(m.sender, "ZHANGSAN");
  // The second column shows the program code and its menu name.
  EXPECT_EQ(mc->table()->item(0, 1)->text(), "BOMI21 元件群组维护作业");
  ASSERT_EQ(mc->links().size(), 1u);

  // The link opens the program with the document's condition, quotes and all.
  EXPECT_EQ(mc->openLink(0), kRunOk);
  ASSERT_EQ(center->manager().running().size(), 1u);
  EXPECT_EQ(center->manager().running()[0].title, condition);
  center->manager().closeAll();

  // A program without a library, and a link of another company.
  postLink("KVN01", "INVI01", "MB001 = '1'");
  // Reloading puts the newest hand-over at row 0. Selecting that row makes its links the ones
  // openLink indexes.
  mc->reload();
  mc->table()->selectRow(0);
  EXPECT_EQ(mc->openLink(0), kRunNoLibrary);
  EXPECT_EQ(lastMessage(), "[品号资料维护作业]作业程序文档不存在!");
  postLink("KVN02", "BOMI21", "1=1");
  mc->reload();
  mc->table()->selectRow(0);
  // A link to another company is refused with its own code, and the message names that company.
  EXPECT_EQ(mc->openLink(0), kLinkOtherCompany);
  EXPECT_NE(lastMessage().find("属于公司 KVN02"), std::string::npos) << lastMessage();

  // A module posts through ExecWork (TMCI05); without a text the centre shows.
  Args post{Variant::arrayOf({"ZHANGSAN", "KVN01", "TMCI05", 0}),
            Variant::arrayOf({"0", Variant::arrayOf({Variant(), Variant(),
                                                     "<A href=\"tram://KEELSON/KVN01/BOMI21/query/"
                                                     "CC001 = 'Z'\">元件群组维护作业</A>"})}),
            Variant::arrayOf({0, 4, Variant()}), Variant(2)};
  EXPECT_EQ(lateCall(center->manager().hostApp, "ExecWork", post).toInt(), kRunOk);
  mc->reload();
  mc->table()->selectRow(0);
  EXPECT_EQ(mc->messages()[0].summary(), "元件群组维护作业");
  ASSERT_EQ(mc->links().size(), 1u);
  EXPECT_EQ(mc->links()[0].condition, "CC001 = 'Z'");
}

TEST_F(Shell, ALinkToAProgramTheUserMayNotRunIsRefused) {
  ASSERT_TRUE(logIn("ZHAOLIU", "demo", "KVN01"));
  // This user may run nothing, yet a link can still be posted to a program.
  EXPECT_TRUE(visiblePrograms().empty());
  postLink("KVN01", "BOMI21", "BOMMC.CC001 = 'P1'");
  center->showMessageCentre();
  MessageCentreWindow* mc = center->messageCentreWindow();
  // Opening from a link applies the same rights check: no right, the matching message, and nothing
  // running.
  EXPECT_EQ(mc->openLink(0), kRunNoRight);
  EXPECT_EQ(lastMessage(), "[元件群组维护作业]作业程序无运行作业权限!");
  EXPECT_TRUE(center->manager().running().empty());
}

TEST_F(Shell, PagerSendsATextToAColleague) {
  ASSERT_TRUE(logIn("ZHANGSAN", "demo", "KVN01"));
  // The script picks the recipient by item data rather than shown text, then sends.
  dialogs->pushModal([](QDialog& d) {
    auto& pager = dynamic_cast<PagerDialog&>(d);
    pager.recipientBox()->setCurrentIndex(pager.recipientBox()->findData("LISI"));
    return pager.send() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  // The pager is created by its registered class name, as a module would create it.
  auto pager = createObject("KVNPagerC.Class1");
  Args a{Variant("ZHANGSAN"), Variant::arrayOf({"KVN01", "BOMI21"}), Variant("请核对 A01 的用量"),
         Variant()};
  // The arguments are the sender, the company and program, and the text.
  EXPECT_TRUE(pager->invoke("ShowSendPelion", a).toBool());
  // Someone else's identity is not used.
  Args other{Variant("LISI"), Variant::arrayOf({"KVN01", "BOMI21"}), Variant("x"), Variant()};
  // A sender other than the logged-in user makes the call return false.
  EXPECT_FALSE(pager->invoke("ShowSendPelion", other).toBool());

  // Reads the recipient's side through a desk authenticated as that user. Open returning 0 means
  // the default account and company opened.
  auto desk = talus::createDesk();
  dynamic_cast<SessionAware&>(*desk).setAuthenticatedUser("LISI");
  ASSERT_EQ(
      desk->call("Open", {Variant(WorkCenterSession::defaultAccount()), Variant("KVN01")}).toInt(),
      0);
  // One message for the recipient. Columns 2, 3 and 5 hold the program, the sender, and the text
  // wrapped in a paragraph.
  Variant rows = desk->call("Messages", {Variant(1)});
  ASSERT_EQ(rows.elementCount(), 1);
  EXPECT_EQ(rows[0][2].toString(), "BOMI21");
  EXPECT_EQ(rows[0][3].toString(), "ZHANGSAN");
  EXPECT_EQ(rows[0][5].toString(), "<p>请核对 A01 的用量</p>");
}

TEST_F(Shell, HelpShowsPagesByContextAndNamesAMissingTopic) {
  // Calls CallHelp on the host object with book and context, as a module does, then returns what
  // the help viewer shows.
  auto help = [&](const char* book, const char* context) {
    Args a{Variant::arrayOf({book, context})};
    lateCall(Variant(std::static_pointer_cast<Dispatch>(center->hostObject())), "CallHelp", a);
    return center->helpViewer()->current();
  };
  HelpPage p = help("BOM", "11211001");
  EXPECT_TRUE(p.found);
  EXPECT_TRUE(p.path.ends_with("BOM/11211001.html")) << p.path;
  // A context with no page of its own falls back to the program's topic page in the same book.
  p = help("BOM", "11212099");  // no page of its own: the program's topic page
  EXPECT_TRUE(p.path.ends_with("BOM/11210000.html")) << p.path;
  EXPECT_NE(center->helpViewer()->browser()->toPlainText().indexOf("元件群组"), -1);
  // An unknown context, and a book given as a relative path, both give a not-found page that names
  // the context.
  for (auto [book, context] : {std::pair{"BOM", "99990000"}, std::pair{"../../etc", "passwd"}}) {
    p = help(book, context);
    EXPECT_FALSE(p.found);
    EXPECT_NE(p.html.find("未找到帮助主题"), std::string::npos);
    EXPECT_NE(p.html.find(context), std::string::npos);
  }
  std::string book, context;
  // Maps a program code to its help book and topic.
  ASSERT_TRUE(WorkCenter::helpTopicOf("BOMI21", book, context));
  EXPECT_EQ(book + "/" + context, "BOM/11210000");
}

// evaluateExpression returns a double, e.g. (12.5 + 7.5) * 3 = 60. A trailing operator or a
// division by zero throws runtime_error.
TEST(Calculator, EvaluatesOrSaysWhatIsWrong) {
  EXPECT_DOUBLE_EQ(evaluateExpression("(12.5+7.5)*3"), 60.0);
  EXPECT_THROW(evaluateExpression("2+"), std::runtime_error);
  EXPECT_THROW(evaluateExpression("1/0"), std::runtime_error);
}

}  // namespace
}  // namespace kv
