// root-window-tour FOLDER: screenshots of a root window opened by a user of
// the second demo company, whose screen settings relabel and hide head
// controls and relabel line columns, and of the quick-search dialog over the
// window's grid, on the demo data of the embedded server.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinLayout.h"
#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "platform/qt/DialogService.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "widgets/FDBGrid.h"
#include "widgets/SearchDlgForm.h"
#include "windows/QuickSearch.h"
#include "windows/RadicalForm.h"

namespace kv {
namespace {

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

QString folder;
int failed = 0;

void shoot(QWidget& w, const char* name) {
  settle(200);
  const QString path = folder + "/" + name;
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++failed;
  } else {
    std::printf("%s\n", qPrintable(path));
  }
}

// Shows each modal dialog, lets `prepare` work it, then closes it.
class TourService : public DialogService {
 public:
  std::function<void(QDialog&)> prepare;
  int messageBox(const MessageRequest& r) override {
    std::printf("message: %s\n", r.text.c_str());
    return mrOk;
  }
  int execModal(QDialog& d) override {
    d.show();
    d.raise();
    settle(200);
    if (prepare) prepare(d);
    return QDialog::Rejected;
  }
};

std::unique_ptr<TdmRadical> quorinModule(DocumentWindow* w) {
  return std::make_unique<TdmQuorin>(w);
}

// The head controls on a page and the head grid, as the component-group
// window lays them out.
class TourWindow : public TfrmRadical {
 public:
  TourWindow() : TfrmRadical(nullptr, &quorinModule) {
    setObjectName("frmQuorin");
    resize(900, 560);
    auto& dm = static_cast<TdmQuorin&>(DataModule());
    auto* layout = new QVBoxLayout(this);
    pgHead = new QTabWidget(this);
    pgHead->setObjectName("pgHead");
    auto* tbsHead1 = new QWidget;
    tbsHead1->setObjectName("tbsHead1");
    tbsHead1->setFixedHeight(kQuorinHeadHeight);
    pgHead->addTab(tbsHead1, "单头");
    BuildQuorinHeadControls(*tbsHead1, dm.dsMain);
    layout->addWidget(pgHead);
    gdHead = new TFDBGrid(this);
    gdHead->setObjectName("gdHead");
    gdHead->setDataSource(&dm.dsMain);
    layout->addWidget(gdHead, 1);
  }
  QTabWidget* pgHead;
  TFDBGrid* gdHead;
};

int run() {
  const auto base =
      std::filesystem::temp_directory_path() / ("root-tour-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "data");
  talus::setDataFolder((base / "data").string());
  talus::registerTalusClasses();
  std::ofstream(base / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                       << "ClientPath=" << base.string() << "\n";
  std::ofstream(base / "KeelsonC.ini") << "[Server Information]\nComputerName=127.0.0.1\n";
  setenv("KEELSON_REGISTRY", (base / "registry.ini").c_str(), 1);

  auto tour = std::make_shared<TourService>();
  ScopedDialogService scope(tour);

  HostLogin login;
  login.user = "WANGWU";
  login.company = "KVN02";
  login.account = "DEMO";
  login.program = "BOMI21";
  auto session = std::make_shared<HostSession>(login);
  session->open();
  auto host = std::make_shared<HostAutomation>(session);

  TourWindow w;
  w.SetModuleFilePath("/opt/keelson/BOMI21C.so");
  w.Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
  w.OpenWithHostParams(Variant::arrayOf({"WANGWU", "KVN02", "DEMO", 0, Variant()}));
  auto& dm = static_cast<TdmQuorin&>(w.DataModule());
  dm.ApplyWindowSettings();
  dm.OpenMain("");
  w.show();
  w.gdHead->setFocus();
  shoot(w, "root-window-screen-settings.png");

  // Quick search for the groups whose remark mentions "停用".
  TQuickSearch search(w);
  w.gdHead->setSelectedField("CC003");
  tour->prepare = [&](QDialog& d) {
    auto& dlg = static_cast<TfrmSearchDlg&>(d);
    dlg.cbbText->setEditText("停用");
    settle(100);
    shoot(dlg, "search-dialog.png");
    dlg.btnNext->click();
    settle(100);
    shoot(w, "search-found.png");
  };
  search.Run(*w.gdHead);

  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: root-window-tour FOLDER\n");
    return 2;
  }
  kv::folder = QString::fromLocal8Bit(argv[1]);
  try {
    return kv::run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "root-window-tour: %s\n", e.what());
    return 1;
  }
}
