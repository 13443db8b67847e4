// The shell's "open" of the component-group program until its window is
// interactive with 1,000 queried documents, against the bare way to the
// same documents: a socket connection logged in, a bare dataset on pvdMain
// with the same condition and packet size, and a bare QTableView over the
// fetched rows. Both end when their window has painted on screen: each is
// shown and the events run until its first paint is done (a picture of it
// is taken after the clock stops, as proof). Timing a grab would paint the
// program's window twice and the bare view once. Paired rounds in
// alternating order on a SQLite store of 1,000 groups (5 lines each), in
// process, offscreen; prints each round's ratio, the minimum and median,
// then the same for the process's CPU time (steadier on a shared machine).
//
//   quorin_window_bench [--rounds N] [--data FOLDER] [--only window|bare]
//
// --only runs one side N times without pairing, for a profiler.

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "bench/common/PairedRounds.h"
#include "connection/ConnectArgs.h"
#include "connection/SocketConnection.h"
#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "host/lib/ModuleManager.h"
#include "platform/MessageService.h"
#include "platform/dataset/ClientDataSet.h"
#include "server/Session.h"
#include "server/Store.h"

using namespace kv;
using namespace kv::talus;

namespace {

constexpr int kDocuments = 1000;

class CountingMessages : public MessageService {
 public:
  int shown = 0;
  std::string last;
  int showMessage(const MessageBoxSpec& spec) override {
    ++shown;
    last = spec.text;
    return unattendedAnswer(spec);
  }
};

// The fetched rows as plain texts: what a bare view shows.
class RowsModel : public QAbstractTableModel {
 public:
  explicit RowsModel(ClientDataSet& ds) {
    for (Field* f : ds.fields())
      if (f->visible() && !f->isNested()) {
        fields_.push_back(f);
        titles_.push_back(QString::fromStdString(f->displayLabel()));
      }
    for (ds.first(); !ds.eof(); ds.next()) {
      QStringList row;
      for (Field* f : fields_) row.push_back(QString::fromStdString(f->displayText()));
      rows_.push_back(row);
      if (static_cast<int>(rows_.size()) >= ds.recordCount()) break;
    }
  }
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return rows_[static_cast<size_t>(i.row())][i.column()];
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return titles_[s];
  }

 private:
  std::vector<Field*> fields_;
  QStringList titles_;
  std::vector<QStringList> rows_;
};

// Counts the widgets painted: proof that a side's first paint happened
// before its clock stopped.
class PaintWitness : public QObject {
 public:
  int painted = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType()) ++painted;
    return false;
  }
};
PaintWitness* witness = nullptr;

void checkPainted(const char* side, int paintedBefore) {
  if (witness->painted == paintedBefore) std::printf("%s: nothing painted\n", side);
}

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

QWidget* programWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmQuorin" && w->isVisible()) return w;
  return nullptr;
}

// From the shell's run to the window painted with its documents.
double openProgram(ModuleManager& shell, int& rows, double& cpu) {
  const double cpu0 = cpuMs();
  QElapsedTimer t;
  t.start();
  const int painted = witness->painted;
  RunRequest r;
  r.program = "BOMI21";
  r.argument = Variant("1=1");
  int result = shell.run(r);
  QApplication::processEvents();  // the first paint, and whatever the opening posted
  double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  cpu = cpuMs() - cpu0;
  checkPainted("window", painted);
  QWidget* w = programWindow();
  if (result != kRunOk || !w) {
    std::printf("the program did not open (%d)\n", result);
    std::exit(1);
  }
  if (w->grab().isNull()) std::puts("no picture");
  rows = 0;
  for (auto* view : w->findChildren<QTableView*>())
    if (view->objectName() == "gdHead") rows = view->model()->rowCount();
  shell.closeAll();
  QApplication::processEvents();
  return ms;
}

