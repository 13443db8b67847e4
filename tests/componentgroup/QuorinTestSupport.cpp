/*
 * Host logs a user in and installs that user's host dialogs. Dialogs turns test intentions into
 * modal scripts: each pick method queues one script through on<T>, and the next dialog of that
 * type consumes it. The scripts poll with waitFor until the look-up rows have loaded before they
 * select anything. The key and focus helpers send events straight to widgets and then settle the
 * event loop, so the effects are visible when the helper returns.
 */
#include "QuorinTestSupport.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "DemoLogin.h"
#include "HostDialogsSetup.h"
#include "host/dialogs/DatePickerDialog.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/LookupRows.h"
#include "host/dialogs/PhraseDialog.h"

namespace kv::test {

// host is initialised before dialogs because installHostDialogs needs the logged-in automation
// object. This matches the declaration order in the header.
Host::Host(const std::string& user, const std::filesystem::path& folder)
    : host(logIn(user)), dialogs(installHostDialogs(host, folder)) {}

Host::~Host() = default;

void Dialogs::pickRows(std::vector<QString> codes, QString* header) {
  // codes and header are captured by value because the script runs later, inside the modal dialog.
  on<LookupDialog>([codes, header](LookupDialog& d) {
    d.filterEdit()->clear();  // the filter starts from the typed text; a wider one asks again
    waitFor([&] { return !d.loading() && d.shownCount() > 0; });
    if (header) *header = d.rows()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    for (const QString& code : codes) {
      QModelIndexList found;
      // The match is repeated on each poll because rows may still arrive while the dialog loads.
      // If waitFor times out, found stays empty.
      waitFor([&] {
        found =
            d.shown()->match(d.shown()->index(0, 0), Qt::DisplayRole, code, 1, Qt::MatchExactly);
        return !found.isEmpty() && !d.loading();
      });
      if (found.isEmpty()) {
        ADD_FAILURE() << "no row " << code.toStdString();
        return int(QDialog::Rejected);
      }
      // The first code clears the selection and each later one adds to it, so several rows go to
      // pick() together.
      d.grid()->selectionModel()->select(
          found.front(), (code == codes.front() ? QItemSelectionModel::ClearAndSelect
                                                : QItemSelectionModel::Select) |
                             QItemSelectionModel::Rows);
    }
    return d.pick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}

void Dialogs::pickFirstRows(size_t n, std::function<bool(const QString&)> take,
                            std::vector<QString>* picked) {
  // Rows are scanned in model order, and the first n codes that take accepts are selected. For
  // example, with n = 2, a filter that accepts codes starting with C, and rows P1, C1, C2, C3, the
  // picks are C1 and C2.
  on<LookupDialog>([n, take = std::move(take), picked](LookupDialog& d) {
    d.filterEdit()->clear();
    waitFor([&] { return !d.loading() && d.shownCount() > 0; });
    QAbstractItemModel* m = d.shown();
    size_t chosen = 0;
    for (int r = 0; r < m->rowCount() && chosen < n; ++r) {
      QString code = m->index(r, 0).data().toString();
      if (!take(code)) continue;
      d.grid()->selectionModel()->select(
          m->index(r, 0),
          (chosen == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
              QItemSelectionModel::Rows);
      if (picked) picked->push_back(code);
      ++chosen;
    }
    // If too few rows qualify, the test fails and the dialog is rejected. Codes already pushed to
    // picked stay there.
    if (chosen < n) {
      ADD_FAILURE() << "only " << chosen << " of " << n << " rows to pick";
      return int(QDialog::Rejected);
    }
    return d.pick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}

void Dialogs::pickDate(QDate day) {
  on<DatePickerDialog>([day](DatePickerDialog& d) {
    d.calendar()->setSelectedDate(day);
    return int(QDialog::Accepted);
  });
}

void Dialogs::pickPhrase(QString phrase) {
  on<PhraseDialog>([phrase](PhraseDialog& d) {
    d.filterEdit()->setText(phrase);
    d.addOwn();
    return d.chosenIndex() >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}

// Only non-modal entries are joined, each in brackets. Messages "A" and "B" give "[A][B]", and
// none gives an empty string.
std::string Dialogs::texts() const {
  std::string out;
  for (const auto& s : scripted->shown())
    if (!s.modal) out += "[" + s.text + "]";
  return out;
}

void press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  // A null widget means the key goes to the current focus widget. The ASSERT returns from press
  // when there is none.
  if (!w) w = QApplication::focusWidget();
  ASSERT_NE(w, nullptr) << "no widget has the focus";
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &up);
  settle();
}

void type(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    // Each character is sent with Key_unknown and the character as its text. There is no settle
    // here; callers settle themselves.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &up);
  }
}

void activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  settle();
}

void key(QWidget* window, int k, Qt::KeyboardModifiers mods) {
  activate(window);
  QWidget* target = QApplication::focusWidget();
  // If the focus widget belongs to another window, the key goes to the window itself.
  if (!target || target->window() != window) target = window;
  QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
  settle();
}

void focusOn(QWidget* window, QWidget* control) {
  activate(window);
  control->setFocus(Qt::MouseFocusReason);
  settle();
}

}  // namespace kv::test
