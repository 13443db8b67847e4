/*
 * Keeps a caption label and any companion widgets beside an edit. The helper is a QObject child of
 * the edit and watches it through an event filter. On a move, resize, reparenting or change of
 * enabled or shown state, it repositions the label and companions and copies the edit's parent,
 * enabled and hidden state onto them. The label is created under the edit's parent, and without a
 * parent it stays hidden.
 */
#include "widgets/EditLabel.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace kv {

EditLabel::EditLabel(QWidget* edit) : QObject(edit), edit_(edit) {
  label_ = new QLabel(edit->parentWidget());
  label_->setObjectName(QStringLiteral("EditLabel"));
  label_->setBuddy(edit);
  label_->adjustSize();
  if (!edit->parentWidget()) label_->hide();
  edit->installEventFilter(this);
  mirrorState();
  place();
}

// The QPointers are null for a label or companion already deleted elsewhere, so those deletes do
// nothing.
EditLabel::~EditLabel() {
  delete label_.data();
  for (auto& c : companions_) delete c.widget.data();
}

QString EditLabel::caption() const { return label_ ? label_->text() : QString(); }

void EditLabel::setCaption(const QString& text) {
  if (!label_) return;
  label_->setText(text);
  label_->adjustSize();
  place();
}

void EditLabel::setPosition(TLabelPosition p) {
  position_ = p;
  place();
}

void EditLabel::setSpacing(int s) {
  if (s < 0) return;
  spacing_ = s;
  place();
}

void EditLabel::addCompanion(QWidget* w, std::function<void()> placeFn) {
  companions_.push_back({w, std::move(placeFn)});
  mirrorParent();
  mirrorState();
  place();
}

void EditLabel::place() {
  if (label_) {
    const QRect e = edit_->geometry();
    const int w = label_->width(), h = label_->height(), s = spacing_;
    QPoint at;
    // For lpLeft, an edit at (100, 50) sized 120x24 with a 40x16 label and spacing 4 puts the
    // label at (56, 54), centred vertically on the edit.
    switch (position_) {
      case lpAbove:
        at = QPoint(e.left(), e.top() - h - s);
        break;
      case lpBelow:
        at = QPoint(e.left(), e.top() + e.height() + s);
        break;
      case lpLeft:
        at = QPoint(e.left() - w - s, e.top() + (e.height() - h) / 2);
        break;
      case lpRight:
        at = QPoint(e.left() + e.width() + s, e.top() + (e.height() - h) / 2);
        break;
    }
    label_->move(at);
  }
  for (auto& c : companions_)
    if (c.widget && c.place) c.place();
}

void EditLabel::mirrorParent() {
  QWidget* parent = edit_->parentWidget();
  auto follow = [&](QWidget* w) {
    if (!w || w->parentWidget() == parent) return;
    w->setParent(parent);
  };
  follow(label_);
  for (auto& c : companions_) follow(c.widget);
}

void EditLabel::mirrorState() {
  // A widget without a parent would become a top-level window, so the label and companions are
  // hidden then as well.
  const bool hidden = edit_->isHidden() || !edit_->parentWidget();
  auto mirror = [&](QWidget* w) {
    if (!w) return;
    w->setEnabled(edit_->isEnabled());
    w->setHidden(hidden);
  };
  mirror(label_);
  for (auto& c : companions_) mirror(c.widget);
}

bool EditLabel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_) {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        place();
        break;
      case QEvent::ParentChange:
        // setParent leaves a widget hidden, so mirrorState must follow the reparenting to restore
        // visibility.
        mirrorParent();
        mirrorState();
        place();
        break;
      case QEvent::EnabledChange:
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        mirrorState();
        break;
      default:
        break;
    }
  }
  // Events are only observed, never consumed.
  return QObject::eventFilter(watched, e);
}

}  // namespace kv
