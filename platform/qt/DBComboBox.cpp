/*
 * Pairs shown and stored texts in ValueMap and keeps a combo box in step with one dataset field
 * through a FieldDataLink. Data and active-state changes from the link call showField, which
 * selects the item whose stored text matches the field. When the link asks for data, the stored
 * value of the current choice or typed text goes into the field. A user choice, or leaving an
 * editable box with changed text, puts the dataset into edit state, restores what was picked,
 * marks the link modified and asks for the record update.
 */
#include "platform/qt/DBComboBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DataAware.h"

namespace kv {

ValueMap ValueMap::fromLines(const QStringList& lines, bool mapped) {
  ValueMap m;
  for (const QString& l : lines) {
    // Splits at the first tab only. Example: "Male\tM" gives shown "Male" and stored "M". Unmapped
    // lines keep any tab as text.
    qsizetype tab = mapped ? l.indexOf(QLatin1Char('\t')) : -1;
    if (tab >= 0)
      m.add(l.left(tab), l.mid(tab + 1));
    else
      m.add(l, l);
  }
  return m;
}

QStringList ValueMap::lines(bool mapped) const {
  QStringList out;
  for (const auto& [shown, stored] : items_)
    out << (mapped && shown != stored ? shown + QLatin1Char('\t') + stored : shown);
  return out;
}

int ValueMap::indexOfStored(const QString& stored) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].second == stored) return static_cast<int>(i);
  return -1;
}

int ValueMap::indexOfShown(const QString& shown) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].first == shown) return static_cast<int>(i);
  return -1;
}

QString ValueMap::shownOf(const QString& stored) const {
  int i = indexOfStored(stored);
  return i < 0 ? stored : shown(i);
}

QString ValueMap::storedOf(const QString& shownText) const {
  int i = indexOfShown(shownText);
  return i < 0 ? shownText : stored(i);
}

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent) {
  registerDataAwareProperties();
  link_.OnDataChange = [this] { showField(); };
  link_.OnActiveChange = [this] { showField(); };
  link_.OnUpdateData = [this] {
    if (Field* f = link_.field()) f->setText(storedValue().toStdString());
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
  connect(this, &QComboBox::activated, this, &DBComboBox::chosen);
}

// Stops data-change notifications arriving during teardown from reaching showField.
DBComboBox::~DBComboBox() { link_.OnDataChange = nullptr; }

void DBComboBox::setDataSource(DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DBComboBox::setDataField(const QString& name) { link_.setFieldName(name.toStdString()); }

void DBComboBox::setMapList(bool on) {
  if (on == mapList_) return;
  // Lines are taken in the old mode and re-read in the new one. Turning MapList off makes
  // "Male\tM" a single item that shows and stores the whole line.
  QStringList ls = itemLines();
  mapList_ = on;
  setItemLines(ls);
}

void DBComboBox::setValueMap(ValueMap map) {
  map_ = std::move(map);
  {
    // No selection signals fire while items are replaced; showField then selects the field's
    // value.
    QSignalBlocker block(this);
    clear();
    for (int i = 0; i < map_.size(); ++i) addItem(map_.shown(i));
  }
  showField();
}

void DBComboBox::setItemLines(const QStringList& lines) {
  setValueMap(ValueMap::fromLines(lines, mapList_));
}

QString DBComboBox::storedValue() const {
  // Typed text that is not listed passes through unchanged.
  if (isEditable()) return map_.storedOf(currentText());
  int i = currentIndex();
  return i >= 0 && i < map_.size() ? map_.stored(i) : QString();
}

void DBComboBox::showField() {
  // Guards against re-entry while the selection is being changed.
  if (showing_) return;
  showing_ = true;
  QSignalBlocker block(this);
  Field* f = link_.field();
  QString stored = f ? QString::fromStdString(f->text()) : QString();
  int i = map_.indexOfStored(stored);
  // Falls back to the field's asString form when its text matches no stored value.
  if (i < 0 && f && !f->isNull()) i = map_.indexOfStored(QString::fromStdString(f->asString()));
  if (i >= 0) {
    setCurrentIndex(i);
  } else {
    setCurrentIndex(-1);
    if (isEditable()) setEditText(f ? QString::fromStdString(f->displayText()) : QString());
  }
  showing_ = false;
}

bool DBComboBox::startEdit() {
  if (!link_.canModify()) return false;
  bool ok = false;
  // ok stays false unless link_.edit() returns true inside the guarded call.
  runGuarded(this, [&] { ok = link_.edit(); });
  return ok;
}

void DBComboBox::chosen(int index) {
  // Taken before startEdit, because entering edit state calls showField and replaces the text.
  QString text = isEditable() ? itemText(index) : QString();
  if (!startEdit()) {
    showField();
    return;
  }
  // Entering edit state shows the field again: put the choice back.
  {
    QSignalBlocker block(this);
    setCurrentIndex(index);
    if (isEditable()) setEditText(text);
  }
  link_.modified();
  if (!runGuarded(this, [this] { link_.updateRecord(); })) {
    // A failed update puts the link back into reset state.
    link_.reset();
  }
}

void DBComboBox::focusOutEvent(QFocusEvent* e) {
  QComboBox::focusOutEvent(e);
  // Ignores window switches and focus moving to the combo's own popup.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (!isEditable() || !link_.field()) return;
  if (storedValue() == QString::fromStdString(link_.field()->text())) return;
  const QString typed = currentText();
  if (!startEdit()) {
    showField();
    return;
  }
  {
    QSignalBlocker block(this);
    setEditText(typed);
  }
  link_.modified();
  if (!runGuarded(this, [this] { link_.updateRecord(); }))
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void DBComboBox::keyPressEvent(QKeyEvent* e) {
  // Keys that would change a list choice need the dataset's consent first.
  bool changes = !isEditable() && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down ||
                                   e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown ||
                                   e->key() == Qt::Key_Home || e->key() == Qt::Key_End ||
                                   (!e->text().isEmpty() && e->text()[0].isPrint()));
  // Alt combinations are let through.
  if (changes && !(e->modifiers() & Qt::AltModifier) && !link_.canModify()) {
    e->accept();
    return;
  }
  int before = currentIndex();
  QComboBox::keyPressEvent(e);
  // A key that moved the selection is handled like a choice made with the mouse.
  if (!isEditable() && currentIndex() != before) chosen(currentIndex());
}

}  // namespace kv
