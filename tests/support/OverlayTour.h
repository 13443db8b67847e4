#pragma once
// The dialog service of the tours that picture each dialog over the window
// that opened it, the way the user sees it: every modal dialog takes the
// next step (a picture name, what to do in it first, the answer), look-up
// windows are given time to read their rows and answer with what is picked,
// and the next message box can be pictured too. Needs the host's dialogs.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>

#include "host/dialogs/LookupDialog.h"
#include "platform/qt/DialogService.h"
#include "tests/support/TourPictures.h"

namespace kv::test {

// One dialog of a tour: its picture (empty: none), what to do in it before
// the picture, and the answer.
struct TourStep {
  QString picture;
  std::function<void(QDialog&)> prepare;
  int answer = QDialog::Accepted;
};

class OverlayTourService : public DialogService {
 public:
  explicit OverlayTourService(QString folder) : folder_(std::move(folder)) {}
  QPointer<QWidget> window;  // what dialogs are drawn over
  std::deque<TourStep> steps;
  QString nextMessagePicture;
  int failed = 0;

  // The window (or `under`) with `over` drawn on it, centred a little high.
  void shoot(const QString& name, QWidget* over = nullptr, QWidget* under = nullptr) {
    QWidget* back = under ? under : window.data();
    QPixmap canvas = back ? back->grab() : QPixmap();
    if (over) {
      QPixmap top = over->grab();
      if (canvas.isNull()) {
        canvas = top;
      } else {
        QPainter p(&canvas);
        QPoint at(std::max(0, (canvas.width() - top.width()) / 2),
                  std::max(0, (canvas.height() - top.height()) / 3));
        p.fillRect(QRect(at + QPoint(4, 4), top.size()), QColor(0, 0, 0, 60));
        p.drawPixmap(at, top);
      }
    }
    QString path = QDir(folder_).filePath(name + ".png");
    bool ok = canvas.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    if (!ok) ++failed;
  }

  int messageBox(const MessageRequest& r) override {
    std::printf("message: %s\n", r.text.c_str());
    if (nextMessagePicture.isEmpty()) return mrOk;
    QMessageBox box(window);
    box.setIcon(r.kind == DialogKind::Error     ? QMessageBox::Critical
                : r.kind == DialogKind::Warning ? QMessageBox::Warning
                                                : QMessageBox::Information);
    box.setWindowTitle(QString::fromStdString(r.caption));
    box.setText(QString::fromStdString(r.text));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.show();
    settle(200);
    shoot(nextMessagePicture, &box);
    nextMessagePicture.clear();
    box.hide();
    return mrOk;
  }

  int execModal(QDialog& d) override {
    TourStep step;
    if (!steps.empty()) {
      step = steps.front();
      steps.pop_front();
    }
    d.show();
    settle(250);
    if (auto* lookup = qobject_cast<LookupDialog*>(&d)) {
      QElapsedTimer t;
      t.start();
      while (lookup->loading() && t.elapsed() < 30000) settle(50);
    }
    if (step.prepare) {
      step.prepare(d);
      settle(250);
    }
    if (!step.picture.isEmpty()) shoot(step.picture, &d);
    const int answer = answerOf(d, step.answer);
    d.hide();
    return answer;
  }

 protected:
  // A look-up window answers with what is picked in it.
  virtual int answerOf(QDialog& d, int answer) {
    if (auto* lookup = qobject_cast<LookupDialog*>(&d))
      return answer == QDialog::Accepted && lookup->pick() ? QDialog::Accepted : QDialog::Rejected;
    return answer;
  }

 private:
  QString folder_;
};

// Selects the rows of a look-up window whose first column is one of codes.
inline void selectRows(QDialog& d, const QStringList& codes, const QString& filter = {}) {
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

// A key pressed in w where its focus is.
inline void key(QWidget* w, Qt::Key k) {
  w->activateWindow();
  QApplication::setActiveWindow(w);
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target && target->window() == w ? target : w, k);
  settle(150);
}

}  // namespace kv::test
