#pragma once
// TFieldPicks: the three look-ups a document window offers on a field,
// all served by the broker: the look-up window (one picked row or several),
// the date picker and the common-phrase picker.
//
// A pick writes the field's value (its validation runs; a refused value
// leaves the field as it was and the error goes on to the caller), shows it
// in the control the user pressed the key in (an edit, or the open editor
// of a grid) and selects it there. Several picked rows become several
// records: the record is posted and a new one appended before each further
// row, so that picking three items in the lines makes three lines.

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace kv {

class Field;
class TBrokers;

class TFieldPicks {
 public:
  explicit TFieldPicks(TBrokers& broker) : broker_(broker) {}

  // 1..5 (SYS001); 4 and 5 count years from 1911.
  int DateMode = 1;
  // The control that had the focus when the look-up key came.
  QPointer<QWidget> ActiveControl;

  // The look-up window of table (or kind) and query number with the
  // condition values keys, starting from the text typed so far. Each picked
  // row fills the comma-separated fillFields in order (empty: the field
  // itself; an empty name skips a value). multiSelect lets the user pick
  // several rows. False when nothing was picked.
  bool PickFieldValues(Field& field, const std::string& fillFields, const Variant& keys,
                       const std::string& table, const std::string& queryNo,
                       bool multiSelect = false);
  // The look-up window with several rows allowed; the first values of the
  // picked rows, joined with ",", become the field's value.
  bool PickJoinedValues(Field& field, const Variant& keys, const std::string& table,
                        const std::string& queryNo);
  // The date picker from the field's date (today when it has none).
  bool PickFieldDate(Field& field);
  // The common-phrase picker from the field's text.
  bool PickPhrase(Field& field);

  // "YYYYMMDD" of a stored date text or date value; empty when it is none.
  static std::string StartDate(const Field& field);

 private:
  std::string TypedText(const Field& field) const;
  // The rows a look-up answers for what is typed in the field.
  std::vector<std::vector<Variant>> LookupRows(Field& field, const Variant& keys,
                                               const std::string& table, const std::string& queryNo,
                                               bool multiSelect);
  // Writes a value into a field of a record being edited.
  static void Store(Field& field, const Variant& value);
  void ShowInControl(Field& field);
  TBrokers& broker_;
};

}  // namespace kv
