#pragma once
// A line edit bound to one field of a client dataset through a data source.
//
// Shows the field's display text, and its edit text through the edit mask
// (the control's own EditMask, else the field's) while it has the focus and
// the field can be changed. The first change the user makes puts the
// dataset into edit state (refused when the field or dataset cannot be
// modified). The typed text reaches the field when the focus leaves, or
// when the dataset posts; when the field refuses it (validation error) the
// typed text stays in the control and the focus comes back. Esc with a
// pending change shows the field again.

#include <QString>

#include "platform/dataset/DataSource.h"
#include "platform/qt/MaskedLineEdit.h"

namespace kv {

class Field;

class DBEdit : public MaskedLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
  Q_PROPERTY(QString EditMask READ editMask WRITE setEditMask)

 public:
  explicit DBEdit(QWidget* parent = nullptr);
  ~DBEdit() override;

  DataSource* dataSource() const { return link_.dataSource(); }
  virtual void setDataSource(DataSource* source);
  QString dataField() const { return QString::fromStdString(link_.fieldName()); }
  virtual void setDataField(const QString& name);
  Field* field() const { return link_.field(); }
  FieldDataLink& dataLink() { return link_; }

  // The control's own mask; empty means the field's.
  QString editMask() const { return ownMask_; }
  void setEditMask(const QString& mask);

  // Writes a pending change into the field now; errors propagate.
  void updateRecord() { link_.updateRecord(); }

 protected:
  bool beginUserEdit() override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // Shows the field's value (after any change of the record or position).
  virtual void showField();

 private:
  FieldDataLink link_;
  QString ownMask_;
  bool showing_ = false;
};

}  // namespace kv
