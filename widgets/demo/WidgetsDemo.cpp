// Shows the head edits and the grid of a component-group list over demo
// rows, and writes the window as a PNG.
//
//   widgets-demo [out.png] [--show]   (default build/screenshots/widgets.png)

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QTimer>
#include <QVBoxLayout>
#include <clocale>
#include <cstdio>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DataAware.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"

using namespace kv;

namespace {

// Defines seven string columns with display labels and creates the empty table. It then appends
// one record per demo row, with the selection column set to "N".
void fillDemo(ClientDataSet& ds) {
  ds.addField("SELECTED", FieldType::String, 1).setDisplayLabel("选定");
  ds.addField("CC001", FieldType::String, 20).setDisplayLabel("主件");
  ds.addField("CC001C1", FieldType::String, 30).setDisplayLabel("品名");
  ds.addField("CC001C2", FieldType::String, 20).setDisplayLabel("规格");
  ds.addField("CC002", FieldType::String, 10).setDisplayLabel("元件群组");
  ds.addField("CC003", FieldType::String, 40).setDisplayLabel("备注");
  ds.addField("STATUS", FieldType::String, 1).setDisplayLabel("状态");
  ds.createDataSet();
  struct Row {
    const char *item, *name, *spec, *group, *remark, *status;
  };
  const Row rows[] = {
      {"1010001", "主板组件", "230x180mm", "G01", "标准配置", "Y"},
      {"1010002", "电源模块", "12V 5A", "G01", "含保险丝", "Y"},
      {"1010003", "外壳冲压件", "SPCC 1.0", "G02", "需喷涂", "N"},
      {"1010004", "散热风扇", "80x80x25", "G02", "", "Y"},
      {"1010005", "控制面板", "黑色 ABS", "G03", "客户指定颜色", "N"},
      {"1010006", "线束总成", "L=450mm", "G03", "替代料见备注", "Y"},
      {"1010007", "显示屏组件", "7寸 TFT", "G04", "", "Y"},
  };
  // Values go in field order, so the leading Variant("N") fills SELECTED and each Row member
  // follows its own column.
  for (const auto& r : rows)
    ds.appendRecord({Variant("N"), Variant(r.item), Variant(r.name), Variant(r.spec),
                     Variant(r.group), Variant(r.remark), Variant(r.status)});
  ds.mergeChangeLog();
  // Puts the cursor on record 2, so the head edits show a row other than the first.
  ds.setRecNo(2);
}

}  // namespace

int main(int argc, char** argv) {
  // Sets the C locale to the Chinese UTF-8 locale before Qt starts. If the system lacks that
  // locale, setlocale fails and the previous locale stays.
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  QApplication app(argc, argv);
  QString out = QStringLiteral("build/screenshots/widgets.png");
  bool show = false;
  // Any argument other than --show becomes the output path; with several such arguments, the last
  // one wins.
  for (int i = 1; i < argc; ++i) {
    QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--show"))
      show = true;
    else
      out = a;
  }

  ClientDataSet ds("cdsMain");
  fillDemo(ds);
  // The data source must outlive every widget bound to it. Because it is declared before window,
  // it is destroyed after the window.
  DataSource src(&ds);

  QWidget window;
  window.setObjectName(QStringLiteral("frmWidgetsDemo"));
  window.setWindowTitle(QStringLiteral("元件群组维护作业[示范公司]"));
  window.resize(820, 470);
  auto* layout = new QVBoxLayout(&window);
  auto* head = new QGroupBox(QStringLiteral("单头"), &window);
  head->setMinimumHeight(120);
  layout->addWidget(head);

  TKvBtnDBEdit* edCC001;
  TKvDBEdit* edCC001C1;
  TKvBtnDBEdit* edCC003;
  TKvDBEdit* edCC002;
  TKvDBComboBox* cboStatus;
  {
    // The block limits the guard to the creation and binding of the head controls; their positions
    // are set after the guard has ended.
    ComponentLoading loading;  // captions come from the fields
    edCC001 = new TKvBtnDBEdit(head);
    edCC001->setObjectName(QStringLiteral("edCC001"));
    edCC001->setDataSource(&src);
    edCC001->setDataField(QStringLiteral("CC001"));
    edCC001->setGlyphIndex(68);
    edCC001->setButtonHint(QStringLiteral("品号信息查询"));
    edCC001C1 = new TKvDBEdit(head);
    edCC001C1->setDataSource(&src);
    edCC001C1->setDataField(QStringLiteral("CC001C1"));
    edCC002 = new TKvDBEdit(head);
    edCC002->setDataSource(&src);
    edCC002->setDataField(QStringLiteral("CC002"));
    edCC003 = new TKvBtnDBEdit(head);
    edCC003->setObjectName(QStringLiteral("edCC003"));
    edCC003->setDataSource(&src);
    edCC003->setDataField(QStringLiteral("CC003"));
    edCC003->setGlyphIndex(11);
    cboStatus = new TKvDBComboBox(head);
    // With a map list, each item line is the shown text, a tab, then the stored value, matching
    // the Y and N codes of STATUS.
    cboStatus->setMapList(true);
    cboStatus->setItemLines({QStringLiteral("有效\tY"), QStringLiteral("失效\tN")});
    cboStatus->setDataSource(&src);
    cboStatus->setDataField(QStringLiteral("STATUS"));
  }
  edCC001->setGeometry(90, 30, 150, 24);
  edCC001C1->setGeometry(360, 30, 200, 24);
  edCC002->setGeometry(90, 70, 150, 24);
  edCC003->setGeometry(360, 70, 200, 24);
  cboStatus->setGeometry(650, 30, 110, 24);

  auto* grid = new TFDBGrid(&window);
  grid->setObjectName(QStringLiteral("gdHead"));
  grid->setDataSource(&src);
  grid->setMultiSelect(true);
  // The grid keeps its row selection in the one-character SELECTED column, which fillDemo filled
  // with "N".
  grid->setSelectionField("SELECTED");
  ValueMap status;
  status.add(QStringLiteral("有效"), QStringLiteral("Y"));
  status.add(QStringLiteral("失效"), QStringLiteral("N"));
  // The grid shows STATUS through the same text-to-code pairs as the combo box in the head.
  grid->setPickList("STATUS", status);
  layout->addWidget(grid, 1);
  // Rows 0 and 3 are marked selected, so the picture shows the multi-select state.
  grid->setRowSelected(0, true);
  grid->setRowSelected(3, true);
  grid->setSortingEnabled(false);
  // The order is set on the dataset rather than by the user, and updateSortMarks is called after
  // it so the grid reflects the new index.
  ds.setIndexFieldNames("CC001");
  grid->updateSortMarks();
  // Record 2 is chosen again after the index change, as in fillDemo.
  ds.setRecNo(2);

  window.show();
  // With --show the window stays open until the user closes it, and no file is written.
  if (show) return app.exec();
  // The 200 ms delay gives the event loop time to lay out and paint the window. Capturing by
  // reference holds because main's locals outlive app.exec().
  QTimer::singleShot(200, &app, [&] {
    // The folder of the output path is created first, so the default build/screenshots folder need
    // not exist.
    QDir().mkpath(QFileInfo(out).absolutePath());
    bool ok = window.grab().save(out, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", out.toLocal8Bit().constData());
    // The exit code is 0 when the PNG was written and 1 otherwise.
    app.exit(ok ? 0 : 1);
  });
  return app.exec();
}
