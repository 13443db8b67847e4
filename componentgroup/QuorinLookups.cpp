/*
 * Turns F2 and F3 on the component-group window into a pick. Run normalises the key and records
 * the control and date mode in the shared TFieldPicks. It then sends controls inside the line grid
 * to RunOnBody and all others to RunOnHead. Each finds the table entry for the field and hands it
 * to Pick, which opens the values, date or phrase picker through TFieldPicks. Setting key to 0
 * tells the caller that the key was used.
 */
#include "componentgroup/QuorinLookups.h"

#include <strings.h>

#include "componentgroup/QuorinCD.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DBGrid.h"
#include "windows/FieldPicks.h"

namespace kv {

namespace {

using P = QuorinPick;

// Matched on key, head or lines, and field name; line entries are only ever looked up with 113.
const QuorinLookup kQuorinLookups[] = {
    {113, true, "CD003", P::Values, "C", "25"},       // components of the parent item
    {113, true, "CD005", P::Date, "", ""},            // effective date
    {113, true, "CD006", P::Date, "", ""},            // expiry date
    {113, true, "CD007", P::Phrase, "", ""},          // line remark
    {113, false, "CC001", P::Values, "INVMB", "01"},  // the item master
    {113, false, "CC003", P::Phrase, "", ""},         // head remark
    {114, false, "CC001", P::Values, "BOMMC", "01"},  // the component groups that exist
};

// Walks up the parent chain, so a cell editor inside the grid counts as the grid.
bool inGrid(QWidget* control, DBGrid& grid) {
  for (QWidget* w = control; w; w = w->parentWidget())
    if (w == &grid) return true;
  return false;
}

// Only data-aware edits and combo boxes have a field; any other control gives nullptr, and
// RunOnHead then does nothing.
Field* headFieldOf(QWidget* control) {
  if (auto* e = qobject_cast<DBEdit*>(control)) return e->field();
  if (auto* c = qobject_cast<DBComboBox*>(control)) return c->field();
  return nullptr;
}

bool readOnlyControl(QWidget* control) {
  if (auto* e = qobject_cast<DBEdit*>(control)) return e->isReadOnly();
  return false;
}

}  // namespace

const QuorinLookup* FindQuorinLookup(int key, bool body, const std::string& field) {
  for (const QuorinLookup& l : kQuorinLookups)
    if (l.key == key && l.body == body && strcasecmp(l.field, field.c_str()) == 0) return &l;
  return nullptr;
}

void TQuorinLookups::Run(int& key, QWidget* control, DBGrid& bodyGrid) {
  // Menus may pass the toolkit's key codes.
  if (key == Qt::Key_F2) key = 113;
  if (key == Qt::Key_F3) key = 114;
  if (key != 113 && key != 114) return;
  picks_.ActiveControl = control;
  picks_.DateMode = dm_.DateMode;
  // On the lines only F2 acts; F3 returns with key unchanged, so the caller can still use it.
  if (control && inGrid(control, bodyGrid)) {
    if (key == 113) RunOnBody(key, bodyGrid);
    return;
  }
  RunOnHead(key, control);
}

void TQuorinLookups::RunOnBody(int& key, DBGrid& grid) {
  if (grid.readOnly()) {
    key = 0;
    return;
  }
  ClientDataSet& body = dm_.cdsBody1;
  if (!body.active()) return;
  // Puts the lines into a writable state before the pick: an empty set gets its first line
  // appended, otherwise the current line is edited.
  if (body.state() == DataSetState::Browse) {
    if (body.isEmpty())
      body.append();
    else
      body.edit();
  }
  Field* field = grid.selectedField();
  if (!field) return;
  // From here the key counts as used, even on a read-only field or a column with no entry.
  key = 0;
  if (field->readOnly()) return;
  if (const QuorinLookup* l = FindQuorinLookup(113, true, field->fieldName())) Pick(*l, *field);
}

void TQuorinLookups::RunOnHead(int& key, QWidget* control) {
  Field* field = headFieldOf(control);
  // Only fields of the head dataset take look-ups here.
  if (!field || &field->dataSet() != &dm_.cdsMain) return;
  // A read-only field or edit swallows the key without opening anything.
  if (field->readOnly() || readOnlyControl(control)) {
    key = 0;
    return;
  }
  const QuorinLookup* l = FindQuorinLookup(key, false, field->fieldName());
  if (!l) return;
  key = 0;
  Pick(*l, *field);
}

void TQuorinLookups::Pick(const QuorinLookup& l, Field& field) {
  switch (l.pick) {
    case P::Values: {
      // Components are those of the head's parent item; several may be picked.
      const bool components = l.body;
      // Component look-ups pass the head's CC001 as a one-element key array, for example
      // {"P000012"}; the others pass an empty Variant.
      Variant keys = components
                         ? Variant::arrayOf({Variant(dm_.cdsMain.fieldByName("CC001").asString())})
                         : Variant();
      picks_.PickFieldValues(field, {}, keys, l.table, l.code, components);
      break;
    }
    case P::Date:
      picks_.PickFieldDate(field);
      break;
    case P::Phrase:
      picks_.PickPhrase(field);
      break;
    case P::None:
      break;
  }
}

}  // namespace kv
