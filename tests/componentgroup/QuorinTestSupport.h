#pragma once
// What the component-group window tests share besides the demo server in
// process (DemoServer): a host logged in with its dialogs installed, a
// scripted dialog service that records every box and dialog, and helpers
// to press keys and answer the host's dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemoServer.h"
#include "host/dialogs/HostDialogs.h"
#include "host/lib/HostAutomation.h"
#include "platform/qt/DialogService.h"

namespace kv::test {

// The host of one user: logged in, its dialogs installed and answered by
// the scripted dialog service.
struct Host {
  explicit Host(const std::string& user, const std::filesystem::path& folder);
  ~Host();
  std::shared_ptr<HostAutomation> host;
  std::unique_ptr<HostDialogs> dialogs;
};

// One scripted dialog service for the whole test.
struct Dialogs {
  Dialogs() : scripted(std::make_shared<ScriptedDialogService>()), scope(scripted) {}
  // Queues a script for the next modal dialog; it sees the dialog as T.
  template <class T, class F>
  void on(F&& f) {
    scripted->pushModal([f = std::forward<F>(f)](QDialog& d) mutable -> int {
      auto* t = dynamic_cast<T*>(&d);
      if (!t) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return QDialog::Rejected;
      }
      return f(*t);
    });
  }
  // Picks the rows whose first column is one of codes in the next look-up
  // window; header: the title of its first column.
  void pickRows(std::vector<QString> codes, QString* header = nullptr);
  // Picks the first n rows whose code `take` accepts in the next look-up
  // window; their codes go to `picked`.
  void pickFirstRows(size_t n, std::function<bool(const QString&)> take,
                     std::vector<QString>* picked);
  // Answers the next date picker with a day, the next phrase window with a
  // phrase of the user's own (added when new).
  void pickDate(QDate day);
  void pickPhrase(QString phrase);
  // Texts of the message boxes shown since the last clear.
  std::string texts() const;
  bool showed(const std::string& part) const { return texts().find(part) != std::string::npos; }
  std::shared_ptr<ScriptedDialogService> scripted;
  ScopedDialogService scope;
};

// Runs the event loop until the condition holds, at most ms milliseconds.
template <class F>
bool waitFor(F&& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QApplication::processEvents();
    if (!done()) QTest::qWait(2);
  }
  return done();
}

inline void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A key pressed on the widget that has the focus (the window sees it first).
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Text typed into a widget, one key event per character.
void type(QWidget* w, const QString& text);

// The window made the active one, as a click on it would.
void activate(QWidget* window);
// A key as the user presses it in a window: on its focus widget.
void key(QWidget* window, int k, Qt::KeyboardModifiers mods = Qt::NoModifier);
// The focus put on a control of a window, as a click would.
void focusOn(QWidget* window, QWidget* control);

}  // namespace kv::test
