// quorin-tour FOLDER: screenshots of the component-group window as a user
// works with it, on the embedded server with the demo data: the query, the
// list, a document with its lines, each look-up, a new document being
// entered and an error message. A dialog is drawn over the window that
// opened it, the way the user sees it, and answered as the step says.

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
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

using test::settle;

using Step = test::TourStep;
using TourService = test::OverlayTourService;

// Selects the rows of a look-up window whose first column is one of codes.
void selectRows(QDialog& d, const QStringList& codes, const QString& filter = {}) {
  auto* lookup = qobject_cast<LookupDialog*>(&d);
  if (!lookup) return;
  lookup->filterEdit()->setText(filter);
  settle(600);
  for (const QString& code : codes) {
    auto found = lookup->shown()->match(lookup->shown()->index(0, 0), Qt::DisplayRole, code, 1,
                                        Qt::MatchExactly);
    if (found.isEmpty()) continue;
    lookup->grid()->selectionModel()->select(
        found.front(), (code == codes.front() ? QItemSelectionModel::ClearAndSelect
                                              : QItemSelectionModel::Select) |
                           QItemSelectionModel::Rows);
    lookup->grid()->scrollTo(found.front());
  }
}

void key(QWidget* w, Qt::Key k) {
  w->activateWindow();
  QApplication::setActiveWindow(w);
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target && target->window() == w ? target : w, k);
  settle(150);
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
  w->edCC002->setFocus();
  typeText(w, "0009");
  w->edCC003->setFocus();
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
  w->gdBody1->setFocus();
  tour->nextMessagePicture = "quorin-error";
  typeText(w->gdBody1, "20260301");
  key(w, Qt::Key_Return);
  // Corrected in the editor that kept the typing, then saved.
  if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) e->selectAll();
  typeText(w->gdBody1, "20271231");
  key(w, Qt::Key_Return);
  key(w, Qt::Key_F12);
  settle(200);

  delete w;
  return tour->failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorin-tour FOLDER\n");
    return 2;
  }
  try {
    return kv::run(QString::fromLocal8Bit(argv[1])) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorin-tour: %s\n", e.what());
    return 1;
  }
}
