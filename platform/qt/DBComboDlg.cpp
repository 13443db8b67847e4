/*
 * An edit with an attached button whose click, when the edit is enabled, calls OnCustomDlg and
 * then emits customDlg.
 */
#include "platform/qt/DBComboDlg.h"

#include "platform/qt/EditButton.h"

namespace kv {

DBComboDlg::DBComboDlg(QWidget* parent) : DBEdit(parent), button_(new EditButton(this)) {
  button_->OnClick = [this] { openDialog(); };
}

QToolButton* DBComboDlg::button() const { return button_->button(); }

void DBComboDlg::openDialog() {
  if (!isEnabled()) return;
  if (OnCustomDlg) OnCustomDlg(*this);
  emit customDlg();
}

}  // namespace kv
