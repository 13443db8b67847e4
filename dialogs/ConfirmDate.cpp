/*
 * Implements the confirm-date dialog. The constructor lays out one date box with its picker button
 * and the OK and Cancel buttons, and PrepareConfirmDate fills the box and the texts before each
 * showing. An event filter on the box sends key presses to edDate01KeyPress and focus loss to
 * edDate01Exit. btnOKClick checks the box again and keeps its stored form in result_, which
 * ResultDate reads once the dialog has closed.
 */
#include "dialogs/ConfirmDate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/Brokers.h"
#include "services/DateUtils.h"

namespace kv {

namespace {
constexpr const char* kPackage = "TKvConfirmDateForm";
}

TKvConfirmDateForm::TKvConfirmDateForm(QWidget* owner, TKvDialogContext context)
    : TfrmKvDialog(owner, std::move(context)) {
  setObjectName("KvConfirmDateForm");
  setWindowTitle(QStringLiteral("审核"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  lbl01_ = new QLabel(QStringLiteral("审核"), this);
  lbl01_->setObjectName("lbl01");
  edDate01_ = new QLineEdit(this);
  edDate01_->setObjectName("edDate01");
  edDate01_->setToolTip(QStringLiteral("[F2]日期快手"));
  edDate01_->setFixedWidth(110);
  lbl01_->setBuddy(edDate01_);
  btn01_ = new QPushButton(QStringLiteral("…"), this);
  btn01_->setObjectName("btn01");
  btn01_->setToolTip(QStringLiteral("日期快手"));
  btn01_->setFixedWidth(26);
  // With no focus, a click on the picker button leaves focus in the box, so it does not set off
  // the focus-out check in eventFilter.
  btn01_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(lbl01_);
  row->addWidget(edDate01_);
  row->addWidget(btn01_);
  row->addStretch(1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK_ = new QPushButton(QStringLiteral("确定"), this);
  btnOK_->setObjectName("btnOK");
  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  connect(btn01_, &QPushButton::clicked, this, [this] { PickDate(edDate01_); });
  connect(btnOK_, &QPushButton::clicked, this, &TKvConfirmDateForm::btnOKClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(260);
  ConvertTexts();
}

std::string TKvConfirmDateForm::today() const {
  return DateToText(DateMode(), DateSeparator(), kv::today());
}

std::string TKvConfirmDateForm::stored() const {
  return ShownDateToStorage(edDate01_->text().toStdString(), DateMode(), DateSeparator());
}

void TKvConfirmDateForm::PrepareConfirmDate(const std::string& defaultMode,
                                            const std::string& confirmDate,
                                            const std::string& fieldLabel) {
  // Cleared first so that a dialog shown again never hands back the previous result.
  result_.clear();
  // Mode "1" wins over any stored confirm date; a stored date that is not valid, or is empty,
  // leaves the box blank.
  if (defaultMode == "1")
    edDate01_->setText(QString::fromStdString(today()));
  else if (IsValidStorageDate(confirmDate))
    edDate01_->setText(QString::fromStdString(
        DateToText(DateMode(), DateSeparator(), StorageToDate(confirmDate))));
  else
    edDate01_->clear();
  const std::string confirm = LangMessage(kPackage, "sConfirm", "审核");
  // A label that lacks the confirm word gets it put in front; a label that already has it is
  // replaced by the plain confirm-date text.
  lbl01_->setText(QString::fromStdString(fieldLabel.find(confirm) == std::string::npos
                                             ? confirm + fieldLabel
                                             : LangMessage(kPackage, "sConfirmDate", "审核日期")));
  btnOK_->setText(QString::fromStdString(LangMessage(kPackage, "btnOK", "确定")));
  btnCancel_->setText(QString::fromStdString(LangMessage(kPackage, "btnCancel", "取消")));
}

bool TKvConfirmDateForm::edDate01KeyPress(int key, const QString& text) {
  QString box = edDate01_->text();
  // A blank box is replaced by the fixed pattern with the cursor at its start, so later digits
  // always overwrite pattern positions instead of being inserted.
  if (box.trimmed().isEmpty()) {
    box = QString::fromStdString(DateTemplate());
    edDate01_->setText(box);
    edDate01_->setCursorPosition(0);
  }
  // Only the first character of the separator is matched against the box.
  const QString sep = QString::fromStdString(DateSeparator()).left(1);
  int p = edDate01_->cursorPosition();
  if (text == "$") {
    edDate01_->setText(QString::fromStdString(today()));
    return true;
  }
  if (key == Qt::Key_Backspace) {
    if (p > 0) {
      // Backspace blanks the character before the cursor and moves left, but steps over a
      // separator without blanking it, so the pattern keeps its shape.
      if (sep.isEmpty() || box.mid(p - 1, 1) != sep) box[p - 1] = ' ';
      edDate01_->setText(box);
      edDate01_->setCursorPosition(p - 1);
    }
    return true;
  }
  if (text.size() == 1 && text[0].isDigit()) {
    // Returning false lets the event through, so QLineEdit inserts the digit itself.
    if (sep.isEmpty()) return false;                  // typed as usual
    // A digit typed on a separator goes into the next position: with the cursor on the "/" at
    // position 4, the digit lands at 5 and the cursor moves to 6.
    if (p < box.size() && box.mid(p, 1) == sep) ++p;  // over the separator
    // A digit past the end of the pattern is dropped.
    if (p >= box.size()) return true;
    box[p] = text[0];
    edDate01_->setText(box);
    edDate01_->setCursorPosition(p + 1);
    return true;
  }
  return true;  // every other key is ignored
}

bool TKvConfirmDateForm::edDate01Exit() {
  QString digits = edDate01_->text();
  const QString sep = QString::fromStdString(DateSeparator());
  // With the separators removed, a box that still shows only the pattern counts as blank and
  // passes.
  if (!sep.isEmpty()) digits.remove(sep);
  if (digits.trimmed().isEmpty()) return true;
  const std::string s = stored();
  // Plain string comparison orders dates correctly here because the stored form is a fixed
  // eight-digit string.
  if (IsValidStorageDate(s) && s >= "17530101" && s <= "99991231") return true;
  if (Broker()) Broker()->ShowMessageByCode("E", "000005", dbOK, false);
  edDate01_->setFocus();
  return false;
}

void TKvConfirmDateForm::btnOKClick() {
  // A box left blank or still equal to the pattern is accepted with an empty result.
  if (edDate01_->text().trimmed().isEmpty() ||
      edDate01_->text() == QString::fromStdString(DateTemplate())) {
    result_.clear();
    accept();
    return;
  }
  result_ = stored();
  // A stored form of "0" skips the range check and gets message E 000003 naming the label; any
  // other form must pass edDate01Exit, which shows its own message.
  if (result_ != "0" && !edDate01Exit()) return;
  if (result_ == "0") {
    if (Broker())
      Broker()->ShowMessageByCode("E", "000003", dbOK, false,
                                  {Variant(lbl01_->text().toStdString())});
    edDate01_->setFocus();
    return;
  }
  accept();
}

void TKvConfirmDateForm::DoF2(QWidget* control) {
  // F2 in the date box opens the date picker, the same as the button does.
  if (control == edDate01_)
    PickDate(edDate01_);
  else
    TfrmKvDialog::DoF2(control);
}

bool TKvConfirmDateForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edDate01_) {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // Delete is swallowed outright.
      if (k->key() == Qt::Key_Delete) return true;  // the pattern stays whole
      // The listed keys go on to the base filter, so navigation, F2, Enter, Tab and Escape keep
      // their usual handling; every other key goes to edDate01KeyPress, and its result decides
      // whether QLineEdit sees the key.
      if (k->key() != Qt::Key_F2 && k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter &&
          k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab && k->key() != Qt::Key_Left &&
          k->key() != Qt::Key_Right && k->key() != Qt::Key_Home && k->key() != Qt::Key_End &&
          k->key() != Qt::Key_Escape)
        return edDate01KeyPress(k->key(), k->text());
    } else if (e->type() == QEvent::FocusOut) {
      QWidget* next = QApplication::focusWidget();
      // The check is skipped when focus moves to Cancel, so leaving the dialog is not blocked by a
      // date message, and it is also skipped while the dialog is hidden.
      if (next != btnCancel_ && isVisible()) edDate01Exit();
    }
  }
  return TfrmKvDialog::eventFilter(watched, e);
}

}  // namespace kv
