/*
 * Manages the head-and-lines form of a document. TdmDouble adds the body dataset cdsBody1 and its
 * colour rows to TdmSingle's head cdsMain. Body key fields, read from D11_KEY, pair by position
 * with the head's keys, and the head's values are copied into each line. shadow_, a clone of the
 * body cursor, gives line numbering, duplicate checks and copy-down without moving the visible
 * line; lines_ keeps track of line keys. Saving leaves the body, posts the head, checks required
 * fields, pushes head values into the lines, sets the new number, rejects duplicate lines and then
 * applies the head.
 */
#include "data/DoubleCD.h"

#include <algorithm>
#include <unordered_set>

#include "data/FieldNameList.h"
#include "services/Brokers.h"
#include "services/Library.h"

namespace kv {

namespace {

// "CC001 DESC" names CC001.
std::string keyName(const std::string& item) {
  // When the item has no space, find returns npos and substr keeps the whole trimmed text.
  std::string t = Trim(item);
  return t.substr(0, t.find(' '));
}

bool editing(const ClientDataSet& ds) {
  return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert;
}

}  // namespace

// Besides the body events, this also takes over cdsMain's AfterPost so the window's after-save
// step runs.
TdmDouble::TdmDouble(DocumentWindow* window) : TdmSingle(window) {
  RegisterDataSet(cdsBody1);
  RegisterDataSet(cdsBodyColor);
  cdsBody1.BeforeInsert = [this](ClientDataSet& d) { cdsBody1BeforeInsert(d); };
  cdsBody1.OnNewRecord = [this](ClientDataSet& d) { cdsBody1NewRecord(d); };
  cdsBody1.AfterEdit = [this](ClientDataSet& d) { cdsBody1AfterEdit(d); };
  cdsBody1.BeforePost = [this](ClientDataSet& d) { cdsBody1BeforePost(d); };
  cdsBody1.AfterPost = [this](ClientDataSet& d) { cdsBody1AfterPost(d); };
  cdsBody1.AfterDelete = [this](ClientDataSet& d) { cdsBody1AfterDelete(d); };
  cdsBody1.AfterOpen = [this](ClientDataSet& d) { cdsBody1AfterOpen(d); };
  cdsBody1.AfterScroll = [this](ClientDataSet& d) { cdsBody1AfterScroll(d); };
  cdsBody1.OnReconcileError = [this](ClientDataSet& d, ReconcileRow& r, const UpdateError& e,
                                     UpdateKind k,
                                     ReconcileAction& a) { cdsBody1ReconcileError(d, r, e, k, a); };
  cdsMain.AfterPost = [this](ClientDataSet& d) { cdsMainAfterPost(d); };
  dsBody1.OnDataChange = [this](DataSource&, Field*) { Window().BodyDataChanged(); };
  // Keeps the body's starting order for RestoreBodyOrder: index fields "TD001;TD002" are stored as
  // "IndexFieldNames=TD001;TD002".
  initialBodyOrder_ = cdsBody1.indexName().empty() ? "IndexFieldNames=" + cdsBody1.indexFieldNames()
                                                   : "IndexName=" + cdsBody1.indexName();
}

TdmDouble::~TdmDouble() {
  // shadow_ is a clone of cdsBody1's cursor and is closed first; errors from close are swallowed
  // so the destructor does not throw.
  for (ClientDataSet* ds : {&shadow_, &cdsBodyColor, &cdsBody1}) {
    try {
      ds->close();
    } catch (...) {
    }
  }
  UnregisterDataSet(cdsBodyColor);
  UnregisterDataSet(cdsBody1);
}

// The body key list comes from D11_KEY after the head is set up; the result reports whether the
// body actually opened.
bool TdmDouble::SetupAfterConnect() {
  if (!TdmSingle::SetupAfterConnect()) return false;
  SetBodyKeyFields(Broker().ServerParam("D11_KEY"));
  cdsBody1.open();
  LabelAuditFields(cdsBody1);
  return cdsBody1.active();
}

void TdmDouble::OpenColourRows() {
  TdmSingle::OpenColourRows();
  try {
    // The body colour rows are the nested "qryBodyColor" field of the head colour rows and are
    // opened only once; a failure leaves the body uncoloured.
    if (cdsMainColor.active() && cdsMainColor.findField("qryBodyColor") && !cdsBodyColor.active()) {
      cdsBodyColor.setDataSetField(&cdsMainColor.fieldByName("qryBodyColor"));
      cdsBodyColor.open();
    }
  } catch (const std::exception&) {
  }
}

void TdmDouble::SetAuditFieldsVisible(bool value) {
  TdmSingle::SetAuditFieldsVisible(value);
  ShowAuditFields(cdsBody1, value);
}

// ------------------------------------------------------------ keys and numbering

void TdmDouble::SetBodyKeyFields(const std::string& text) {
  // Unchanged text does nothing. With numbering on and no numbered field chosen yet, the last body
  // key becomes the numbered field.
  if (text == bodyKeyFields_) return;
  bodyKeyFields_ = text;
  auto keys = splitFieldNames(text);
  if (bodyNumbering_ && bodyNumberedField_.empty() && !keys.empty())
    bodyNumberedField_ = keyName(keys.back());
}

void TdmDouble::SetBodyNumbering(bool on) {
  if (on == bodyNumbering_) return;
  bodyNumbering_ = on;
  auto keys = splitFieldNames(bodyKeyFields_);
  // For body keys "TD001,TD002,TD003", turning numbering on numbers TD003; turning it off clears
  // the field.
  bodyNumberedField_ = on && !keys.empty() ? keyName(keys.back()) : std::string();
}

// Finds the body key in the same position as the head's numbered key. For head keys TC001,TC002,
// body keys TD001,TD002,TD003 and head field TC002, the result is "TC002,TD002"; with no match it
// is "TC002,".
std::string TdmDouble::NumberedField() const {
  std::string head = TdmSingle::NumberedField();
  auto hk = splitFieldNames(KeyFields()), bk = splitFieldNames(bodyKeyFields_);
  std::string body;
  for (size_t i = 0; i < hk.size() && i < bk.size(); ++i)
    if (SameTextAscii(keyName(hk[i]), head)) body = keyName(bk[i]);
  return head + "," + body;
}

std::vector<std::pair<std::string, std::string>> TdmDouble::KeyPairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  auto hk = splitFieldNames(KeyFields()), bk = splitFieldNames(bodyKeyFields_);
  // Pairs keys only up to the shorter list, so body keys beyond the head's count, which belong to
  // the line itself, stay unpaired.
  for (size_t i = 0; i < hk.size() && i < bk.size(); ++i)
    out.emplace_back(keyName(hk[i]), keyName(bk[i]));
  return out;
}

