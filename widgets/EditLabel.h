#pragma once
// The caption label an edit carries, and the companions (its look-up
// button) that go where the edit goes. The label is a sibling of the edit
// named "EditLabel" whose buddy is the edit; it keeps its own size and is
// placed by LabelPosition and LabelSpacing whenever the edit moves or
// resizes. Parent, enabled state and visibility of the edit are mirrored on
// the label and the companions.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>
class QWidget;

namespace kv {

class EditLabel : public QObject {
  Q_OBJECT

 public:
  enum TLabelPosition { lpAbove = 0, lpBelow = 1, lpLeft = 2, lpRight = 3 };
  Q_ENUM(TLabelPosition)

  explicit EditLabel(QWidget* edit);
  ~EditLabel() override;

  QLabel* label() const { return label_; }
  QString caption() const;
  void setCaption(const QString& text);
  TLabelPosition position() const { return position_; }
  void setPosition(TLabelPosition p);
  int spacing() const { return spacing_; }
  // A negative spacing is ignored.
  void setSpacing(int s);

  // A widget that follows the edit's parent, enabled state and visibility;
  // `place` puts it beside the edit.
  void addCompanion(QWidget* w, std::function<void()> place);

  // Places the label (and the companions) by the edit's geometry.
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QWidget* edit_;
  QPointer<QLabel> label_;
  TLabelPosition position_ = lpLeft;
  int spacing_ = 4;
  struct Companion {
    QPointer<QWidget> widget;
    std::function<void()> place;
  };
  std::vector<Companion> companions_;

  void mirrorParent();
  void mirrorState();
};

}  // namespace kv
