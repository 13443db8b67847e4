#pragma once
// The edits of the document windows, each with its caption label (see
// EditLabel): TKvDBEdit (data-aware text), TKvBtnDBEdit (data-aware text
// with a look-up button), TKvDBComboBox (data-aware drop-down with stored
// and shown values) and TKvComboBox (plain drop-down).
//
// The data-aware ones take their caption from the bound field's display
// label when the data field is set while the window is being built
// (ComponentLoading). The look-up button of TKvBtnDBEdit is square, as high
// as the edit, ButtonSpacing pixels to its right; its click calls OnDialog
// when set, else sends the look-up request (the F2 of the edit).

#include <QComboBox>
#include <functional>

#include "platform/qt/DBComboBox.h"
#include "platform/qt/DBEdit.h"
#include "widgets/EditLabel.h"

namespace kv {

class TGSpeedButton;

using TLabelPosition = EditLabel::TLabelPosition;

// The caption label of an edit and its settings; the edit classes below
// publish them as Caption, LabelPosition and LabelSpacing.
class LabelledControl {
 public:
  QLabel* editLabel() const { return label_->label(); }
  QString caption() const { return label_->caption(); }
  void setCaption(const QString& c) { label_->setCaption(c); }
  TLabelPosition labelPosition() const { return label_->position(); }
  void setLabelPosition(TLabelPosition p) { label_->setPosition(p); }
  int labelSpacing() const { return label_->spacing(); }
  void setLabelSpacing(int s) { label_->setSpacing(s); }

 protected:
  explicit LabelledControl(EditLabel* label) : label_(label) {}
  EditLabel* label_;
};

class TKvDBEdit : public DBEdit, public LabelledControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ caption WRITE setCaption)
  Q_PROPERTY(kv::EditLabel::TLabelPosition LabelPosition READ labelPosition WRITE setLabelPosition)
  Q_PROPERTY(int LabelSpacing READ labelSpacing WRITE setLabelSpacing)

 public:
  explicit TKvDBEdit(QWidget* parent = nullptr);

  void setDataField(const QString& name) override;
};

class TKvBtnDBEdit : public TKvDBEdit {
  Q_OBJECT
  Q_PROPERTY(int ButtonSpacing READ buttonSpacing WRITE setButtonSpacing)
  Q_PROPERTY(int GlyphIndex READ glyphIndex WRITE setGlyphIndex)
  Q_PROPERTY(QString ButtonHint READ buttonHint WRITE setButtonHint)

 public:
  explicit TKvBtnDBEdit(QWidget* parent = nullptr);

  TGSpeedButton* button() const { return button_; }
  int buttonSpacing() const { return buttonSpacing_; }
  void setButtonSpacing(int s);
  int glyphIndex() const { return glyphIndex_; }
  void setGlyphIndex(int index);
  QString buttonHint() const;
  void setButtonHint(const QString& hint);

  // Called instead of the look-up request.
  std::function<void(TKvBtnDBEdit& sender)> OnDialog;
  // The button's click.
  void buttonClick();

 private:
  TGSpeedButton* button_;
  int buttonSpacing_ = 2;
  int glyphIndex_ = 8;
  void placeButton();
};

class TKvDBComboBox : public DBComboBox, public LabelledControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ caption WRITE setCaption)
  Q_PROPERTY(kv::EditLabel::TLabelPosition LabelPosition READ labelPosition WRITE setLabelPosition)
  Q_PROPERTY(int LabelSpacing READ labelSpacing WRITE setLabelSpacing)

 public:
  explicit TKvDBComboBox(QWidget* parent = nullptr);

  void setDataField(const QString& name) override;
};

class TKvComboBox : public QComboBox, public LabelledControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ caption WRITE setCaption)
  Q_PROPERTY(kv::EditLabel::TLabelPosition LabelPosition READ labelPosition WRITE setLabelPosition)
  Q_PROPERTY(int LabelSpacing READ labelSpacing WRITE setLabelSpacing)

 public:
  explicit TKvComboBox(QWidget* parent = nullptr);
};

}  // namespace kv
