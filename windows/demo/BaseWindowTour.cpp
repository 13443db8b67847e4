// Loads BOMI21C.so like a host, opens its document window over the demo
// data of the server created in process, and writes PNG screenshots:
// browsing, the two menus, editing, a new document being typed, and the
// window of a user without the delete right.
//
//   base-window-tour OUTPUT_FOLDER
//
// The window is reached only through Qt object names; nothing of the
// module is linked in.

#include <dlfcn.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "module/ControllerContract.h"

namespace {

// gFolder is set in main before any shot is taken. gFailed counts failed shots and missing menus,
// and main turns any of them into exit code 1.
QString gFolder;
int gFailed = 0;

// Pumps events for at least ms milliseconds, in 20 ms slices with 10 ms sleeps, so that layouts,
// popups and queued slots finish before a grab.
void settle(int ms = 200) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

void shoot(QWidget* w, const char* name) {
  settle();
  QString path = QDir(gFolder).filePath(QString(name) + ".png");
  // A null widget counts as a failed shot.
  bool ok = w && w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
  if (!ok) ++gFailed;
}

QWidget* moduleWindow() {
  // Only a visible top-level widget with that object name counts. Without one, run gives up.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmQuorin" && w->isVisible()) return w;
  return nullptr;
}

void trigger(QWidget* w, const char* action) {
  // A missing action is skipped silently, unlike a missing menu.
  if (auto* a = w->findChild<QAction*>(action)) a->trigger();
  settle();
}

void showMenu(QWidget* w, const char* name, const char* shot) {
  auto* menu = w->findChild<QMenu*>(name);
  if (!menu) {
    ++gFailed;
    return;
  }
  // Pops up 8,24 pixels from the window's top-left corner. The menu is hidden after the shot so
  // that later key events reach the window.
  menu->popup(w->mapToGlobal(QPoint(8, 24)));
  shoot(menu, shot);
  menu->hide();
}

// Types a text into the column titled `title` of the current row.
void setCell(QTableView* grid, int row, const QString& title, const QString& text) {
  QAbstractItemModel* m = grid->model();
  // The first column whose header matches gets the text. An unknown title writes nothing.
  for (int c = 0; c < m->columnCount(); ++c)
    if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title) {
      m->setData(m->index(row, c), text, Qt::EditRole);
      return;
    }
}

QString cell(QTableView* grid, int row, int column) {
  return grid->model()->data(grid->model()->index(row, column), Qt::DisplayRole).toString();
}

using Steps = void (*)(QWidget* w);

void zhangsan(QWidget* w) {
  shoot(w, "base-01-browse");
  showMenu(w, "mnData", "base-02-menu-data");
  showMenu(w, "mnFunction", "base-03-menu-function");
  trigger(w, "miNext");
  trigger(w, "miEdit");
  shoot(w, "base-04-edit");
  // Nothing changed: Esc leaves editing without a question.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &esc);
  settle();
  auto* grid = w->findChild<QTableView*>("gdHead");
  // The first row's first cell is read before adding. It is then written into the first column of
  // row 0, where the new document is taken to appear.
  const QString parent = grid ? cell(grid, 0, 0) : QString();
  trigger(w, "miAdd");
  if (grid) {
    setCell(grid, 0, grid->model()->headerData(0, Qt::Horizontal).toString(), parent);
    setCell(grid, 0, "元件群组", "Z9");
    setCell(grid, 0, "备注", "屏幕截图用的新群组");
  }
  shoot(w, "base-05-insert");
}

void lisi(QWidget* w) { shoot(w, "base-06-no-delete-right"); }

bool run(void* lib, const std::string& user, Steps steps) {
  // The controller factory is looked up by symbol, so nothing of the module is linked in. A
  // missing symbol fails the run.
  auto getController = reinterpret_cast<kv::GetControllerFn>(dlsym(lib, kv::kGetControllerSymbol));
  if (!getController) return false;
  kv::HostLogin l;
  l.user = user;
  l.company = "KVN01";
  l.account = "DEMO";
  l.program = "BOMI21";
  auto session = std::make_shared<kv::HostSession>(l);
  session->open();
  auto host = std::make_shared<kv::HostAutomation>(session);
  std::unique_ptr<kv::TDLLBaseController> ctl(getController());
  ctl->HostApp = kv::Variant(std::static_pointer_cast<kv::Dispatch>(host));
  kv::Variant params = kv::Variant::arrayOf({user, "KVN01", "DEMO", 0, kv::Variant::array(0, 3)});
  // Any nonzero result from CreateModule fails the run.
  if (ctl->CreateModule(params) != 0) return false;
  ctl->SetOpenMode(0, 255, kv::Variant());
  ctl->SetVisible(true);
  settle(300);
  QWidget* w = moduleWindow();
  if (!w) return false;
  w->resize(1000, 560);
  settle();
  steps(w);
  // Freed without closing: no close question for the new document.
  ctl->FreeModule(true);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("usage: base-window-tour OUTPUT_FOLDER");
    return 2;
  }
  // Exit code 2 is for usage. Exit code 1 is for a load failure, a failed run, an exception or any
  // failed shot.
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  QApplication app(argc, argv);
  gFolder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gFolder);
  // Libraries are found next to the executable rather than in the working directory. An
  // already-set variable is kept.
  const std::filesystem::path exeDir = std::filesystem::canonical("/proc/self/exe").parent_path();
  if (qEnvironmentVariableIsEmpty("KEELSON_TALUS_LIBRARY"))
    qputenv("KEELSON_TALUS_LIBRARY", (exeDir / "libtalus.so").c_str());
  // The module's client settings name the server created in process.
  const auto settings = std::filesystem::temp_directory_path() /
                        ("base-window-tour-" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                           << "ClientPath=" << settings.string() << "\n";
  std::ofstream(settings / "KeelsonC.ini")
      << "[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n";
  setenv("KEELSON_REGISTRY", (settings / "registry.ini").c_str(), 1);

  void* lib = dlopen((exeDir / "BOMI21C.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load the module: %s\n", dlerror());
    return 1;
  }
  int rc = 0;
  try {
    // The second user runs only if the first run succeeds.
    if (!run(lib, "ZHANGSAN", &zhangsan) || !run(lib, "LISI", &lisi)) rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tour failed: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  // The error_code overload keeps cleanup from throwing. The folder is removed after an exception
  // too.
  std::filesystem::remove_all(settings, ec);
  return rc || gFailed ? 1 : 0;
}
