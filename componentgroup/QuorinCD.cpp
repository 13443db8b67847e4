/*
 * Lays out the head and line datasets of a data module, setting labels, visibility, read-only item
 * columns and rule callbacks bound to member functions. The lines are nested in the head through
 * the qryBody dataset field, so DefineHead must run before DefineBody. Field rules look values up
 * with CheckExistsAndFill, CheckExists and CheckUnique, and reject through Fail. Restoring wraps
 * the lookups that fill sibling fields so that a rejection puts those fields back. The line date
 * rule, BeforePost and the save check all share DatesOutOfOrder.
 */
#include "componentgroup/QuorinCD.h"

#include <cstdio>

#include "services/Brokers.h"
#include "services/Library.h"

namespace kv {

namespace {

// When CC001 holds exactly this value, its validation clears the item name and spec and runs no
// lookup.
const char* const kNoItem = "********************";

// Adds 24 hidden fields in the order UDF01–06 (text), UDF51–56 (float), UDF07–12 (text) and
// UDF57–62 (float). The buffer holds "UDF62" plus its terminator with room to spare.
void addUdfFields(ClientDataSet& ds) {
  char b[8];
  auto texts = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "UDF%02d", i);
      ds.addField(b, FieldType::String, 255).setVisible(false);
    }
  };
  auto nums = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "UDF%02d", i);
      ds.addField(b, FieldType::Float).setVisible(false);
    }
  };
  texts(1, 6);
  nums(51, 56);
  texts(7, 12);
  nums(57, 62);
}

// Adds seven hidden audit columns, used identically by head and lines.
void addAuditFields(ClientDataSet& ds) {
  for (const char* n : {"COMPANY", "CREATOR", "USR_GROUP"})
    ds.addField(n, FieldType::String, 10).setVisible(false);
  ds.addField("CREATE_DATE", FieldType::String, 17).setVisible(false);
  ds.addField("MODIFIER", FieldType::String, 10).setVisible(false);
  ds.addField("MODI_DATE", FieldType::String, 17).setVisible(false);
  ds.addField("FLAG", FieldType::Float).setVisible(false);
}

// Returns the field so that a call can sit inside addField and still be bound to a reference.
// Without the flag the field stays editable.
Field& labelled(Field& f, const char* label, bool readOnly = false) {
  f.setDisplayLabel(label);
  f.setReadOnly(readOnly);
  return f;
}

// Adds five read-only columns named by appending C1 to C5 to the prefix, for example CD003C1 to
// CD003C5. The item lookups fill them, and they are never typed in.
void addItemFields(ClientDataSet& ds, const std::string& p) {
  labelled(ds.addField(p + "C1", FieldType::String, 60), "品名", true);
  labelled(ds.addField(p + "C2", FieldType::String, 60), "规格", true);
  labelled(ds.addField(p + "C3", FieldType::String, 4), "单位", true);
  labelled(ds.addField(p + "C4", FieldType::String, 4), "小单位", true);
  labelled(ds.addField(p + "C5", FieldType::String, 1), "品号属性", true);
}

}  // namespace

TdmQuorin::TdmQuorin(DocumentWindow* window) : TdmDouble(window) {
  DefineHead();
  DefineBody();
}

void TdmQuorin::DefineHead() {
  ClientDataSet& m = cdsMain;
  Field& cc001 = labelled(m.addField("CC001", FieldType::String, 20), "主件");
  cc001.OnSetText = [this](Field& f, const std::string& t) { cdsMainCC001SetText(f, t); };
  cc001.OnValidate = [this](Field& f) { cdsMainCC001Validate(f); };
  addItemFields(m, "CC001");
  Field& cc002 = labelled(m.addField("CC002", FieldType::String, 4), "元件群组");
  cc002.OnValidate = [this](Field& f) { cdsMainCC002Validate(f); };
  labelled(m.addField("CC003", FieldType::String, 255), "备注");
  addAuditFields(m);
  m.addField("CC004", FieldType::String, 1).setVisible(false);
  m.addField("CC005", FieldType::String, 8).setVisible(false);
  m.addField("CC006", FieldType::String, 30).setVisible(false);
  for (const char* n : {"CC007", "CC008", "CC009"})
    m.addField(n, FieldType::Float).setVisible(false);
  addUdfFields(m);
  // Kept as a member because DefineBody attaches the line dataset to it.
  qryBody = &m.addField("qryBody", FieldType::DataSet);
  qryBody->setVisible(false);
}

