/*
 * Paints a data grid with alternating record colours and a focus colour taken from a colour
 * object. It can also fill the space below the last row with further striped empty rows, and it
 * turns a left click into that space into a new record. Colour changes repaint the viewport
 * through the changed signal. Painting lets the base grid draw first, then adds the empty rows
 * from the bottom of the last row. A click also goes to the base grid first, and only a click that
 * hits no cell is checked against the blank area.
 */
#include "widgets/FDBGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DataAware.h"
#include "platform/qt/DataSetTableModel.h"
#include "widgets/PictureLibrary.h"
#include "widgets/WidgetProperties.h"

namespace kv {

// The low byte is red and the third byte is blue, so 0x0000FF gives (255, 0, 0).
QColor TFDBGridColors::toColor(qlonglong bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

void TFDBGridColors::setEvenRecColor(qlonglong c) {
  even_ = c;
  emit changed();
}
void TFDBGridColors::setOddRecColor(qlonglong c) {
  odd_ = c;
  emit changed();
}
void TFDBGridColors::setFocusRecColor(qlonglong c) {
  focus_ = c;
  emit changed();
}

TFDBGrid::TFDBGrid(QWidget* parent)
    : DBGrid(parent),
      colors_(new TFDBGridColors(this)),
      checked_(PictureLibrary::named(QStringLiteral("CHECKED"))),
      unchecked_(PictureLibrary::named(QStringLiteral("UNCHECKED"))) {
  registerWidgetProperties();
  colors_->setObjectName(QStringLiteral("GridColors"));
  connect(colors_, &TFDBGridColors::changed, this, [this] { viewport()->update(); });
}

void TFDBGrid::setGrawGridInBlank(bool on) {
  if (on == blank_) return;
  blank_ = on;
  viewport()->update();
}

// Record numbers start at 1, so the first row is odd.
QColor TFDBGrid::recordColor(int recNo) const {
  return TFDBGridColors::toColor(recNo % 2 == 0 ? colors_->evenRecColor() : colors_->oddRecColor());
}

// The alternation goes on from the last row's number: after an odd row
// comes the even colour. Without rows the first empty row is row 1.
QColor TFDBGrid::emptyRowColor(int k) const {
  // With 3 rows, the first empty row (k = 0) is record 4 and takes the even colour.
  const int lastRow = gridModel().rowCount();
  return recordColor(lastRow + 1 + k);
}

// The bottom edge of the last row in viewport coordinates, never below 0; it is 0 when there are
// no rows.
int TFDBGrid::drawnHeight() const {
  const int rows = gridModel().rowCount();
  if (rows == 0) return 0;
  const int last = rows - 1;
  return std::max(0, rowViewportPosition(last) + rowHeight(last));
}

// A partly visible row counts. A viewport of 200, drawn rows of 150, grid lines on and rows 24
// high leave 49 pixels, and 49 / 25 + 1 = 2 rows.
int TFDBGrid::emptyRowCount() const {
  const int line = showGrid() ? 1 : 0;
  const int rowH = verticalHeader()->defaultSectionSize();
  const int free = viewport()->height() - drawnHeight() - line;
  if (free < 0) return 0;
  return free / (rowH + line) + 1;
}

void TFDBGrid::cellColors(const CellState& cell, QColor& background, QColor& text,
                          QFont& font) const {
  if (!dataSet()) {
    DBGrid::cellColors(cell, background, text, font);
    return;
  }
  // Rows are numbered as shown; the new row of an insert takes its place.
  background = recordColor(cell.row + 1);
  if (cell.current) background = TFDBGridColors::toColor(colors_->focusRecColor());
  text = palette().color(QPalette::Text);
  DBGrid::cellColors(cell, background, text, font);
}

void TFDBGrid::paintCheckBox(QPainter* p, const QRect& cell, bool checked) const {
  const QPixmap& pm = checked ? checked_ : unchecked_;
  const int x = cell.left() + (cell.width() - pm.width()) / 2 + 2;
  const int y = cell.top() + (cell.height() - pm.height()) / 2 + 1;
  p->drawPixmap(x, y, pm);
}

void TFDBGrid::paintEvent(QPaintEvent* e) {
  DBGrid::paintEvent(e);
  if (blank_) paintEmptyRows();
}

void TFDBGrid::paintEmptyRows() {
  const int count = emptyRowCount();
  if (count <= 0 || gridModel().columnCount() == 0) return;
  const int line = showGrid() ? 1 : 0;
  const int rowH = verticalHeader()->defaultSectionSize();
  QPainter p(viewport());
  const QColor gridLine = palette().color(QPalette::Mid);
  int y = drawnHeight();
  // Each cell gets its row colour and, when grid lines are shown, a right and a bottom edge in the
  // palette's Mid colour. Hidden columns are left out.
  for (int k = 0; k < count; ++k) {
    const QColor bg = emptyRowColor(k);
    for (int c = 0; c < gridModel().columnCount(); ++c) {
      if (isColumnHidden(c)) continue;
      const QRect cell(columnViewportPosition(c), y, columnWidth(c), rowH);
      p.fillRect(cell, bg);
      if (line) {
        p.setPen(gridLine);
        p.drawLine(cell.topRight(), cell.bottomRight());
        p.drawLine(cell.bottomLeft(), cell.bottomRight());
      }
    }
    y += rowH;
  }
}

// Returns whether the click selected or appended a record. The click must lie at or right of 0,
// left of the last visible column's right edge, below the drawn rows and inside the viewport.
bool TFDBGrid::clickInBlank(const QPoint& at) {
  const int cols = gridModel().columnCount();
  if (cols == 0) return false;
  int lastCol = cols - 1;
  while (lastCol > 0 && isColumnHidden(lastCol)) --lastCol;
  const int right = columnViewportPosition(lastCol) + columnWidth(lastCol);
  if (at.x() < 0 || at.x() >= right || at.y() < drawnHeight() || at.y() >= viewport()->height())
    return false;
  ClientDataSet* ds = dataSet();
  if (!ds) return false;
  int column = columnAt(at.x());
  if (column < 0) column = 0;
  // An insert nobody has typed into is not doubled. At the end of the data it only gets the
  // clicked column selected; elsewhere it is cancelled and a record is appended instead.
  if (ds->state() == DataSetState::Insert && !ds->modified()) {
    // An untouched new record at the end is the one to fill.
    if (ds->insertPosition() >= ds->recordCount()) {
      if (Field* f = fieldOfColumn(column)) setSelectedField(f->fieldName());
      return true;
    }
    runGuarded(this, [&] { ds->cancel(); });
  }
  if (!canAppend()) return false;
  return appendRecord(column);
}

void TFDBGrid::mousePressEvent(QMouseEvent* e) {
  DBGrid::mousePressEvent(e);
  if (e->button() == Qt::LeftButton && !indexAt(e->position().toPoint()).isValid())
    clickInBlank(e->position().toPoint());
}

}  // namespace kv
