// quorin-tour FOLDER: screenshots of the component-group window as a user
// works with it, on the embedded server with the demo data: the query, the
// list, a document with its lines, each look-up, a new document being
// entered and an error message. A dialog is drawn over the window that
// opened it, the way the user sees it, and answered as the step says.

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <functional>

#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinCF.h"
#include "host/dialogs/DatePickerDialog.h"
#include "host/dialogs/HostDialogs.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/PhraseDialog.h"
#include "platform/qt/DialogService.h"
#include "server/Session.h"
#include "server/Store.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"
#include "tests/support/HostDialogsSetup.h"
#include "tests/support/HostOpening.h"
#include "tests/support/OverlayTour.h"
#include "tests/support/TourPictures.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"

namespace kv {
namespace {

using test::key;
using test::selectRows;
using test::settle;

using Step = test::TourStep;
using TourService = test::OverlayTourService;

// The control gets the focus as a click in the active window gives it.
void focusOn(QWidget* w, QWidget* control) {
  w->activateWindow();
  QApplication::setActiveWindow(w);
  control->setFocus(Qt::MouseFocusReason);
  settle(100);
}

// The company's user-defined fields: on the lines a substitute item looked
// up in the item master, the parent item's name written by a line rule, and
// a grade chosen from a list; on the head's own page a grade list in place
// of its edit.
void setUpUserFields() {
  talus::Session s;
  s.connect("BOMI21", "ADMIN", "KVN01", "DEMO");
  talus::Store& store = s.store();
  store.execute(
      "INSERT INTO main.ADMMD VALUES ('BOMMD','UDF02','主件品名','Parent Name','Y'),"
      "('BOMMD','UDF03','用料等级','Grade','Y'),('BOMMC','UDF03','认证等级','Grade','Y')",
      {});
  store.execute(
      "INSERT INTO main.ADMTL (TL001,TL003,TL005,TL006,TL010,TL011,TL012,TL013) VALUES "
      "('TOUR1','Z01D','BOMI21','UDF02','Y',1,'BOMMC.CC001];','Q0001')",
      {});
  store.execute(
      "INSERT INTO main.KVFMT VALUES ('KVN01','BOMI21','<MT_User CompanyID=\"KVN01\" "
      "ProgID=\"BOMI21\"><Components>"
      "<Component ID=\"tbsUDF\"><DCVisible>Y</DCVisible></Component>"
      "<Component ID=\"edUDF03\"><DCVisible>N</DCVisible></Component>"
      "<Component ID=\"cboUDF03\"><Left>90</Left><Top>60</Top><Items>一级认证\n二级认证\n三级认证"
      "</Items></Component></Components><gdBody1>"
      "<Field ID=\"UDF01\"><Visible>Y</Visible><DisplayWidth>12</DisplayWidth>"
      "<DataSource>INVMB</DataSource><RefFileID>INVMB-01</RefFileID></Field>"
      "<Field ID=\"UDF02\"><Visible>Y</Visible><DisplayWidth>20</DisplayWidth></Field>"
      "<Field ID=\"UDF03\"><Visible>Y</Visible><DisplayWidth>10</DisplayWidth>"
      "<ControlType>Combo</ControlType><Items>A级\nB级\nC级</Items></Field>"
      "</gdBody1></MT_User>')",
      {});
}

// Types one key at a time into whatever has the focus then (a grid's first
// key opens its cell editor).
void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : w, ch.toLatin1());
    settle(30);
  }
}

