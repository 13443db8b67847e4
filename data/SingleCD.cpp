/*
 * Runs a single-table document window over cdsMain, with a parallel data set cdsMainColor that
 * holds each document's colours. The key fields from KeyFields drive the SQL key condition, the
 * key value arrays and the colour look-ups, and when numbering is on, the last key takes
 * Window().NewNumber() while inserting. A new document gets its defaults in AfterStampHook in this
 * order: remembered carry-over values, then host defaults, then user-defined values from the
 * broker. A successful save of cdsMain re-reads that document's colour row, and DeleteDocument
 * applies its delete at once, restoring the record when the server refuses.
 */
#include "data/SingleCD.h"

#include "data/DocumentConditions.h"
#include "data/FieldNameList.h"
#include "services/Brokers.h"
#include "services/Library.h"

namespace kv {

namespace {

// Nested, object, blob, aggregate, variant, binary and calculated columns cannot be indexed, so
// sort requests on them are ignored.
bool unsortable(const Field& f) {
  FieldType t = f.dataType();
  return f.isNested() || t == FieldType::Object || t == FieldType::Blob ||
         t == FieldType::Aggregate || t == FieldType::Variant || isBinaryType(t) ||
         f.isCalculated();
}

}  // namespace

TdmSingle::TdmSingle(DocumentWindow* window) : TdmBase(window) {
  // Update errors from cdsMain are routed to cdsMainReconcileError, which reports them and leaves
  // the reconcile action untouched.
  cdsMain.OnReconcileError = [this](ClientDataSet& d, ReconcileRow& r, const UpdateError& e,
                                    UpdateKind k,
                                    ReconcileAction& a) { cdsMainReconcileError(d, r, e, k, a); };
}

TdmSingle::~TdmSingle() = default;

// ------------------------------------------------------------ events

void TdmSingle::cdsMainBeforeOpen(ClientDataSet& ds) {
  TdmBase::cdsMainBeforeOpen(ds);
  // The selection column has to be added after the base preparation but before the data set
  // becomes active, because AddSelectionField does nothing on an open set.
  AddSelectionField();
}

void TdmSingle::cdsMainAfterScroll(ClientDataSet& ds) {
  // Until the first show consumed the host's parameter there is no window
  // to colour.
  if (Window().HostParamText().empty()) RefreshColour();
  TdmBase::cdsMainAfterScroll(ds);
}

void TdmSingle::RefreshColour() {
  if (!Window().ColourManaged()) return;
  // Every exception is swallowed here, so a colour failure never interrupts scrolling.
  try {
    // When the colour set lags behind the main set, one more packet is fetched on each scroll, so
    // the current row's entry can be found.
    if (cdsMainColor.active() && !cdsMainColor.allFetched() &&
        cdsMainColor.recordCount() < cdsMain.recordCount())
      cdsMainColor.getNextPacket();
    // Old colours are cleared first, so a row with no colour entry shows none instead of the
    // previous row's colours.
    Window().ResetColours();
    if (!cdsMainColor.active() || !cdsMain.active() || cdsMain.isEmpty()) return;
    std::string fields;
    std::vector<Variant> values;
    for (const std::string& name : splitFieldNames(KeyFields())) {
      if (name.empty()) continue;
      fields += (fields.empty() ? "" : ";") + name;
      values.push_back(cdsMain.fieldByName(name).value());
    }
    if (values.empty()) return;
    // A single key is passed as a plain value and several keys as an array, matching the
    // ";"-joined field list given to locate.
    Variant keys = values.size() == 1 ? values.front() : Variant::arrayOf(values);
    if (cdsMainColor.locate(fields, keys)) Window().ApplyColours(cdsMainColor);
  } catch (const std::exception&) {
  }
}

void TdmSingle::cdsMainReconcileError(ClientDataSet&, ReconcileRow&, const UpdateError& error,
                                      UpdateKind, ReconcileAction&) {
  try {
    // Shows the server's message, then writes two reports, one with the error context and one with
    // the previous error code. Any exception, including an abort, is swallowed so reporting cannot
    // break reconciling.
    std::string text = Window().ToDisplay(error.message);
    Broker().MessageDialog(text, DialogKind::Error, dbOK, 0, dbOK);
    std::string failed = Window().Translate("TdmSingle", "sFailedSave", "保存失败");
    std::runtime_error context("Single " + failed + " Context :" + error.context);
    WriteErrorReport(&context, Broker().ProgramCode, "D");
    std::runtime_error previous("Single " + failed +
                                " PreviousError :" + std::to_string(error.previousError));
    WriteErrorReport(&previous, Broker().ProgramCode, "D");
  } catch (const AbortException&) {
  } catch (const std::exception&) {
  }
}

void TdmSingle::AfterStampHook(ClientDataSet& ds) {
  // The order matters: the UDF error flag resets so each new document can show one message, and
  // carry-over values go in first. Host defaults may then overwrite them, and user-defined values
  // come last and win.
  udfErrorShown_ = false;
  RestoreCarryOver();
  ApplyHostDefaults();
  Window().PrepareNewDocument();
  ApplyUserDefinedDefaults(ds, "Z01", "N");
}

// ------------------------------------------------------------ numbering and keys

void TdmSingle::SetNumbering(bool on) {
  // Turning numbering on hands the last key field to NewNumber and drops its required flag, so an
  // empty number is not refused. Turning it off forgets that field.
  if (on == numbering_) return;
  numbering_ = on;
  if (!on) {
    numberedField_.clear();
    return;
  }
  auto keys = splitFieldNames(KeyFields());
  if (keys.empty()) return;
  numberedField_ = keys.back();
  if (Field* f = cdsMain.findField(numberedField_)) f->setRequired(false);
}

void TdmSingle::SetKeyFields(const std::string& text) {
  TdmBase::SetKeyFields(text);
  auto keys = splitFieldNames(KeyFields());
  keyFieldCount_ = static_cast<int>(keys.size());
  // Key fields must be filled, except a numbered one (the server gives it).
  for (auto& k : keys)
    if (Field* f = cdsMain.findField(k)) f->setRequired(true);
  if (numbering_ && numberedField_.empty() && !keys.empty()) {
    numberedField_ = keys.back();
    if (Field* f = cdsMain.findField(numberedField_)) f->setRequired(false);
  }
}

bool TdmSingle::KeyCondition(std::string& text) {
  text.clear();
  // Other states return false with empty text, because an edited record's key may not match the
  // stored document.
  if (cdsMain.state() != DataSetState::Browse && cdsMain.state() != DataSetState::Insert)
    return false;
  for (auto& k : splitFieldNames(KeyFields())) {
    Field* f = cdsMain.findField(k);
    if (!f) continue;
    std::string value = f->asString();
    bool quoted = isTextType(f->dataType());
    if (cdsMain.state() == DataSetState::Insert && numbering_ && SameTextAscii(k, numberedField_)) {
      value = Window().NewNumber();
      quoted = true;
    }
    // Text keys are quoted with single quotes doubled. With MasterTable "T", text key A = x'y and
    // numeric key B = 5, this gives "T.A = 'x''y' and T.B = 5". Keys without a field are skipped.
    if (quoted) value = "'" + ReplaceAll(value, "'", "''") + "'";
    text += (text.empty() ? "" : " and ") + (MasterTable.empty() ? "" : MasterTable + ".") +
            f->fieldName() + " = " + value;
  }
  return !text.empty();
}

Variant TdmSingle::DocumentKeyValues() {
  std::vector<Variant> values;
  for (auto& k : splitFieldNames(KeyFields())) {
    Field* f = cdsMain.findField(k);
    if (!f) continue;
    bool numbered =
        cdsMain.state() == DataSetState::Insert && numbering_ && SameTextAscii(k, numberedField_);
    // The values follow the order of KeyCondition, and keys without a field are omitted, so the
    // array can be shorter than the key list.
    values.push_back(numbered ? Variant(Window().NewNumber()) : f->value());
  }
  return Variant::arrayOf(std::move(values));
}

// The print key is the program code: the host keeps one print layout per program.
std::string TdmSingle::PrintKey() const { return HasBroker() ? Broker().ProgramCode : ""; }

// ------------------------------------------------------------ new document defaults

void TdmSingle::SetCarryOverFields(const std::vector<std::string>& names) {
  carryOver_.clear();
  // Each name starts with an empty remembered value.
  for (auto& n : names) carryOver_.emplace_back(n, std::string());
}

void TdmSingle::RememberCarryOver() {
  for (auto& [name, value] : carryOver_) {
    Field* f = cdsMain.findField(name);
    // Non-null values are kept with a trailing space, while null or missing fields keep an empty
    // string. RestoreCarryOver trims, so the space never reaches a field.
    value = !f || f->isNull() ? std::string() : f->asString() + " ";
  }
}

void TdmSingle::RestoreCarryOver() {
  for (auto& [name, value] : carryOver_) {
    try {
      // Each field is restored on its own, so one failing assignment does not stop the rest.
      if (Field* f = cdsMain.findField(name)) f->setAsString(Trim(value));
    } catch (const std::exception&) {
    }
  }
}

void TdmSingle::ResetCarryOver() {
  // After a reset every value is " ", which restores as an empty string.
  for (auto& cv : carryOver_) cv.second = " ";
}

void TdmSingle::ApplyHostDefaults() {
  // HostDefaults is a two-dimensional array: along dimension 1, the first row holds field names
  // and the next row holds their values, one column per field along dimension 2. Unknown names are
  // skipped.
  if (!HostDefaults.isArray() || HostDefaults.dimCount() != 2) return;
  for (int c = HostDefaults.lowBound(2); c <= HostDefaults.highBound(2); ++c) {
    Field* f = cdsMain.findField(HostDefaults.at(HostDefaults.lowBound(1), c).toString());
    if (f) f->setValue(HostDefaults.at(HostDefaults.lowBound(1) + 1, c));
  }
}

void TdmSingle::ApplyUserDefinedDefaults(ClientDataSet& dataSet, std::string_view group,
                                         std::string_view flag) {
  auto fields = Window().UserDefinedFields(group, flag);
  // Without a broker, or with no user-defined fields for this group and flag, nothing is set.
  // Fields that are missing or cannot be derived keep their values.
  if (fields.empty() || !HasBroker()) return;
  for (const auto& udf : fields) {
    Field* target = dataSet.findField(udf.name);
    Variant value;
    if (target && DeriveUserDefined(udf, dataSet, value)) StoreUserDefined(*target, value);
  }
}

bool TdmSingle::DeriveUserDefined(const UserDefinedField& udf, ClientDataSet& dataSet,
                                  Variant& value) {
  if (!HasBroker()) return false;
  TBrokers& b = Broker();
  std::vector<Variant> related;
  for (size_t i = 0; i < udf.related.size(); ++i) {
    // When deriving for a detail data set, related fields of the master table are read from
    // cdsMain's current record instead of the detail.
    const bool head = &dataSet != &cdsMain && i < udf.relatedTables.size() &&
                      !MasterTable.empty() && SameTextAscii(udf.relatedTables[i], MasterTable);
    Field* f = (head ? cdsMain : dataSet).findField(udf.related[i]);
    related.push_back(Variant(f ? f->asString() : std::string()));
  }
  Variant answer = b.GetCounter(
      "QueryUDFData",
      Variant::arrayOf({Variant(udf.rule), Variant(std::string()), Variant(b.DBAccount),
                        Variant("N"), Variant::arrayOf(std::move(related))}));
  // An empty answer or an empty first row returns false, leaving the target unchanged. Otherwise
  // the first element of the first row is the value.
  if (!answer.isArray() || answer.elementCount() == 0) return false;
  const Variant& row = answer[answer.lowBound()];
  if (!row.isArray() || row.elementCount() == 0) return false;
  value = row[row.lowBound()];
  return true;
}

bool TdmSingle::StoreUserDefined(Field& target, const Variant& value) {
  try {
    target.setValue(value);
    return true;
  } catch (const std::exception&) {
    // Only the first failed assignment per new document shows a message, with the field's label
    // put in place of %s. Later failures just return false.
    if (udfErrorShown_) return false;
    udfErrorShown_ = true;
    std::string text = Window().Translate("TfrmSingle", "sUDFError",
                                          "自定义栏位(%s)赋值错误，可能是类型不匹配！！");
    text = ReplaceAll(text, "%s", target.displayLabel());
    Broker().ShowMessageByCode("E", "000032", dbOK, false, {Variant(text)});
    return false;
  }
}

// ------------------------------------------------------------ selection, order, fetching

void TdmSingle::AddSelectionField() {
  // The column is added only once, only when fields are defined, and only while the set is closed.
  if (cdsMain.findField("MultiSelected") || cdsMain.fields().empty() || cdsMain.active()) return;
  // It is a one-character internal calculated column placed first, whose text is "Y" or "N" from
  // the window's selection of that record number.
  Field& f = cdsMain.addField("MultiSelected", FieldType::String, 1, FieldKind::InternalCalc);
  f.setIndex(0);
  f.setReadOnly(true);
  f.setVisible(selectionVisible_);
  std::string lang = Window().LanguageCode();
  f.setDisplayLabel(lang == "950" || lang == "936" ? "选定" : "Selected");
  f.OnGetText = [this](Field& x, std::string& t, bool) {
    t = Window().HeadRowSelected(x.dataSet().recNo()) ? "Y" : "N";
  };
  selection_ = &f;
}

void TdmSingle::SetSelectionVisible(bool value) {
  // The value is kept so that a selection column created later gets it too.
  selectionVisible_ = value;
  if (selection_) selection_->setVisible(value);
}

void TdmSingle::FetchAll(ClientDataSet& dataSet) {
  // Packets are fetched until everything is fetched or a packet brings nothing, and the cursor
  // then returns to the first record.
  while (!dataSet.allFetched() && dataSet.getNextPacket() > 0) {
  }
  dataSet.first();
}

void TdmSingle::SortDataSet(ClientDataSet& ds, Field*& sortField, Field* field,
                            const std::string& defaultOrder) {
  // A null field restores the default order, but only when a sort is active.
  if (!field) {
    if (!sortField) return;
    sortField = nullptr;
    ds.setIndexFieldNames(defaultOrder);
    return;
  }
  if (ds.state() != DataSetState::Browse || unsortable(*field)) return;
  const std::string& name = field->fieldName();
  // Clicking the field already sorted ascending by its name switches to a descending index named
  // after it, created once and reused. Any other click sorts ascending by the field, so repeated
  // clicks alternate.
  bool ascending = sortField == field && ds.indexFieldNames() == name;
  if (sortField == field && ascending) {
    bool known = false;
    for (auto& d : ds.indexDefs()) known = known || d.name == name;
    if (!known) ds.addIndex({name, name, IndexDescending, {}, {}});
    ds.setIndexName(name);
  } else {
    ds.setIndexFieldNames(name);
  }
  sortField = field;
}

void TdmSingle::SortBy(const std::string& fieldName) {
  if (!Window().SortAllowed() || !cdsMain.active()) return;
  Field* field = fieldName.empty() ? nullptr : cdsMain.findField(fieldName);
  // An empty name resets to the default order, while an unknown name is ignored.
  if (!fieldName.empty() && !field) return;
  int before = cdsMain.recordCount();
  SortDataSet(cdsMain, sortField_, field, defaultOrder_);
  // When the record count changes after sorting, the cursor moves next and back with controls
  // disabled so they refresh. Failures are reported as Single-763 with controls re-enabled.
  if (cdsMain.recordCount() != before) {
    try {
      cdsMain.disableControls();
      cdsMain.next();
      cdsMain.prior();
      cdsMain.enableControls();
    } catch (const std::exception& e) {
      cdsMain.enableControls();
      std::runtime_error r(std::string("Single-763:") + e.what());
      WriteErrorReport(&r, "Single-763", "D");
    }
  }
}

void TdmSingle::OpenMain(const std::string& where, const std::string& order) {
  // Nested data sets are collected before the close and reopened after the main set opens again
  // with the new where and order parameters.
  std::vector<ClientDataSet*> details = NestedOf(cdsMain);
  cdsMain.close();
  cdsMain.params() = {{"where", Variant(where)}, {"order", Variant(order)}};
  cdsMain.open();
  for (auto* d : details) d->open();
}

// ------------------------------------------------------------ saving and deleting

bool TdmSingle::ApplyDataSet(ClientDataSet& dataSet) {
  // The window mode is read before applying, since the base apply may change it. Carry-over values
  // are remembered only after a successful insert.
  bool inserting = Window().Mode() == WindowMode::Insert;
  bool ok = TdmBase::ApplyDataSet(dataSet);
  if (ok && inserting) RememberCarryOver();
  if (ok && &dataSet == &cdsMain && Window().ColourManaged() && cdsMainColor.active()) {
    RefreshColourRow();
    RefreshColour();
  }
  return ok;
}

namespace {

// Copies the current record of from into the current (edited) record of to,
// field by field by name; read-only colour columns too.
void copyRecord(ClientDataSet& from, ClientDataSet& to) {
  for (Field* f : to.fields()) {
    if (f->isNested() || f->isCalculated()) continue;
    Field* source = from.findField(f->fieldName());
    if (!source) continue;
    // The read-only flag is lifted for the assignment and put back, so colour columns can be
    // filled.
    const bool readOnly = f->readOnly();
    f->setReadOnly(false);
    f->setValue(source->value());
    f->setReadOnly(readOnly);
  }
}

}  // namespace

void TdmSingle::RefreshColourRow() {
  // The saved document's colours follow what it holds now: its row is read
  // again from the server's evaluation (a new document gets one).
  try {
    if (!cdsMain.active() || cdsMain.isEmpty() || !cdsMainColor.provider()) return;
    std::vector<std::string> keys = splitFieldNames(KeyFields());
    if (keys.empty()) return;
    // The colour row is read from the table named by the server parameter, or from MasterTable
    // when that parameter is empty.
    std::string table = Broker().ServerParam("M11_TABLE");
    if (table.empty()) table = MasterTable;
    ClientDataSet fresh("cdsColourRow");
    fresh.setProvider(cdsMainColor.provider());
    // -1 packet records fetches the whole answer at once for the exact-key condition.
    fresh.packetRecords = -1;
    fresh.params() = {{"where", Variant(conditions::ExactKey(cdsMain, keys, table))},
                      {"order", Variant(std::string())}};
    fresh.open();

    std::string fields;
    std::vector<Variant> values;
    for (const std::string& name : keys) {
      fields += (fields.empty() ? "" : ";") + name;
      values.push_back(cdsMain.fieldByName(name).value());
    }
    Variant keyValues = values.size() == 1 ? values.front() : Variant::arrayOf(values);
    const bool had = cdsMainColor.locate(fields, keyValues);
    // With no colour row on the server, the local one is removed. mergeChangeLog keeps these local
    // changes from ever being sent as updates.
    if (fresh.isEmpty()) {
      if (had) cdsMainColor.deleteRecord();
      cdsMainColor.mergeChangeLog();
      return;
    }
    if (had)
      cdsMainColor.edit();
    else
      cdsMainColor.append();
    copyRecord(fresh, cdsMainColor);
    cdsMainColor.post();
    // The lines' colours travel nested in the row.
    for (ClientDataSet* lines : NestedOf(cdsMainColor)) {
      Field* nested = fresh.findField(lines->dataSetField()->fieldName());
      if (!nested) continue;
      ClientDataSet source("cdsColourLines");
      source.setDataSetField(nested);
      source.open();
      // The local lines are emptied, then refilled one by one from the nested lines of the fresh
      // row.
      while (!lines->isEmpty()) {
        lines->first();
        lines->deleteRecord();
      }
      for (source.first(); !source.eof(); source.next()) {
        lines->append();
        copyRecord(source, *lines);
        lines->post();
      }
    }
    cdsMainColor.mergeChangeLog();
  } catch (const std::exception&) {
    // Colours are a help: a failure leaves the previous ones.
    if (cdsMainColor.state() != DataSetState::Browse) cdsMainColor.cancel();
  }
}

bool TdmSingle::DeleteDocument() {
  if (!cdsMain.active() || cdsMain.isEmpty()) return false;
  // Pending edits are posted and then cancelled, so only the delete is sent to the server.
  cdsMain.checkBrowseMode();
  if (cdsMain.changeCount() > 0) cdsMain.cancelUpdates();
  Bookmark here = cdsMain.bookmark();
  cdsMain.deleteRecord();
  bool ok = false;
  try {
    // Success means zero errors were returned. An exception is reported, the delete is cancelled
    // and the exception is rethrown.
    ok = cdsMain.applyUpdates(0) == 0;
  } catch (const std::exception& e) {
    WriteErrorReport(&e, "Class knlRadical-311", "D");
    cdsMain.cancelUpdates();
    throw;
  }
  if (!ok) {
    // Refused: the document comes back and its delete leaves the change log,
    // so the next save does not send it again.
    cdsMain.cancelUpdates();
    if (cdsMain.bookmarkValid(here)) cdsMain.gotoBookmark(here);
  }
  return ok;
}

bool TdmSingle::CheckBaseDataRights() {
  // Without an H11_KEY server parameter, or when it is empty, every document is allowed.
  if (!Broker().ServerParams.Has("H11_KEY") || Broker().ServerParam("H11_KEY").empty()) return true;
  // Every nested data set except cdsBody1 is checked. The first refusal shows one message, listing
  // the refused names one per line unless all are refused, and returns false.
  for (auto* ds : NestedOf(cdsMain)) {
    if (SameTextAscii(ds->name(), "cdsBody1")) continue;
    std::string denied;
    if (CheckBaseDataLimit(*ds, "H11", denied)) continue;
    if (denied == "ALL") {
      Broker().ShowMessageByCode("E", "200570", dbOK, false);
    } else {
      Broker().ShowMessageByCode("E", "200571", dbOK, false,
                                 {Variant("\n\n" + ReplaceAll(denied, ";", "\n"))});
    }
    return false;
  }
  return true;
}

// A null currency field asks CurrencyChanged to apply the local currency.
void TdmSingle::ApplyLocalCurrency() { CurrencyChanged(nullptr); }

Field* TdmSingle::MissingRequiredField(ClientDataSet& dataSet) {
  for (Field* f : dataSet.fields()) {
    // Only required, editable, visible, non-calculated fields that have a column are checked. The
    // first one that is null or blank after trimming is returned, or nullptr when there is none.
    if (!f->required() || f->readOnly() || !f->visible() || f->isCalculated() ||
        f->columnIndex() < 0)
      continue;
    if (f->isNull() || Trim(f->asString()).empty()) return f;
  }
  return nullptr;
}

}  // namespace kv
