/*
 * Table model for the look-up rows: text_ holds each row's cells as display strings and rows_ the
 * server's row value at the same index, both filled only by append() and emptied by clear().
 * width_ is the column count, the larger of the title count and the widest row seen, and it only
 * grows.
 */
#include "host/dialogs/LookupRows.h"

namespace kv {

LookupRows::LookupRows(QObject* parent) : QAbstractTableModel(parent) {}

void LookupRows::setColumns(QStringList titles) {
  beginResetModel();
  titles_ = std::move(titles);
  // Never narrower than the rows already loaded.
  width_ = std::max(width_, static_cast<int>(titles_.size()));
  endResetModel();
}

void LookupRows::clear() {
  beginResetModel();
  // width_ is kept, so the columns stay through a new read.
  text_.clear();
  rows_.clear();
  endResetModel();
}

void LookupRows::append(const Variant& rows) {
  if (!rows.isArray() || rows.elementCount() == 0) return;
  int first = count();
  int n = rows.elementCount();
  int widest = width_;
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i)
    if (rows[i].isArray()) widest = std::max(widest, rows[i].elementCount());
  // A wider row changes the column count, which needs a model reset before the rows are inserted.
  if (widest > width_) {
    beginResetModel();
    width_ = widest;
    endResetModel();
  }
  beginInsertRows({}, first, first + n - 1);
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i) {
    const Variant& r = rows[i];
    std::vector<QString> cells;
    if (r.isArray()) {
      for (int j = r.lowBound(); j <= r.highBound(); ++j) {
        const Variant& v = r[j];
        cells.push_back(v.isEmptyOrNull() || v.isArray() || v.isObject()
                            ? QString()
                            : QString::fromStdString(v.toString()));
      }
    } else {
      // A row that is not an array becomes a single cell.
      cells.push_back(QString::fromStdString(r.toString()));
    }
    text_.push_back(std::move(cells));
    rows_.push_back(r);
  }
  endInsertRows();
}

Variant LookupRows::rowValues(int row) const {
  if (row < 0 || row >= count()) return {};
  const Variant& r = rows_[static_cast<size_t>(row)];
  // A plain value is wrapped, so callers always get an array; an out-of-range row gives an
  // unassigned value.
  return r.isArray() ? r : Variant::arrayOf({r});
}

int LookupRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int LookupRows::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : width_;
}

QVariant LookupRows::data(const QModelIndex& index, int role) const {
  // The tooltip shows the same text as the cell, so cut-off cells can still be read.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const auto& cells = text_[static_cast<size_t>(index.row())];
  // Rows shorter than width_ show empty cells on the right.
  if (index.column() >= static_cast<int>(cells.size())) return {};
  return cells[static_cast<size_t>(index.column())];
}

QVariant LookupRows::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1; a column with no title gets a numbered name, so section 4 reads 栏位5.
  if (o == Qt::Vertical) return section + 1;
  if (section < titles_.size()) return titles_[section];
  return QString("栏位%1").arg(section + 1);
}

}  // namespace kv
