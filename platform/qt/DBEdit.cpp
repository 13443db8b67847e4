/*
 * Binds a masked line edit to one dataset field through a FieldDataLink. The link's callbacks
 * repaint the control on data or active changes, copy the masked text into the field when the link
 * asks for data, and move the focus here on request. showField shows the edit text with a mask
 * only while the control is focused and modifiable, and the display text otherwise. Leaving the
 * control pushes a pending change with updateRecord; a refusal keeps the typed text and takes the
 * focus back.
 */
#include "platform/qt/DBEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DataAware.h"

namespace kv {

DBEdit::DBEdit(QWidget* parent) : MaskedLineEdit(parent) {
  registerDataAwareProperties();
  link_.OnDataChange = [this] { showField(); };
  link_.OnActiveChange = [this] { showField(); };
  link_.OnUpdateData = [this] {
    if (Field* f = link_.field()) f->setText(maskedValue().toStdString());
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
  connect(this, &MaskedLineEdit::userEdited, this, [this] { link_.modified(); });
}

DBEdit::~DBEdit() { link_.OnDataChange = nullptr; }

void DBEdit::setDataSource(DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DBEdit::setDataField(const QString& name) { link_.setFieldName(name.toStdString()); }

void DBEdit::setEditMask(const QString& mask) {
  ownMask_ = mask;
  showField();
}

void DBEdit::showField() {
  // showing_ makes any nested call that arrives while the text is being set return at once.
  if (showing_) return;
  showing_ = true;
  Field* f = link_.field();
  if (!f) {
    setMask(QString());
    setText(QString());
  } else if (hasFocus() && link_.canModify()) {
    setMask(ownMask_.isEmpty() ? QString::fromStdString(f->editMask()) : ownMask_);
    setMaskedValue(QString::fromStdString(f->text()));
  } else {
    setMask(QString());
    setText(QString::fromStdString(f->displayText()));
    // Cursor at 0, so a long display text shows from its start.
    setCursorPosition(0);
  }
  showing_ = false;
}

bool DBEdit::beginUserEdit() {
  if (!link_.canModify()) return false;
  bool ok = false;
  // ok becomes true only when link_.edit() returns true; an error inside it leaves ok false and
  // the edit is refused.
  runGuarded(this, [&] { ok = link_.edit(); });
  return ok;
}

void DBEdit::focusInEvent(QFocusEvent* e) {
  MaskedLineEdit::focusInEvent(e);
  // A pending change is not overwritten, so the text kept after a refused write survives the focus
  // coming back.
  if (!link_.isModified()) showField();
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) selectAll();
}

void DBEdit::focusOutEvent(QFocusEvent* e) {
  MaskedLineEdit::focusOutEvent(e);
  // A dialog or menu taking the focus is no leaving of the field.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (link_.isModified()) {
    if (!runGuarded(this, [this] { link_.updateRecord(); })) {
      // Refocused on the next event-loop pass, after Qt has finished moving the focus away; the
      // early return skips showField, so the typed text stays.
      QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
      return;
    }
  }
  showField();
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && link_.isModified()) {
    link_.reset();
    selectAll();
    e->accept();
    return;
  }
  MaskedLineEdit::keyPressEvent(e);
}

}  // namespace kv
