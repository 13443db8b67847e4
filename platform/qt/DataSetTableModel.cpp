/*
 * Shows a client dataset as a Qt table, reading rows on demand and caching only their display
 * texts. A private Link receives the dataset's notices and routes them to reload (columns and rows
 * rebuilt inside a model reset), rowsChanged (append, reset or repaint) or invalidate (a row's
 * cached texts dropped). View rows map to 1-based record numbers, shifted by one past the pending
 * insert row insertAt_. Overrides for check boxes, shown texts and titles are keyed by upper-cased
 * field names, so lookups ignore case.
 */
#include "platform/qt/DataSetTableModel.h"

#include "platform/Dispatch.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

namespace kv {

namespace {
// Key for the per-field override maps, so "Name" and "NAME" hit the same entry.
std::string upperName(const std::string& s) {
  std::string r = s;
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
bool sameFieldName(const std::string& a, const std::string& b) { return sameText(a, b); }
}  // namespace

class DataSetTableModel::Link : public DataLink {
 public:
  explicit Link(DataSetTableModel& m) : m_(m) {}

 protected:
  void activeChanged() override { m_.reload(); }
  void dataSetChanged() override { m_.rowsChanged(); }
  // Moving to the end may have fetched further packets.
  void dataSetScrolled() override {
    // Compares the dataset's record count, plus one while an insert is pending, with rows_: a
    // mismatch rebuilds the rows, otherwise only the current-row callback runs.
    ClientDataSet* ds = m_.dataSet();
    if (ds && ds->recordCount() + (m_.insertAt_ >= 0 ? 1 : 0) != m_.rows_)
      m_.rowsChanged();
    else
      m_.currentRecordChanged();
  }
  // Only the current row's cached texts are dropped and repainted.
  void recordChanged(Field*) override { m_.invalidate(m_.currentRow()); }
  void layoutChanged() override { m_.reload(); }
  void editingChanged() override {
    // Entering or leaving edit state can change the current row's texts, so its cache entry is
    // dropped before listeners hear of it.
    m_.invalidate(m_.currentRow());
    if (m_.OnCurrentChanged) m_.OnCurrentChanged();
  }
  void updateData() override {
    if (m_.OnUpdateData) m_.OnUpdateData();
  }

 private:
  DataSetTableModel& m_;
};

DataSetTableModel::DataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {}

// Detaches the link from its source first, so the source stops notifying this model while it is
// being destroyed.
DataSetTableModel::~DataSetTableModel() { link_->setDataSource(nullptr); }

DataSource* DataSetTableModel::dataSource() const { return link_->dataSource(); }

void DataSetTableModel::setDataSource(DataSource* source) {
  link_->setDataSource(source);
  // Everything cached belongs to the old source, so columns and rows are rebuilt at once.
  reload();
}

ClientDataSet* DataSetTableModel::dataSet() const {
  // An inactive link yields null, so each method treats a closed dataset as an empty table.
  return link_->active() ? link_->dataSet() : nullptr;
}

// ------------------------------------------------------------ columns

void DataSetTableModel::rebuildColumns() {
  // Invisible and nested fields get no column; indices into columns_ are the view's column
  // numbers.
  columns_.clear();
  if (ClientDataSet* ds = dataSet())
    for (Field* f : ds->fields())
      if (f->visible() && !f->isNested()) columns_.push_back(f);
}

Field* DataSetTableModel::fieldAt(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size())
             ? columns_[static_cast<size_t>(column)]
             : nullptr;
}

int DataSetTableModel::columnOf(const std::string& fieldName) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (sameFieldName(columns_[i]->fieldName(), fieldName)) return static_cast<int>(i);
  return -1;
}

void DataSetTableModel::setCheckBoxField(const std::string& fieldName, const QString& checked,
                                         const QString& unchecked) {
  checks_[upperName(fieldName)] = {checked, unchecked};
  invalidate(-1);
}

bool DataSetTableModel::isCheckBoxColumn(int column) const {
  Field* f = fieldAt(column);
  // count() is 0 or 1 for a map, which converts to the result.
  return f && checks_.count(upperName(f->fieldName()));
}

std::pair<QString, QString> DataSetTableModel::checkValues(int column) const {
  Field* f = fieldAt(column);
  if (!f) return {};
  auto it = checks_.find(upperName(f->fieldName()));
  return it == checks_.end() ? std::pair<QString, QString>{} : it->second;
}

