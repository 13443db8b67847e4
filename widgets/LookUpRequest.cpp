#include "widgets/LookUpRequest.h"

#include <QApplication>
#include <QWidget>

namespace kv {

QEvent::Type LookUpRequestEvent::eventType() {
  static const auto t =
      static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + kMessage));
  return t;
}

bool sendLookUpRequest(QWidget* edit) {
  if (!edit) return false;
  if (edit->isEnabled() && edit->isVisible() && edit->focusPolicy() != Qt::NoFocus)
    edit->setFocus(Qt::OtherFocusReason);
  // The edit counts as focused when it is its window's focus widget, so the
  // request also works while another application is active.
  if (edit->window()->focusWidget() != edit && !edit->hasFocus()) return false;
  LookUpRequestEvent e(edit);
  QApplication::sendEvent(edit->window(), &e);
  return true;
}

}  // namespace kv
