// root-window-tour FOLDER: screenshots of a root window opened by a user of
// the second demo company, whose screen settings relabel and hide head
// controls and relabel line columns, and of the quick-search dialog over the
// window's grid, on the demo data of the embedded server.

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

#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinLayout.h"
#include "platform/qt/DialogService.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"
#include "tests/support/HostOpening.h"
#include "tests/support/TourPictures.h"
#include "widgets/FDBGrid.h"
#include "widgets/SearchDlgForm.h"
#include "windows/QuickSearch.h"
#include "windows/RadicalForm.h"

namespace kv {
namespace {

using test::settle;

QString folder;
int failed = 0;

void shoot(QWidget& w, const char* name) {
  if (!test::savePicture(w, folder + "/" + name)) ++failed;
}

// Window settings are applied after the opening, as the tour always did.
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
  test::DemoServer server("root-tour");

  auto tour = std::make_shared<test::TourDialogService>(mrOk, QDialog::Rejected);
  ScopedDialogService scope(tour);

  TourWindow w;
  test::openAsHost(w, test::logIn("WANGWU", "KVN02"), "WANGWU", "KVN02");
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
