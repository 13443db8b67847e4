// shell-remote-tour FOLDER: screenshots of the desktop shell working against
// a talus-server process on this machine (over TLS when openssl can make a
// certificate): the log-in naming that server, the program list, and the
// component-group program opened from it — the list after a query, each
// look-up over the window, a new document with its lines, a rule message
// and the saved document. Dialogs are drawn over the window that opened
// them, the way the user sees them.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/dialogs/LookupDialog.h"
#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/WorkCenter.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/DialogService.h"
#include "tests/load/DaemonProcess.h"
#include "tests/support/OverlayTour.h"
#include "tests/support/TourPictures.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::key;
using test::selectRows;
using test::settle;

// The overlay service of the other tours; the log-in dialog answers by
// trying the log-in it was given.
class TourService : public test::OverlayTourService {
 public:
  using OverlayTourService::OverlayTourService;

 protected:
  int answerOf(QDialog& d, int answer) override {
    if (auto* login = qobject_cast<LoginDialog*>(&d))
      return login->tryLogIn() ? QDialog::Accepted : QDialog::Rejected;
    return OverlayTourService::answerOf(d, answer);
  }
};

void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : w, ch.toLatin1());
    settle(30);
  }
}

// Moves the body grid to a column of its current line.
void toColumn(QWidget* window, const char* field) {
  auto* g = window->findChild<QTableView*>("gdBody1");
  if (!g) return;
  for (int c = 0; c < g->model()->columnCount(); ++c)
    if (g->model()->headerData(c, Qt::Horizontal, DataSetTableModel::FieldNameRole).toString() ==
        field)
      g->selectionModel()->setCurrentIndex(
          g->model()->index(std::max(0, g->currentIndex().row()), c),
          QItemSelectionModel::NoUpdate);
  settle(100);
}

QWidget* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == name) return w;
  return nullptr;
}

