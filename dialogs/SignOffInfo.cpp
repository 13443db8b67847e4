/*
 * Builds the sign-off dialog: an urgency combo defaulting to its first item and a person field
 * prefilled with the user ID. F2 or the "…" button fills the person from a KVNMA lookup. OK checks
 * that the field is not empty and passes ValidateInto, then stores [urgency, trimmed ID] and
 * accepts. AskSignOffInfo() wraps construction, modal showing and reading the result.
 */
#include "dialogs/SignOffInfo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/Brokers.h"

namespace kv {

TfrmSetSLINFO::TfrmSetSLINFO(QWidget* owner, TKvDialogContext context, const std::string& userId)
    : TfrmKvDialog(owner, std::move(context)) {
  setObjectName("frmSetSLINFO");
  setWindowTitle(QStringLiteral("传送表单信息"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* lbl01 = new QLabel(QStringLiteral("急件"), this);
  lbl01->setObjectName("lbl01");
  cbo01_ = new QComboBox(this);
  cbo01_->setObjectName("cbo01");
  // The blank third item gives urgency 3 in the result, since urgency is the index plus one.
  cbo01_->addItems({QStringLiteral("1.一般"), QStringLiteral("2.急件"), QStringLiteral(" ")});
  lbl01->setBuddy(cbo01_);
  auto* lbl02 = new QLabel(QStringLiteral("表单关系人"), this);
  lbl02->setObjectName("lbl02");
  ed02_ = new QLineEdit(this);
  ed02_->setObjectName("ed02");
  // IDs longer than 10 characters cannot be typed.
  ed02_->setMaxLength(10);
  ed02_->setToolTip(QStringLiteral("[F2]人员信息查询"));
  lbl02->setBuddy(ed02_);
  F2Button1_ = new QPushButton(QStringLiteral("…"), this);
  F2Button1_->setObjectName("F2Button1");
  F2Button1_->setToolTip(QStringLiteral("人员信息查询"));
  F2Button1_->setFixedWidth(26);
  // The lookup button stays out of the tab order, so Tab moves from the field straight to the
  // buttons.
  F2Button1_->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(lbl01, 0, 0);
  grid->addWidget(cbo01_, 0, 1);
  grid->addWidget(lbl02, 1, 0);
  grid->addWidget(ed02_, 1, 1);
  grid->addWidget(F2Button1_, 1, 2);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("审核"), this);
  ok->setObjectName("btnOK");
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TfrmSetSLINFO::btnOKClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(F2Button1_, &QPushButton::clicked, this, [this] { DoF2(ed02_); });
  setMinimumWidth(300);
  ConvertTexts();
  cbo01_->setCurrentIndex(0);
  // Set after ConvertTexts(), so the user ID is placed as given.
  ed02_->setText(QString::fromStdString(userId));
}

// Only the person field gets the KVNMA lookup; every other control keeps the base dialog's F2.
void TfrmSetSLINFO::DoF2(QWidget* control) {
  if (control == ed02_)
    LookupInto({ed02_}, "KVNMA", "01");
  else
    TfrmKvDialog::DoF2(control);
}

void TfrmSetSLINFO::btnOKClick() {
  if (ed02_->text().trimmed().isEmpty()) {
    // Without a broker no message is shown, but focus still returns to the empty field and the
    // dialog stays open.
    if (Broker()) Broker()->ShowMessageByCode("E", "000003", dbOK, false, {Variant("表单关系人")});
    ed02_->setFocus();
    return;
  }
  // An ID that fails the KVNMA check keeps the dialog open with focus on the field.
  if (!ValidateInto({ed02_}, "KVNMA", "01", Variant(), "E")) {
    ed02_->setFocus();
    return;
  }
  // For example, "2.急件" (index 1) with " A001 " gives [2, "A001"].
  result_ = Variant::arrayOf(
      {Variant(cbo01_->currentIndex() + 1), Variant(ed02_->text().trimmed().toStdString())});
  accept();
}

bool AskSignOffInfo(QWidget* owner, TKvDialogContext context, const std::string& userId,
                    Variant& info) {
  TfrmSetSLINFO dialog(owner, std::move(context), userId);
  // Cleared first, so a cancelled dialog leaves info unassigned.
  info = Variant();
  if (dialog.ShowModal() != QDialog::Accepted) return false;
  info = dialog.Result();
  return true;
}

}  // namespace kv
