#pragma once
// TfrmDocuCondition: the small dialog that names a query scheme before it
// is saved. It refuses a blank name and, when the user already has a
// scheme of that name for the program, asks whether to replace it.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace kv {

class TQuerySchemes;
class Variant;

class TfrmDocuCondition : public QDialog {
 public:
  TfrmDocuCondition(QWidget* owner, TQuerySchemes& schemes);

  QLineEdit* edConName() const { return edConName_; }
  QPushButton* btnOk() const { return btnOk_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  bool Replace() const { return replace_; }

  void btnOkClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TQuerySchemes& schemes_;
  QLineEdit* edConName_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  bool replace_ = false;
};

// Shows the dialog modally: [""] when cancelled, else [name as typed,
// replace flag].
Variant AskSchemeName(QWidget* owner, TQuerySchemes& schemes);

}  // namespace kv
