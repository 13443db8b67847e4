/*
 * Implements the shared dialog base: construction sets the frame, font and caption and installs an
 * application-wide event filter, and the filter routes unmodified F2, F3, F4 and Enter key presses
 * inside this dialog to the DoF handlers or to the next control. Date picking, look-ups and
 * validations all go through the context's broker and, when present, its code converter, and each
 * does nothing when no broker is set. Answers from the broker are converted for display before
 * they fill controls, and showEvent resynchronises data-aware drop-downs after text conversion.
 * passKey and eventFilter share the filtering_ flag, so a key forwarded by the dialog is not
 * caught a second time.
 */
#include "dialogs/KvDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

#include "platform/dataset/Field.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "services/CodeConverter.h"
#include "services/DateUtils.h"

namespace kv {

// The filter is installed on qApp, so key presses of every widget reach eventFilter, which then
// keeps only those inside this dialog.
TfrmKvDialog::TfrmKvDialog(QWidget* owner, TKvDialogContext context)
    : QDialog(owner), context_(std::move(context)) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  QFont f(QString::fromStdString(TCodeConverter::cjkFontFamily()));
  f.setPixelSize(13);
  setFont(f);
  if (!context_.Caption.isEmpty()) setWindowTitle(context_.Caption);
  qApp->installEventFilter(this);
}

int TfrmKvDialog::ShowModal() { return DialogService::instance().execModal(*this); }

void TfrmKvDialog::ConvertTexts() {
  if (context_.Converter) context_.Converter->ConvertForm(this, false, true);
}

void TfrmKvDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  TCodeConverter* c = context_.Converter;
  // Nothing is converted when both modes are zero, so the drop-downs need no resync.
  if (!c || (c->uiMode() == 0 && c->dbMode() == 0)) return;
  // Converting the texts leaves a drop-down on some item; a data-aware one
  // shows what its field holds, by its shown text.
  for (DBComboBox* combo : findChildren<DBComboBox*>()) {
    Field* f = combo->field();
    if (!f) continue;
    // indexOfStored gives -1 for a value that is not in the map, and index -1 clears the
    // selection.
    const int i = combo->valueMap().indexOfStored(QString::fromStdString(f->asString()));
    // Blocks the combo's signals so that restoring the index does not write back to the field.
    QSignalBlocker block(combo);
    combo->setCurrentIndex(i);
    if (i >= 0 && combo->isEditable()) combo->setEditText(combo->valueMap().shown(i));
  }
}

std::string TfrmKvDialog::toDisplay(const std::string& text) const {
  return context_.Converter ? context_.Converter->ToDisplay(Variant(text)).toString() : text;
}

// Year width is four blanks for modes up to 3, two for mode 4 and three above; modes 2 and 3 put
// the year last. Mode 1 with "/" gives "    /  /  ", mode 2 gives "  /  /    ".
std::string TfrmKvDialog::DateTemplate() const {
  const int mode = context_.DateMode;
  const std::string year = mode <= 3 ? "    " : (mode == 4 ? "  " : "   ");
  const std::string& s = context_.DateSeparator;
  if (mode == 2 || mode == 3) return "  " + s + "  " + s + year;
  return year + s + "  " + s + "  ";
}

void TfrmKvDialog::PickDate(QLineEdit* edit) {
  if (!edit || !context_.Broker) return;
  std::string stored =
      ShownDateToStorage(edit->text().toStdString(), context_.DateMode, context_.DateSeparator);
  // An empty or unreadable edit starts the picker on today.
  if (!IsValidStorageDate(stored)) stored = DateToStorage(today());
  const std::string answer = context_.Broker->InputDay(context_.DateMode > 3, stored);
  // A cancelled (empty) or invalid answer leaves the edit as it was.
  if (!answer.empty() && IsValidStorageDate(answer))
    edit->setText(QString::fromStdString(
        DateToText(context_.DateMode, context_.DateSeparator, StorageToDate(answer))));
  // Brings the dialog back to the front after the picker.
  raise();
  activateWindow();
}

namespace {

// Line edits and labels take the text directly; any other widget gets a dynamic "Text" property;
// null is ignored.
void setControlText(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(text);
  else if (w)
    w->setProperty("Text", text);
}

// Only a line edit reports its own text; labels and other widgets are read from the "Text"
// property, and null gives an empty string.
QString controlText(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return w ? w->property("Text").toString() : QString();
}

}  // namespace