void TdmQuorin::DefineBody() {
  ClientDataSet& b = cdsBody1;
  Field& cd003 = labelled(b.addField("CD003", FieldType::String, 20), "元件品号");
  cd003.setRequired(true);
  cd003.OnValidate = [this](Field& f) { cdsBody1CD003Validate(f); };
  addItemFields(b, "CD003");
  Field& cd004 = labelled(b.addField("CD004", FieldType::Float), "组成用量");
  cd004.OnValidate = [this](Field& f) { cdsBody1CD004Validate(f); };
  // CD005 and CD006 share the same three handlers, so the CD005 validator also runs when CD006
  // changes.
  for (const char* n : {"CD005", "CD006"}) {
    Field& d = labelled(b.addField(n, FieldType::String, 8),
                        std::string_view(n) == "CD005" ? "生效日期" : "失效日期");
    d.OnGetText = [this](Field& f, std::string& t, bool s) { DateFieldGetText(f, t, s); };
    d.OnSetText = [this](Field& f, const std::string& t) { DateFieldSetText(f, t); };
    d.OnValidate = [this](Field& f) { cdsBody1CD005Validate(f); };
  }
  labelled(b.addField("CD007", FieldType::String, 255), "备注");
  addAuditFields(b);
  b.addField("CD001", FieldType::String, 20).setVisible(false);
  b.addField("CD002", FieldType::String, 4).setVisible(false);
  b.addField("CD008", FieldType::String, 1).setVisible(false);
  b.addField("CD009", FieldType::String, 8).setVisible(false);
  b.addField("CD010", FieldType::String, 30).setVisible(false);
  for (const char* n : {"CD011", "CD012", "CD013"})
    b.addField(n, FieldType::Float).setVisible(false);
  addUdfFields(b);
  // Nests the lines under the head, which needs the qryBody field that DefineHead created.
  b.setDataSetField(qryBody);
}

void TdmQuorin::ApplyWindowSettings() {
  SetBodyNumbering(false);
  SetQuantityFields("CdsBody1:CD004");
}

void TdmQuorin::ApplySmallUnitSetting() {
  // With no broker, small-unit columns stay hidden in both head and lines.
  bool shown = HasBroker() && Broker().GetSetting("Sys024") == "2";
  cdsMain.fieldByName("CC001C4").setVisible(shown);
  cdsBody1.fieldByName("CD003C4").setVisible(shown);
}

// Snapshots the named fields that exist and skips absent names. On success the rule's filled
// values stay. On any exception, each field whose value differs from its snapshot is written back,
// errors during that restore are swallowed, and the original exception is rethrown.
void TdmQuorin::Restoring(ClientDataSet& ds, std::initializer_list<const char*> fields,
                          const std::function<void()>& rule) {
  std::vector<std::pair<Field*, Variant>> saved;
  for (const char* n : fields)
    if (Field* f = ds.findField(n)) saved.emplace_back(f, f->value());
  try {
    rule();
  } catch (...) {
    for (auto& [f, v] : saved) {
      try {
        // Only changed fields are written, so untouched ones get no setValue call.
        if (!(f->value() == v)) f->setValue(v);
      } catch (...) {
      }
    }
    throw;
  }
}

// ------------------------------------------------------------ head rules

void TdmQuorin::cdsMainCC001SetText(Field& f, const std::string& text) {
  BarCodeFieldSetText(f, text, Variant::arrayOf({Variant(text)}), "63", "INVMB");
}

void TdmQuorin::cdsMainCC001Validate(Field& f) {
  ClientDataSet& m = cdsMain;
  // The marker path clears name and spec only, and leaves unit, small unit and attribute as they
  // were.
  if (f.asString() == kNoItem) {
    m.fieldByName("CC001C1").clear();
    m.fieldByName("CC001C2").clear();
    return;
  }
  Restoring(m, {"CC001C1", "CC001C2", "CC001C3", "CC001C4", "CC001C5"}, [&] {
    // The item is looked up and its columns filled. A found item whose CC001C5 is "C" is then
    // rejected, and Restoring puts the filled columns back.
    bool found = CheckExistsAndFill(f, "INVMB", "E", Variant(),
                                    "CC001C1,CC001C2,CC001C3,,,,CC001C4,CC001C5", "01");
    if (found && m.fieldByName("CC001C5").asString() == "C") Fail("100117");
    Variant values;
    CheckExists(f, "BOMMC", "E", values, Variant(), "01");
  });
}

