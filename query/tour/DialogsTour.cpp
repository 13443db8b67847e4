// opts-dialogs-tour FOLDER: screenshots of the component-group heads
// coloured by the demo colour conditions, the colour filter, the options
// dialog (both pages), the export's progress window, and the copy,
// confirm-date and sign-off dialogs, on the demo data of the embedded server.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <clocale>
#include <cstdio>
#include <filesystem>

#include "componentgroup/QuorinCD.h"
#include "dialogs/ConfirmDate.h"
#include "dialogs/CopyDialog.h"
#include "dialogs/Options.h"
#include "dialogs/ShowStatus.h"
#include "dialogs/SignOffInfo.h"
#include "dialogs/SignOffStatus.h"
#include "dialogs/UserSettings.h"
#include "platform/qt/DialogService.h"
#include "query/ColorManager.h"
#include "query/ColorQBEForm.h"
#include "services/Brokers.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TourPictures.h"
#include "widgets/FDBGrid.h"

namespace kv {
namespace {

using test::settle;

// Where pictures go, set from the first argument in main.
QString folder;
// Number of pictures that could not be saved; it decides the exit code.
int failed = 0;

// A failed save is only counted, so the tour carries on to its other pictures.
void shoot(QWidget& w, const char* name) {
  if (!test::savePicture(w, folder + "/" + name)) ++failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  using namespace kv;
  // Keeps a platform the environment names and otherwise uses offscreen, so the tour needs no
  // display. It has to be set before QApplication reads it.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // Takes the environment's locale for the C library before any text conversion runs.
  std::setlocale(LC_ALL, "");
  QApplication app(argc, argv);
  // Without an argument the pictures go to the current directory.
  folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  std::filesystem::create_directories(folder.toStdString());

  // The embedded server on a data folder of its own, and the client's settings.
  test::DemoServer server("colour-tour");

  // Built with mrNo and QDialog::Accepted as its answers. Its prepare hook is called with each
  // dialog while the dialog is up, so each dialog's pictures are taken there; prepare is set again
  // before every dialog.
  auto service = std::make_shared<test::TourDialogService>(mrNo, QDialog::Accepted);
  DialogService::setInstance(service);
  {
    const HostLogin login = test::demoLogin("ZHANGSAN");
    auto host = test::logIn(login);
    TBrokers broker;
    test::attachBroker(broker, host, login);
    // Colour management is switched on in the user's settings before the manager is set up.
    TUserSettings(broker).SetColorManage(true);

    // A window with the head grid, coloured from the server's colour rows.
    QWidget window;
    window.setObjectName("frmQuorin");
    window.setWindowTitle(QStringLiteral("BOMI21 元件群组维护作业"));
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new TFDBGrid(&window);
    grid->setObjectName("gdHead");
    grid->setReadOnly(true);
    layout->addWidget(grid);

    // ColourManaged is false until manager is set. ResetColours and ApplyColours use manager
    // without a check, so doc.manager must be assigned before any rows are coloured.
    struct Window : DocumentWindow {
      TColorManager* manager = nullptr;
      bool ColourManaged() const override { return manager && manager->Enabled(); }
      void ResetColours() override { manager->ResetColours(); }
      void ApplyColours(ClientDataSet& rows) override { manager->ApplyColours(rows); }
    } doc;
    TdmQuorin dm(&doc);
    dm.SetBroker(&broker);
    dm.ApplyWindowSettings();
    // Nothing can be shown without the server, so the tour stops with exit code 1.
    if (!dm.ConnectServer()) {
      std::fprintf(stderr, "cannot connect\n");
      return 1;
    }
    TColorManager manager(&window, dm, broker);
    doc.manager = &manager;
    manager.Setup();
    // The manager gets the demo condition and a way to reopen both the colour rows and the main
    // rows with it. RunQuery reports success as cdsMain being open.
    const std::string query = "BOMMC.CC001 <= 'P000040'";
    manager.QueryCondition = [&] { return query; };
    manager.RunQuery = [&](const std::string& where) {
      dm.ReopenColourRows(where);
      dm.OpenMain(where);
      return dm.cdsMain.active();
    };
    manager.RunQuery(query);
    // Fetches every row so the grid picture is not limited to the first packet.
    dm.cdsMain.fetchAll();
    grid->setDataSource(&dm.dsMain);
    grid->horizontalHeader()->setStretchLastSection(true);
    window.resize(820, 520);
    window.show();
    dm.cdsMain.first();
    shoot(window, "colour-grid.png");

    // The colour filter, with one condition ticked.
    service->prepare = [](QDialog& d) {
      if (auto* f = qobject_cast<TColorQBEForm*>(&d)) f->ColorCheck(0)->setChecked(true);
      shoot(d, "colour-filter.png");
    };
    manager.ShowColorFilter();
    settle(100);
    shoot(window, "colour-filtered-grid.png");

    // The options: both pages.
    service->prepare = [](QDialog& d) {
      shoot(d, "options-general.png");
      d.findChild<QTabWidget*>("pgMain")->setCurrentIndex(1);
      shoot(d, "options-display.png");
      d.findChild<QListWidget*>("lstType")->setCurrentRow(1);
      shoot(d, "options-money.png");
    };
    TKvDialogContext context;
    context.Broker = &broker;
    // The owner reads its flags from the user's settings through the broker.
    TOptionsOwner owner{true,
                        [&](const std::string& s, const std::string& i, bool def) {
                          return TUserSettings(broker).ReadBool(s, i, def);
                        },
                        2};
    TfrmOptions options(&window, context, owner);
    options.Execute();
    options.reject();

    // The export's progress window half way.
    TfrmShowStatus status(&window);
    status.ShowStatus("查询结果转 Excel 文件进度", 0, 200);
    // 90 of 200 steps puts the bar at 45%.
    for (int i = 0; i < 90; ++i) status.Step();
    shoot(status, "progress.png");
    status.CloseStatus();

    // Copy: the source page, then the new document's keys.
    TDocumentCopy copy(dm);
    dm.cdsMain.first();
    // The cast assumes the dialog is a TfrmCopy. BBOKClick moves it from the source page to the
    // destination page between the two pictures.
    service->prepare = [&](QDialog& d) {
      auto& c = static_cast<TfrmCopy&>(d);
      shoot(d, "copy-source.png");
      c.BBOKClick();
      shoot(d, "copy-destination.png");
    };
    TCopyValues values;
    ShowCopyDialog(
        &window, context, dm.cdsMain, false, dm.KeyFields(), dm.dsMain,
        [&](const std::vector<std::string>& keys, TCopyValues& v) {
          if (!copy.Capture(keys, "", v)) return false;
          dm.cdsMain.append();
          return true;
        },
        values);
    dm.cdsMain.cancel();

    // Confirm date (dates as the context's defaults: mode 1, "/") and the
    // sign-off dialogs.
    TKvConfirmDateForm confirm(&window, context);
    confirm.PrepareConfirmDate("1", "", "日期");
    service->prepare = [](QDialog& d) { shoot(d, "confirm-date.png"); };
    confirm.ShowModal();
    service->prepare = [](QDialog& d) { shoot(d, "signoff-send.png"); };
    Variant info;
    TfrmSetSLINFO send(&window, context, "ZHANGSAN");
    send.ShowModal();
    service->prepare = [](QDialog& d) { shoot(d, "signoff-status.png"); };
    auto step = [](std::initializer_list<const char*> v) {
      std::vector<Variant> out;
      for (const char* s : v) out.emplace_back(s);
      return Variant::arrayOf(out);
    };
    // Three steps of ten items each. The last one is still waiting, so its signing time and final
    // two items are empty.
    ShowSignOffStatus(
        &window, Variant::arrayOf({step({"1", "1", "申请人", "20240301", "20240301 09:05", "送出",
                                         "ZHANGSAN", "张三", "ZHANGSAN", "张三"}),
                                   step({"2", "1", "主管", "20240302", "20240302 10:12", "同意",
                                         "LISI", "李四", "LISI", "李四"}),
                                   step({"3", "1", "经理", "20240303", "", "待签核", "WANGWU",
                                         "王五", "", ""})}));
  }
  // Clears the global service after every user of it is gone, before the shared pointer is
  // released on return.
  DialogService::setInstance(nullptr);
  // Exits with 1 when any picture failed to save.
  return failed ? 1 : 0;
}
