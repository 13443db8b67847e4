/*
 * Implements a QTableView over a DataSetTableModel, with a delegate that paints the cells and
 * builds the in-place editors. The model reports dataset moves to syncCurrent, layout changes
 * (selection cleared, widths and sort marks reapplied) and data requests to commitEditor; user
 * moves come back through currentChanged, which repositions the dataset. syncing_ marks view moves
 * made to follow the dataset, so they are not sent back. The delegate remembers each editor's
 * starting text and writes only changes. A refused value sets commitFailed_ and reopens the editor
 * with the typed text through retryText and retrying.
 */
#include "platform/qt/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "platform/Dispatch.h"
#include "platform/IniFile.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DataAware.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/EditButton.h"
#include "platform/qt/MaskedLineEdit.h"

namespace kv {

// Paints cells with the grid's colours and makes the editor of each column.
class DBGridDelegate : public QStyledItemDelegate {
 public:
  explicit DBGridDelegate(DBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  // Text to put into the next editor instead of the field's (after a refusal).
  QString retryText;
  // Set just before an editor is reopened after a refusal and cleared by the next setEditorData,
  // so only that one editor starts from retryText.
  bool retrying = false;

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const DataSetTableModel& m = grid_.gridModel();
    DBGrid::CellState cell;
    cell.row = index.row();
    cell.column = index.column();
    cell.field = m.fieldAt(index.column());
    // current compares with the model's current row (the dataset's record), not with the view's
    // current index.
    cell.current = index.row() == m.currentRow();
    // The bookmark lookup per cell is skipped unless multi-select is on and some row is selected.
    cell.selected =
        grid_.multiSelect_ && !grid_.selected_.empty() && grid_.isRowSelected(index.row());
    cell.focused =
        cell.current && index.column() == grid_.currentIndex().column() && grid_.hasFocus();
    QColor bg = option.palette.color(QPalette::Base);
    QColor fg = option.palette.color(QPalette::Text);
    QFont font = option.font;
    // Colours start from the palette; cellColors may change background, text and font.
    grid_.cellColors(cell, bg, fg, font);
    p->save();
    p->fillRect(option.rect, bg);
    if (m.isCheckBoxColumn(index.column())) {
      // The selection column shows the row's selection, not the field.
      const bool checked = grid_.isSelectionColumn(index.column())
                               ? cell.selected
                               : index.data(DataSetTableModel::CheckedRole).toBool();
      grid_.paintCheckBox(p, option.rect, checked);
    } else {
      p->setFont(font);
      p->setPen(fg);
      // The 3-pixel margin is kept on each side, and text wider than the cell is elided with an
      // ellipsis.
      QRect r = option.rect.adjusted(3, 0, -3, 0);
      auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
      QString text = index.data(Qt::DisplayRole).toString();
      p->drawText(r, static_cast<int>(align),
                  QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
    }
    if (cell.focused) {
      QPen pen(fg, 1, Qt::DotLine);
      p->setPen(pen);
      p->setBrush(Qt::NoBrush);
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // A null editor leaves the cell uneditable.
    Field* f = grid_.gridModel().fieldAt(index.column());
    if (!f) return nullptr;
    const std::string k = DBGrid::key(f->fieldName());
    QWidget* editor = nullptr;
    // A pick list takes precedence: a field with both a pick list and a dialog gets a combo box
    // and no button.
    if (auto pl = grid_.pickLists_.find(k); pl != grid_.pickLists_.end()) {
      auto* c = new QComboBox(parent);
      // A listOnly combo is not editable, so only listed values can be chosen.
      c->setEditable(!pl->second.listOnly);
      for (int i = 0; i < pl->second.items.size(); ++i) c->addItem(pl->second.items.shown(i));
      editor = c;
    } else {
      auto* e = new MaskedLineEdit(parent);
      e->setFrame(false);
      e->setMask(QString::fromStdString(f->editMask()));
      if (auto d = grid_.dialogs_.find(k); d != grid_.dialogs_.end()) {
        auto* b = new EditButton(e);
        DBGrid* g = &grid_;
        std::string name = f->fieldName();
        // The field and its dialog are looked up again by name on each click rather than captured,
        // so whatever is registered at click time is used.
        b->OnClick = [g, name, e] {
          ClientDataSet* ds = g->dataSet();
          Field* field = ds ? ds->findField(name) : nullptr;
          auto it = g->dialogs_.find(DBGrid::key(name));
          if (field && it != g->dialogs_.end()) runGuarded(g, [&] { it->second(*g, *field, *e); });
        };
      }
      editor = e;
    }
    editor->setObjectName(QStringLiteral("InplaceEditor"));
    // editor_ is a QPointer, so it becomes null once Qt deletes the editor; the retry in
    // setModelData tests it.
    grid_.editor_ = editor;
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QString text = index.data(DataSetTableModel::FieldTextRole).toString();
    // retrying is read before it is cleared, so the properties below still reflect a retry.
    const bool retry = retrying;
    if (retrying) {
      text = retryText;
      const_cast<DBGridDelegate*>(this)->retrying = false;
    }
    Field* f = grid_.gridModel().fieldAt(index.column());
    if (auto* c = qobject_cast<QComboBox*>(editor)) {
      auto pl = grid_.pickLists_.find(DBGrid::key(f->fieldName()));
      // The stored text is mapped to its shown text; in a non-editable combo an unlisted value
      // leaves the current index as it is.
      QString shown = pl != grid_.pickLists_.end() ? pl->second.items.shownOf(text) : text;
      int i = c->findText(shown);
      if (i >= 0)
        c->setCurrentIndex(i);
      else if (c->isEditable())
        c->setEditText(shown);
    } else if (auto* e = qobject_cast<MaskedLineEdit*>(editor)) {
      e->setMaskedValue(text);
      e->selectAll();
    }
    // What the editor started from: leaving it unchanged writes nothing.
    editor->setProperty("kvInitial", retry ? QString() : editorText(editor));
    editor->setProperty("kvRetry", retry);
  }

  QString editorText(QWidget* editor) const {
    if (auto* c = qobject_cast<QComboBox*>(editor)) {
      // The pick list is found through the grid's current column.
      int col = grid_.currentIndex().column();
      Field* f = grid_.gridModel().fieldAt(col);
      auto pl = f ? grid_.pickLists_.find(DBGrid::key(f->fieldName())) : grid_.pickLists_.end();
      return pl != grid_.pickLists_.end() ? pl->second.items.storedOf(c->currentText())
                                          : c->currentText();
    }
    if (auto* e = qobject_cast<MaskedLineEdit*>(editor)) return e->maskedValue();
    return {};
  }

  bool changed(QWidget* editor) const {
    return editor->property("kvRetry").toBool() ||
           editorText(editor) != editor->property("kvInitial").toString();
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // An unchanged editor writes nothing, so opening and leaving a cell never touches the record.
    if (!changed(editor)) return;
    const QString text = editorText(editor);
    DataSetTableModel& m = grid_.gridModel();
    bool ok = runGuarded(&grid_, [&] { m.setFieldText(index.row(), index.column(), text); });
    if (ok) {
      // The written text becomes the new baseline, so committing the same text again writes
      // nothing.
      editor->setProperty("kvInitial", text);
      editor->setProperty("kvRetry", false);
      return;
    }
    // Refused: open the editor again with what was typed.
    grid_.commitFailed_ = true;
    auto* self = const_cast<DBGridDelegate*>(this);
    QPointer<DBGrid> g(&grid_);
    QPersistentModelIndex at(index);
    // Reopened on a later event-loop pass, after Qt has closed the current editor; the QPointer
    // and the persistent index make it give up when the grid is gone or the row was removed.
    QTimer::singleShot(0, &grid_, [self, g, at, text] {
      if (!g || !at.isValid()) return;
      self->retryText = text;
      self->retrying = true;
      g->setCurrentIndex(at);
      g->edit(at);
      // When edit() opened no editor, retrying is cleared so that a later, unrelated editor does
      // not start from the old text.
      if (!g->editor_) self->retrying = false;
    });
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    // The editor covers the cell rectangle exactly.
    editor->setGeometry(option.rect);
  }

 private:
  DBGrid& grid_;
};

// ================================================================ DBGrid

std::string DBGrid::key(const std::string& fieldName) {
  // Upper-cases byte by byte, so the pick-list, dialog and width maps ignore letter case: "Amount"
  // and "AMOUNT" share one key.
  std::string r = fieldName;
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent),
      model_(new DataSetTableModel(this)),
      delegate_(new DBGridDelegate(*this)) {
  registerDataAwareProperties();
  setModel(model_);
  setItemDelegate(delegate_);
  // Qt's own selection is off; multi-selected rows are kept in selected_ as bookmarks.
  setSelectionMode(QAbstractItemView::NoSelection);
  setTabKeyNavigation(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows have a fixed height of the font height plus 8 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setMinimumHeight(fontMetrics().height() + 10);
  setWordWrap(false);
  applyEditTriggers();
  model_->OnCurrentChanged = [this] { syncCurrent(); };
  model_->OnLayoutChanged = [this] {
    selected_.clear();
    applyColumnWidths();
    updateSortMarks();
  };
  // When the model asks for data, the open editor's text is written first, so it is included in
  // the record.
  model_->OnUpdateData = [this] { commitEditor(); };
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::titleClick);
}

// The callbacks are cleared before the model, a QObject child, is destroyed after this body, so it
// cannot call into a grid that is being torn down.
DBGrid::~DBGrid() {
  model_->OnCurrentChanged = nullptr;
  model_->OnLayoutChanged = nullptr;
  model_->OnUpdateData = nullptr;
}

DataSource* DBGrid::dataSource() const { return model_->dataSource(); }
void DBGrid::setDataSource(DataSource* source) { model_->setDataSource(source); }
ClientDataSet* DBGrid::dataSet() const { return model_->dataSet(); }

void DBGrid::setReadOnly(bool on) {
  readOnly_ = on;
  applyEditTriggers();
}

void DBGrid::applyEditTriggers() {
  // F2 belongs to the window's look-ups, so it opens no editor here.
  setEditTriggers(readOnly_ ? QAbstractItemView::NoEditTriggers
                            : QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                                  QAbstractItemView::SelectedClicked);
}

void DBGrid::setMultiSelect(bool on) {
  multiSelect_ = on;
  if (!on) unselectAll();
}

void DBGrid::setTitleButtons(bool on) {
  titleButtons_ = on;
  horizontalHeader()->setSectionsClickable(on);
}

// ------------------------------------------------------------ columns

int DBGrid::columnOf(const std::string& fieldName) const { return model_->columnOf(fieldName); }
Field* DBGrid::fieldOfColumn(int column) const { return model_->fieldAt(column); }

Field* DBGrid::selectedField() const {
  // Without a valid current index, column 0 is used.
  int c = currentIndex().isValid() ? currentIndex().column() : 0;
  return model_->fieldAt(c);
}

bool DBGrid::setSelectedField(const std::string& fieldName) {
  int c = columnOf(fieldName);
  if (c < 0) return false;
  int r = model_->currentRow();
  // Falls back to the view's row (at least 0) when the model has no current row; with no rows, 0
  // >= rowCount fails.
  if (r < 0) r = std::max(0, currentIndex().row());
  if (r >= model_->rowCount()) return false;
  // syncing_ stops currentChanged from moving the dataset, and NoUpdate leaves the selection
  // untouched.
  syncing_ = true;
  selectionModel()->setCurrentIndex(model_->index(r, c), QItemSelectionModel::NoUpdate);
  syncing_ = false;
  scrollTo(model_->index(r, c));
  viewport()->update();
  return true;
}

void DBGrid::setColumnTitle(const std::string& fieldName, const QString& title) {
  model_->setTitle(fieldName, title);
  applyColumnWidths();
}

QString DBGrid::columnTitle(int column) const {
  return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

void DBGrid::setFieldWidth(const std::string& fieldName, int pixels) {
  // A width of 0 or less removes the fixed width, so the computed width applies again.
  if (pixels > 0)
    widths_[key(fieldName)] = pixels;
  else
    widths_.erase(key(fieldName));
  applyColumnWidths();
}

void DBGrid::setCheckBoxField(const std::string& fieldName, const QString& checked,
                              const QString& unchecked) {
  model_->setCheckBoxField(fieldName, checked, unchecked);
  applyColumnWidths();
}

void DBGrid::setSelectionField(const std::string& fieldName) {
  selectionField_ = fieldName;
  // Y and N are the check-box values; paint shows the row selection in this column, not the
  // field's value.
  if (!fieldName.empty()) setCheckBoxField(fieldName, "Y", "N");
}

void DBGrid::setPickList(const std::string& fieldName, ValueMap items, bool listOnly) {
  // A copy is taken because items is moved into the PickList; the model's lambda keeps its own
  // copy.
  ValueMap copy = items;
  pickLists_[key(fieldName)] = PickList{std::move(items), listOnly};
  model_->setShownText(fieldName, [copy](const QString& stored) { return copy.shownOf(stored); });
}

void DBGrid::setDialogEditor(const std::string& fieldName, DialogEvent onDialog) {
  if (onDialog)
    dialogs_[key(fieldName)] = std::move(onDialog);
  else
    dialogs_.erase(key(fieldName));
}

// Titles are never cut; texts get their display width, at most 40 characters.
void DBGrid::applyColumnWidths() {
  const QFontMetrics fm(font());
  const QFontMetrics tm(horizontalHeader()->font());
  for (int c = 0; c < model_->columnCount(); ++c) {
    Field* f = model_->fieldAt(c);
    auto w = widths_.find(key(f->fieldName()));
    if (w != widths_.end()) {
      setColumnWidth(c, w->second);
      continue;
    }
    // A fixed width wins. Otherwise the title gets 28 pixels of extra room; the text gets
    // min(displayWidth, 40) average characters plus 10. Example: displayWidth 10 at 7 px per char
    // gives 80; a 50-px title gives 78, so the column is 80. Check-box columns use 24.
    int title = tm.horizontalAdvance(columnTitle(c)) + 28;
    int text = model_->isCheckBoxColumn(c)
                   ? 24
                   : std::min(f->displayWidth(), 40) * fm.averageCharWidth() + 10;
    setColumnWidth(c, std::max(title, text));
  }
}

// ------------------------------------------------------------ rows

Bookmark DBGrid::bookmarkOfRow(int row) const {
  Bookmark b;
  ClientDataSet* ds = dataSet();
  // The unposted new row and a missing dataset give a null bookmark; an exception while
  // positioning on the row also leaves it null.
  if (!ds || model_->isNewRow(row)) return b;
  try {
    model_->withRow(row, [&] { b = ds->bookmark(); });
  } catch (const std::exception&) {
  }
  return b;
}

bool DBGrid::isSelected(const Bookmark& b) const {
  // A null bookmark never counts as selected.
  return !b.isNull() && std::find(selected_.begin(), selected_.end(), b) != selected_.end();
}

bool DBGrid::isRowSelected(int row) const {
  return !selected_.empty() && isSelected(bookmarkOfRow(row));
}

void DBGrid::setRowSelected(int row, bool on) {
  Bookmark b = bookmarkOfRow(row);
  if (b.isNull()) return;
  auto it = std::find(selected_.begin(), selected_.end(), b);
  if (on && it == selected_.end()) selected_.push_back(b);
  if (!on && it != selected_.end()) selected_.erase(it);
  // The whole row is reported changed, so the selection check box and highlight repaint.
  model_->dataChanged(model_->index(row, 0),
                      model_->index(row, std::max(0, model_->columnCount() - 1)));
  viewport()->update();
}

void DBGrid::toggleRowSelected(int row) { setRowSelected(row, !isRowSelected(row)); }

void DBGrid::selectAll() {
  ClientDataSet* ds = dataSet();
  if (!ds || !multiSelect_) return;
  selected_.clear();
  // Every row with a bookmark is added in row order; the new row is skipped.
  for (int r = 0; r < model_->rowCount(); ++r) {
    Bookmark b = bookmarkOfRow(r);
    if (!b.isNull()) selected_.push_back(b);
  }
  viewport()->update();
}

void DBGrid::unselectAll() {
  selected_.clear();
  viewport()->update();
}

// ------------------------------------------------------------ sorting

std::pair<std::string, bool> DBGrid::sortState() const {
  ClientDataSet* ds = dataSet();
  if (!ds) return {};
  // first takes the name before the first ';', trimmed: "Name; City" gives "Name".
  auto first = [](const std::string& names) { return trimCopy(names.substr(0, names.find(';'))); };
  auto contains = [](const std::string& names, const std::string& f) {
    size_t pos = 0;
    // contains compares each ';'-separated name, trimmed and case-insensitive: "A; B" contains
    // "b".
    while (pos <= names.size()) {
      size_t semi = names.find(';', pos);
      if (sameText(trimCopy(names.substr(pos, semi == std::string::npos ? semi : semi - pos)), f))
        return true;
      if (semi == std::string::npos) break;
      pos = semi + 1;
    }
    return false;
  };
  // An order by IndexFieldNames is reported as ascending.
  if (!ds->indexFieldNames().empty()) return {first(ds->indexFieldNames()), false};
  if (ds->indexName().empty()) return {};
  for (const IndexDef& d : ds->indexDefs()) {
    if (!sameText(d.name, ds->indexName())) continue;
    std::string f = first(d.fields);
    // With descFields, descending means the first field is listed there; without them, the whole
    // index's IndexDescending option decides.
    bool desc =
        d.descFields.empty() ? (d.options & IndexDescending) != 0 : contains(d.descFields, f);
    return {f, desc};
  }
  return {};
}

void DBGrid::updateSortMarks() {
  auto [name, desc] = sortState();
  // Column -1 means no sort mark is shown.
  int c = name.empty() ? -1 : columnOf(name);
  QHeaderView* h = horizontalHeader();
  h->setSortIndicatorShown(c >= 0);
  h->setSortIndicator(c, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DBGrid::sortByField(Field& field) {
  ClientDataSet* ds = dataSet();
  // Nested, calculated, binary, object, variant and aggregate fields do not sort; the click does
  // nothing.
  if (!ds || field.isNested() || field.isCalculated() || isBinaryType(field.dataType()) ||
      field.dataType() == FieldType::Object || field.dataType() == FieldType::Variant ||
      field.dataType() == FieldType::Aggregate)
    return;
  // checkBrowseMode runs before the order changes; if it throws, the order stays as it was.
  ds->checkBrowseMode();
  auto [name, desc] = sortState();
  // Sorted by another field, or descending by this one, gives ascending IndexFieldNames; ascending
  // by this field switches to a descending index named after it, added only once.
  if (!sameText(name, field.fieldName()) || desc) {
    ds->setIndexFieldNames(field.fieldName());
    return;
  }
  bool have = false;
  for (const IndexDef& d : ds->indexDefs()) have = have || sameText(d.name, field.fieldName());
  if (!have) ds->addIndex(IndexDef{field.fieldName(), field.fieldName(), IndexDescending, {}, {}});
  ds->setIndexName(field.fieldName());
}

void DBGrid::titleClick(int column) {
  if (!titleButtons_) return;
  Field* f = model_->fieldAt(column);
  // The selection column's title does not sort.
  if (!f || (!selectionField_.empty() && sameText(f->fieldName(), selectionField_))) return;
  emit titleClicked(QString::fromStdString(f->fieldName()));
  runGuarded(this, [&] {
    if (OnTitleButtonClick)
      OnTitleButtonClick(*this, *f);
    else
      sortByField(*f);
  });
  // The marks are refreshed even when the handler failed, so they show the dataset's actual order.
  updateSortMarks();
}

// ------------------------------------------------------------ painting

void DBGrid::cellColors(const CellState& cell, QColor& background, QColor& text,
                        QFont& font) const {
  if (cell.selected) {
    background = palette().color(QPalette::Highlight);
    text = palette().color(QPalette::HighlightedText);
  }
  // const_cast because the handler receives a non-const grid.
  if (OnCalcCellColors) OnCalcCellColors(const_cast<DBGrid&>(*this), cell, background, text, font);
}

void DBGrid::paintCheckBox(QPainter* p, const QRect& cell, bool checked) const {
  QStyleOptionButton o;
  // The box is at most 13 pixels and smaller on short rows, centred: a 60×20 cell gives 13 at
  // left+23, top+3.
  const int side = std::min(13, cell.height() - 2);
  o.rect = QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2,
                 side, side);
  o.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, p, this);
}

// ------------------------------------------------------------ editing

bool DBGrid::canEditGrid() const {
  ClientDataSet* ds = dataSet();
  return ds && !readOnly_ && ds->canModify();
}

bool DBGrid::canAppend() const {
  ClientDataSet* ds = dataSet();
  if (!canEditGrid() || !allowInsert_) return false;
  // Lines need a master record to belong to.
  if (Field* nested = ds->dataSetField()) {
    ClientDataSet& master = nested->dataSet();
    if (!master.active() || master.isEmpty()) return false;
  }
  return true;
}

bool DBGrid::appendRecord(int column) {
  if (!canAppend()) return false;
  ClientDataSet* ds = dataSet();
  // An open editor is committed first; a refusal sets commitFailed_ through setModelData and the
  // append is abandoned.
  if (state() == QAbstractItemView::EditingState && editor_) {
    commitFailed_ = false;
    commitData(editor_);
    if (commitFailed_) return false;
    // QTableView::closeEditor is called directly, bypassing the override and its Enter move.
    QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
  }
  if (!runGuarded(this, [&] { ds->append(); })) return false;
  Field* f = model_->fieldAt(column);
  if (f) setSelectedField(f->fieldName());
  return true;
}

void DBGrid::moveToNextColumn() {
  QModelIndex cur = currentIndex();
  const int cols = model_->columnCount();
  if (cols == 0 || model_->rowCount() == 0) return;
  int row = cur.isValid() ? cur.row() : 0;
  int col = cur.isValid() ? cur.column() : -1;
  // Moves to the next visible column on the right; otherwise to the first visible column of the
  // next row; on the last row it appends.
  for (int c = col + 1; c < cols; ++c) {
    if (isColumnHidden(c)) continue;
    setCurrentIndex(model_->index(row, c));
    return;
  }
  int first = 0;
  while (first < cols && isColumnHidden(first)) ++first;
  if (row + 1 < model_->rowCount()) {
    setCurrentIndex(model_->index(row + 1, first));
  } else if (canAppend()) {
    ClientDataSet* ds = dataSet();
    // An untouched new row at the end stays the one to fill.
    if (!(ds->state() == DataSetState::Insert && !ds->modified())) appendRecord(first);
  }
}

void DBGrid::commitEditor() {
  if (state() != QAbstractItemView::EditingState || !editor_) return;
  // Uses the delegate's test, so an unchanged editor writes nothing.
  if (!delegate_->changed(editor_)) return;
  QModelIndex at = currentIndex();
  QString text = delegate_->editorText(editor_);
  // Not guarded: errors reach the caller.
  model_->setFieldText(at.row(), at.column(), text);
  editor_->setProperty("kvInitial", text);
  editor_->setProperty("kvRetry", false);
}

void DBGrid::refreshEditor() {
  if (state() != QAbstractItemView::EditingState || !editor_) return;
  // retrying is false here, so the editor shows the field's current text.
  delegate_->setEditorData(editor_, currentIndex());
}

bool DBGrid::isSelectionColumn(int column) const {
  Field* f = model_->fieldAt(column);
  return f && !selectionField_.empty() && sameText(f->fieldName(), selectionField_);
}

void DBGrid::toggleCheck(int row, int column) {
  Field* f = model_->fieldAt(column);
  if (!f || !model_->isCheckBoxColumn(column)) return;
  if (isSelectionColumn(column)) {
    if (multiSelect_) toggleRowSelected(row);
    return;
  }
  if (!canEditGrid() || !f->canModify()) return;
  auto [on, off] = model_->checkValues(column);
  bool checked = model_->index(row, column).data(DataSetTableModel::CheckedRole).toBool();
  // The field gets the opposite value of the one it holds.
  runGuarded(this, [&] { model_->setFieldText(row, column, checked ? off : on); });
}

// ------------------------------------------------------------ events

void DBGrid::syncCurrent() {
  int row = model_->currentRow();
  updateSortMarks();
  viewport()->update();
  if (row < 0 || row >= model_->rowCount()) return;
  QModelIndex cur = currentIndex();
  int col = cur.isValid() ? cur.column() : 0;
  // Already on the dataset's row: the column is left as the user chose it.
  if (cur.isValid() && cur.row() == row) return;
  syncing_ = true;
  selectionModel()->setCurrentIndex(model_->index(row, std::max(0, col)),
                                    QItemSelectionModel::NoUpdate);
  syncing_ = false;
  scrollTo(model_->index(row, std::max(0, col)));
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  viewport()->update();
  // Moves made to follow the dataset and moves within a row leave the dataset alone.
  if (syncing_ || !current.isValid() || current.row() == previous.row()) return;
  ClientDataSet* ds = dataSet();
  // Moving onto the new row does not reposition the dataset.
  if (!ds || model_->isNewRow(current.row())) return;
  int recNo = model_->recNoOfRow(current.row());
  int col = current.column();
  bool ok = runGuarded(this, [&] {
    // Also runs on the same recNo while inserting, so the insert state is ended.
    if (ds->recNo() != recNo || ds->state() == DataSetState::Insert) {
      ds->checkBrowseMode();
      ds->setRecNo(recNo);
    }
  });
  if (!ok) {
    // The dataset stayed where it was: so does the grid.
    QTimer::singleShot(0, this, [this] { syncCurrent(); });
    return;
  }
  int row = model_->currentRow();
  // The dataset may end up on another row than the one clicked, and the view follows it.
  if (row >= 0 && currentIndex().row() != row) {
    syncing_ = true;
    selectionModel()->setCurrentIndex(model_->index(row, col), QItemSelectionModel::NoUpdate);
    syncing_ = false;
  }
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  const bool failed = commitFailed_;
  commitFailed_ = false;
  // SubmitModelCache becomes NoHint so that Qt does not move on itself; the grid's own move to the
  // next column is deferred below.
  QTableView::closeEditor(editor, hint == QAbstractItemDelegate::SubmitModelCache
                                      ? QAbstractItemDelegate::NoHint
                                      : hint);
  // After a refusal the editor is being reopened, so no move.
  if (!failed && hint == QAbstractItemDelegate::SubmitModelCache && enterToTab_) {
    QTimer::singleShot(0, this, [this] { moveToNextColumn(); });
  }
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
  const QModelIndex cur = currentIndex();
  // Only outside editing; inside an editor, Enter closes it with SubmitModelCache and closeEditor
  // moves on.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && enterToTab_ &&
      state() != QAbstractItemView::EditingState) {
    moveToNextColumn();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Space && cur.isValid() && model_->isCheckBoxColumn(cur.column())) {
    toggleCheck(cur.row(), cur.column());
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
    e->ignore();  // the window's Esc rules
    return;
  }
  QTableView::keyPressEvent(e);
}

void DBGrid::mousePressEvent(QMouseEvent* e) {
  // Modifiers are read before the base class handles the press.
  QModelIndex at = indexAt(e->position().toPoint());
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  QTableView::mousePressEvent(e);
  if (!at.isValid() || e->button() != Qt::LeftButton) return;
  if (multiSelect_ && ctrl) {
    toggleRowSelected(at.row());
    anchorRow_ = at.row();
  } else if (multiSelect_ && shift && anchorRow_ >= 0) {
    // Shift adds every row from the anchor to the clicked one; the anchor stays and nothing is
    // removed.
    int from = std::min(anchorRow_, at.row()), to = std::max(anchorRow_, at.row());
    for (int r = from; r <= to; ++r) setRowSelected(r, true);
  } else {
    anchorRow_ = at.row();
    // A plain click toggles a check box only once the dataset is on the clicked row, so a click
    // whose record move was refused changes nothing.
    if (model_->isCheckBoxColumn(at.column()) && currentIndex().row() == at.row() &&
        model_->currentRow() == at.row())
      toggleCheck(at.row(), at.column());
  }
}

}  // namespace kv
