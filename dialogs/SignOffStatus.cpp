/*
 * Shows a sign-off history in an 11-column read-only grid. Fill() numbers the rows in column 0 and
 * puts each step's elements in columns 1 to 10. It then widens columns to their texts and sizes
 * the dialog to the grid. The grid's context menu saves Text(), a fixed-width rendering whose
 * character widths come from TextWidth(). The saved file is then opened. AskFileName and OpenFile
 * default to a save dialog and the desktop opener.
 */
#include "dialogs/SignOffStatus.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <fstream>

#include "platform/MessageService.h"
#include "platform/qt/DialogService.h"

namespace kv {

namespace {

// kTitles and kWidths each hold kColumns entries, and the loops index all three together.
const char* const kTitles[] = {"序号",     "关号",       "支号",     "流程角色",
                               "要求时间", "签核时间",   "签核状态", "收件者编号",
                               "收件者",   "签核者编号", "签核者"};
const int kWidths[] = {37, 37, 37, 69, 69, 69, 69, 85, 53, 85, 53};
constexpr int kColumns = 11;

}  // namespace

TfrmSLInfo::TfrmSLInfo(QWidget* owner) : QDialog(owner) {
  setObjectName("frmSLInfo");
  setWindowTitle(QStringLiteral("签核状况"));
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(0, kColumns, this);
  grid_->setObjectName("gdInfo");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < kColumns; ++c) {
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kTitles[c])));
    grid_->setColumnWidth(c, kWidths[c]);
  }
  // With this policy the right-click menu lists the grid's actions, which is how "存成文字档" is
  // reached.
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* save = new QAction(QStringLiteral("存成文字档"), grid_);
  save->setObjectName("N1");
  grid_->addAction(save);
  connect(save, &QAction::triggered, this, [this] { N1Click(); });
  layout->addWidget(grid_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("btnOK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  AskFileName = [this] {
    return QFileDialog::getSaveFileName(this, QString(), QString(),
                                        QStringLiteral("文本文件(*.txt)"))
        .toStdString();
  };
  OpenFile = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
}

void TfrmSLInfo::Fill(const Variant& history) {
  const int count = history.isArray() ? history.elementCount() : 0;
  grid_->setRowCount(count);
  for (int r = 0; r < count; ++r) {
    const Variant& step = history[history.lowBound() + r];
    // A null, empty or non-array step leaves its row blank, without even a number.
    if (step.isEmptyOrNull() || !step.isArray()) continue;
    grid_->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    // At most 10 elements fill columns 1 to 10; any further elements are dropped.
    for (int i = 0; i < step.elementCount() && i + 1 < kColumns; ++i)
      grid_->setItem(
          r, i + 1,
          new QTableWidgetItem(QString::fromStdString(step[step.lowBound() + i].toString())));
  }
  // Each column as wide as its longest text needs (8 per character + 5).
  for (int c = 0; c < kColumns; ++c) {
    int longest = grid_->horizontalHeaderItem(c)->text().size();
    for (int r = 0; r < count; ++r)
      if (auto* item = grid_->item(r, c)) longest = std::max<int>(longest, item->text().size());
    // Columns never shrink below their kWidths value. For example, a 12-character text needs
    // 12*8+5 = 101.
    grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), longest * 8 + 5));
  }
  int width = 0;
  for (int c = 0; c < kColumns; ++c) width += grid_->columnWidth(c);
  const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
  // The extra row is the header. The height is capped 170 below the screen's available height, so
  // long histories scroll.
  int height = rowHeight * (count + 1) + 30;
  if (QScreen* s = QGuiApplication::primaryScreen())
    height = std::min(height, s->availableGeometry().height() - 170);
  grid_->setFixedSize(width + 4, height);
  // Room for the dialog's margins and the OK button row under the grid.
  resize(width + 10 + 20, height + 70);
}

int TfrmSLInfo::TextWidth(int columnWidth) {
  // Reverses the 8-per-character sizing, then adds 5 characters of spacing. For example, 101 gives
  // 12+5 = 17 and 37 gives 4+5 = 9.
  return static_cast<int>(std::nearbyint((columnWidth - 5) / 8.0)) + 5;
}

std::string TfrmSLInfo::Text() const {
  std::string out;
  auto cell = [](const QString& text, int width) {
    QString t = text;
    // Texts longer than the width are not cut, so they push the rest of that line to the right.
    if (t.size() < width) t += QString(width - t.size(), ' ');
    return t.toStdString();
  };
  for (int c = 0; c < kColumns; ++c)
    out += cell(grid_->horizontalHeaderItem(c)->text(), TextWidth(grid_->columnWidth(c)));
  out += "\n";
  for (int r = 0; r < grid_->rowCount(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = grid_->item(r, c);
      out += cell(item ? item->text() : QString(), TextWidth(grid_->columnWidth(c)));
    }
    out += "\n";
  }
  return out;
}

bool TfrmSLInfo::N1Click() {
  std::string path = AskFileName ? AskFileName() : std::string();
  if (path.empty()) return false;
  // Adds ".txt" only when the name after the last '/' has no dot. "/tmp/a" becomes "/tmp/a.txt",
  // while "/tmp/a.csv" stays as it is. With no '/', the whole name is searched.
  if (path.find('.', path.find_last_of('/') + 1) == std::string::npos) path += ".txt";
  // An existing file of that name is overwritten.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Text();
  out.close();
  // Checked after close(), so a failure to open, write or flush all end here.
  if (!out) {
    MessageBoxSpec spec;
    spec.caption = "Information";
    spec.text = "文档保存失败 !";
    spec.kind = DialogKind::Error;
    spec.buttons = dbOK;
    MessageService::instance().showMessage(spec);
    return false;
  }
  // Opened only after a successful write.
  if (OpenFile) OpenFile(path);
  return true;
}

void ShowSignOffStatus(QWidget* owner, const Variant& history) {
  TfrmSLInfo dialog(owner);
  dialog.Fill(history);
  DialogService::instance().execModal(dialog);
}

}  // namespace kv