void TdmDouble::CopyHeadKey() {
  for (auto& [h, b] : KeyPairs()) {
    Field* hf = cdsMain.findField(h);
    Field* bf = cdsBody1.findField(b);
    if (!hf || !bf) continue;
    // A value that is already equal and non-null is skipped; Edit is started only from Browse, so
    // an insert in progress is kept.
    if (bf->asString() == hf->asString() && !bf->isNull()) continue;
    if (cdsBody1.state() == DataSetState::Browse) cdsBody1.edit();
    bf->setValue(hf->value());
  }
}

void TdmDouble::MarkBodyKeyPending() {
  // Only the body fields that repeat the head's key wait for it; the line's
  // own key fields are the user's.
  for (auto& [h, b] : KeyPairs()) {
    Field* bf = cdsBody1.findField(b);
    // Only text fields get the kPendingKey placeholder; numeric pairs stay as they are until a
    // later CopyHeadKey writes the real key.
    if (bf && isTextType(bf->dataType())) bf->setAsString(kPendingKey);
  }
}

void TdmDouble::RefreshBodyKeys() {
  if (!cdsBody1.active() || cdsBody1.isEmpty()) return;
  if (cdsBody1.bof() && cdsBody1.eof()) return;
  Bookmark here = cdsBody1.bookmark();
  std::string order = cdsBody1.indexFieldNames(), index = cdsBody1.indexName();
  cdsBody1.disableControls();
  // Walks in FLAG order when that field exists instead of the current index, whose fields may be
  // the keys being rewritten here.
  if (cdsBody1.findField("FLAG")) cdsBody1.setIndexFieldNames("FLAG");
  for (cdsBody1.first(); !cdsBody1.eof(); cdsBody1.next()) {
    try {
      cdsBody1.edit();
      CopyHeadKey();
      cdsBody1.post();
    } catch (const std::exception&) {
      // A line that fails to take the key is cancelled and the walk goes on to the next line.
      cdsBody1.cancel();
    }
  }
  // Puts back the named index if one was set, otherwise the field order, and then the starting
  // line if its bookmark is still valid.
  if (!index.empty())
    cdsBody1.setIndexName(index);
  else
    cdsBody1.setIndexFieldNames(order);
  if (cdsBody1.bookmarkValid(here)) cdsBody1.gotoBookmark(here);
  cdsBody1.enableControls();
}