void DataSetTableModel::setShownText(const std::string& fieldName,
                                     std::function<QString(const QString&)> map) {
  // An empty function removes the mapping, and the field shows its display text again.
  if (map)
    shown_[upperName(fieldName)] = std::move(map);
  else
    shown_.erase(upperName(fieldName));
  invalidate(-1);
}

void DataSetTableModel::setTitle(const std::string& fieldName, const QString& title) {
  // An empty title removes the override, and the header falls back to the field's display label.
  if (title.isEmpty())
    titles_.erase(upperName(fieldName));
  else
    titles_[upperName(fieldName)] = title;
  int c = columnOf(fieldName);
  // The header is repainted only when the field is shown as a column.
  if (c >= 0) emit headerDataChanged(Qt::Horizontal, c, c);
}

// ------------------------------------------------------------ rows

int DataSetTableModel::currentRow() const {
  ClientDataSet* ds = dataSet();
  if (!ds) return -1;
  if (insertAt_ >= 0) return insertAt_;
  int n = ds->recNo();
  // A record number of 0 or less means there is no current record.
  return n > 0 ? rowOfRecNo(n) : -1;
}

// With insertAt_ = 2, rows 0 and 1 give records 1 and 2, row 2 gives 0 (the new row) and row 3
// gives record 3; without an insert, row r gives r + 1.
int DataSetTableModel::recNoOfRow(int row) const {
  if (insertAt_ >= 0) {
    if (row == insertAt_) return 0;
    if (row > insertAt_) return row;
  }
  return row + 1;
}

// Reverses recNoOfRow: with insertAt_ = 2, record 3 gives r = 2, which is bumped past the insert
// row to 3.
int DataSetTableModel::rowOfRecNo(int recNo) const {
  int r = recNo - 1;
  if (insertAt_ >= 0 && r >= insertAt_) ++r;
  return r;
}

bool DataSetTableModel::isNewRow(int row) const { return insertAt_ >= 0 && row == insertAt_; }

void DataSetTableModel::withRow(int row, const std::function<void()>& fn) const {
  ClientDataSet* ds = dataSet();
  if (!ds || row < 0 || row >= rows_) return;
  // The new row is the dataset's current record while inserting, so fn runs without any record
  // being selected.
  if (isNewRow(row)) {
    fn();
    return;
  }
  ds->withRecord(recNoOfRow(row), fn);
}

DataSetTableModel::Row DataSetTableModel::readRow() const {
  Row r;
  r.texts.reserve(columns_.size());
  for (Field* f : columns_) {
    // A mapped field passes its raw text through the mapping; other fields show their display
    // text.
    auto sh = shown_.empty() ? shown_.end() : shown_.find(upperName(f->fieldName()));
    if (sh != shown_.end())
      r.texts.push_back(sh->second(QString::fromStdString(f->text())));
    else
      r.texts.push_back(QString::fromStdString(f->displayText()));
  }
  return r;
}

// Cache hits return at once; rowReads_ counts only misses. Eviction removes rows in the order they
// were first read, since a hit does not move its entry: with 512 rows cached, reading another row
// drops the earliest one read.
const DataSetTableModel::Row& DataSetTableModel::row(int r) const {
  auto it = cache_.find(r);
  if (it != cache_.end()) return it->second;
  Row row;
  try {
    withRow(r, [&] { row = readRow(); });
  } catch (const std::exception&) {
    // A row that fails to read shows blank texts, so the view still gets one entry per column.
    row.texts.assign(columns_.size(), QString());
  }
  ++rowReads_;
  while (cache_.size() >= static_cast<size_t>(kCachedRows) && !cacheOrder_.empty()) {
    cache_.erase(cacheOrder_.front());
    cacheOrder_.pop_front();
  }
  cacheOrder_.push_back(r);
  return cache_.emplace(r, std::move(row)).first->second;
}

void DataSetTableModel::invalidate(int r) {
  // A negative row drops the whole cache and repaints every cell.
  if (r < 0) {
    cache_.clear();
    cacheOrder_.clear();
    if (rows_ > 0 && !columns_.empty())
      emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    return;
  }
  // The row is removed from the eviction order only if it was cached.
  if (cache_.erase(r)) std::erase(cacheOrder_, r);
  if (r < rows_ && !columns_.empty())
    emit dataChanged(index(r, 0), index(r, static_cast<int>(columns_.size()) - 1));
}

void DataSetTableModel::reload() {
  // Column and row counts change together inside one reset; the callbacks run after endResetModel
  // so that listeners see the new layout.
  beginResetModel();
  cache_.clear();
  cacheOrder_.clear();
  rebuildColumns();
  ClientDataSet* ds = dataSet();
  insertAt_ = ds ? ds->insertPosition() : -1;
  rows_ = ds ? ds->recordCount() + (insertAt_ >= 0 ? 1 : 0) : 0;
  endResetModel();
  if (OnLayoutChanged) OnLayoutChanged();
  if (OnCurrentChanged) OnCurrentChanged();
}