bool TfrmKvDialog::LookupInto(const std::vector<QWidget*>& edits, const std::string& table,
                              const std::string& kind, const Variant& params) {
  if (edits.empty() || !context_.Broker) return false;
  TLookupCaller caller;
  caller.Text = controlText(edits.front()).toStdString();
  Variant answer = context_.Broker->GetLookupData(table, kind, params, 0, caller);
  // Converted before reading, so the edits receive display text.
  if (context_.Converter) answer = context_.Converter->ConvertArray(1, answer);
  if (!answer.isArray() || answer.elementCount() == 0) return false;
  // Only the first row is used; column i fills edits[i], starting with the first edit itself, for
  // as many as both have.
  const Variant& row = answer[answer.lowBound()];
  if (!row.isArray()) return false;
  for (int i = 0; i < static_cast<int>(edits.size()) && i < row.elementCount(); ++i)
    setControlText(edits[i], QString::fromStdString(row[row.lowBound() + i].toString()));
  return true;
}

QString TfrmKvDialog::CaptionOf(QWidget* control) {
  if (!control) return {};
  // A dynamic "Caption" property wins; otherwise the buddy label's text with '&' removed, so
  // "&Name" gives "Name".
  QString own = control->property("Caption").toString();
  if (!own.isEmpty()) return own;
  if (QWidget* top = control->window())
    for (QLabel* l : top->findChildren<QLabel*>())
      if (l->buddy() == control) return l->text().remove('&');
  return {};
}

bool TfrmKvDialog::ValidateInto(const std::vector<QWidget*>& controls, const std::string& table,
                                const std::string& kind, const Variant& params,
                                const std::string& severity) {
  // Passes without checking when there are no controls, the first is not a line edit, or there is
  // no broker; a blank-only text also passes.
  if (controls.empty() || !qobject_cast<QLineEdit*>(controls.front()) || !context_.Broker)
    return true;
  QWidget* first = controls.front();
  const std::string text = controlText(first).toStdString();
  if (text.find_first_not_of(' ') == std::string::npos) return true;
  Variant p = params;
  // Empty, null or blank-text params are replaced by a one-item array holding the checked text; a
  // single value is wrapped in a one-item array; an array is sent as it is.
  if (p.isEmptyOrNull() || (p.isText() && p.toString().find_first_not_of(' ') == std::string::npos))
    p = Variant::arrayOf({Variant(text)});
  else if (!p.isArray())
    p = Variant::arrayOf({p});
  Variant answer;
  const bool ok = context_.Broker->CheckValue(table, kind, p, answer);
  if (context_.Converter) answer = context_.Converter->ConvertArray(1, answer);
  if (!ok) {
    const Variant caption(CaptionOf(first).toStdString());
    // Any other severity fails silently; E also moves the focus back to the checked control.
    if (severity == "E") {
      context_.Broker->ShowMessageByCode("E", "000001", dbOK, false, {caption});
      first->setFocus();
    } else if (severity == "W") {
      context_.Broker->ShowMessageByCode("W", "000004", dbOK, false, {caption});
    }
    return false;
  }
  // Answer item k fills controls[k+1]: with three controls and a five-item answer, controls 1 and
  // 2 get the first two items.
  if (answer.isArray())
    for (size_t i = 1; i < controls.size() && static_cast<int>(i) <= answer.elementCount(); ++i)
      setControlText(controls[i],
                     QString::fromStdString(answer[answer.lowBound() + int(i) - 1].toString()));
  return true;
}

void TfrmKvDialog::passKey(QWidget* control, int key) {
  if (!control) return;
  // The event starts as not accepted, so only a control that handles the key counts as taking it.
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
  e.setAccepted(false);
  // Set while sending so eventFilter lets this synthetic key through instead of forwarding it
  // again.
  filtering_ = true;
  QApplication::sendEvent(control, &e);
  filtering_ = false;
  // The control gets the focus only when it accepted the key and can take focus.
  if (e.isAccepted() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
}

void TfrmKvDialog::DoF2(QWidget* control) { passKey(control, Qt::Key_F2); }
void TfrmKvDialog::DoF3(QWidget* control) { passKey(control, Qt::Key_F3); }
void TfrmKvDialog::DoF4(QWidget* control) { passKey(control, Qt::Key_F4); }

bool TfrmKvDialog::eventFilter(QObject* watched, QEvent* e) {
  // Returning false lets the event go on as usual; true consumes it.
  if (filtering_ || e->type() != QEvent::KeyPress || !isVisible()) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Any modifier other than the keypad's one, such as Shift+F2, is left to the control.
  if (k->modifiers() & ~Qt::KeypadModifier) return false;
  switch (k->key()) {
    case Qt::Key_F2:
      DoF2(w);
      return true;
    case Qt::Key_F3:
      DoF3(w);
      return true;
    case Qt::Key_F4:
      DoF4(w);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Memos, grids and buttons keep Enter for themselves; elsewhere it moves the focus as Tab
      // does.
      if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
          qobject_cast<QTableView*>(w) || qobject_cast<QAbstractButton*>(w))
        return false;
      focusNextChild();
      return true;
    default:
      return false;
  }
}

}  // namespace kv
