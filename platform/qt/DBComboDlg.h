#pragma once
// A data-aware edit with a drop-down button that opens a dialog of the
// window's choosing (a date picker, a look-up) instead of a list. The
// dialog's answer is usually written into the field; the edit follows.

#include <functional>

#include "platform/qt/DBEdit.h"

class QToolButton;

namespace kv {

class EditButton;

class DBComboDlg : public DBEdit {
  Q_OBJECT

 public:
  explicit DBComboDlg(QWidget* parent = nullptr);

  QToolButton* button() const;
  // Called when the button is pressed (or Alt+Down / F4).
  std::function<void(DBComboDlg& sender)> OnCustomDlg;
  // Presses the button.
  void openDialog();

 signals:
  void customDlg();

 private:
  EditButton* button_;
};

}  // namespace kv