// Takes the largest numeric value of this field in shadow_ and adds one, padded to the field size.
// Lines "0001" and "0003" at size 4 give "0004"; no lines give "0001"; text that is not a number
// counts as 0.
std::string TdmDouble::NextLineNumber(Field& field) {
  int64_t top = 0;
  Field* f = shadow_.active() ? shadow_.findField(field.fieldName()) : nullptr;
  if (f)
    for (shadow_.first(); !shadow_.eof(); shadow_.next())
      top = std::max<int64_t>(top, ParseInt(Trim(f->asString())).value_or(0));
  return ZeroPad(top + 1, field.size() > 0 ? field.size() : 1);
}

bool TdmDouble::IsDuplicateLine(Field& field, const std::string& fields) {
  if (!shadow_.active()) return false;
  lines_.setFields(fields.empty() ? field.fieldName() : fields);
  // An inserted line has no bookmark yet, so an empty one is passed; otherwise the current line is
  // excluded from the comparison with itself.
  Bookmark self = cdsBody1.state() == DataSetState::Insert ? Bookmark{} : cdsBody1.bookmark();
  return lines_.hasOther(shadow_, lines_.keyOf(cdsBody1), self);
}

void TdmDouble::CopyHeadFields() {
  // Entries take the form "HEADFIELD->BODYFIELD"; an entry without "->", with a missing field or
  // with equal values is skipped.
  for (auto& entry : splitFieldNames(HeadToBodyCopyList)) {
    auto arrow = entry.find("->");
    if (arrow == std::string::npos) continue;
    Field* hf = cdsMain.findField(Trim(entry.substr(0, arrow)));
    Field* bf = cdsBody1.findField(Trim(entry.substr(arrow + 2)));
    if (!hf || !bf || hf->value() == bf->value()) continue;
    if (cdsBody1.state() == DataSetState::Browse) cdsBody1.edit();
    bf->setValue(hf->value());
  }
}

// Copies the window's copy-down fields from the last line in shadow_'s order, and only into fields
// that are still null.
void TdmDouble::FillFromPreviousLine() {
  auto names = splitFieldNames(Window().CopyDownFields());
  if (names.empty() || !shadow_.active() || shadow_.isEmpty()) return;
  shadow_.last();
  for (auto& n : names) {
    Field* f = cdsBody1.findField(n);
    Field* prev = shadow_.findField(n);
    if (f && prev && f->isNull()) f->setValue(prev->value());
  }
}

void TdmDouble::RestoreBodyOrder() {
  bodySortField_ = nullptr;
  // The ten characters of "IndexName=" must be followed by a name; otherwise the text after '=' is
  // taken as index field names.
  if (initialBodyOrder_.starts_with("IndexName=") && initialBodyOrder_.size() > 10) {
    cdsBody1.setIndexName(initialBodyOrder_.substr(10));
    return;
  }
  std::string names = initialBodyOrder_.substr(initialBodyOrder_.find('=') + 1);
  // With no starting order, lines sort by the first body key after the head-paired ones: with 2
  // head keys and 3 body keys, that is the third body key.
  if (names.empty()) {
    auto hk = splitFieldNames(KeyFields()), bk = splitFieldNames(bodyKeyFields_);
    if (bk.size() > hk.size()) names = keyName(bk[hk.size()]);
  }
  cdsBody1.setIndexFieldNames(names);
}

