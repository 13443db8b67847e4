#pragma once
// A drop-down bound to one field, with stored and shown values: each item is
// shown as one text and stored in the field as another ("男" shown, "M"
// stored). The items are lines; with MapList on, a line "shown<TAB>stored"
// maps the two, and a line without a tab stores what it shows.
//
// Choosing an item writes the field at once (the dataset goes into edit
// state first; a field that cannot be modified keeps its value). With the
// editable style (csDropDown) free text is written when the focus leaves.

#include <QComboBox>
#include <QStringList>
#include <utility>
#include <vector>

#include "platform/dataset/DataSource.h"

namespace kv {

class Field;

// Shown and stored texts of a pick list, in order.
class ValueMap {
 public:
  ValueMap() = default;
  // Lines "shown<TAB>stored" (mapped) or plain lines (shown = stored).
  static ValueMap fromLines(const QStringList& lines, bool mapped);
  QStringList lines(bool mapped) const;

  void add(const QString& shown, const QString& stored) { items_.push_back({shown, stored}); }
  int size() const { return static_cast<int>(items_.size()); }
  const QString& shown(int i) const { return items_[static_cast<size_t>(i)].first; }
  const QString& stored(int i) const { return items_[static_cast<size_t>(i)].second; }
  int indexOfStored(const QString& stored) const;
  int indexOfShown(const QString& shown) const;
  // Shown text of a stored value; the value itself when it is not listed.
  QString shownOf(const QString& stored) const;
  // Stored value of a shown text; the text itself when it is not listed.
  QString storedOf(const QString& shown) const;

 private:
  std::vector<std::pair<QString, QString>> items_;
};

class DBComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
  Q_PROPERTY(bool MapList READ mapList WRITE setMapList)

 public:
  explicit DBComboBox(QWidget* parent = nullptr);
  ~DBComboBox() override;

  DataSource* dataSource() const { return link_.dataSource(); }
  virtual void setDataSource(DataSource* source);
  QString dataField() const { return QString::fromStdString(link_.fieldName()); }
  virtual void setDataField(const QString& name);
  Field* field() const { return link_.field(); }
  FieldDataLink& dataLink() { return link_; }

  bool mapList() const { return mapList_; }
  void setMapList(bool on);
  const ValueMap& valueMap() const { return map_; }
  void setValueMap(ValueMap map);
  // The lines as the Items property gives them.
  QStringList itemLines() const { return map_.lines(mapList_); }
  void setItemLines(const QStringList& lines);

  // What the field would receive for the current choice or text.
  QString storedValue() const;

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  virtual void showField();

 private:
  FieldDataLink link_;
  ValueMap map_;
  bool mapList_ = false;
  bool showing_ = false;

  void chosen(int index);
  bool startEdit();
};

}  // namespace kv
