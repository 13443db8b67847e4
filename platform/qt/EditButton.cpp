/*
 * Places a small flat arrow button inside the right end of a line edit. An event filter on the
 * edit places it again on each resize, copies the edit's enabled state onto it and turns Alt+Down
 * and F4 into the same OnClick call a click makes.
 */
#include "platform/qt/EditButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace kv {

EditButton::EditButton(QLineEdit* edit) : QObject(edit), edit_(edit) {
  button_ = new QToolButton(edit);
  button_->setObjectName(QStringLiteral("Button"));
  button_->setCursor(Qt::ArrowCursor);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setAutoRaise(true);
  button_->setArrowType(Qt::DownArrow);
  connect(button_, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
  edit->installEventFilter(this);
  place();
}

void EditButton::place() {
  const int h = edit_->height();
  const int frame = edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_);
  // The button is square, fills the edit's height inside the frame and is at least 8 pixels: a
  // 24-pixel edit with a 2-pixel frame gets a 20-pixel button at x = width - 22.
  const int side = std::max(8, h - 2 * frame);
  button_->setGeometry(edit_->width() - side - frame, frame, side, side);
  edit_->setTextMargins(0, 0, side, 0);
}

bool EditButton::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_) {
    if (e->type() == QEvent::Resize) {
      place();
    } else if (e->type() == QEvent::EnabledChange) {
      button_->setEnabled(edit_->isEnabled());
    } else if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // The key is consumed even when the button is disabled, and then nothing else happens.
      if ((k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) ||
          k->key() == Qt::Key_F4) {
        if (button_->isEnabled() && OnClick) OnClick();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, e);
}

}  // namespace kv
