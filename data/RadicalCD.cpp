/*
 * Implements the base data module's server log-in, audit stamping, flag normalisation before an
 * apply, text conversion of fields, key-condition building and look-up checks through the broker.
 * ConnectServer reads the client settings, opens MIDAS, calls the server's Connect and then
 * SvrData. After that it opens the pick-list connection, runs SetupAfterConnect and opens the
 * provider datasets, in that order. ApplyDataSet turns negative FLAG values positive, posts and
 * applies the change log. dataSets_, filled by RegisterDataSet, is the list that
 * PrepareFieldTexts, OpenProviderDataSets and NestedOf walk.
 */
#include "data/RadicalCD.h"

#include <cmath>

#include "connection/ConnectArgs.h"
#include "platform/Dispatch.h"
#include "services/Brokers.h"
#include "services/KeelsonIni.h"
#include "services/Library.h"

namespace kv {

namespace {

// These audit column names serve IsAuditField, ShowAuditFields and StampAudit's FLAG;
// LabelAuditFields keeps its own table of the same seven names.
const char* const kAuditFields[] = {"COMPANY",  "CREATOR",   "USR_GROUP", "CREATE_DATE",
                                    "MODIFIER", "MODI_DATE", "FLAG"};

// Unlike splitFieldNames, parts are not trimmed and empty text gives one empty part, so callers
// trim and skip what they find no field for.
std::vector<std::string> splitList(std::string_view text, char sep = ',') {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t p = text.find(sep, start);
    out.push_back(std::string(text.substr(start, p == std::string_view::npos ? p : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// Values of these types go into a condition unquoted; every other type, text included, is quoted
// with inner quotes doubled.
bool unquotedType(FieldType t) {
  switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::Bytes:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
      return true;
    default:
      return false;
  }
}

// The dataset's record events, taken off while flags are fixed.
struct SuspendedEvents {
  // Each event is cleared and its handler saved in the order events() lists them; the destructor
  // restores by index, so both rely on that one list.
  explicit SuspendedEvents(ClientDataSet& d) : ds(d) {
    for (auto* e : events()) saved.push_back(std::exchange(*e, nullptr));
    ds.disableControls();
  }
  ~SuspendedEvents() {
    auto ev = events();
    for (size_t i = 0; i < ev.size(); ++i) *ev[i] = std::move(saved[i]);
    ds.enableControls();
  }
  std::vector<ClientDataSet::DataSetNotifyEvent*> events() {
    return {&ds.AfterEdit,    &ds.AfterInsert, &ds.AfterOpen,  &ds.AfterPost,    &ds.BeforeEdit,
            &ds.BeforeInsert, &ds.BeforeOpen,  &ds.BeforePost, &ds.BeforeScroll, &ds.AfterScroll};
  }
  ClientDataSet& ds;
  std::vector<ClientDataSet::DataSetNotifyEvent> saved;
};

}  // namespace

// Without a window the module points at its own noWindow_, so Window() has an object to return.
TdmRadical::TdmRadical(DocumentWindow* window) : window_(window ? window : &noWindow_) {
  // With no provider, OpenProviderDataSets skips this dataset, yet it stays in the module-wide
  // passes over registered datasets.
  cdsSaveCondition.setProvider(nullptr);
  RegisterDataSet(cdsSaveCondition);
}

TdmRadical::~TdmRadical() = default;

TBrokers& TdmRadical::Broker() const {
  // Log-in, stamping and the checks all reach the broker through here, so calling them before
  // SetBroker throws logic_error.
  if (!broker_) throw std::logic_error("data module has no broker");
  return *broker_;
}

std::string TdmRadical::Setting(const std::string& name) const {
  return broker_ ? broker_->GetSetting(name) : std::string();
}

void TdmRadical::Fail(const std::string& code, std::vector<Variant> args) {
  Broker().ShowMessageByCode("E", code, dbOK, true, args);
  Abort();
}

void TdmRadical::WithoutValidate(Field& f, const std::function<void()>& fn) {
  // The handler is put back both on return and when fn throws.
  auto saved = std::exchange(f.OnValidate, nullptr);
  try {
    fn();
  } catch (...) {
    f.OnValidate = std::move(saved);
    throw;
  }
  f.OnValidate = std::move(saved);
}

// ------------------------------------------------------------ connection

bool TdmRadical::ConnectServer() {
  TKeelsonIniC ini;
  // A workstation without client settings uses the embedded server, as its
  // host does; settings that name no server still fail.
  std::string address = ini.errorCode == "E;000015" ? "127.0.0.1" : "";
  int port = 211;
  // Only a two-dimensional servers array with at least one column is used: from its first column,
  // row 0 gives the address and row 1 the port, with the default port when that value is not a
  // number.
  if (ini.errorCode.empty() && ini.servers.isArray() && ini.servers.dimCount() == 2 &&
      ini.servers.highBound(2) >= ini.servers.lowBound(2)) {
    int col = ini.servers.lowBound(2);
    address = ini.servers.at(0, col).toString();
    port = static_cast<int>(ini.servers.at(1, col).toIntDef(211));
  }
  // The connection is closed first so a new address and port take effect even when it was open.
  MIDAS.close();
  MIDAS.address = address;
  MIDAS.port = port;
  if (!MIDAS.connected()) MIDAS.open();
  ServerObject = MIDAS.appServerVariant();
  // Without an application server object the log-in returns false instead of raising.
  if (!ServerObject.isObject()) return false;

  TBrokers& b = Broker();
  Variant args =
      connectArgs(b.ProgramCode, b.UserID, b.CompanyID, b.DBAccount, ConnectFlag, b.ProgramFlagY);
  // rc starts at -1, so a Connect that raises is treated as a refusal.
  int64_t rc = -1;
  std::string refusal;
  try {
    rc = lateCall(ServerObject, "Connect", {args}).toIntDef(-1);
  } catch (const std::exception& e) {
    refusal = e.what();  // a server that raises refuses as well
  }
  if (rc != 0) {
    // The opening fails with the server's own reason, and no user data (and
    // so no rights) of an earlier log-in stays behind.
    b.ServerParams.Clear();
    std::string reason = refusal;
    // LastError is read only when Connect did not raise; if that read fails too, a text with the
    // code is used.
    try {
      if (reason.empty()) reason = ServerObject.toObject()->getProperty("LastError").toString();
    } catch (const std::exception&) {
    }
    if (reason.empty()) reason = "应用服务器拒绝登录 (" + std::to_string(rc) + ")";
    throw ConnectRefused(static_cast<int>(rc), reason);
  }
  // The server data must be in place before USER_GROUP and the settings below are read; USER_GROUP
  // is used only when no group was set before.
  b.SetServerData(lateCall(ServerObject, "SvrData").toString());
  if (b.UserGroup.empty()) b.UserGroup = b.ServerParam("USER_GROUP");
  // SYS001 is clamped to 1..5: a setting of 9 gives DateMode 5, and a non-number gives 1.
  if (!b.GetSetting("SYS001").empty())
    DateMode =
        static_cast<int>(std::clamp<int64_t>(Variant(b.GetSetting("SYS001")).toIntDef(1), 1, 5));
  if (!b.GetSetting("SYS002").empty()) DateSeparator = b.GetSetting("SYS002");
  // The pick-list connection copies MIDAS's address and port, so it follows the MIDAS setup above.
  ConnectLookUp();
  SetupAfterConnect();
  OpenProviderDataSets();
  return true;
}

std::string TdmRadical::ScreenSettingsText() {
  if (!ServerObject.isObject()) return {};
  TBrokers& b = Broker();
  Variant v = lateCall(ServerObject, "GetFormat", {Variant(b.CompanyID), Variant(b.ProgramCode)});
  // Only a scalar answer counts; empty, null, array or object answers give empty text.
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? std::string() : v.toString();
}

bool TdmRadical::ConnectLookUp() {
  scLookUpData.close();
  scLookUpData.address = MIDAS.address;
  scLookUpData.port = MIDAS.port;
  if (!scLookUpData.connected()) scLookUpData.open();
  return true;
}

void TdmRadical::OpenProviderDataSets() {
  // Providerless or already active datasets are left as they are.
  for (auto* ds : dataSets_)
    if (ds->provider() && !ds->active()) ds->open();
}

void TdmRadical::LoadToday() {
  try {
    if (ServerObject.isObject()) {
      // The server's date is preferred; an empty answer, no server object or a failing call falls
      // back to the local date in storage form.
      Today = lateCall(ServerObject, "Whatis", {Variant("TODAY")}).toString();
      if (!Today.empty()) return;
    }
  } catch (const std::exception&) {
  }
  Today = DateToStorage(kv::today());
}

// ------------------------------------------------------------ audit

bool TdmRadical::IsAuditField(std::string_view name) {
  for (const char* a : kAuditFields)
    if (SameTextAscii(name, a)) return true;
  return false;
}

// One value drives both properties: true shows the fields read-only, false hides them and leaves
// them editable.
void TdmRadical::ShowAuditFields(ClientDataSet& dataSet, bool value) {
  for (const char* a : kAuditFields)
    if (Field* f = dataSet.findField(a)) {
      f->setVisible(value);
      f->setReadOnly(value);
    }
}

void TdmRadical::LabelAuditFields(ClientDataSet& dataSet) {
  static const struct {
    const char *field, *key, *text;
  } labels[] = {{"COMPANY", "sCompany", "公司编号"},
                {"CREATOR", "sCreator", "录入者"},
                {"USR_GROUP", "sGroup", "组编号"},
                {"CREATE_DATE", "sCreateDate", "录入日期"},
                {"MODIFIER", "sModifier", "更改者"},
                {"MODI_DATE", "sModiDate", "更改日期"},
                {"FLAG", "sFlag", "标识"}};
  for (const auto& l : labels) {
    Field* f = dataSet.findField(l.field);
    if (!f) continue;
    // The label comes from the window's translation of the key, with the given text as default;
    // CREATE_DATE and MODI_DATE also get the date-time display handler.
    f->setDisplayLabel(Window().Translate("TdmRadical", l.key, l.text));
    if (std::string_view(l.field).ends_with("_DATE"))
      f->OnGetText = [this](Field& fld, std::string& t, bool d) {
        DateTimeFieldGetText(fld, t, d);
      };
  }
}

void TdmRadical::StampAudit(ClientDataSet& dataSet) {
  // A dataset without FLAG gets no audit columns filled at all.
  Field* flag = dataSet.findField("FLAG");
  if (!flag) return;
  auto flagValue = [&] { return static_cast<int64_t>(std::llround(flag->value().toFloatDef(0))); };
  auto set = [&](const char* name, const std::string& v) {
    if (Field* f = dataSet.findField(name)) f->setAsString(v);
  };
  if (Today.empty()) LoadToday();
  TBrokers& b = Broker();
  int64_t n = flagValue();
  if (n < 0) return;  // already marked as changed since fetched
  // Insert fills the creation columns and sets FLAG to -1. Edit fills the modifier columns and
  // negates the next count, so FLAG 4 becomes -5. In other states nothing is written.
  if (dataSet.state() == DataSetState::Insert) {
    set("COMPANY", b.CompanyID);
    set("CREATOR", b.UserID);
    set("CREATE_DATE", Today);
    set("USR_GROUP", b.UserGroup);
    flag->setAsFloat(-1);
  } else if (dataSet.state() == DataSetState::Edit) {
    set("MODIFIER", b.UserID);
    set("MODI_DATE", Today);
    flag->setAsFloat(static_cast<double>(-((n + 1) % 1000)));
  }
}

void TdmRadical::FixFlag(ClientDataSet& ds) {
  Field* flag = ds.findField("FLAG");
  // Only a negative FLAG on a non-empty dataset is rewritten to its absolute value, e.g. -5
  // becomes 5. A browsing dataset is put into edit for this, and the record is posted either way.
  if (!flag || ds.isEmpty()) return;
  double v = flag->value().toFloatDef(0);
  if (v >= 0) return;
  if (ds.state() == DataSetState::Browse) ds.edit();
  flag->setAsFloat(std::fabs(v));
  ds.post();
}

void TdmRadical::NormaliseFlags(ClientDataSet& ds, bool allRows) {
  // The whole pass runs with record events off and controls disabled, so FixFlag's edit and post
  // fire none of the dataset's handlers.
  SuspendedEvents quiet(ds);
  // For the top dataset only the current record is fixed, after every row of each active nested
  // dataset.
  if (!allRows) {
    for (auto* nested : NestedOf(ds)) NormaliseFlags(*nested, true);
    FixFlag(ds);
    return;
  }
  // A pending edit is posted first so the walk starts in browse state.
  if (ds.state() != DataSetState::Browse) ds.post();
  if (ds.isEmpty()) return;
  Bookmark here = ds.bookmark();
  // The walk runs from last to first and stops at bof or record 1, and the starting record is
  // returned to if its bookmark is still valid.
  ds.last();
  while (true) {
    for (auto* nested : NestedOf(ds)) NormaliseFlags(*nested, true);
    FixFlag(ds);
    if (ds.bof() || ds.recNo() <= 1) break;
    ds.prior();
  }
  if (ds.bookmarkValid(here)) ds.gotoBookmark(here);
}

bool TdmRadical::ApplyDataSet(ClientDataSet& dataSet) {
  try {
    NormaliseFlags(dataSet, false);
    if (dataSet.state() == DataSetState::Edit || dataSet.state() == DataSetState::Insert)
      dataSet.post();
    // True only when applyUpdates reports no errors.
    return dataSet.applyUpdates(0) == 0;
  } catch (const AbortException&) {
    throw;
  } catch (const std::exception& e) {
    WriteErrorReport(&e, "Class knlRadical-311", "D");
    throw;
  }
}

// Nested datasets are recognised among the registered ones by the dataset owning their dataset
// field; inactive ones are left out.
std::vector<ClientDataSet*> TdmRadical::NestedOf(const ClientDataSet& dataSet) const {
  std::vector<ClientDataSet*> out;
  for (auto* ds : dataSets_)
    if (ds->dataSetField() && &ds->dataSetField()->dataSet() == &dataSet && ds->active())
      out.push_back(ds);
  return out;
}

// ------------------------------------------------------------ texts and keys

void TdmRadical::PrepareFieldTexts() {
  // Every label goes through ToDisplay, and text fields get DOGetText/DOSetText only where no
  // handler is bound, so handlers bound earlier are kept.
  for (auto* ds : dataSets_)
    for (Field* f : ds->fields()) {
      f->setDisplayLabel(Window().ToDisplay(f->displayLabel()));
      if (!isTextType(f->dataType())) continue;
      if (!f->OnGetText)
        f->OnGetText = [this](Field& fld, std::string& t, bool d) { DOGetText(fld, t, d); };
      if (!f->OnSetText)
        f->OnSetText = [this](Field& fld, const std::string& t) { DOSetText(fld, t); };
    }
}

void TdmRadical::DOGetText(Field& f, std::string& text, bool) {
  text = f.isNull() ? std::string() : Window().ToDisplay(f.asString());
}

void TdmRadical::DOSetText(Field& f, const std::string& text) {
  f.setAsString(Window().ToStorage(text));
}

// A name may carry a table qualifier, which is dropped to find the field, and fields not found are
// skipped. Aliases pair with names by position. For example, fields "TA001,TA002", prefix "A" and
// aliases ",X.TB2", with text '1' and integer 5, give A.TA001='1' and X.TB2=5; an alias that
// already has a dot is not prefixed.
bool TdmRadical::BuildKeyCondition(ClientDataSet& dataSet, std::string_view fields,
                                   std::string& condition, std::string_view tablePrefix,
                                   std::string_view aliases) {
  condition.clear();
  auto names = splitList(fields);
  auto alias = splitList(aliases);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = Trim(names[i]);
    if (auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    Field* f = dataSet.findField(name);
    if (!f) continue;
    std::string a = i < alias.size() && !Trim(alias[i]).empty() ? Trim(alias[i]) : name;
    std::string column = a.find('.') != std::string::npos || tablePrefix.empty()
                             ? a
                             : std::string(tablePrefix) + "." + a;
    std::string value = f->asString();
    if (!unquotedType(f->dataType())) value = "'" + ReplaceAll(value, "'", "''") + "'";
    condition += (condition.empty() ? "" : " and ") + column + "=" + value;
  }
  return !condition.empty();
}

void TdmRadical::NullsToDefaults(ClientDataSet& dataSet) {
  for (Field* f : dataSet.fields()) {
    // Only null stored columns are touched: calculated, nested and non-column fields are skipped.
    if (f->isCalculated() || f->isNested() || !f->isNull() || f->columnIndex() < 0) continue;
    FieldType t = f->dataType();
    bool text = t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString;
    bool number = t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Float;
    // Text becomes empty and SmallInt, Integer or Float becomes 0; dates and other numeric types
    // stay null. Validation is suspended so these defaults cannot be rejected.
    if (!text && !number) continue;
    WithoutValidate(*f, [&] { text ? f->setAsString("") : f->setAsString("0"); });
  }
}

// ------------------------------------------------------------ look-up checks

bool TdmRadical::CheckExists(Field& field, const std::string& checkSet, const std::string& level,
                             Variant& values, const Variant& keys, const std::string& checkNumber) {
  // An empty field passes without asking the broker.
  if (field.asString().empty()) return true;
  Variant k = keys;
  // Keys default to the field's own text, and a single non-array key is wrapped in a one-element
  // array.
  if (k.isEmpty())
    k = Variant::arrayOf({Variant(field.asString())});
  else if (!k.isArray())
    k = Variant::arrayOf({k});
  bool found = Broker().CheckValue(checkSet, checkNumber, k, values);
  if (found) return true;
  // Level E shows its message and aborts; W aborts unless the user answers OK; any other level
  // just returns false.
  if (level == "E") Fail("000001", {Variant(field.displayLabel())});
  if (level == "W") {
    if (Broker().ShowMessageByCode("W", "000004", dbOK, true, {Variant(field.displayLabel())}) !=
        mrOk)
      Abort();
  }
  return false;
}

bool TdmRadical::CheckExistsAndFill(Field& field, const std::string& checkSet,
                                    const std::string& level, const Variant& keys,
                                    const std::string& fillFields, const std::string& checkNumber) {
  Variant values;
  bool found = CheckExists(field, checkSet, level, values, keys, checkNumber);
  ClientDataSet& ds = field.dataSet();
  // Fill fields are written only in edit or insert; otherwise the check's result is returned
  // unchanged.
  if (ds.state() != DataSetState::Edit && ds.state() != DataSetState::Insert) return found;
  auto names = splitList(fillFields);
  // Emptying the field clears every fill field as well.
  if (field.asString().empty()) {
    for (auto& n : names)
      if (Field* f = ds.findField(Trim(n))) f->clear();
    return found;
  }
  if (!found) return found;
  // The answer: a row (1-D) or rows (2-D, the first row).
  auto item = [&](int i) -> Variant {
    // A scalar answer fills only the first fill field; positions past the answer give empty, which
    // is stored as Null below.
    if (!values.isArray()) return i == 0 ? values : Variant();
    if (values.dimCount() == 2) {
      int r = values.lowBound(1), c = values.lowBound(2) + i;
      return c <= values.highBound(2) ? values.at(r, c) : Variant();
    }
    const Variant& first = values[values.lowBound()];
    // A 1-D array whose first element is an array is taken as rows, and that first row supplies
    // the values.
    if (first.isArray()) {
      int c = first.lowBound() + i;
      return c <= first.highBound() ? first[c] : Variant();
    }
    int c = values.lowBound() + i;
    return c <= values.highBound() ? values[c] : Variant();
  };
  for (size_t i = 0; i < names.size(); ++i) {
    Field* f = ds.findField(Trim(names[i]));
    if (!f) continue;
    Variant v = item(static_cast<int>(i));
    if (v.isEmpty()) v = Variant(Null);
    f->setValue(v);
  }
  return found;
}

// The sense is the reverse of CheckExists: a value the check service finds is a duplicate. The
// check runs only in edit or insert with a non-empty field, with the texts of keyFields (default
// the field alone) as keys.
bool TdmRadical::CheckUnique(Field& field, const std::string& checkSet, const std::string& level,
                             const std::string& keyFields, const std::string& checkNumber) {
  ClientDataSet& ds = field.dataSet();
  if (ds.state() != DataSetState::Edit && ds.state() != DataSetState::Insert) return true;
  if (field.asString().empty()) return true;
  std::vector<Variant> keys;
  for (auto& n : splitList(keyFields.empty() ? field.fieldName() : keyFields))
    keys.push_back(Variant(ds.fieldByName(Trim(n)).asString()));
  Variant result;
  if (!Broker().CheckValue(checkSet, checkNumber, Variant::arrayOf(std::move(keys)), result))
    return true;
  if (level == "E") Fail("000002", {Variant(field.displayLabel())});
  if (level == "W") {
    if (Broker().ShowMessageByCode("W", "000005", dbOK, true, {Variant(field.displayLabel())}) !=
        mrOk)
      Abort();
  }
  return false;
}

}  // namespace kv
