// The component-group program as a new user meets it: log in to the desktop
// shell, open the program from the program list, and maintain component
// groups in the window the shell loaded, with the keys a person presses and
// the host's dialogs answered by script. Once on the embedded default (the
// server in process, SQLite) and once against a talus-server process over
// TLS (SQLite, and PostgreSQL when KEELSON_PG_DSN names a cluster). The test
// sees the module's window only as Qt widgets found by name, as the shell
// does; what the server holds is read by a second client of the same server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/WorkCenter.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DataSetTableModel.h"
#include "proto/RemoteClient.h"
#include "server/Talus.h"
#include "tests/componentgroup/QuorinTestSupport.h"
#include "tests/load/DaemonProcess.h"
#include "tests/load/RemoteClientHarness.h"
#include "tests/support/DemoServer.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace kv::test;

enum class Where { Embedded, RemoteSqlite, RemotePostgres };

const char* nameOf(Where w) {
  switch (w) {
    case Where::Embedded:
      return "Embedded";
    case Where::RemoteSqlite:
      return "TalusServerSqlite";
    default:
      return "TalusServerPostgres";
  }
}
void PrintTo(Where w, std::ostream* os) { *os << nameOf(w); }

// Another user's client of the same server: in process on the embedded
// default, over gRPC to talus-server. It saves first in the conflict step
// and reads what the server holds.
class OtherClient {
 public:
  OtherClient(const std::string& user, int port, const RemoteClient::Options& options)
      : client_(port, user, options, "DEMO", "localhost") {
    client_.main.packetRecords = -1;
  }

  static std::string document(const std::string& parent, const std::string& group) {
    return "BOMMC.CC001 = '" + parent + "' AND BOMMC.CC002 = '" + group + "'";
  }
  // "heads/lines" of a document as stored.
  std::string rows(const std::string& parent, const std::string& group) {
    client_.open(document(parent, group));
    return std::to_string(heads().recordCount()) + "/" +
           std::to_string(heads().isEmpty() ? 0 : lines().recordCount());
  }
  std::string head(const std::string& parent, const std::string& group, const char* field) {
    client_.open(document(parent, group));
    return heads().isEmpty() ? "<none>" : heads().fieldByName(field).asString();
  }
  // The line of a component, one field.
  std::string line(const std::string& parent, const std::string& group, const QString& component,
                   const char* field) {
    client_.open(document(parent, group));
    for (lines().first(); !lines().eof(); lines().next())
      if (lines().fieldByName("CD003").asString() == component.toStdString())
        return lines().fieldByName(field).asString();
    return "<none>";
  }
  // Components the parent uses in any of its groups.
  std::set<QString> componentsOf(const std::string& parent) {
    client_.open("BOMMC.CC001 = '" + parent + "'");
    std::set<QString> out;
    for (heads().first(); !heads().eof(); heads().next())
      for (lines().first(); !lines().eof(); lines().next())
        out.insert(QString::fromStdString(lines().fieldByName("CD003").asString()));
    return out;
  }
  // Saves a new remark on the document, as that user's window would.
  void saveRemark(const std::string& parent, const std::string& group, const std::string& remark) {
    client_.open(document(parent, group));
    heads().edit();
    heads().fieldByName("CC003").setAsString(remark);
    heads().fieldByName("FLAG").setAsFloat(heads().fieldByName("FLAG").asFloat() + 1);
    heads().post();
    heads().applyUpdates(0);
  }

 private:
  ClientDataSet& heads() { return client_.main; }
  ClientDataSet& lines() { return client_.body; }
  RemoteDocClient client_;
};

std::string exeDir() { return fs::canonical("/proc/self/exe").parent_path().string(); }

