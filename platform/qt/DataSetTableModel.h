#pragma once
// A table model over a client dataset that copies nothing: rows are read
// from the dataset when the view asks for them (ClientDataSet::withRecord,
// so the cursor does not move), and only the last few hundred rows read are
// kept, as the texts the view shows. Columns are the dataset's visible
// fields in field order; titles are their display labels.
//
// The new row of an insert shows where the dataset puts it. The model
// follows the dataset through a data link: changes of values, rows,
// position and layout; fetching on demand is offered to the view as
// canFetchMore / fetchMore.

#include <QAbstractTableModel>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/DataSource.h"

namespace kv {

class ClientDataSet;
class Field;

class DataSetTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Rows kept as text; a page of a grid is a few dozen.
  static constexpr int kCachedRows = 512;
  // Extra roles: the field's edit text, whether a check-box cell is checked,
  // and (header) the column's field name, for callers that see only Qt.
  enum Role { FieldTextRole = Qt::UserRole + 1, CheckedRole, FieldNameRole };

  explicit DataSetTableModel(QObject* parent = nullptr);
  ~DataSetTableModel() override;

  DataSource* dataSource() const;
  void setDataSource(DataSource* source);
  ClientDataSet* dataSet() const;

  // --- columns
  Field* fieldAt(int column) const;
  int columnOf(const std::string& fieldName) const;  // -1 when not shown
  // A check-box column: the field's value is compared with `checked`.
  void setCheckBoxField(const std::string& fieldName, const QString& checked,
                        const QString& unchecked);
  bool isCheckBoxColumn(int column) const;
  std::pair<QString, QString> checkValues(int column) const;
  // Pick-list columns show the shown text of the stored value.
  void setShownText(const std::string& fieldName, std::function<QString(const QString&)> map);
  // Title and width overrides by field name (the grid's own column settings).
  void setTitle(const std::string& fieldName, const QString& title);

  // --- rows
  // Row of the dataset's current record (the new row while inserting), -1 when none.
  int currentRow() const;
  // Record number (1-based) of a row; 0 for the new row of an insert.
  int recNoOfRow(int row) const;
  int rowOfRecNo(int recNo) const;
  bool isNewRow(int row) const;
  // Runs fn with the fields reading the row.
  void withRow(int row, const std::function<void()>& fn) const;

  // --- QAbstractTableModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes the edit text into the field of the current row (the dataset goes
  // into edit state). Errors of the field propagate (see setFieldText).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Moves the dataset to the row and writes the text into the column's
  // field; raises what the dataset or the field raises.
  void setFieldText(int row, int column, const QString& text);

  // --- figures for tests and benchmarks
  long long rowReads() const { return rowReads_; }
  size_t cachedRows() const { return cache_.size(); }

  // Called when the dataset is about to post: editors write their text.
  std::function<void()> OnUpdateData;
  // Called after the dataset moved (or changed its rows).
  std::function<void()> OnCurrentChanged;
  std::function<void()> OnLayoutChanged;

 private:
  class Link;
  struct Row {
    std::vector<QString> texts;   // display texts
    std::vector<QString> values;  // edit texts of check-box columns
  };
  std::unique_ptr<Link> link_;
  std::vector<Field*> columns_;
  std::map<std::string, std::pair<QString, QString>> checks_;
  std::map<std::string, std::function<QString(const QString&)>> shown_;
  std::map<std::string, QString> titles_;
  int rows_ = 0;
  int insertAt_ = -1;
  mutable std::unordered_map<int, Row> cache_;
  mutable std::deque<int> cacheOrder_;
  mutable long long rowReads_ = 0;

  const Row& row(int r) const;
  Row readRow() const;
  void rebuildColumns();
  void reload();
  void rowsChanged();
  void currentRecordChanged();
  void invalidate(int row);
};

}  // namespace kv
