/*
 * Ties a look-up button to one edit. A click sends the edit's look-up request, and an event filter
 * on the edit realigns the button whenever the edit moves or resizes. Changing the edit moves that
 * filter from the old edit to the new one.
 */
#include "widgets/F2Button.h"

#include <QEvent>

#include "platform/qt/DialogService.h"
#include "widgets/LookUpRequest.h"
#include "widgets/PictureLibrary.h"

namespace kv {

TF2Button::TF2Button(QWidget* parent) : TGSpeedButton(parent) {
  setGlyphIndex(PictureLibrary::kLookUpGlyph);
  connect(this, &QToolButton::clicked, this, &TF2Button::lookUp);
}

bool TF2Button::setF2Control(QWidget* edit) {
  // Reassigning the same edit succeeds without the sibling check.
  if (edit == control_) return true;
  if (edit && parentWidget()) {
    // Only direct children of the same parent are searched.
    for (auto* other : parentWidget()->findChildren<TF2Button*>(Qt::FindDirectChildrenOnly)) {
      if (other != this && other->f2Control() == edit) {
        MessageRequest r;
        r.text = "不能同时有两个 F2Button 指到同一个 Edit.";
        r.kind = DialogKind::Error;
        r.buttons = dbOK;
        r.owner = this;
        DialogService::instance().messageBox(r);
        return false;
      }
    }
  }
  if (control_) control_->removeEventFilter(this);
  control_ = edit;
  if (control_) control_->installEventFilter(this);
  align();
  return true;
}

void TF2Button::setAutoAlign(bool on) {
  autoAlign_ = on;
  align();
}

void TF2Button::setGap(int g) {
  gap_ = std::clamp(g, 0, 255);
  align();
}

void TF2Button::align() {
  if (!autoAlign_ || !control_) return;
  const QRect r = control_->geometry();
  // A square as tall as the edit: an edit at x 10 with width 100 and gap 2 puts the button at x
  // 112.
  setGeometry(r.left() + r.width() + gap_, r.top(), r.height(), r.height());
}

void TF2Button::lookUp() {
  if (!control_ || !control_->isEnabled()) return;
  sendLookUpRequest(control_);
}

bool TF2Button::eventFilter(QObject* watched, QEvent* e) {
  if (watched == control_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) align();
  return TGSpeedButton::eventFilter(watched, e);
}

}  // namespace kv
