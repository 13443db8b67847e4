#pragma once
// A line edit that types through an EditMask (see EditMask.h) instead of
// Qt's input masks: literals stay in place, any position may stay blank.
// Without a mask it is a plain QLineEdit.
//
// Subclasses hear about every change the user is about to make through
// beginUserEdit (a data-aware edit puts its dataset into edit state there
// and may refuse), and about every change made through userEdited.

#include <QLineEdit>

#include "platform/qt/EditMask.h"

namespace kv {

class MaskedLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit MaskedLineEdit(QWidget* parent = nullptr);

  const EditMask& mask() const { return mask_; }
  // Applies a mask ("99:99;1; "); an empty text removes it. The value is kept.
  void setMask(const QString& mask);
  const QString& maskText() const { return maskText_; }

  // The text for a field: the mask's value of what is shown.
  QString maskedValue() const;
  // Shows a field's text through the mask.
  void setMaskedValue(const QString& value);

 signals:
  // The user changed the text (typing, deleting, pasting, cutting).
  void userEdited();

 protected:
  // Called before a user change; false refuses it.
  virtual bool beginUserEdit() { return true; }

  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  EditMask mask_;
  QString maskText_;
  bool typing_ = false;

  bool isEditKey(QKeyEvent* e) const;
  bool startEdit();
  void typeText(const QString& chars);
  void eraseSelectionOr(int step);
};

}  // namespace kv