void TdmDouble::SortBodyBy(const std::string& fieldName) {
  if (!Window().BodySortAllowed() || !cdsBody1.active()) return;
  Field* field = fieldName.empty() ? nullptr : cdsBody1.findField(fieldName);
  // An empty name restores the starting order, while a name not in the body is ignored.
  if (!fieldName.empty() && !field) return;
  int before = cdsBody1.recordCount();
  if (!field) {
    RestoreBodyOrder();
    return;
  }
  SortDataSet(cdsBody1, bodySortField_, field, {});
  // Only when sorting changed the record count are head and body re-seated on their current
  // records and the window refreshed; errors are reported under DoubleCD-1025 instead of raised.
  if (cdsBody1.recordCount() != before) {
    try {
      Bookmark head = cdsMain.bookmark(), body = cdsBody1.bookmark();
      if (cdsMain.bookmarkValid(head)) cdsMain.gotoBookmark(head);
      if (cdsBody1.bookmarkValid(body)) cdsBody1.gotoBookmark(body);
      Window().BodyDataChanged();
    } catch (const std::exception& e) {
      std::runtime_error r(std::string("DoubleCD-1025:") + e.what());
      WriteErrorReport(&r, "DoubleCD-1025", "D");
    }
  }
}

// ------------------------------------------------------------ body events

void TdmDouble::cdsBody1BeforeInsert(ClientDataSet&) {
  // A line exists only while the head is being edited.
  if (!editing(cdsMain)) Abort();
}

// A line whose head is still being inserted gets placeholder keys, because the head's key is not
// final yet; otherwise it copies the head's key at once.
void TdmDouble::cdsBody1NewRecord(ClientDataSet& ds) {
  StampAudit(ds);
  if (cdsMain.state() == DataSetState::Insert)
    MarkBodyKeyPending();
  else
    CopyHeadKey();
  if (bodyNumbering_ && !bodyNumberedField_.empty())
    if (Field* f = ds.findField(bodyNumberedField_)) f->setAsString(NextLineNumber(*f));
  CopyHeadFields();
  FillFromPreviousLine();
  Window().PrepareNewLine(ds);
  ApplyUserDefinedDefaults(ds, "Z01D", "ALL");
  NullsToDefaults(ds);
  Window().BodyGridToFirstColumn();
}

void TdmDouble::cdsBody1AfterEdit(ClientDataSet& ds) {
  // bulk_ is set during UpdateBodyLines, which stamps only the lines it actually changed.
  if (!bulk_) StampAudit(ds);
}

void TdmDouble::cdsBody1BeforePost(ClientDataSet& ds) {
  // Runs the window's check first and then the body checks; a refusal from either one aborts the
  // post.
  if (!Window().PreSaveCheck(ds)) Abort();
  BodyCheckPrepare(ds);
  if (BodyCheckRejects(ds)) Abort();
}

void TdmDouble::cdsBody1AfterPost(ClientDataSet& ds) {
  // Records the posted line's key for duplicate tracking, but only once lines_ has fields set.
  if (!lines_.fields().empty()) lines_.posted(shadow_, ds.bookmark(), lines_.keyOf(ds));
  // Puts a browsing head into Edit so that changes to lines go through the head's save.
  if (HeadFollowsBody && cdsMain.state() == DataSetState::Browse) cdsMain.edit();
}

void TdmDouble::cdsBody1AfterDelete(ClientDataSet&) {
  lines_.invalidate();
  if (HeadFollowsBody && cdsMain.state() == DataSetState::Browse) cdsMain.edit();
}

void TdmDouble::cdsBody1AfterOpen(ClientDataSet& ds) {
  lines_.invalidate();
  try {
    shadow_.close();
    // Re-clones shadow_ after every body open; a failed clone leaves shadow_ closed, which turns
    // off numbering lookup, duplicate checks and copy-down.
    shadow_.cloneCursor(ds);
  } catch (const std::exception&) {
  }
}

void TdmDouble::cdsBody1AfterScroll(ClientDataSet&) {
  if (Window().BodyGridFocused() && !Window().HeadPageShown()) ShowBodyCounters();
}

