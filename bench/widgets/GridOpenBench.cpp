// Opening the record-coloured grid over 100,000 fetched heads and showing
// its first page, against a bare QTableView over a plain model of the same
// fetched rows (the packet's values, turned into text when asked for).
// Paired rounds in alternating order; prints each round's ratio and the
// minimum and median. Offscreen platform unless QT_QPA_PLATFORM says else.
//
//   widgets_grid_bench [rounds=15] [rows=100000]

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

#include "bench/common/FetchedHeads.h"
#include "bench/common/PairedRounds.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "widgets/FDBGrid.h"

using namespace kv;
using kv::bench::fetchedHeads;
using kv::bench::PacketModel;

namespace {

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

  const std::vector<double> ratios = bench::pairedRounds(
      rounds, "grid", [&] { return openGrid(ds); }, "QTableView",
      [&] { return openReference(pk, shown); });
  std::printf("rows %d, rounds %d: ratio min %.2f, median %.2f (target <= 1.5)\n", rows, rounds,
              *std::min_element(ratios.begin(), ratios.end()), bench::median(ratios));
  return 0;
}
