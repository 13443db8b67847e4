/*
 * Connects the document windows' edits to their caption labels. It copies the bound field's
 * display label into the caption while a window is being built, and keeps the look-up edit's
 * square button beside the edit, routing its click to OnDialog or the look-up request.
 */
#include "widgets/LabelledEdits.h"

#include <QLabel>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DataAware.h"
#include "widgets/GSpeedButton.h"
#include "widgets/LookUpRequest.h"
#include "widgets/WidgetProperties.h"

namespace kv {

namespace {
// The display label of a field of the edit's data source, found among the
// dataset's fields even while it is closed.
bool fieldLabel(DataSource* source, const QString& name, QString& label) {
  // No source, no dataset or an unknown name gives false and leaves label unchanged.
  ClientDataSet* ds = source ? source->dataSet() : nullptr;
  Field* f = ds ? ds->findField(name.toStdString()) : nullptr;
  if (!f) return false;
  label = QString::fromStdString(f->displayLabel());
  return true;
}
}  // namespace

// ------------------------------------------------------------ TKvDBEdit

TKvDBEdit::TKvDBEdit(QWidget* parent) : DBEdit(parent), LabelledControl(new EditLabel(this)) {
  registerWidgetProperties();
}

void TKvDBEdit::setDataField(const QString& name) {
  DBEdit::setDataField(name);
  QString label;
  // Outside window building, a caption set by hand is kept when the field changes.
  if (ComponentLoading::active() && fieldLabel(dataSource(), name, label)) setCaption(label);
}

// ------------------------------------------------------------ TKvBtnDBEdit

TKvBtnDBEdit::TKvBtnDBEdit(QWidget* parent)
    : TKvDBEdit(parent), button_(new TGSpeedButton(parentWidget())) {
  button_->setObjectName(QStringLiteral("F2Button"));
  button_->setGlyphIndex(glyphIndex_);
  connect(button_, &QToolButton::clicked, this, &TKvBtnDBEdit::buttonClick);
  label_->addCompanion(button_, [this] { placeButton(); });
}

void TKvBtnDBEdit::placeButton() {
  const QRect e = geometry();
  // An edit at x 10, width 100, height 21 with spacing 2 gets a 21 x 21 button at x 112.
  button_->setGeometry(e.left() + e.width() + buttonSpacing_, e.top(), e.height(), e.height());
}

void TKvBtnDBEdit::setButtonSpacing(int s) {
  buttonSpacing_ = s;
  placeButton();
}

void TKvBtnDBEdit::setGlyphIndex(int index) {
  button_->setGlyphIndex(index);
  // glyphIndex_ records the request even when the picture failed to load.
  glyphIndex_ = index;
}

QString TKvBtnDBEdit::buttonHint() const { return button_->toolTip(); }
void TKvBtnDBEdit::setButtonHint(const QString& hint) { button_->setToolTip(hint); }

void TKvBtnDBEdit::buttonClick() {
  // OnDialog, when set, replaces the look-up request entirely.
  if (OnDialog) {
    OnDialog(*this);
    return;
  }
  sendLookUpRequest(this);
}

// ------------------------------------------------------------ TKvDBComboBox

TKvDBComboBox::TKvDBComboBox(QWidget* parent)
    : DBComboBox(parent), LabelledControl(new EditLabel(this)) {
  registerWidgetProperties();
}

void TKvDBComboBox::setDataField(const QString& name) {
  DBComboBox::setDataField(name);
  QString label;
  // Here the caption is only rewritten when it differs from the field's label.
  if (ComponentLoading::active() && fieldLabel(dataSource(), name, label) && label != caption())
    setCaption(label);
}

// ------------------------------------------------------------ TKvComboBox

TKvComboBox::TKvComboBox(QWidget* parent)
    : QComboBox(parent), LabelledControl(new EditLabel(this)) {
  registerWidgetProperties();
}

}  // namespace kv
