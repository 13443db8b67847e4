#include "QuorinTestSupport.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "DemoLogin.h"
#include "HostDialogsSetup.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/LookupRows.h"

namespace kv::test {

Host::Host(const std::string& user, const std::filesystem::path& folder)
    : host(logIn(user)), dialogs(installHostDialogs(host, folder)) {}

Host::~Host() = default;

void Dialogs::pickRows(std::vector<QString> codes, QString* header) {
  on<LookupDialog>([codes, header](LookupDialog& d) {
    d.filterEdit()->clear();  // the filter starts from the typed text; a wider one asks again
    waitFor([&] { return !d.loading() && d.shownCount() > 0; });
    if (header) *header = d.rows()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    for (const QString& code : codes) {
      QModelIndexList found;
      waitFor([&] {
        found =
            d.shown()->match(d.shown()->index(0, 0), Qt::DisplayRole, code, 1, Qt::MatchExactly);
        return !found.isEmpty() && !d.loading();
      });
      if (found.isEmpty()) {
        ADD_FAILURE() << "no row " << code.toStdString();
        return int(QDialog::Rejected);
      }
      d.grid()->selectionModel()->select(
          found.front(), (code == codes.front() ? QItemSelectionModel::ClearAndSelect
                                                : QItemSelectionModel::Select) |
                             QItemSelectionModel::Rows);
    }
    return d.pick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}

std::string Dialogs::texts() const {
  std::string out;
  for (const auto& s : scripted->shown())
    if (!s.modal) out += "[" + s.text + "]";
  return out;
}

void press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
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
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &up);
  }
}

}  // namespace kv::test
