/*
 * Asks for a query scheme name before saving. OK refuses a blank name. For a name that already
 * exists, OK asks to confirm the replacement and records the answer in Replace. AskSchemeName runs
 * the dialog modally and packs the outcome into a Variant array: a single empty string on cancel,
 * otherwise the name and the replace flag.
 */
#include "query/DocuCondition.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Variant.h"
#include "platform/qt/DialogService.h"
#include "query/QuerySchemes.h"
#include "services/CodeConverter.h"
#include "services/LanguageController.h"
#include "services/TextUtils.h"

namespace kv {

namespace {
std::string langText(const char* id, const char* fallback) {
  // Messages come from the language controller by id under this form's name; the fallback text is
  // used when no translation is found.
  return TLanguageController::GetLangMessage(dtClient, "TfrmDocuCondition", id, fallback);
}
}  // namespace

TfrmDocuCondition::TfrmDocuCondition(QWidget* owner, TQuerySchemes& schemes)
    : QDialog(owner), schemes_(schemes) {
  setObjectName("frmDocuCondition");
  if (owner) setWindowTitle(owner->windowTitle());
  auto* l = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("方案名", this));
  edConName_ = new QLineEdit(this);
  edConName_->setObjectName("edConName");
  // Scheme names are limited to 20 characters in the edit itself.
  edConName_->setMaxLength(20);
  edConName_->setMinimumWidth(220);
  row->addWidget(edConName_, 1);
  l->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOk_ = new QPushButton("确定", this);
  btnOk_->setObjectName("btnOk");
  btnOk_->setToolTip("确定");
  // Neither button is auto-default, so Enter reaches keyPressEvent and moves focus instead of
  // clicking a button.
  btnOk_->setAutoDefault(false);
  btnCancel_ = new QPushButton("取消", this);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setToolTip("取消");
  btnCancel_->setAutoDefault(false);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  l->addLayout(buttons);
  connect(btnOk_, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDocuCondition::keyPressEvent(QKeyEvent* event) {
  // Enter moves on to the next control, as in every window of the suite.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmDocuCondition::btnOkClick() {
  const std::string name = edConName_->text().toStdString();
  auto show = [&](const std::string& text, DialogKind kind, DialogButtons buttons) {
    MessageRequest r;
    r.caption = windowTitle().toStdString();
    r.text = text;
    r.kind = kind;
    r.buttons = buttons;
    r.owner = this;
    return DialogService::instance().messageBox(r);
  };
  // Only the trimmed name is tested for blankness; the name itself, spaces included, is what
  // Exists checks and what AskSchemeName returns.
  if (Trim(name).empty()) {
    show(langText("sProjNameEmpty", "方案名不可空白!"), DialogKind::Error, dbOK);
    edConName_->setFocus();
    return;
  }
  if (schemes_.Exists(name)) {
    // Any answer other than OK keeps the dialog open on the name, so the user can choose another
    // one.
    if (show(langText("sReplaceProj", "此方案名已存在！是否将原来的方案替换为此方案?"),
             DialogKind::Confirmation, dbOK | dbCancel) != mrOk) {
      edConName_->setFocus();
      return;
    }
    replace_ = true;
  }
  accept();
}

Variant AskSchemeName(QWidget* owner, TQuerySchemes& schemes) {
  TfrmDocuCondition dialog(owner, schemes);
  // Cancel yields an array holding only an empty string, without the replace flag that an accepted
  // dialog adds.
  if (DialogService::instance().execModal(dialog) != QDialog::Accepted)
    return Variant::arrayOf({Variant(std::string())});
  return Variant::arrayOf(
      {Variant(dialog.edConName()->text().toStdString()), Variant(dialog.Replace())});
}

}  // namespace kv
