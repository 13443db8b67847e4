// Typing a 200-line component group in the component-group window and
// saving it, with every field rule on: the parent item and group typed in
// the head, then for each line the component code, the usage quantity and
// the effective date typed into the line grid and left with Enter (each
// one validated by the server's checks), and F12. Every key is one step;
// the program prints the slowest steps, how many took over 100 ms, and the
// save. In process on the demo store (SQLite), offscreen.
//
//   quorin_typing_bench [--lines N]

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "HostOpening.h"
#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinCF.h"
#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "platform/qt/DialogService.h"
#include "server/Session.h"
#include "server/Store.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"

using namespace kv;

namespace {

struct StepTime {
  std::string what;
  double ms;
};

std::vector<StepTime> steps;

// One key as the user presses it, timed with everything it sets off.
void press(QWidget* w, Qt::Key k, const std::string& what, QChar ch = {}) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != w) target = w;
  QElapsedTimer t;
  t.start();
  if (ch.isNull())
    QTest::keyClick(target, k);
  else
    QTest::keyClick(target, ch.toLatin1());
  QApplication::processEvents();
  steps.push_back({what, static_cast<double>(t.nsecsElapsed()) / 1e6});
}

void typeKeys(QWidget* w, const QString& text, const std::string& what) {
  for (QChar ch : text) press(w, Qt::Key_unknown, what, ch);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  int lines = 200;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--lines")) lines = std::max(1, std::atoi(argv[i + 1]));
  QApplication app(argc, argv);
  test::DemoServer server("quorin-typing-bench");
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  auto host = test::logIn("ZHANGSAN");

  // Components the parent does not use yet.
  const std::string parent = "P000012";
  std::vector<QString> parts;
  {
    talus::Session s;
    s.connect("BOMI21", "ADMIN", "KVN01", "DEMO");
    auto c = s.store().query(
        "SELECT MB001 FROM INVMB WHERE COMPANY='KVN01' AND MB001 LIKE 'C%' AND MB109='Y' AND "
        "MB001 NOT IN (SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" +
        parent + "') ORDER BY MB001");
    while (c->next() && static_cast<int>(parts.size()) < lines)
      parts.push_back(QString::fromStdString(c->text(0)));
  }

  QElapsedTimer phase;
  phase.start();
  auto* w = new TfrmQuorin();
  std::printf("create %.1f ms\n", phase.nsecsElapsed() / 1e6);
  phase.restart();
  test::openAsHost(*w, host, "ZHANGSAN");
  std::printf("open %.1f ms\n", phase.nsecsElapsed() / 1e6);
  phase.restart();
  w->resize(1024, 700);
  w->show();
  std::printf("show %.1f ms\n", phase.nsecsElapsed() / 1e6);
  phase.restart();
  w->grab();
  std::printf("paint %.1f ms\n", phase.nsecsElapsed() / 1e6);
  w->activateWindow();
  QApplication::setActiveWindow(w);
  QApplication::processEvents();
  (void)QTest::qWaitForWindowActive(w);

  press(w, Qt::Key_F5, "F5");
  QApplication::processEvents();
  std::printf("focus after F5: %s\n",
              QApplication::focusWidget()
                  ? QApplication::focusWidget()->objectName().toUtf8().constData()
                  : "none");
  typeKeys(w, QString::fromStdString(parent), "head typing");
  press(w, Qt::Key_Tab, "leave parent item (checks)");
  press(w, Qt::Key_Tab, "Tab on from the parent item");
  typeKeys(w, "0009", "head typing");
  press(w, Qt::Key_Tab, "leave group (check)");
  press(w, Qt::Key_Tab, "Tab into the lines");
  for (int i = 0; i < lines && i < static_cast<int>(parts.size()); ++i) {
    w->gdBody1->setSelectedField("CD003");
    typeKeys(w, parts[static_cast<size_t>(i)], "line typing");
    press(w, Qt::Key_Return, "leave component (checks)");
    w->gdBody1->setSelectedField("CD004");
    typeKeys(w, QString::number(1 + i % 9), "line typing");
    press(w, Qt::Key_Return, "leave quantity");
    w->gdBody1->setSelectedField("CD005");
    typeKeys(w, "20260301", "line typing");
    press(w, Qt::Key_Return, "leave effective date");
    w->gdBody1->setSelectedField("CD007");
    if (i + 1 < lines) press(w, Qt::Key_Return, "Enter to a new line");
  }
  ClientDataSet& body = w->DmQuorin().cdsBody1;
  const int entered = body.recordCount() + (body.state() == DataSetState::Insert ? 1 : 0);
  press(w, Qt::Key_F12, "F12 save");
  std::string saved;
  {
    talus::Session s;
    s.connect("BOMI21", "ADMIN", "KVN01", "DEMO");
    auto c = s.store().query("SELECT COUNT(*) FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" +
                             parent + "' AND CD002='0009'");
    if (c->next()) saved = c->text(0);
  }

  double worst = 0;
  int over = 0;
  for (const auto& s : steps) {
    worst = std::max(worst, s.ms);
    if (s.ms > 100) ++over;
  }
  std::vector<StepTime> sorted = steps;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.ms > b.ms; });
  std::printf("slowest steps:\n");
  for (size_t i = 0; i < sorted.size() && i < 8; ++i)
    std::printf("  %8.1f ms  %s\n", sorted[i].ms, sorted[i].what.c_str());
  std::printf(
      "%zu steps typing %d lines (%d entered, %s stored): slowest %.1f ms, %d over 100 ms\n",
      steps.size(), lines, entered, saved.c_str(), worst, over);
  for (const auto& m : dialogs->shown()) std::printf("message: %s\n", m.text.c_str());
  delete w;
  return over == 0 ? 0 : 1;
}