double openBare(int& rows, double& cpu) {
  const double cpu0 = cpuMs();
  QElapsedTimer t;
  t.start();
  SocketConnection conn;
  conn.address = "127.0.0.1";
  conn.open();
  conn.appServer()->call("Connect", {connectArgs("BOMI21", "ZHANGSAN", "KVN01", "DEMO")});
  ClientDataSet ds("cdsMain");
  ds.setProvider(conn.provider("pvdMain"));
  ds.params() = {{"where", Variant("1=1")}, {"order", Variant("")}};
  ds.open();
  RowsModel model(ds);
  QTableView view;
  view.resize(1000, 640);
  view.setModel(&model);
  const int painted = witness->painted;
  view.show();
  QApplication::processEvents();  // the first paint
  double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  cpu = cpuMs() - cpu0;
  checkPainted("bare", painted);
  if (view.grab().isNull()) std::puts("no picture");
  rows = model.rowCount();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The users' locale: the module takes its code page from the environment.
  if (qEnvironmentVariableIsEmpty("LC_ALL")) qputenv("LC_ALL", "zh_CN.UTF-8");
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  int rounds = 11;
  std::string only;
  std::filesystem::path data = std::filesystem::temp_directory_path() / "quorin-window-bench-1k";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  }
  QApplication app(argc, argv);
  witness = new PaintWitness;
  app.installEventFilter(witness);
  talus::DemoSize size;
  size.groups = kDocuments;
  test::writeDemoStoreOnce(data / "DEMO.db", size);
  test::DemoServer server(test::ExistingFolder{data});
  // Host and module read the same store; the module finds the server by its settings.
  setenv("KEELSON_DATA", data.c_str(), 1);
  setenv("KEELSON_TALUS_LIBRARY", KV_TALUS_LIBRARY, 1);
  auto messages = std::make_shared<CountingMessages>();
  MessageService::setInstance(messages);

  auto host = test::logIn("ZHANGSAN");
  ModuleManager shell;
  shell.searchFolders = {KV_MODULE_FOLDER};
  shell.hostApp = Variant(std::static_pointer_cast<Dispatch>(host));
  shell.identity.user = "ZHANGSAN";
  shell.identity.company = "KVN01";
  shell.identity.dbAccount = "DEMO";

  // Warm-up: the library loaded, fonts, styles, the stores' first pages.
  int windowRows = 0, bareRows = 0;
  double cpu = 0;
  openProgram(shell, windowRows, cpu);
  openBare(bareRows, cpu);

  if (!only.empty()) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
      times.push_back(only == "bare" ? openBare(bareRows, cpu)
                                     : openProgram(shell, windowRows, cpu));
    std::printf("%s only, %d rounds: median %.2f ms\n", only.c_str(), rounds, bench::median(times));
    return 0;
  }

  std::vector<double> windowCpu, bareCpu;
  const std::vector<double> ratios = bench::pairedRounds(
      rounds, "window",
      [&] {
        double ms = openProgram(shell, windowRows, cpu);
        windowCpu.push_back(cpu);
        return ms;
      },
      "bare",
      [&] {
        double ms = openBare(bareRows, cpu);
        bareCpu.push_back(cpu);
        return ms;
      });
  std::vector<double> cpuRatios;
  std::printf("round  window cpu ms  bare cpu ms  ratio\n");
  for (size_t r = 0; r < windowCpu.size() && r < bareCpu.size(); ++r) {
    cpuRatios.push_back(windowCpu[r] / bareCpu[r]);
    std::printf("%5zu  %13.2f  %11.2f  %5.2f\n", r + 1, windowCpu[r], bareCpu[r], cpuRatios.back());
  }
  std::printf(
      "open %d queried documents (rows fetched: window %d, bare %d), %d rounds: "
      "ratio min %.2f, median %.2f (target <= 2); CPU time ratio min %.2f, median %.2f\n",
      kDocuments, windowRows, bareRows, rounds, *std::min_element(ratios.begin(), ratios.end()),
      bench::median(ratios), *std::min_element(cpuRatios.begin(), cpuRatios.end()),
      bench::median(cpuRatios));
  if (messages->shown)
    std::printf("messages shown: %d, last: %s\n", messages->shown, messages->last.c_str());
  return 0;
}
