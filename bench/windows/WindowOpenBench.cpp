// Opening the plain document window and showing the first page of 100,000
// fetched heads in its grid, against a bare QTableView over a plain model of
// the same fetched rows. Paired rounds in alternating order; prints each
// round's ratio and the minimum and median. Then scrolls the window's grid
// from the top to the bottom and counts the row reads of its model: each
// row is read once and the model keeps only a page cache, never a copy of
// the dataset. Offscreen platform unless QT_QPA_PLATFORM says else.
//
//   window_open_bench [rounds=15] [rows=100000]

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "data/BaseCD.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DataSetTableModel.h"
#include "widgets/FDBGrid.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;

namespace {

// Process CPU time in ms: the machine is shared, so wall time mostly
// measures the neighbours.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The head layout of the component-group list with its look-up columns and
// the audit columns (hidden, as the window shows them by default).
DataPacket fetchedHeads(int rows) {
  DataPacket pk;
  pk.fields = {
      {"CC001", FieldType::String, 20, AttrKey, {}}, {"CC001C1", FieldType::String, 60, 0, {}},
      {"CC001C2", FieldType::String, 60, 0, {}},     {"CC002", FieldType::String, 10, AttrKey, {}},
      {"CC003", FieldType::String, 255, 0, {}},      {"COMPANY", FieldType::String, 10, 0, {}},
      {"CREATOR", FieldType::String, 10, 0, {}},     {"USR_GROUP", FieldType::String, 10, 0, {}},
      {"CREATE_DATE", FieldType::String, 17, 0, {}}, {"MODIFIER", FieldType::String, 10, 0, {}},
      {"MODI_DATE", FieldType::String, 17, 0, {}},   {"FLAG", FieldType::Float, 0, 0, {}}};
  const char* names[] = {"主板组件", "电源模块", "外壳冲压件", "散热风扇", "控制面板"};
  const char* specs[] = {"230x180mm", "12V 5A", "SPCC 1.0", "80x80x25", "黑色 ABS"};
  std::mt19937 rng(7);
  pk.rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "P%07d", i);
    PacketRow r;
    r.values = {Variant(std::string(key)),
                Variant(std::string(names[rng() % 5])),
                Variant(std::string(specs[rng() % 5])),
                Variant("G" + std::to_string(rng() % 50)),
                Variant("备注 " + std::to_string(rng() % 100000)),
                Variant("KVN01"),
                Variant("ZHANGSAN"),
                Variant("G01"),
                Variant("20240105093000000"),
                Variant(""),
                Variant(""),
                Variant(1.0)};
    pk.rows.push_back(std::move(r));
  }
  return pk;
}

class PacketModel : public QAbstractTableModel {
 public:
  PacketModel(const DataPacket& pk, std::vector<int> shown) : pk_(pk), shown_(std::move(shown)) {}
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(pk_.rows.size());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(shown_.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const Variant& v = pk_.rows[static_cast<size_t>(i.row())]
                           .values[static_cast<size_t>(shown_[static_cast<size_t>(i.column())])];
    return QString::fromStdString(v.toString());
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromStdString(
        pk_.fields[static_cast<size_t>(shown_[static_cast<size_t>(s)])].name);
  }

 private:
  const DataPacket& pk_;
  std::vector<int> shown_;
};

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

  std::vector<double> ratios;
  std::printf("round  window ms  QTableView ms  ratio  (process CPU time)\n");
  for (int r = 0; r < rounds; ++r) {
    double g, ref;
    if (r % 2 == 0) {
      g = openWindow();
      ref = openReference(pk, shown);
    } else {
      ref = openReference(pk, shown);
      g = openWindow();
    }
    ratios.push_back(g / ref);
    std::printf("%5d  %9.2f  %13.2f  %5.2f\n", r + 1, g, ref, g / ref);
  }
  std::printf("rows %d, rounds %d: ratio min %.2f, median %.2f (target <= 1.5)\n", rows, rounds,
              *std::min_element(ratios.begin(), ratios.end()), median(ratios));

  TfrmPlainDocument* w = newWindow();
  w->show();
  QApplication::processEvents();
  scrollThrough(*w, rows);
  delete w;
  return 0;
}
