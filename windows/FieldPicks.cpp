/*
 * Serves the field look-ups through the broker: the look-up window, the date picker and the phrase
 * picker. Each public pick gets an answer, writes it with Store, which puts the record into edit
 * when needed, then shows it with ShowInControl in the control remembered in ActiveControl.
 * Look-up answers are first turned into plain rows by rowsOf.
 */
#include "windows/FieldPicks.h"

#include <QDate>
#include <QLineEdit>
#include <cstdio>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/MaskedLineEdit.h"
#include "services/Brokers.h"
#include "services/Logs.h"

namespace kv {

namespace {

bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::DateTime; }

bool isFloatField(FieldType t) {
  return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}

// The grid whose cell editor w is, if it is one.
DBGrid* gridOfEditor(QWidget* w) {
  // Walks up from the editor's parent, so a grid passed itself as w is not found; null for a null
  // widget or a control outside any grid.
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* g = qobject_cast<DBGrid*>(p)) return g;
  return nullptr;
}

// Splits on every comma without trimming and keeps empty pieces: "a,,b" gives "a", "", "b", and an
// empty text gives one empty name.
std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// The picked rows of a look-up answer: a list of row arrays, or a table.
std::vector<std::vector<Variant>> rowsOf(const Variant& answer) {
  std::vector<std::vector<Variant>> rows;
  // An answer that is not an array picked nothing.
  if (!answer.isArray()) return rows;
  // A table: the first dimension runs over the rows, the second over the values of a row.
  if (answer.dimCount() == 2) {
    for (int r = answer.lowBound(1); r <= answer.highBound(1); ++r) {
      std::vector<Variant> row;
      for (int c = answer.lowBound(2); c <= answer.highBound(2); ++c)
        row.push_back(answer.at(r, c));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  for (int r = answer.lowBound(); r <= answer.highBound(); ++r) {
    const Variant& v = answer[r];
    std::vector<Variant> row;
    // A list element that is not an array makes a row of that one value.
    if (v.isArray())
      for (int c = v.lowBound(); c <= v.highBound(); ++c) row.push_back(v[c]);
    else
      row.push_back(v);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::string TFieldPicks::StartDate(const Field& field) {
  if (field.isNull()) return {};
  if (isDateType(field.dataType())) {
    double days = field.asDateTime();
    // Zero days is taken as no date.
    if (days == 0) return {};
    // Whole days from 1899-12-30 with the time of day dropped: 1 gives "18991231".
    QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    return d.toString("yyyyMMdd").toStdString();
  }
  // A text date keeps only its digits, so "2020-01-31" becomes "20200131"; anything but eight
  // digits forming a valid date gives empty.
  std::string digits;
  for (char c : field.asString())
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() != 8 || digits == "00000000") return {};
  QDate d = QDate::fromString(QString::fromStdString(digits), "yyyyMMdd");
  return d.isValid() ? digits : std::string();
}

std::string TFieldPicks::TypedText(const Field& field) const {
  if (auto* e = qobject_cast<QLineEdit*>(ActiveControl.data())) {
    auto* m = qobject_cast<MaskedLineEdit*>(e);
    std::string text = (m ? m->maskedValue() : e->text()).toStdString();
    // Float fields drop thousands separators, so "1,234.5" is sent as "1234.5".
    if (isFloatField(field.dataType())) std::erase(text, ',');
    return text;
  }
  // Without a line edit in focus, the field's own text is used.
  return field.text();
}

void TFieldPicks::Store(Field& field, const Variant& value) {
  ClientDataSet& ds = field.dataSet();
  // Only a record not already in Edit or Insert is put into edit, so a record being added stays in
  // Insert.
  if (ds.state() != DataSetState::Edit && ds.state() != DataSetState::Insert) ds.edit();
  field.setValue(value);
}

void TFieldPicks::ShowInControl(Field& field) {
  QWidget* w = ActiveControl.data();
  if (!w) return;
  if (DBGrid* g = gridOfEditor(w)) {
    // The open cell editor is reloaded only when the grid's selected column is this field.
    if (Field* f = g->selectedField(); f == &field) g->refreshEditor();
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

std::vector<std::vector<Variant>> TFieldPicks::LookupRows(Field& field, const Variant& keys,
                                                          const std::string& table,
                                                          const std::string& queryNo,
                                                          bool multiSelect) {
  TLookupCaller caller;
  caller.FlagA = Variant(multiSelect);
  caller.FlagB = Variant(false);
  caller.Text = TypedText(field);
  return rowsOf(broker_.GetLookupData(table, queryNo, keys, 0, caller));
}

bool TFieldPicks::PickFieldValues(Field& field, const std::string& fillFields, const Variant& keys,
                                  const std::string& table, const std::string& queryNo,
                                  bool multiSelect) {
  try {
    auto rows = LookupRows(field, keys, table, queryNo, multiSelect);
    // An empty answer writes nothing.
    if (rows.empty()) return false;
    ClientDataSet& ds = field.dataSet();
    std::vector<std::string> names =
        fillFields.empty() ? std::vector<std::string>{field.fieldName()} : splitNames(fillFields);
    for (size_t r = 0; r < rows.size(); ++r) {
      // Every row after the first posts the record filled so far and appends a new one to fill.
      if (r > 0) {
        ds.post();
        ds.append();
      }
      // Values fill names by position, up to the shorter of the two; a name not found in the
      // dataset is skipped like an empty one.
      for (size_t i = 0; i < names.size() && i < rows[r].size(); ++i) {
        if (names[i].empty()) continue;
        if (Field* f = ds.findField(names[i])) Store(*f, rows[r][i]);
      }
    }
    ShowInControl(field);
    return true;
  } catch (const AbortException&) {
    throw;
  } catch (...) {
    WriteErrorReport(std::current_exception(), "Class RadicalCF-461");
    throw;
  }
}

bool TFieldPicks::PickJoinedValues(Field& field, const Variant& keys, const std::string& table,
                                   const std::string& queryNo) {
  try {
    auto rows = LookupRows(field, keys, table, queryNo, true);
    std::string joined;
    bool any = false;
    for (const auto& row : rows) {
      // Rows without values are skipped: rows ("A", x) and ("B") give "A,B".
      if (row.empty()) continue;
      joined += (any ? "," : "") + row.front().toString();
      any = true;
    }
    // When nothing is picked, the field is left untouched.
    if (!any) return false;
    Store(field, Variant(joined));
    ShowInControl(field);
    return true;
  } catch (const AbortException&) {
    throw;
  } catch (...) {
    WriteErrorReport(std::current_exception(), "Class RadicalCF-461");
    throw;
  }
}

bool TFieldPicks::PickFieldDate(Field& field) {
  std::string start = StartDate(field);
  if (start.empty()) start = QDate::currentDate().toString("yyyyMMdd").toStdString();
  // The picker gets true for date modes 4 and 5.
  std::string answer = broker_.InputDay(DateMode > 3, start);
  if (answer.empty()) return false;
  Store(field, Variant(answer));
  ShowInControl(field);
  return true;
}

bool TFieldPicks::PickPhrase(Field& field) {
  std::string text = field.asString();
  // GetPhrase replaces text in place; a negative result or an empty phrase counts as no pick.
  if (broker_.GetPhrase(text) < 0 || text.empty()) return false;
  Store(field, Variant(text));
  ShowInControl(field);
  return true;
}

}  // namespace kv
