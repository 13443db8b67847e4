#pragma once
// TKvConfirmDateForm ("审核"): asks for the date a document is confirmed
// on. One date box in the user's date style, typed over a fixed pattern
// ("$" gives today), with the date picker on F2 and its button; the date
// must be a real one from 1753 on. The result is the stored form
// ("yyyymmdd"), empty for a blank box.

#include <string>

#include "dialogs/KvDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TKvConfirmDateForm : public TfrmKvDialog {
  Q_OBJECT

 public:
  TKvConfirmDateForm(QWidget* owner, TKvDialogContext context);

  // defaultMode: system parameter SYS025 ("1": today); confirmDate: the
  // document's stored confirm date; fieldLabel: its field's display label.
  void PrepareConfirmDate(const std::string& defaultMode, const std::string& confirmDate,
                          const std::string& fieldLabel);

  // The stored form of the accepted date ("" for a blank box).
  const std::string& ResultDate() const { return result_; }

  QLabel* Label() const { return lbl01_; }
  QLineEdit* DateBox() const { return edDate01_; }
  QPushButton* PickerButton() const { return btn01_; }

  // Typing over the pattern; true when the key was handled here.
  bool edDate01KeyPress(int key, const QString& text);
  // Checks the box; false (after message E 000005) for a date that is none.
  bool edDate01Exit();
  void btnOKClick();

 protected:
  void DoF2(QWidget* control) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::string today() const;
  std::string stored() const;

  QLabel* lbl01_;
  QLineEdit* edDate01_;
  QPushButton* btn01_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  std::string result_;
};

}  // namespace kv