class ShellJourney : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("shell-journey-" + std::to_string(getpid()));
    fs::create_directories(dir / "client");
    if (GetParam() == Where::Embedded) {
      // The other client's server object, in this process like the module's.
      talus::registerTalusClasses();
    } else {
      startDaemon();
      if (IsSkipped()) return;
    }
    center = std::make_unique<WorkCenter>(exeDir());
  }

  void startDaemon() {
    DaemonProcess::Options o;
    if (GetParam() == Where::RemotePostgres) {
      pg = std::make_unique<PgTestDatabase>("shell_journey");
      if (pg->skipped()) GTEST_SKIP() << pg->skipReason;
      o.postgresDsn = pg->dsn;
    }
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl is not available";
    o.extraSettings = "TLS=1\nCertificateFile=" + cert + "\nKeyFile=" + key + "\n";
    daemon = std::make_unique<DaemonProcess>(KV_TALUS_SERVER, o);
    daemon->start(60);
    // The client's settings name that server.
    std::ofstream(dir / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                        << "ClientPath=" << (dir / "client").string() << "\n";
    std::ofstream(dir / "client" / "KeelsonC.ini")
        << "[Server Information]\nComputerName=localhost\nServerPort=" << daemon->port() << "\n";
    setenv("KEELSON_REGISTRY", (dir / "registry.ini").c_str(), 1);
    setenv("KEELSON_TALUS_CA", cert.c_str(), 1);
    tls.tls = true;
    tls.rootCertificates = std::string(std::istreambuf_iterator<char>(std::ifstream(cert).rdbuf()),
                                       std::istreambuf_iterator<char>());
  }

  void TearDown() override {
    center.reset();
    settle();
    if (daemon) daemon->stop();
    unsetenv("KEELSON_TALUS_CA");
    pg.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  OtherClient other(const std::string& user) {
    return OtherClient(user, daemon ? daemon->port() : 0, tls);
  }

  // Logs in through the shell's log-in dialog and opens the program from
  // the program list; the window the shell shows, active.
  QWidget* openProgram(const std::string& user) {
    dialogs.on<LoginDialog>([](LoginDialog& d) {
      return d.tryLogIn() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    if (!center->logIn(user, "demo", "KVN01")) {
      ADD_FAILURE() << "log-in refused: " << dialogs.texts();
      return nullptr;
    }
    center->startSession();
    MainWindow* m = center->mainWindow();
    QTreeWidgetItem* program = nullptr;
    for (auto* item : m->programTree()->findItems("BOMI21", Qt::MatchExactly | Qt::MatchRecursive))
      program = item;
    if (!program) {
      ADD_FAILURE() << "BOMI21 is not in the program list";
      return nullptr;
    }
    m->programTree()->setCurrentItem(program);
    QTest::mouseClick(m->findChild<QPushButton*>("btnRun"), Qt::LeftButton);
    waitFor([&] { return topLevel("frmQuorin") != nullptr; });
    window = topLevel("frmQuorin");
    if (!window) {
      ADD_FAILURE() << "the program's window did not open: " << dialogs.texts();
      return nullptr;
    }
    window->resize(1000, 680);
    activate(window);
    return window;
  }
  static QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
  }

  // Controls of the window by name.
  template <class T = QWidget>
  T* child(const char* name) const {
    T* c = window->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
  QString text(const char* name) const { return edit(name)->text(); }
  QTableView* grid(const char* name) const { return child<QTableView>(name); }
  QAction* action(const char* name) const { return child<QAction>(name); }
  // The mode the status bar shows.
  std::string mode() const {
    QString m = child<QLabel>("StatusPanel0")->text();
    if (m == "浏览" || m == "Browse") return "Browse";
    if (m == "新增" || m == "Insert") return "Insert";
    if (m == "更改" || m == "Edit") return "Edit";
    return m.toStdString();
  }
  bool focused(const char* name) const {
    QWidget* f = QApplication::focusWidget();
    for (; f; f = f->parentWidget())
      if (f->objectName() == name) return true;
    return false;
  }

  // The body grid's column of a field.
  int column(const char* field) const {
    QAbstractItemModel* m = grid("gdBody1")->model();
    for (int c = 0; c < m->columnCount(); ++c)
      if (m->headerData(c, Qt::Horizontal, DataSetTableModel::FieldNameRole).toString() == field)
        return c;
    ADD_FAILURE() << "no column " << field;
    return 0;
  }
  // Moves to a column of the current line, as the arrow keys would.
  void toColumn(const char* field) {
    QTableView* g = grid("gdBody1");
    int r = std::max(0, g->currentIndex().row());
    g->selectionModel()->setCurrentIndex(g->model()->index(r, column(field)),
                                         QItemSelectionModel::NoUpdate);
    settle();
  }
  // A cell of the current line as the field's edit text.
  QString cell(const char* field) const {
    QTableView* g = grid("gdBody1");
    return g->model()
        ->index(g->currentIndex().row(), column(field))
        .data(DataSetTableModel::FieldTextRole)
        .toString();
  }
  int lines() const { return grid("gdBody1")->model()->rowCount(); }
  // Types into the current line's cell of a column and leaves it with Enter.
  void typeCell(const char* field, const QString& typed) {
    toColumn(field);
    focusOn(window, grid("gdBody1"));
    for (QChar ch : typed) {  // the first character opens the cell editor
      type(QApplication::focusWidget(), QString(ch));
      settle();
    }
    key(window, Qt::Key_Return);
  }
  // Replaces the text of a head field as typed.
  void retype(const char* name, const QString& typed) {
    focusOn(window, edit(name));
    edit(name)->selectAll();
    type(QApplication::focusWidget(), typed);
    settle();
  }

  // F5, F2 on the parent item, the group typed, Tab into the body.
  void newDocument(const std::string& parent, const std::string& group) {
    key(window, Qt::Key_F5);
    ASSERT_EQ(mode(), "Insert");
    ASSERT_TRUE(focused("edCC001"));
    dialogs.pickRows({QString::fromStdString(parent)});
    key(window, Qt::Key_F2);
    ASSERT_EQ(text("edCC001").toStdString(), parent) << dialogs.texts();
    retype("edCC002", QString::fromStdString(group));
    focusOn(window, edit("edCC003"));
    key(window, Qt::Key_Tab);
  }

  fs::path dir;
  std::unique_ptr<PgTestDatabase> pg;
  std::unique_ptr<DaemonProcess> daemon;
  RemoteClient::Options tls;
  Dialogs dialogs;
  std::unique_ptr<WorkCenter> center;
  QWidget* window = nullptr;
};

TEST_P(ShellJourney, QueryAndANewDocumentWithThreeLines) {
  ASSERT_NE(openProgram("ZHANGSAN"), nullptr);

  // F6: the query window (taken as it is) lists the documents.
  dialogs.scripted->pushModal([](QDialog&) { return int(QDialog::Accepted); });
  key(window, Qt::Key_F6);
  EXPECT_EQ(child<QTabWidget>("pgHead")->currentWidget()->objectName(), "tbsBrowse");
  EXPECT_GT(grid("gdHead")->model()->rowCount(), 0);
  EXPECT_EQ(mode(), "Browse");

  const std::string parent = "P000012", group = "E001";
  const std::set<QString> used = other("ADMIN").componentsOf(parent);
  ASSERT_NO_FATAL_FAILURE(newDocument(parent, group));
  // F2 filled the item's name, specification and unit.
  for (const char* e : {"edCC001C1", "edCC001C2", "edCC001C3"})
    EXPECT_FALSE(text(e).isEmpty()) << e;
  // Tab went into the body grid, onto its first line.
  EXPECT_TRUE(focused("gdBody1"));
  EXPECT_EQ(lines(), 1);

  // F2 on the component: three items, three lines.
  toColumn("CD003");
  std::vector<QString> parts;
  dialogs.pickFirstRows(
      3, [&](const QString& c) { return c.startsWith('C') && !used.count(c); }, &parts);
  key(window, Qt::Key_F2);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(dialogs.texts(), "");
  EXPECT_EQ(lines(), 3);
  // The date picker and a phrase on the last line.
  toColumn("CD005");
  dialogs.pickDate(QDate(2026, 3, 1));
  key(window, Qt::Key_F2);
  toColumn("CD007");
  dialogs.pickPhrase("按图纸加工");
  key(window, Qt::Key_F2);
  EXPECT_EQ(cell("CD005").remove('/').remove('-'), "20260301");
  EXPECT_EQ(cell("CD007"), "按图纸加工");

  key(window, Qt::Key_F12);
  EXPECT_EQ(dialogs.texts(), "");
  // Saved; the next new document is ready to type.
  EXPECT_EQ(mode(), "Insert");
  EXPECT_TRUE(text("edCC001").isEmpty());
  OtherClient reader = other("ADMIN");
  EXPECT_EQ(reader.rows(parent, group), "1/3");
  EXPECT_EQ(reader.line(parent, group, parts[2], "CD005"), "20260301");
  EXPECT_EQ(reader.line(parent, group, parts[2], "CD007"), "按图纸加工");
}

TEST_P(ShellJourney, RuleMessagesShowWhereAValueIsWrongAndNothingIsStored) {
  ASSERT_NE(openProgram("ZHANGSAN"), nullptr);
  const std::string parent = "P000013", group = "E002";
  const std::set<QString> used = other("ADMIN").componentsOf(parent);
  ASSERT_NO_FATAL_FAILURE(newDocument(parent, group));

  // A group the parent has already: said on leaving the field, kept as typed.
  dialogs.scripted->clear();
  retype("edCC002", "0001");
  key(window, Qt::Key_Tab);
  EXPECT_TRUE(dialogs.showed("元件群组已经存在")) << dialogs.texts();
  EXPECT_TRUE(focused("edCC002"));
  EXPECT_EQ(text("edCC002"), "0001");
  retype("edCC002", QString::fromStdString(group));
  focusOn(window, edit("edCC003"));
  key(window, Qt::Key_Tab);

  // One free component, taken through the look-up.
  toColumn("CD003");
  std::vector<QString> parts;
  dialogs.pickFirstRows(
      1, [&](const QString& c) { return c.startsWith('C') && !used.count(c); }, &parts);
  key(window, Qt::Key_F2);
  ASSERT_EQ(parts.size(), 1u);

  struct Case {
    const char* column;
    const char* typed;
    const char* shown;  // a part of the message
  };
  const Case cases[] = {
      {"CD003", "NOSUCH", "元件品号 不存在"},
      {"CD004", "-2", "数量不可小于零"},
      {"CD006", "20251231", "生效日期必须早于失效日期"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.typed);
    dialogs.scripted->clear();
    typeCell(c.column, QString::fromUtf8(c.typed));
    EXPECT_TRUE(dialogs.showed(c.shown)) << dialogs.texts();
    // The cell editor still holds what was typed, for correction.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().remove('/'), QString::fromUtf8(c.typed));
    key(window, Qt::Key_Escape);
  }

  // The same component on a second line: refused by the save, nothing lost.
  QTableView* g = grid("gdBody1");
  const int last = g->model()->rowCount() - 1;
  QPoint below(g->columnViewportPosition(column("CD003")) + 5,
               g->rowViewportPosition(last) + g->rowHeight(last) + 5);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, below);
  settle();
  ASSERT_EQ(lines(), 2);
  typeCell("CD003", parts[0]);
  dialogs.scripted->clear();
  key(window, Qt::Key_F12);
  EXPECT_TRUE(dialogs.showed("元件品号 重复")) << dialogs.texts();
  EXPECT_EQ(mode(), "Insert");
  EXPECT_EQ(lines(), 2);
  EXPECT_EQ(text("edCC002").toStdString(), group);
  EXPECT_EQ(other("ADMIN").rows(parent, group), "0/0");
}

TEST_P(ShellJourney, EditConflictPreviewAndDelete) {
  ASSERT_NE(openProgram("ZHANGSAN"), nullptr);
  const std::string parent = text("edCC001").toStdString(), group = text("edCC002").toStdString();
  ASSERT_FALSE(parent.empty());

  // F7, a new remark, F12.
  key(window, Qt::Key_F7);
  ASSERT_EQ(mode(), "Edit");
  EXPECT_TRUE(focused("edCC003"));
  retype("edCC003", "改过的备注");
  key(window, Qt::Key_F12);
  EXPECT_EQ(mode(), "Browse") << dialogs.texts();
  EXPECT_EQ(other("ADMIN").head(parent, group, "CC003"), "改过的备注");

  // Another user saves the document first: the save says who, and the
  // document reloads with their values.
  other("ADMIN").saveRemark(parent, group, "管理员先改");
  key(window, Qt::Key_F7);
  retype("edCC003", "张三后改");
  dialogs.scripted->clear();
  dialogs.scripted->pushAnswer(mrOk);   // the refusal
  dialogs.scripted->pushAnswer(mrOk);   // save failed
  dialogs.scripted->pushAnswer(mrYes);  // reload the document
  key(window, Qt::Key_F12);
  EXPECT_TRUE(dialogs.showed("ADMIN")) << dialogs.texts();
  EXPECT_EQ(mode(), "Browse");
  EXPECT_EQ(text("edCC003"), "管理员先改");

  // Print preview (after the voucher format) shows the document's pages.
  std::vector<std::string> names;
  int pages = 0;
  for (int i = 0; i < 2; ++i)
    dialogs.scripted->pushModal([&](QDialog& d) {
      names.push_back(d.objectName().toStdString());
      if (auto* preview = d.findChild<QPrintPreviewWidget*>()) {
        preview->updatePreview();
        pages = preview->pageCount();
      }
      return int(QDialog::Accepted);
    });
  action("miPreview")->trigger();
  settle();
  EXPECT_EQ(names, (std::vector<std::string>{"frmVoucherFormat", "frmPrintPreview"}))
      << dialogs.texts();
  EXPECT_GT(pages, 0);

  // F8 deletes the document with its lines.
  ASSERT_NE(other("ADMIN").rows(parent, group).substr(0, 2), "0/");
  dialogs.scripted->pushAnswer(mrOk);
  key(window, Qt::Key_F8);
  EXPECT_EQ(other("ADMIN").rows(parent, group), "0/0") << dialogs.texts();
}

TEST_P(ShellJourney, AUserWithoutTheDeleteRightCannotDelete) {
  ASSERT_NE(openProgram("LISI"), nullptr);
  const std::string parent = text("edCC001").toStdString(), group = text("edCC002").toStdString();
  const std::string before = other("ADMIN").rows(parent, group);
  ASSERT_EQ(before.substr(0, 2), "1/");
  EXPECT_FALSE(child<QToolButton>("btnDelete")->isEnabled());
  EXPECT_FALSE(action("miDelete")->isEnabled());
  dialogs.scripted->setDefaultAnswer(mrOk);
  key(window, Qt::Key_F8);
  EXPECT_EQ(other("ADMIN").rows(parent, group), before);
}

TEST_P(ShellJourney, AServerThatWentAwayKeepsTheTypingAndSaysWhy) {
  if (!daemon) GTEST_SKIP() << "the embedded server cannot go away";
  ASSERT_NE(openProgram("ZHANGSAN"), nullptr);
  const std::string parent = text("edCC001").toStdString(), group = text("edCC002").toStdString();
  key(window, Qt::Key_F7);
  retype("edCC003", "断线前输入");

  struct Case {
    const char* what;
    std::function<void()> happen;
    const char* shown;
  };
  const Case cases[] = {
      {"stopped", [&] { daemon->kill(); }, "无法连接应用服务器"},
      // Started again, it knows the shell's log-in no more.
      {"restarted", [&] { daemon->start(60); }, "请重新登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.happen();
    dialogs.scripted->clear();
    dialogs.scripted->setDefaultAnswer(mrNo);
    key(window, Qt::Key_F12);
    EXPECT_TRUE(dialogs.showed(c.shown)) << dialogs.texts();
    EXPECT_EQ(mode(), "Edit");
    EXPECT_EQ(text("edCC003"), "断线前输入");
  }
  EXPECT_NE(other("ADMIN").head(parent, group, "CC003"), "断线前输入");
}

INSTANTIATE_TEST_SUITE_P(Servers, ShellJourney,
                         ::testing::Values(Where::Embedded, Where::RemoteSqlite,
                                           Where::RemotePostgres),
                         [](const auto& i) { return std::string(nameOf(i.param)); });

}  // namespace
}  // namespace kv