int run(const QString& folder) {
  QDir().mkpath(folder);
  test::DemoServer server("quorin-tour");

  auto tour = std::make_shared<TourService>(folder);
  ScopedDialogService scope(tour);
  auto host = test::logIn("ZHANGSAN");
  auto dialogs = test::installHostDialogs(host, server.folder);
  dialogs->openFile = [](const QString&) { return true; };

  setUpUserFields();
  auto* w = new TfrmQuorin();
  tour->window = w;
  test::openAsHost(*w, host, "ZHANGSAN");
  w->resize(1100, 720);
  w->show();
  settle(400);

  // The query window, then the list it gives.
  tour->steps.push_back({"quorin-query", nullptr, QDialog::Accepted});
  key(w, Qt::Key_F6);
  settle(300);
  tour->shoot("quorin-browse");

  // A document with its lines.
  w->gdHead->setFocus();
  key(w, Qt::Key_Down);
  key(w, Qt::Key_Down);
  w->ShowPage(0);
  settle(300);
  tour->shoot("quorin-document");

  // A new document: the parent item from the item master (F2), the
  // existing groups (F3, only looked at).
  key(w, Qt::Key_F5);
  tour->steps.push_back({"quorin-lookup-groups", nullptr, QDialog::Rejected});
  key(w, Qt::Key_F3);
  tour->steps.push_back({"quorin-lookup-item",
                         [](QDialog& d) { selectRows(d, {"P000012"}, "P0000"); },
                         QDialog::Accepted});
  key(w, Qt::Key_F2);
  focusOn(w, w->edCC002);
  typeText(w, "0009");
  focusOn(w, w->edCC003);
  key(w, Qt::Key_Tab);

  // Three components picked at once.
  w->gdBody1->setSelectedField("CD003");
  tour->steps.push_back({"quorin-lookup-components",
                         [](QDialog& d) {
                           selectRows(d, {"C002001", "C002002", "C002003"}, "C00200");
                         },
                         QDialog::Accepted});
  key(w, Qt::Key_F2);
  // The effective date and a remark of the last line.
  w->gdBody1->setSelectedField("CD005");
  tour->steps.push_back({"quorin-date",
                         [](QDialog& d) {
                           if (auto* p = qobject_cast<DatePickerDialog*>(&d))
                             p->calendar()->setSelectedDate(QDate(2026, 3, 1));
                         },
                         QDialog::Accepted});
  key(w, Qt::Key_F2);
  w->gdBody1->setSelectedField("CD007");
  tour->steps.push_back({"quorin-phrase",
                         [](QDialog& d) {
                           if (auto* p = qobject_cast<PhraseDialog*>(&d)) {
                             p->filterEdit()->setText("按图纸加工");
                             p->addOwn();
                           }
                         },
                         QDialog::Accepted});
  key(w, Qt::Key_F2);
  settle(200);
  tour->shoot("quorin-editing");

  // An expiry date not after the effective date, typed: the rule says why.
  w->gdBody1->setSelectedField("CD006");
  focusOn(w, w->gdBody1);
  tour->nextMessagePicture = "quorin-error";
  typeText(w->gdBody1, "20260301");
  key(w, Qt::Key_Return);
  // Typed again, a whole later date this time.
  focusOn(w, w->gdBody1);
  w->gdBody1->setSelectedField("CD006");
  typeText(w->gdBody1, "20271231");
  key(w, Qt::Key_Return);

  // Another parent item: the lines' user-defined fields that follow it are
  // derived again once the user agrees.
  focusOn(w, w->edCC001);
  w->edCC001->selectAll();
  typeText(w, "P000013");
  key(w, Qt::Key_Tab);
  focusOn(w, w->edCC003);
  tour->nextMessagePicture = "quorin-rederive";
  key(w, Qt::Key_Tab);
  // The line's substitute from the item master (F2), its grade from the
  // company's list.
  w->gdBody1->setSelectedField("UDF01");
  w->gdBody1->scrollTo(w->gdBody1->currentIndex(), QAbstractItemView::PositionAtCenter);
  tour->steps.push_back({"quorin-lookup-substitute",
                         [](QDialog& d) { selectRows(d, {"C002004"}, "C00200"); },
                         QDialog::Accepted});
  key(w, Qt::Key_F2);
  w->gdBody1->setSelectedField("UDF03");
  focusOn(w, w->gdBody1);
  w->gdBody1->edit(w->gdBody1->currentIndex());
  settle(200);
  if (auto* grade = qobject_cast<QComboBox*>(QApplication::focusWidget())) {
    grade->setCurrentIndex(0);
    w->gdBody1->commitEditor();
  }
  w->gdBody1->scrollTo(w->gdBody1->currentIndex());
  settle(300);
  tour->shoot("quorin-user-fields");
  // The head's page of user-defined fields, the grade from the company's list.
  w->ShowPage(w->pgHead->indexOf(w->tbsUDF));
  if (auto* grade = w->findChild<QComboBox*>("cboUDF03")) {
    focusOn(w, grade);
    key(w, Qt::Key_Down);
  }
  settle(300);
  tour->shoot("quorin-head-user-fields");
  key(w, Qt::Key_F12);
  settle(200);

  delete w;
  return tour->failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) { return kv::test::tourMain(argc, argv, "quorin-tour", kv::run); }
