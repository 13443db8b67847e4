#pragma once
// TfrmSetSLINFO ("传送表单信息"): before a document is sent for sign-off,
// asks how urgent it is and who is responsible for the form. The person is
// looked up (F2) and checked against the staff table; the answer is
// [urgency 1..3, person ID].

#include "dialogs/KvDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv {

class TfrmSetSLINFO : public TfrmKvDialog {
  Q_OBJECT

 public:
  TfrmSetSLINFO(QWidget* owner, TKvDialogContext context, const std::string& userId);

  QComboBox* Urgency() const { return cbo01_; }
  QLineEdit* Person() const { return ed02_; }
  // [urgency, person] once OK was accepted; unassigned otherwise.
  const Variant& Result() const { return result_; }

  void btnOKClick();

 protected:
  void DoF2(QWidget* control) override;

 private:
  QComboBox* cbo01_;
  QLineEdit* ed02_;
  QPushButton* F2Button1_;
  Variant result_;
};

// Shows the dialog over the document window; true and [urgency, person]
// when it closed with OK.
bool AskSignOffInfo(QWidget* owner, TKvDialogContext context, const std::string& userId,
                    Variant& info);

}  // namespace kv
