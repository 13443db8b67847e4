#pragma once
// The look-up request: a look-up button asks the window that owns its edit
// to open the look-up for that edit, exactly as the F2 key does. It travels
// as an event of its own type, sent (not posted) to the edit's window; the
// document windows answer it with their F2 handling.

#include <QEvent>
#include <QPointer>

class QWidget;

namespace kv {

class LookUpRequestEvent : public QEvent {
 public:
  // The message number the request stands for.
  static constexpr int kMessage = 0x40A;
  static QEvent::Type eventType();

  explicit LookUpRequestEvent(QWidget* control) : QEvent(eventType()), control_(control) {}
  QWidget* control() const { return control_; }

 private:
  QPointer<QWidget> control_;
};

// Focuses the edit when it can take the focus and, when it then has it,
// sends the request to its window. Returns whether the request was sent.
bool sendLookUpRequest(QWidget* edit);

}  // namespace kv
