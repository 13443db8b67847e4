#pragma once
// A free-standing look-up button beside an edit (F2Control). A click focuses
// the edit and sends its window the look-up request, as F2 would. With
// AutoAlign it stays square beside the edit (side = the edit's height,
// Gap pixels to its right) whenever the edit moves or resizes. Two look-up
// buttons of one parent never serve the same edit: the second is refused
// with "不能同时有两个 F2Button 指到同一个 Edit.".

#include <QPointer>

#include "widgets/GSpeedButton.h"

namespace kv {

class TF2Button : public TGSpeedButton {
  Q_OBJECT
  Q_PROPERTY(bool AutoAlign READ autoAlign WRITE setAutoAlign)
  Q_PROPERTY(int Gap READ gap WRITE setGap)

 public:
  explicit TF2Button(QWidget* parent = nullptr);

  QWidget* f2Control() const { return control_; }
  // Returns false (and shows the error) when a sibling already serves the edit.
  bool setF2Control(QWidget* edit);
  bool autoAlign() const { return autoAlign_; }
  void setAutoAlign(bool on);
  int gap() const { return gap_; }
  void setGap(int g);

  // Places the button beside its edit.
  void align();
  // The click: nothing without an enabled edit, else the look-up request.
  void lookUp();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QWidget> control_;
  bool autoAlign_ = true;
  int gap_ = 2;
};

}  // namespace kv