void TdmDouble::ShowBodyCounters() {
  Window().SetStatusPanel(
      2, Window().ToDisplay(Window().Translate("TdmDouble", "sBodyRecCount", "单身笔数")));
  Window().SetStatusPanel(3, Window().ToDisplay(BodyCounterText()));
}

std::string TdmDouble::BodyCounterText() {
  if (!cdsBody1.active()) return "0/0";
  // A line being added counts already, at the place it shows.
  const int adding = cdsBody1.insertPosition();
  // A line being inserted counts at its shown position: with 5 records and an insert at position 2
  // this gives "3/6".
  const int count = cdsBody1.recordCount() + (adding >= 0 ? 1 : 0);
  if (count == 0) return "0/0";
  const int number = adding >= 0 ? adding + 1 : std::max(1, cdsBody1.recNo());
  return std::to_string(number) + "/" + std::to_string(count);
}

void TdmDouble::ShowHeadCounters() {
  Window().SetStatusPanel(
      2, Window().ToDisplay(Window().Translate("TdmDouble", "sHeadRecCount", "单头笔数")));
  // The total comes from RecordCount, not from cdsMain's own count.
  std::string counter = cdsMain.active() && !cdsMain.isEmpty()
                            ? std::to_string(cdsMain.recNo()) + "/" + std::to_string(RecordCount)
                            : "0/0";
  Window().SetStatusPanel(3, Window().ToDisplay(counter));
}

void TdmDouble::cdsBody1ReconcileError(ClientDataSet&, ReconcileRow&, const UpdateError& error,
                                       UpdateKind, ReconcileAction&) {
  // Shows the server message, then logs its context and previous error; any exception, Abort
  // included, is swallowed.
  try {
    std::string title = Window().Translate("TdmDouble", "sSaveError", "保存错误");
    Broker().MessageDialog(Window().ToDisplay(error.message) + "\n" + title, DialogKind::Error,
                           dbOK, 0, dbOK);
    std::runtime_error context("Context :" + error.context);
    WriteErrorReport(&context, "保存失败", "D");
    std::runtime_error previous("PreviousError :" + std::to_string(error.previousError));
    WriteErrorReport(&previous, "保存失败", "D");
  } catch (const AbortException&) {
  } catch (const std::exception&) {
  }
}

void TdmDouble::cdsMainAfterScroll(ClientDataSet& ds) {
  TdmSingle::cdsMainAfterScroll(ds);
  // The head moved to another document, so the tracked line keys no longer apply.
  lines_.invalidate();
  if (Window().HeadPageShown()) ShowHeadCounters();
  if (Window().BodyGridFocused()) ShowBodyCounters();
}

void TdmDouble::cdsMainAfterPost(ClientDataSet&) { Window().AfterHeadPost(); }

// ------------------------------------------------------------ rights

bool TdmDouble::CheckBaseDataRights() {
  if (!TdmSingle::CheckBaseDataRights()) return false;
  std::string denied;
  if (!CheckBaseDataLimit(cdsBody1, "D11", denied)) {
    // "ALL" gives a message without a list; otherwise the denied names are listed with each ';'
    // turned into a new line.
    if (denied == "ALL")
      Broker().ShowMessageByCode("E", "200572", dbOK, false);
    else
      Broker().ShowMessageByCode("E", "200573", dbOK, false,
                                 {Variant("\n\n" + ReplaceAll(denied, ";", "\n"))});
    return false;
  }
  if (!Broker().ServerParams.Has("F11_KEY")) return true;
  // Nested data of the lines is checked against F11 only when the server has F11_KEY, walking each
  // body line so the nested rows follow it.
  for (auto* sub : NestedOf(cdsBody1)) {
    Bookmark here = cdsBody1.bookmark();
    bool ok = true;
    for (cdsBody1.first(); ok && !cdsBody1.eof(); cdsBody1.next()) {
      if (CheckBaseDataLimit(*sub, "F11", denied)) continue;
      ok = false;
      if (denied == "ALL")
        Broker().ShowMessageByCode("E", "200574", dbOK, false);
      else
        Broker().ShowMessageByCode("E", "200575", dbOK, false,
                                   {Variant("\n\n" + ReplaceAll(denied, ";", "\n"))});
    }
    if (cdsBody1.bookmarkValid(here)) cdsBody1.gotoBookmark(here);
    if (!ok) return false;
  }
  return true;
}

