/*
 * Carries a document's values into a new one in two steps. Capture reopens the head on the source
 * keys, stores the head row and every line row with keys and audit fields left unassigned, and
 * collects one extra value per line from RowExtra. Paste needs the head in insert state: it writes
 * the head, runs AfterHead, then appends and posts one line per captured row, running AfterRow
 * with that line's extra.
 */
#include "dialogs/DocumentCopy.h"

#include "data/DoubleCD.h"
#include "data/FieldNameList.h"
#include "platform/MessageService.h"
#include "services/Brokers.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

// Names match without regard to ASCII case.
bool listed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (SameTextAscii(n, name)) return true;
  return false;
}

// The values of the current record, unassigned where skip() says so.
Variant capture(ClientDataSet& ds, const std::function<bool(Field&)>& skip) {
  // Bounds run from 0 to fieldCount-1, so each slot's index is its field's index; paste relies on
  // this.
  Variant row = Variant::array(0, ds.fieldCount() - 1);
  for (int i = 0; i < ds.fieldCount(); ++i) {
    Field& f = ds.field(i);
    // Skipped, nested and calculated fields stay unassigned and are never written back.
    if (skip(f) || f.isNested() || f.isCalculated()) continue;
    row[i] = f.value();
  }
  return row;
}

// Writes every assigned, non-null value; read-only fields too.
void paste(ClientDataSet& ds, const Variant& row) {
  if (!row.isArray()) return;
  for (int i = row.lowBound(); i <= row.highBound() && i < ds.fieldCount(); ++i) {
    const Variant& v = row[i];
    // Unassigned and null values are not written, so such fields keep whatever the new record
    // already holds.
    if (v.isEmptyOrNull()) continue;
    Field& f = ds.field(i);
    const bool readOnly = f.readOnly();
    // The read-only flag is lifted only for the write and is restored even when setValue throws.
    f.setReadOnly(false);
    try {
      f.setValue(v);
    } catch (...) {
      f.setReadOnly(readOnly);
      throw;
    }
    f.setReadOnly(readOnly);
  }
}

}  // namespace

std::string TDocumentCopy::SourceCondition(const std::string& table,
                                           const std::vector<std::string>& keyFields,
                                           const std::vector<std::string>& values) {
  std::string out;
  // Pairs run to the shorter list, and a value "A'1" becomes 'A''1'; empty lists give an empty
  // condition.
  for (size_t i = 0; i < keyFields.size() && i < values.size(); ++i) {
    if (!out.empty()) out += " and ";
    out += (table.empty() ? "" : table + ".") + keyFields[i] + "='" +
           ReplaceAll(values[i], "'", "''") + "'";
  }
  return out;
}

void TDocumentCopy::message(const char* id, const char* def) const {
  MessageBoxSpec spec;
  spec.text = dm_.Window().Translate("TfrmDouble", id, def);
  spec.kind = DialogKind::Error;
  spec.buttons = dbOK;
  MessageService::instance().showMessage(spec);
}

bool TDocumentCopy::Capture(const std::vector<std::string>& keyValues, const std::string& order,
                            TCopyValues& out) {
  const std::vector<std::string> headKeys = splitFieldNames(dm_.KeyFields());
  std::string table = dm_.HasBroker() ? dm_.Broker().ServerParam("M11_TABLE") : std::string();
  if (table.empty()) table = dm_.MasterTable;
  // OpenMain replaces cdsMain's contents with the source document, which the checks below then
  // test for.
  dm_.OpenMain(SourceCondition(table, headKeys, keyValues), order);
  if (!dm_.cdsMain.active() || dm_.cdsMain.isEmpty()) {
    message("sNoOriginInfo", "来源信息不存在!!");
    return false;
  }
  out.Head = capture(dm_.cdsMain, [&](Field& f) {
    return listed(headKeys, f.fieldName()) || TdmRadical::IsAuditField(f.fieldName());
  });
  // BeforeCopy runs after the head is captured and before any line is read.
  if (BeforeCopy) BeforeCopy();

  // The lines' keys begin with those they repeat from the head; the keys
  // after them belong to the line and travel with it.
  std::vector<std::string> repeated = splitFieldNames(dm_.BodyKeyFields());
  // Body keys CC001, CC002, CC003 with head keys CC001, CC002 give repeated = CC001, CC002, so
  // CC003 travels with each line.
  if (repeated.size() > headKeys.size()) repeated.resize(headKeys.size());
  std::vector<Variant> rows, extras;
  ClientDataSet& lines = dm_.cdsBody1;
  if (!lines.active()) lines.open();
  for (lines.first(); !lines.eof(); lines.next()) {
    rows.push_back(capture(lines, [&](Field& f) {
      return listed(repeated, f.fieldName()) || TdmRadical::IsAuditField(f.fieldName());
    }));
    // An empty Variant stands in when there is no RowExtra, keeping Extras the same length as
    // Body.
    extras.push_back(RowExtra ? RowExtra(lines) : Variant());
  }
  out.Body = Variant::arrayOf(std::move(rows));
  out.Extras = Variant::arrayOf(std::move(extras));
  return true;
}

bool TDocumentCopy::Paste(const TCopyValues& values) {
  ClientDataSet& head = dm_.cdsMain;
  // The new document must already be started; otherwise nothing is written.
  if (head.state() != DataSetState::Insert) {
    message("sCancelCopy", "cdsMain.State 不正常, 复制行动因此取消!! ");
    return false;
  }
  paste(head, values.Head);
  if (AfterHead) AfterHead();
  ClientDataSet& lines = dm_.cdsBody1;
  if (!values.Body.isArray()) return true;
  for (int i = values.Body.lowBound(); i <= values.Body.highBound(); ++i) {
    lines.append();
    paste(lines, values.Body[i]);
    // Each line is posted before AfterRow sees it.
    lines.post();
    if (AfterRow)
      AfterRow(values.Extras.isArray() && i <= values.Extras.highBound() ? values.Extras[i]
                                                                         : Variant());
  }
  return true;
}

}  // namespace kv