void TdmQuorin::cdsMainCC002Validate(Field& f) {
  // A false result from CheckUnique rejects the value.
  if (!CheckUnique(f, "C", "N", "CC001,CC002", "20")) Fail("C00006");
}

// ------------------------------------------------------------ body rules

void TdmQuorin::cdsBody1CD003Validate(Field& f) {
  // An empty component is accepted without any lookup. Whether the field is required is left to
  // the field itself.
  if (f.asString().empty()) return;
  Restoring(
      cdsBody1, {"CD003C1", "CD003C2", "CD003C3", "CD003C4", "CD003C5", "CD004", "CD005", "CD006"},
      [&] {
        // The lookups are keyed by the head's parent item.
        std::string parent = cdsMain.fieldByName("CC001").asString();
        CheckExistsAndFill(f, "C", "E", Variant::arrayOf({Variant(parent), Variant(f.asString())}),
                           "CD003C1,CD003C2,CD003C3,CD003C5,CD003C4,,CD004,CD005,CD006", "21");
        Variant values;
        // A match on the key of parent, component and head group rejects the line, and Restoring
        // undoes the fills made just before it.
        if (CheckExists(f, "C", "N", values,
                        Variant::arrayOf({Variant(parent), Variant(f.asString()),
                                          Variant(cdsMain.fieldByName("CC002").asString())}),
                        "31"))
          Fail("C00013");
      });
}

void TdmQuorin::cdsBody1CD004Validate(Field& f) {
  // Null usage is accepted. Zero passes too, since only a comparison below 0 fails.
  if (f.isNull()) return;
  if (CompareAmount(f.asFloat(), 0) < 0) Fail("100012");
}

// Compares the dates as strings, which orders 8-digit dates correctly. If either date is empty,
// nothing is out of order. Equal dates count as out of order: "20240301" against "20240301"
// returns true.
bool TdmQuorin::DatesOutOfOrder(ClientDataSet& ds) const {
  std::string from = ds.fieldByName("CD005").asString(), to = ds.fieldByName("CD006").asString();
  return !from.empty() && !to.empty() && !(from < to);
}

// Runs for both date fields but always reads CD005 and CD006 from cdsBody1. The order check
// applies only while editing or inserting. An empty CD005 with a set CD006 passes, because ""
// sorts first.
void TdmQuorin::cdsBody1CD005Validate(Field& f) {
  DateFieldValidate(f);
  auto s = f.dataSet().state();
  if (s != DataSetState::Edit && s != DataSetState::Insert) return;
  std::string to = cdsBody1.fieldByName("CD006").asString();
  if (!to.empty() && !(cdsBody1.fieldByName("CD005").asString() < to)) Fail("100050");
}

// The base checks run first, then the duplicate-component check, then the same key check as the
// CD003 rule (so a line posted without passing through field validation is still checked), and
// finally the date order.
void TdmQuorin::cdsBody1BeforePost(ClientDataSet& ds) {
  TdmDouble::cdsBody1BeforePost(ds);
  Field& cd003 = ds.fieldByName("CD003");
  if (IsDuplicateLine(cd003, "CD003")) Fail("100100", {Variant(cd003.displayLabel())});
  if (!cd003.asString().empty()) {
    Variant values;
    if (CheckExists(cd003, "C", "N", values,
                    Variant::arrayOf({Variant(cdsMain.fieldByName("CC001").asString()),
                                      Variant(cd003.asString()),
                                      Variant(cdsMain.fieldByName("CC002").asString())}),
                    "31"))
      Fail("C00013");
  }
  if (DatesOutOfOrder(ds)) Fail("100050");
}

// The window's save check of this document, kept here so that every caller
// of SaveDocument runs it: the current line's dates must be in order.
bool TdmQuorin::DocumentSaveCheck() {
  // An inactive or empty line dataset passes. Otherwise only the current line's dates are checked.
  if (!cdsBody1.active() || cdsBody1.isEmpty()) return true;
  if (!DatesOutOfOrder(cdsBody1)) return true;
  // The coded message is shown here, and returning false stops the save.
  Broker().ShowMessageByCode("E", "100050", dbOK, false);
  return false;
}

}  // namespace kv
