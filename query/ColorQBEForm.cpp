/*
 * Builds and runs the colour filter dialog: a switch panel that stays hidden unless asked for, a
 * scrolling list with one check box per condition, and OK and Cancel buttons. ShowColorFilter
 * rebuilds the list from the conditions it is given and sets the switch. It then runs the dialog
 * modally through DialogService. On OK it copies each tick back by position and stores a changed
 * switch through TUserSettings. switchChanged keeps the list in step with the switch: turning the
 * switch off clears every tick and disables the whole list.
 */
#include "query/ColorQBEForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "dialogs/UserSettings.h"
#include "platform/MessageService.h"
#include "platform/qt/DialogService.h"
#include "query/ColorComponents.h"

namespace kv {

TColorQBEForm::TColorQBEForm(QWidget* owner, TUserSettings* settings)
    : QDialog(owner), settings_(settings) {
  setObjectName("ColorQBEForm");
  setWindowTitle(QStringLiteral("颜色筛选"));
  auto* layout = new QVBoxLayout(this);

  pnlColorManage_ = new QFrame(this);
  pnlColorManage_->setObjectName("pnlColorManage");
  pnlColorManage_->setFrameShape(QFrame::StyledPanel);
  auto* sw = new QVBoxLayout(pnlColorManage_);
  chkColorManage_ = new QCheckBox(QStringLiteral("启用颜色管理"), pnlColorManage_);
  chkColorManage_->setObjectName("chkColorManage");
  sw->addWidget(chkColorManage_);
  pnlColorManage_->hide();
  layout->addWidget(pnlColorManage_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  list_ = new QWidget(scroll);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setSpacing(4);
  scroll->setWidget(list_);
  layout->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
      ->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(chkColorManage_, &QCheckBox::toggled, this, &TColorQBEForm::switchChanged);
  resize(320, 260);
}

void TColorQBEForm::SetSwitchVisible(bool on) { pnlColorManage_->setVisible(on); }

QCheckBox* TColorQBEForm::ColorCheck(int index) const {
  return index >= 0 && index < static_cast<int>(checks_.size()) ? checks_[index] : nullptr;
}

void TColorQBEForm::build(const TColorConditions& conditions) {
  // Each call rebuilds the list, so the boxes of an earlier showing are deleted first; otherwise a
  // second showing would add a second set below the first.
  for (QCheckBox* c : checks_) delete c;
  checks_.clear();
  for (size_t i = 0; i < conditions.size(); ++i) {
    const TColorCondition& k = conditions[i];
    auto* check = new QCheckBox(QString::fromStdString(k.Message), list_);
    // Boxes are named by the condition's position, which is the same index ColorCheck and the
    // copy-back in ShowColorFilter use.
    check->setObjectName(QStringLiteral("chkColor%1").arg(i));
    check->setMinimumHeight(20);
    // The condition's own colours, as its rows show them.
    QString style;
    // A colour that does not parse is left out of the style. A condition with neither colour keeps
    // the default look, because no style sheet is set.
    if (auto back = ParseColorNumber(k.BackColor))
      style += QStringLiteral("background-color: %1;").arg(ColorFromBgr(*back).name());
    if (auto font = ParseColorNumber(k.FontColor))
      style += QStringLiteral("color: %1;").arg(ColorFromBgr(*font).name());
    if (!style.isEmpty()) check->setStyleSheet("QCheckBox { " + style + " padding: 2px; }");
    check->setChecked(k.Enabled);
    listLayout_->addWidget(check);
    checks_.push_back(check);
  }
  listLayout_->addStretch(1);
}

void TColorQBEForm::switchChanged(bool on) {
  // Switching off unticks every condition, so an OK with the switch off returns all conditions
  // disabled.
  if (!on)
    for (QCheckBox* c : checks_) c->setChecked(false);
  list_->setEnabled(on);
}

bool TColorQBEForm::ShowColorFilter(bool& colorManage, TColorConditions& conditions) {
  build(conditions);
  chkColorManage_->setChecked(colorManage);
  // setChecked emits toggled only when the state actually changes, so the list's enabled state is
  // set here directly for the case where it does not.
  switchChanged(colorManage);
  if (DialogService::instance().execModal(*this) != QDialog::Accepted) return false;
  // Bounded by both sizes, so a box without a condition, or a condition without a box, is skipped
  // rather than indexed.
  for (size_t i = 0; i < conditions.size() && i < checks_.size(); ++i)
    conditions[i].Enabled = checks_[i]->isChecked();
  const bool now = chkColorManage_->isChecked();
  // The switch is stored only when it changed and a settings object was given. Errors are cleared
  // first so ErrorText reports only this attempt.
  if (now != colorManage && settings_) {
    settings_->ClearErrors();
    if (!settings_->SetColorManage(now)) {
      MessageBoxSpec spec;
      spec.text = "颜色管理设置保存失败：\n" + settings_->ErrorText();
      spec.kind = DialogKind::Error;
      spec.buttons = dbOK;
      MessageService::instance().showMessage(spec);
    }
  }
  // The caller receives the new switch state even when storing it failed; the failure is only
  // reported.
  colorManage = now;
  return true;
}

}  // namespace kv