void DataSetTableModel::rowsChanged() {
  ClientDataSet* ds = dataSet();
  int insertAt = ds ? ds->insertPosition() : -1;
  int rows = ds ? ds->recordCount() + (insertAt >= 0 ? 1 : 0) : 0;
  // Without an index order, newly fetched records come after the existing ones.
  const bool natural = ds && ds->indexFieldNames().empty() && ds->indexName().empty();
  // The append path needs more rows, no insert pending before or after, and natural order; any
  // other change of count or insert position resets the model.
  if (rows > rows_ && insertAt < 0 && insertAt_ < 0 && natural) {
    // Fetched rows come after the others: the view keeps its place.
    cache_.clear();
    cacheOrder_.clear();
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows != rows_ || insertAt != insertAt_) {
    beginResetModel();
    cache_.clear();
    cacheOrder_.clear();
    rows_ = rows;
    insertAt_ = insertAt;
    endResetModel();
  } else {
    // The same shape with changed values only repaints the cells.
    invalidate(-1);
  }
  if (OnCurrentChanged) OnCurrentChanged();
}

void DataSetTableModel::currentRecordChanged() {
  if (OnCurrentChanged) OnCurrentChanged();
}

// ------------------------------------------------------------ model

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  const int c = index.column();
  Field* f = fieldAt(c);
  if (!f) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Check-box cells show no text; CheckedRole compares the same cached text with the checked
      // value.
      return isCheckBoxColumn(c) ? QString() : row(index.row()).texts[static_cast<size_t>(c)];
    case Qt::EditRole:
    case FieldTextRole: {
      QString t;
      try {
        // The edit text is read directly rather than from the cache; a field error gives an empty
        // text.
        withRow(index.row(), [&] { t = QString::fromStdString(f->text()); });
      } catch (const std::exception&) {
      }
      return t;
    }
    case CheckedRole:
      return row(index.row()).texts[static_cast<size_t>(c)] == checkValues(c).first;
    case Qt::TextAlignmentRole:
      // Numeric fields are right-aligned, all others left-aligned.
      return isNumericType(f->dataType()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                          : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || (role != Qt::DisplayRole && role != FieldNameRole))
    return QAbstractTableModel::headerData(section, o, role);
  Field* f = fieldAt(section);
  if (!f) return {};
  if (role == FieldNameRole) return QString::fromStdString(f->fieldName());
  auto it = titles_.find(upperName(f->fieldName()));
  // A title override wins over the field's display label.
  return it != titles_.end() ? it->second : QString::fromStdString(f->displayLabel());
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  Field* f = fieldAt(index.column());
  ClientDataSet* ds = dataSet();
  // Check-box columns never get Qt's text editor, even when the field could be changed.
  if (f && ds && ds->canModify() && f->canModify() && !isCheckBoxColumn(index.column()))
    fl |= Qt::ItemIsEditable;
  return fl;
}

void DataSetTableModel::setFieldText(int row, int column, const QString& text) {
  ClientDataSet* ds = dataSet();
  Field* f = fieldAt(column);
  if (!ds || !f) return;
  // The cursor moves only when the row is not already current, and a failing edit() is raised as a
  // DataSetError.
  if (row != currentRow()) ds->setRecNo(recNoOfRow(row));
  if (ds->state() != DataSetState::Edit && ds->state() != DataSetState::Insert) {
    if (!link_->edit()) throw DataSetError(ds->name() + ": Dataset not in edit or insert mode");
  }
  f->setText(text.toStdString());
}

bool DataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Returns true only after the text was written; errors from the field or dataset propagate as
  // exceptions.
  if (role != Qt::EditRole || !index.isValid()) return false;
  setFieldText(index.row(), index.column(), value.toString());
  return true;
}

bool DataSetTableModel::canFetchMore(const QModelIndex& parent) const {
  ClientDataSet* ds = dataSet();
  // On-demand fetching needs a provider, enabled fetchOnDemand, unfetched packets, no nested
  // dataset field and no pending insert.
  return !parent.isValid() && ds && ds->provider() && ds->fetchOnDemand && !ds->allFetched() &&
         !ds->dataSetField() && insertAt_ < 0;
}

void DataSetTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  dataSet()->getNextPacket();  // the link's change notice reloads the rows
}

}  // namespace kv
