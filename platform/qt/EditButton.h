#pragma once
// The drop-down button inside the right edge of a line edit: a drop-down
// dialog editor opens its dialog from it. The text keeps clear of it.

#include <QObject>
#include <functional>

class QLineEdit;
class QToolButton;

namespace kv {

class EditButton : public QObject {
  Q_OBJECT

 public:
  // Lives as long as the edit; the button is the edit's child named "Button".
  explicit EditButton(QLineEdit* edit);
  QToolButton* button() const { return button_; }
  // Alt+Down and F4 in the edit press the button too.
  std::function<void()> OnClick;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QLineEdit* edit_;
  QToolButton* button_;
  void place();
};

}  // namespace kv
