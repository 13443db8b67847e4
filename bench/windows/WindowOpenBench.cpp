// Opening the plain document window and showing the first page of 100,000
// fetched heads in its grid, against a bare QTableView over a plain model of
// the same fetched rows. Paired rounds in alternating order; prints each
// round's ratio and the minimum and median. Then scrolls the window's grid
// from the top to the bottom and counts the row reads of its model: each
// row is read once and the model keeps only a page cache, never a copy of
// the dataset. Offscreen platform unless QT_QPA_PLATFORM says else.
//
//   window_open_bench [rounds=15] [rows=100000]

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/common/FetchedHeads.h"
#include "bench/common/PairedRounds.h"
#include "data/BaseCD.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DataSetTableModel.h"
#include "widgets/FDBGrid.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;
using kv::bench::fetchedHeads;
using kv::bench::PacketModel;

namespace {

// Process CPU time in ms: the machine is shared, so wall time mostly
// measures the neighbours.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The rows the server sent, fetched once; every window's data module reads
// them through a cursor of its own (nothing copied).
ClientDataSet* gFetched = nullptr;

std::unique_ptr<TdmRadical> fetchedModule(DocumentWindow* w) {
  auto dm = std::make_unique<TdmBase>(w);
  dm->cdsMain.cloneCursor(*gFetched);
  for (Field* f : dm->cdsMain.fields()) f->setVisible(!TdmRadical::IsAuditField(f->fieldName()));
  dm->cdsMain.fieldByName("CC001").setDisplayLabel("主件");
  dm->cdsMain.fieldByName("CC001C1").setDisplayLabel("品名");
  dm->cdsMain.fieldByName("CC001C2").setDisplayLabel("规格");
  dm->cdsMain.fieldByName("CC002").setDisplayLabel("元件群组");
  dm->cdsMain.fieldByName("CC003").setDisplayLabel("备注");
  return dm;
}

TfrmPlainDocument* newWindow() {
  auto* w = new TfrmPlainDocument(nullptr, &fetchedModule);
  w->Rights = decodePowerData("x,N,N,NYYYYYNNY,YYYYYYY,NNNNNNN");
  w->ApplyRights();
  w->RefreshRecordRights();
  w->resize(1000, 600);
  return w;
}

double openWindow() {
  const double start = cpuMs();
  TfrmPlainDocument* w = newWindow();
  w->show();
  QPixmap shot = w->grab();
  double ms = cpuMs() - start;
  if (shot.isNull()) std::puts("no picture");
  delete w;
  return ms;
}

double openReference(const DataPacket& pk, const std::vector<int>& shown) {
  const double start = cpuMs();
  PacketModel model(pk, shown);
  QTableView view;
  view.resize(1000, 600);
  view.setModel(&model);
  view.show();
  QPixmap shot = view.grab();
  double ms = cpuMs() - start;
  if (shot.isNull()) std::puts("no picture");
  return ms;
}

// Page by page from the top to the bottom, painting each page.
void scrollThrough(TfrmPlainDocument& w, int rows) {
  TFDBGrid* grid = w.gdHead;
  const DataSetTableModel& model = grid->gridModel();
  const long long before = model.rowReads();
  QScrollBar* bar = grid->verticalScrollBar();
  QElapsedTimer t;
  t.start();
  for (int v = 0;; v += std::max(1, bar->pageStep())) {
    bar->setValue(std::min(v, bar->maximum()));
    grid->viewport()->repaint();
    if (v >= bar->maximum()) break;
  }
  const long long reads = model.rowReads() - before;
  std::printf(
      "scroll top to bottom: %d rows, %lld row reads (%.3f per row), %zu rows cached, %.0f ms\n",
      rows, reads, static_cast<double>(reads) / rows, model.cachedRows(),
      static_cast<double>(t.nsecsElapsed()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;

  const DataPacket pk = fetchedHeads(rows);
  ClientDataSet fetched("cdsFetched");
  fetched.loadFromPacket(pk);
  gFetched = &fetched;
  std::vector<int> shown;
  for (int i = 0; i < fetched.fieldCount(); ++i)
    if (!TdmRadical::IsAuditField(fetched.field(i).fieldName())) shown.push_back(i);

  // Warm-up: fonts, styles, icons, first allocations.
  openWindow();
  openReference(pk, shown);

  std::printf("(process CPU time)\n");
  const std::vector<double> ratios = bench::pairedRounds(
      rounds, "window", [] { return openWindow(); }, "QTableView",
      [&] { return openReference(pk, shown); });
  std::printf("rows %d, rounds %d: ratio min %.2f, median %.2f (target <= 1.5)\n", rows, rounds,
              *std::min_element(ratios.begin(), ratios.end()), bench::median(ratios));

  TfrmPlainDocument* w = newWindow();
  w->show();
  QApplication::processEvents();
  scrollThrough(*w, rows);
  delete w;
  return 0;
}