// ------------------------------------------------------------ saving

void TdmDouble::LeaveBody() {
  if (!cdsBody1.active()) return;
  // An inserted line the user never changed is dropped instead of posted.
  if (cdsBody1.state() == DataSetState::Insert && !cdsBody1.modified())
    cdsBody1.cancel();
  else if (editing(cdsBody1))
    cdsBody1.post();
}

void TdmDouble::UpdateBodyLines() {
  if (!cdsBody1.active() || cdsBody1.isEmpty()) return;
  Bookmark here = cdsBody1.bookmark();
  // Turns the flag off so posting lines does not put the head back into Edit; both exit paths
  // restore it.
  bool follows = std::exchange(HeadFollowsBody, false);
  cdsBody1.disableControls();
  try {
    // A line is stamped and posted only when the head changed something in
    // it: unchanged lines are not sent again.
    bulk_ = true;
    for (cdsBody1.first(); !cdsBody1.eof(); cdsBody1.next()) {
      cdsBody1.edit();
      CopyHeadKey();
      CopyHeadFields();
      if (cdsBody1.modified()) {
        StampAudit(cdsBody1);
        cdsBody1.post();
      } else {
        cdsBody1.cancel();
      }
    }
    bulk_ = false;
  } catch (...) {
    bulk_ = false;
    if (editing(cdsBody1)) cdsBody1.cancel();
    cdsBody1.enableControls();
    HeadFollowsBody = follows;
    throw;
  }
  if (cdsBody1.bookmarkValid(here)) cdsBody1.gotoBookmark(here);
  cdsBody1.enableControls();
  HeadFollowsBody = follows;
}

bool TdmDouble::SaveDocument() {
  if (!DocumentSaveCheck()) return false;
  LeaveBody();
  // The head is posted before its required-field check, so the check sees committed values.
  if (editing(cdsMain)) cdsMain.post();
  if (Field* f = MissingRequiredField(cdsMain)) {
    Broker().ShowMessageByCode("E", "000003", dbOK, false, {Variant(f->displayLabel())});
    f->focusControl();
    return false;
  }
  if (cdsBody1.active()) {
    Bookmark here = cdsBody1.bookmark();
    for (cdsBody1.first(); !cdsBody1.eof(); cdsBody1.next()) {
      if (Field* f = MissingRequiredField(cdsBody1)) {
        Broker().ShowMessageByCode("E", "000003", dbOK, false, {Variant(f->displayLabel())});
        f->focusControl();
        // Returns with the cursor left on the incomplete line so focus lands on its field.
        return false;
      }
    }
    if (cdsBody1.bookmarkValid(here)) cdsBody1.gotoBookmark(here);
  }
  // Re-edits the head so that the line updates and the new number are posted together.
  cdsMain.edit();
  UpdateBodyLines();
  if (Window().Mode() == WindowMode::Insert && Numbering() && !TdmSingle::NumberedField().empty())
    if (Field* f = cdsMain.findField(TdmSingle::NumberedField()))
      if (!Window().NewNumber().empty()) f->setAsString(Window().NewNumber());
  cdsMain.post();
  // Duplicates are checked after the post over '+'-separated fields, and the message names the
  // first field's label.
  std::string dupFields = DuplicateLineFields();
  if (!dupFields.empty() && shadow_.active()) {
    lines_.setFields(dupFields);
    Bookmark dup = lines_.firstDuplicate(shadow_);
    if (!dup.isNull() && cdsBody1.bookmarkValid(dup)) {
      cdsBody1.gotoBookmark(dup);
      Field* f = cdsBody1.findField(splitFieldNames(dupFields, '+').front());
      Broker().ShowMessageByCode("E", "100100", dbOK, false,
                                 {Variant(f ? f->displayLabel() : dupFields)});
      return false;
    }
  }
  return ApplyDataSet(cdsMain);
}

}  // namespace kv
