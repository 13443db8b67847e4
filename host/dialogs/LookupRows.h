#pragma once
// The rows of a look-up window: a table model that grows packet by packet
// while the window is open. It keeps the server's values as they came, so
// the rows the user picks go back to the caller unchanged.

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "platform/Variant.h"

namespace kv {

class LookupRows : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LookupRows(QObject* parent = nullptr);

  void setColumns(QStringList titles);
  void clear();
  // Appends the rows of one packet (an array of row arrays).
  void append(const Variant& rows);
  // The server's row as an array variant.
  Variant rowValues(int row) const;
  int count() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  QStringList titles_;
  int width_ = 0;
  std::vector<std::vector<QString>> text_;
  std::vector<Variant> rows_;
};

}  // namespace kv
