/*
 * Drives a logged-out WorkCenter through a fixed list of steps, each opening or changing a window
 * and saving a PNG of it into the options' folder through Tour::shoot. runTour runs the steps in
 * table order and counts the failures. The steps share the Tour record and depend on that order:
 * the main-window steps need the earlier log-in, and the log-out step undoes it. Before each grab,
 * settle pumps the Qt event loop so that pending layout and painting finish first.
 */
#include "host/shell/Tour.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <vector>

#include "host/shell/HelpViewer.h"
#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/MessageCentreWindow.h"
#include "host/shell/PagerDialog.h"
#include "host/shell/WorkCenter.h"

namespace kv {

namespace {

// Pumps events for at least ms milliseconds. Each pass handles up to 20 ms of events and then
// sleeps 10 ms, so a window shown just before has been laid out and painted.
void settle(int ms = 150) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

struct Tour {
  WorkCenter& center;
  const TourOptions& options;
  int failed = 0;

  // A null widget returns false without writing, so a step whose window was never created fails
  // instead of crashing. The file is name plus .png inside the options' folder.
  bool shoot(QWidget* w, const QString& name) {
    if (!w) return false;
    settle();
    QString path = QDir(options.folder).filePath(name + ".png");
    bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
  }

  // Finds a top-level widget by object name. A hidden one with the same name is skipped, and
  // nullptr means none is shown.
  QWidget* topLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == objectName && w->isVisible()) return w;
    return nullptr;
  }
};

using Step = std::function<bool(Tour&)>;

// The steps, in order: name and action.
const std::vector<std::pair<const char*, Step>>& steps() {
  // Built once on first call; the order of the entries is the order in which runTour runs them.
  static const std::vector<std::pair<const char*, Step>> s = {
      {"log-in refused",
       [](Tour& t) {
         LoginDialog d(t.center.session());
         d.fill(t.options.user, "wrong-password", t.options.company);
         d.show();
         // The result of tryLogIn is ignored; the step only checks that the screenshot was
         // written.
         d.tryLogIn();  // refused: the reason stays in the dialog
         return t.shoot(&d, "workcenter-01-login-refused");
       }},
      {"log-in",
       [](Tour& t) {
         LoginDialog d(t.center.session());
         d.fill(t.options.user, t.options.password, t.options.company);
         d.show();
         emit d.passwordEdit()->editingFinished();  // lists the companies
         // The dialog is shot before tryLogIn so the picture shows the filled form. The step fails
         // if either the shot or the log-in fails.
         bool ok = t.shoot(&d, "workcenter-02-login");
         return d.tryLogIn() && ok;
       }},
      {"main window",
       [](Tour& t) {
         t.center.startSession();
         return t.shoot(t.center.mainWindow(), "workcenter-03-main-window");
       }},
      {"program search",
       [](Tour& t) {
         t.center.mainWindow()->searchEdit()->setText("元件");
         bool ok = t.shoot(t.center.mainWindow(), "workcenter-04-main-window-search");
         t.center.mainWindow()->searchEdit()->clear();
         return ok;
       }},
      {"program open",
       [](Tour& t) {
         // Any result other than kRunOk fails the step before any screenshot is taken.
         if (t.center.runProgram(t.options.program) != kRunOk) return false;
         settle(300);
         bool ok = t.shoot(t.center.mainWindow(), "workcenter-05-main-window-running");
         // A window without controls yet (an unfinished program) is not shot.
         if (auto* w = t.topLevel("frmQuorin"); w && !w->findChildren<QWidget*>().isEmpty())
           ok = t.shoot(w, "workcenter-06-program-window") && ok;
         return ok;
       }},
      {"program close",
       [](Tour& t) {
         t.center.manager().closeAll();
         settle();
         // The step succeeds only when no program is left running after closeAll and the settle.
         return t.center.manager().running().empty();
       }},
      {"message centre",
       [](Tour& t) {
         const auto& s = t.center.session();
         // What a document window hands to the main-menu window.
         std::string text =
             "TRAM:元件群组维护作业$$<font size=\"2\"><p>&nbsp</p> <A href=\"tram://KEELSON/" +
             s.company() + "/" + t.options.program +
             "/query/BOMMC.CC001 = 'P000001' and BOMMC.CC002 = 'A01'\"><p>主件品号 : P000001 "
             "元件群组 : A01</p></font></A>";
         // The byte array includes the string's terminating NUL, since its length is size + 1.
         QByteArray raw(text.c_str(), static_cast<qsizetype>(text.size() + 1));
         // Delivered by name through Qt's meta-object system, so copyData must be invokable on the
         // main window; the result of invokeMethod is not checked.
         QMetaObject::invokeMethod(t.center.mainWindow(), "copyData", Q_ARG(qulonglong, 0),
                                   Q_ARG(int, 0), Q_ARG(QByteArray, raw));
         t.center.centre().post({}, {}, "<p>请于本周五前完成元件群组资料的核对。</p>");
         t.center.showMessageCentre();
         auto* w = t.center.messageCentreWindow();
         // Selects the first listed message that carries a program and leaves the selection
         // unchanged when none does.
         for (size_t i = 0; i < w->messages().size(); ++i)
           if (!w->messages()[i].program.empty()) {
             w->table()->selectRow(static_cast<int>(i));
             break;
           }
         return t.shoot(w, "workcenter-07-message-centre");
       }},
      {"send message",
       [](Tour& t) {
         PagerDialog d(t.center, t.options.program, "请确认元件群组 A01 的用量。");
         d.show();
         return t.shoot(&d, "workcenter-08-send-message");
       }},
      {"help",
       [](Tour& t) {
         t.center.showProgramHelp(t.options.program);
         bool ok = t.shoot(t.center.helpViewer(), "workcenter-09-help");
         t.center.showHelp("BOM", "99990000");
         // The second shot is attempted even if the first failed; the step is ok only when both
         // files are written.
         ok = t.shoot(t.center.helpViewer(), "workcenter-10-help-missing") && ok;
         t.center.helpViewer()->close();
         return ok;
       }},
      {"log out",
       [](Tour& t) {
         // The message centre is closed only if it was opened. Programs close before the session
         // ends, so log-out happens with no program running.
         if (auto* w = t.center.messageCentreWindow()) w->close();
         t.center.manager().closeAll();
         t.center.session().logOut();
         t.center.mainWindow()->hide();
         return !t.center.session().loggedIn();
       }},
  };
  return s;
}

}  // namespace

int runTour(WorkCenter& center, const TourOptions& options) {
  QDir().mkpath(options.folder);
  Tour t{center, options};
  // Each step runs even after earlier failures. A step that throws has its message printed to
  // stderr and counts as a failure, just like one that returns false.
  for (const auto& [name, step] : steps()) {
    bool ok = false;
    try {
      ok = step(t);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tour step '%s': %s\n", name, e.what());
    }
    std::printf("step %-16s %s\n", name, ok ? "ok" : "FAILED");
    std::fflush(stdout);
    if (!ok) ++t.failed;
  }
  // Zero when every step returned true.
  return t.failed;
}

}  // namespace kv
