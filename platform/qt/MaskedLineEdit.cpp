/*
 * Routes every user change in a masked line edit through EditMask. keyPressEvent and
 * inputMethodEvent pick out edit keys and commits and ask startEdit, and through it the subclass's
 * beginUserEdit, for permission. typeText or eraseSelectionOr then rebuild the whole text, set it
 * back with the new cursor and emit userEdited. Without a mask, a permitted edit goes to QLineEdit
 * as usual and reaches userEdited through textEdited.
 */
#include "platform/qt/MaskedLineEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace kv {

MaskedLineEdit::MaskedLineEdit(QWidget* parent) : QLineEdit(parent) {
  // typeText and eraseSelectionOr emit userEdited themselves and raise typing_ while they set the
  // text.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!typing_) emit userEdited();
  });
}

void MaskedLineEdit::setMask(const QString& mask) {
  if (mask == maskText_) return;
  // The value is read through the old mask before that mask is replaced, then shown through the
  // new one.
  QString v = maskedValue();
  maskText_ = mask;
  mask_ = EditMask(mask);
  // Drag and drop are allowed only without a mask, since a drop would insert text without passing
  // through the mask.
  setDragEnabled(mask_.isEmpty());
  setAcceptDrops(mask_.isEmpty());
  setMaskedValue(v);
}

QString MaskedLineEdit::maskedValue() const { return mask_.value(text()); }

void MaskedLineEdit::setMaskedValue(const QString& value) {
  if (mask_.isEmpty()) {
    setText(value);
    return;
  }
  setText(mask_.format(value));
  setCursorPosition(0);
}

bool MaskedLineEdit::isEditKey(QKeyEvent* e) const {
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
      e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
      e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  // Other combinations with Ctrl, Alt or Meta are left to QLineEdit.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString t = e->text();
  return !t.isEmpty() && t[0].isPrint();
}

// Lets the subclass prepare; keeps the cursor and selection that its
// preparation (re-showing the field) may have moved.
bool MaskedLineEdit::startEdit() {
  if (isReadOnly()) return false;
  int cursor = cursorPosition();
  int selStart = selectionStart();
  int selLen = static_cast<int>(selectedText().size());
  QString before = text();
  if (!beginUserEdit()) return false;
  if (text() == before) {
    if (selStart >= 0)
      setSelection(selStart, selLen);
    else
      setCursorPosition(cursor);
  }
  return true;
}

void MaskedLineEdit::typeText(const QString& chars) {
  QString t = text();
  int cursor = cursorPosition();
  if (hasSelectedText()) {
    int from = selectionStart();
    // A selection is blanked first, and typing starts at its start.
    mask_.clear(t, from, from + static_cast<int>(selectedText().size()));
    cursor = from;
  }
  bool any = false;
  for (QChar ch : chars) {
    if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) continue;
    // Typing stops at the first refused character; what was typed before it stays.
    if (mask_.type(t, cursor, ch))
      any = true;
    else
      break;
  }
  // Input is dropped with a beep only when every character was refused and there was no selection.
  // A cleared selection is applied even if no character was accepted.
  if (!any && !hasSelectedText()) {
    QApplication::beep();
    return;
  }
  typing_ = true;
  setText(t);
  setCursorPosition(cursor);
  typing_ = false;
  emit userEdited();
}

// step -1 backspace, +1 delete.
void MaskedLineEdit::eraseSelectionOr(int step) {
  QString t = text();
  int cursor = cursorPosition();
  if (hasSelectedText()) {
    int from = selectionStart();
    mask_.clear(t, from, from + static_cast<int>(selectedText().size()));
    cursor = from;
  } else if (step < 0) {
    // Backspace blanks the nearest input position before the cursor and moves there: in "12:34"
    // with the cursor at 3, it blanks position 1 and leaves the cursor at 1.
    int p = mask_.prevInput(cursor - 1);
    if (p < 0) return;
    mask_.clear(t, p, p + 1);
    cursor = p;
  } else {
    // Delete blanks the next input position at or after the cursor and leaves the cursor where it
    // was.
    int p = mask_.nextInput(cursor);
    if (p >= mask_.length()) return;
    mask_.clear(t, p, p + 1);
  }
  typing_ = true;
  setText(t);
  setCursorPosition(cursor);
  typing_ = false;
  emit userEdited();
}

void MaskedLineEdit::keyPressEvent(QKeyEvent* e) {
  if (!isEditKey(e)) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  if (!startEdit()) {
    e->accept();
    return;
  }
  if (mask_.isEmpty()) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  e->accept();
  // Undo and redo are swallowed while a mask is set.
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) return;
  if (e->matches(QKeySequence::Paste)) {
    typeText(QApplication::clipboard()->text());
  } else if (e->matches(QKeySequence::Cut)) {
    if (hasSelectedText()) {
      QApplication::clipboard()->setText(selectedText());
      eraseSelectionOr(0);
    }
  } else if (e->key() == Qt::Key_Backspace) {
    eraseSelectionOr(-1);
  } else if (e->key() == Qt::Key_Delete || e->matches(QKeySequence::Delete)) {
    eraseSelectionOr(1);
  } else if (!e->text().isEmpty()) {
    typeText(e->text());
  }
}

void MaskedLineEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (e->commitString().isEmpty()) {
    // Composition events without a commit string reach QLineEdit only when there is no mask.
    if (mask_.isEmpty()) QLineEdit::inputMethodEvent(e);
    return;
  }
  if (!startEdit()) {
    e->accept();
    return;
  }
  if (mask_.isEmpty()) {
    QLineEdit::inputMethodEvent(e);
    return;
  }
  e->accept();
  typeText(e->commitString());
}

}  // namespace kv