int run(const QString& folder) {
  QDir().mkpath(folder);
  const fs::path exe = fs::canonical("/proc/self/exe").parent_path();
  const fs::path dir =
      fs::temp_directory_path() / ("shell-remote-tour-" + std::to_string(getpid()));
  fs::create_directories(dir / "client");

  test::DaemonProcess::Options o;
  const std::string cert = (dir / "cert.pem").string(), keyFile = (dir / "key.pem").string();
  const std::string makeCert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost -keyout " +
      keyFile + " -out " + cert + " >/dev/null 2>&1";
  const bool tls = std::system(makeCert.c_str()) == 0;
  if (tls) o.extraSettings = "TLS=1\nCertificateFile=" + cert + "\nKeyFile=" + keyFile + "\n";
  test::DaemonProcess daemon((exe / "talus-server").string(), o);
  daemon.start(60);
  std::ofstream(dir / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                      << "ClientPath=" << (dir / "client").string() << "\n";
  std::ofstream(dir / "client" / "KeelsonC.ini")
      << "[Server Information]\nComputerName=localhost\nServerPort=" << daemon.port() << "\n";
  setenv("KEELSON_REGISTRY", (dir / "registry.ini").c_str(), 1);
  if (tls) setenv("KEELSON_TALUS_CA", cert.c_str(), 1);

  auto tour = std::make_shared<TourService>(folder);
  ScopedDialogService scope(tour);
  auto center = std::make_unique<WorkCenter>(exe.string());

  // The log-in names the server; the program list; the program opened.
  tour->steps.push_back({"shell-remote-01-login", [](QDialog& d) {
                           if (auto* l = qobject_cast<LoginDialog*>(&d))
                             emit l->passwordEdit()->editingFinished();  // lists the companies
                         }});
  if (!center->logIn("ZHANGSAN", "demo", "KVN01")) {
    std::fprintf(stderr, "shell-remote-tour: log-in refused\n");
    return 1;
  }
  center->startSession();
  MainWindow* main = center->mainWindow();
  main->resize(900, 600);
  settle(300);
  for (auto* item : main->programTree()->findItems("BOMI21", Qt::MatchExactly | Qt::MatchRecursive))
    main->programTree()->setCurrentItem(item);
  QTest::mouseClick(main->findChild<QPushButton*>("btnRun"), Qt::LeftButton);
  settle(600);
  QWidget* w = topLevel("frmQuorin");
  if (!w) {
    std::fprintf(stderr, "shell-remote-tour: the program did not open\n");
    return 1;
  }
  w->resize(1100, 720);
  tour->window = w;
  settle(300);
  tour->shoot("shell-remote-02-main-window", nullptr, main);

  // The query, then the list it gives, over the shell's main window.
  key(w, Qt::Key_F6);
  settle(300);
  tour->shoot("shell-remote-03-program-browse");
  {
    QPixmap back = main->grab().scaled(main->size());
    QPixmap top = w->grab().scaled(w->size() * 0.8, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The program window with a title bar of its own, over the main window.
    const int bar = 26;
    QPixmap canvas(std::max(back.width(), top.width() + 120),
                   std::max(back.height(), top.height() + bar + 70));
    canvas.fill(QColor(0x3a, 0x4a, 0x5a));
    QPainter p(&canvas);
    p.drawPixmap(0, 0, back);
    QRect frame(QPoint(120, 70), QSize(top.width(), top.height() + bar));
    p.fillRect(frame.translated(4, 4), QColor(0, 0, 0, 60));
    p.fillRect(QRect(frame.topLeft(), QSize(frame.width(), bar)), QColor(0x2b, 0x57, 0x9a));
    p.setPen(Qt::white);
    p.drawText(QRect(frame.topLeft() + QPoint(10, 0), QSize(frame.width() - 20, bar)),
               Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
    p.drawPixmap(frame.topLeft() + QPoint(0, bar), top);
    p.end();
    QString path = QDir(folder).filePath("shell-remote-04-program-in-shell.png");
    bool ok = canvas.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    if (!ok) ++tour->failed;
  }

  // A new document: the parent item picked from the item master.
  key(w, Qt::Key_F5);
  tour->steps.push_back(
      {"shell-remote-05-lookup-item", [](QDialog& d) { selectRows(d, {"P000012"}, "P0000"); }});
  key(w, Qt::Key_F2);
  if (auto* e = w->findChild<QLineEdit*>("edCC002")) e->setFocus();
  typeText(w, "E009");
  if (auto* e = w->findChild<QLineEdit*>("edCC003")) e->setFocus();
  key(w, Qt::Key_Tab);

  // Three components picked at once, three lines.
  toColumn(w, "CD003");
  tour->steps.push_back({"shell-remote-06-lookup-components", [](QDialog& d) {
                           selectRows(d, {"C002001", "C002002", "C002003"}, "C00200");
                         }});
  key(w, Qt::Key_F2);
  settle(200);
  tour->shoot("shell-remote-07-editing");

  // An expiry date before the effective date: the server's rule says why.
  toColumn(w, "CD006");
  if (auto* g = w->findChild<QTableView*>("gdBody1")) g->setFocus();
  tour->nextMessagePicture = "shell-remote-08-rule-message";
  typeText(w, "20250101");
  key(w, Qt::Key_Return);
  // Corrected in the editor that kept the typing, then saved; the next new
  // document it offers is left again.
  QApplication::setActiveWindow(w);  // back from the message box
  settle(100);
  if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) e->selectAll();
  typeText(w, "20271231");
  key(w, Qt::Key_Return);
  key(w, Qt::Key_F12);
  key(w, Qt::Key_Escape);
  // Queried again: the saved document among the others, opened on its page.
  key(w, Qt::Key_F6);
  if (auto* list = w->findChild<QTableView*>("gdHead")) {
    QAbstractItemModel* m = list->model();
    int parent = -1, group = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
      QString f = m->headerData(c, Qt::Horizontal, DataSetTableModel::FieldNameRole).toString();
      if (f == "CC001") parent = c;
      if (f == "CC002") group = c;
    }
    for (int r = 0; parent >= 0 && group >= 0 && r < m->rowCount(); ++r)
      if (m->index(r, parent).data().toString() == "P000012" &&
          m->index(r, group).data().toString() == "E009") {
        list->setCurrentIndex(m->index(r, parent));
        break;
      }
    settle(200);
  }
  if (auto* pages = w->findChild<QTabWidget*>("pgHead")) pages->setCurrentIndex(0);
  settle(300);
  tour->shoot("shell-remote-09-saved");

  center.reset();
  settle(100);
  daemon.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return tour->failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  return kv::test::tourMain(argc, argv, "shell-remote-tour", kv::run);
}
