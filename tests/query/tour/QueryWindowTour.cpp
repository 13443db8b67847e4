// query-window-tour FOLDER: screenshots of the query window on the demo
// data of the embedded server (General, Advanced and Body tabs, with two
// stored schemes in its list) and of the scheme-name dialog.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "componentgroup/QuorinCD.h"
#include "data/DocumentWindow.h"
#include "platform/qt/DialogService.h"
#include "query/DocuCondition.h"
#include "query/QBEForm.h"
#include "query/QueryContextSource.h"
#include "services/Brokers.h"
#include "tests/support/DemoServer.h"
#include "tests/support/QuorinModule.h"
#include "tests/support/TourPictures.h"

namespace kv {
namespace {

using test::settle;

// Waits through settle(250), grabs the widget into a PNG at path and prints whether it was
// written. The bool feeds each caller's count of failures.
bool shoot(QWidget& w, const QString& path) {
  settle(250);
  bool ok = w.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  return ok;
}

// Names the schemes the tour saves; pictures the first name dialog.
class TourService : public DialogService {
 public:
  QString folder;
  // Names for successive name dialogs, taken from the front; once the list is empty, further
  // dialogs are rejected.
  QStringList names;
  // Counts name-dialog pictures that could not be saved.
  int failed = 0;
  // Each message box is only printed and answered with mrOk, so the tour never waits on one.
  int messageBox(const MessageRequest& r) override {
    std::printf("message: %s\n", r.text.c_str());
    return mrOk;
  }
  // Stands in for running the dialog: shows it, types the next name into edConName, pictures it
  // the first time only, presses btnOk and returns the result that click leaves.
  int execModal(QDialog& d) override {
    auto* dlg = qobject_cast<QDialog*>(&d);
    auto* name = d.findChild<QLineEdit*>("edConName");
    if (!dlg || !name || names.isEmpty()) return QDialog::Rejected;
    d.show();
    name->setText(names.takeFirst());
    if (!shot_) failed += shoot(d, folder + "/frmDocuCondition.png") ? 0 : 1;
    shot_ = true;
    d.findChild<QPushButton*>("btnOk")->click();
    return d.result();
  }

 private:
  // Set after the first dialog, so frmDocuCondition.png is written once.
  bool shot_ = false;
};

int run(const QString& folder) {
  QDir().mkpath(folder);
  test::DemoServer server("query-window-tour");

  auto tour = std::make_shared<TourService>();
  tour->folder = folder;
  tour->names = {"本月新增主件", "减速机元件"};
  // While scope lives, dialogs the form opens go to tour; each of the two SaveScheme calls below
  // uses one of the two names.
  ScopedDialogService scope(tour);

  test::ConnectedQuorin module;
  TBrokers& broker = module.broker;
  TdmQuorin& dm = module.dm;

  QueryContext c = QueryContextOf(broker);
  TQBEForm form(nullptr, &dm, &broker);
  form.SetDateRules({dm.DateMode, dm.DateSeparator, dm.DateFieldEditMask(), dm.YMFieldEditMask()});
  form.SetDatabaseName(c.database);
  form.PrepareHead(dm.cdsMain, c.headTable, false, c.joined, c.keyList);
  form.PrepareBody(dm.cdsBody1, c.bodyTable, c.bodyJoin, c.bodyJoined, c.bodyKeys);
  // Grid rows name fields by their display labels, so the labels of CC001 and CC002 are read from
  // the dataset.
  std::string parent = dm.cdsMain.fieldByName("CC001").displayLabel();
  std::string group = dm.cdsMain.fieldByName("CC002").displayLabel();
  form.SetGridRow(0, {parent, "起始于", "P0001", "AND"});
  form.SetGridRow(1, {group, "等于", "0001", "OR"});
  form.show();
  // First save, under the first name: the two-row General grid.
  form.SaveScheme();

  int failed = 0;
  form.pgCondition()->setCurrentIndex(0);
  failed += shoot(form, folder + "/frmQBE-general.png") ? 0 : 1;

  // Adds two Advanced conditions, the second joined by OR, and a sort from the first two items of
  // ListBox1. It then saves them as the second scheme before the picture.
  form.pgCondition()->setCurrentIndex(1);
  form.SelectPickerField(0, "CC001C1");
  form.CbOperator()->setCurrentIndex(8);
  form.SetPickerValue(0, "减速机");
  form.BbAssign()->click();
  form.rgLogicOr(0)->setChecked(true);
  form.SelectPickerField(0, "CC003");
  form.CbOperator()->setCurrentIndex(0);
  form.SetPickerValue(0, "标准配置");
  form.BbAssign()->click();
  for (int i : {0, 1}) form.ListBox1()->item(i)->setSelected(true);
  form.findChild<QToolButton*>("btnSortAdd")->click();
  form.ListBox2()->item(1)->setCheckState(Qt::Checked);
  form.SaveScheme();
  failed += shoot(form, folder + "/frmQBE-advanced.png") ? 0 : 1;

  // Turning the body on and adding a CD004 condition is pictured but not saved.
  form.chkBody()->setChecked(true);
  form.SelectPickerField(1, "CD004");
  form.CbOperator2()->setCurrentIndex(1);
  form.SetPickerValue(1, "10");
  form.BbAssign2()->click();
  failed += shoot(form, folder + "/frmQBE-body.png") ? 0 : 1;

  // The tour's schemes do not stay in the demo data.
  for (const auto& name : form.SchemeNames()) TQuerySchemes(dm, broker).Delete(name);
  // Failed pictures of the form plus failed pictures of the name dialog.
  return failed + tour->failed;
}

}  // namespace
}  // namespace kv

// tourMain gets the tour's name and run, which takes the output folder.
int main(int argc, char** argv) {
  return kv::test::tourMain(argc, argv, "query-window-tour", kv::run);
}
