// Opening the record-coloured grid over 100,000 fetched heads and showing
// its first page, against a bare QTableView over a plain model of the same
// fetched rows (the packet's values, turned into text when asked for).
// Paired rounds in alternating order; prints each round's ratio and the
// minimum and median. Offscreen platform unless QT_QPA_PLATFORM says else.
//
//   widgets_grid_bench [rounds=15] [rows=100000]

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "widgets/FDBGrid.h"

using namespace kv;

namespace {

// The head layout of the component-group list with its look-up columns and
// the audit columns (hidden, as the windows show them by default).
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
                Variant("DEMO"),
                Variant("DS"),
                Variant("G01"),
                Variant("20240105093000000"),
                Variant(""),
                Variant(""),
                Variant(1.0)};
    pk.rows.push_back(std::move(r));
  }
  return pk;
}

// The reference: a plain model over the fetched rows.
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

double openGrid(ClientDataSet& ds) {
  QElapsedTimer t;
  t.start();
  DataSource src(&ds);
  TFDBGrid grid;
  grid.resize(1000, 600);
  grid.setDataSource(&src);
  grid.show();
  QPixmap shot = grid.grab();
  double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (shot.isNull()) std::puts("no picture");
  return ms;
}

double openReference(const DataPacket& pk, const std::vector<int>& shown) {
  QElapsedTimer t;
  t.start();
  PacketModel model(pk, shown);
  QTableView view;
  view.resize(1000, 600);
  view.setModel(&model);
  view.show();
  QPixmap shot = view.grab();
  double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (shot.isNull()) std::puts("no picture");
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;

  const DataPacket pk = fetchedHeads(rows);
  ClientDataSet ds("cdsMain");
  ds.loadFromPacket(pk);  // the fetched heads
  std::vector<int> shown;
  for (int i = 0; i < ds.fieldCount(); ++i) {
    Field& f = ds.field(i);
    static const char* audit[] = {"COMPANY",  "CREATOR",   "USR_GROUP", "CREATE_DATE",
                                  "MODIFIER", "MODI_DATE", "FLAG"};
    bool isAudit = std::any_of(std::begin(audit), std::end(audit),
                               [&](const char* a) { return f.fieldName() == a; });
    f.setVisible(!isAudit);
    if (!isAudit) shown.push_back(i);
  }
  ds.fieldByName("CC001").setDisplayLabel("主件");
  ds.fieldByName("CC001C1").setDisplayLabel("品名");
  ds.fieldByName("CC001C2").setDisplayLabel("规格");
  ds.fieldByName("CC002").setDisplayLabel("元件群组");
  ds.fieldByName("CC003").setDisplayLabel("备注");

  // Warm-up: fonts, styles, first allocations.
  openGrid(ds);
  openReference(pk, shown);

  std::vector<double> ratios;
  std::printf("round  grid ms  QTableView ms  ratio\n");
  for (int r = 0; r < rounds; ++r) {
    double g, ref;
    if (r % 2 == 0) {
      g = openGrid(ds);
      ref = openReference(pk, shown);
    } else {
      ref = openReference(pk, shown);
      g = openGrid(ds);
    }
    ratios.push_back(g / ref);
    std::printf("%5d  %7.2f  %13.2f  %5.2f\n", r + 1, g, ref, g / ref);
  }
  std::printf("rows %d, rounds %d: ratio min %.2f, median %.2f (target <= 1.5)\n", rows, rounds,
              *std::min_element(ratios.begin(), ratios.end()), median(ratios));
  return 0;
}
