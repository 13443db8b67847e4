/*
 * Sets up the head dataset of a document module and formats its numeric fields. After the log-in,
 * SetupAfterConnect takes the master table, key, packet size and optional select lists from the
 * broker, then opens cdsMain with its fields only or with its rows. The cdsMain event handlers
 * stamp audit columns, fetch further packets while scrolling and refresh currency formats. Each
 * number field's decimals come from sys068 for quantities or from the CMSMF row of the field's
 * currency, cached per code; NumberFieldSetText checks typed values against the column precisions.
 * CheckBaseDataLimit compares a dataset's keys with those the server allows.
 */
#include "data/BaseCD.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>

#include "services/Brokers.h"
#include "services/Library.h"

namespace kv {

namespace {

// Splits on every separator and keeps empty parts: "a;;b" gives three parts, and a trailing
// separator gives a trailing empty part. Empty text gives no parts at all.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t p = text.find(sep, start);
    // With no further separator, a length of npos takes the rest of the text.
    out.push_back(std::string(text.substr(start, p == std::string_view::npos ? p : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A key of the form "a-b-c" with every part's trailing blanks removed: the
// server and the client pad keys differently, so both compare trimmed parts.
std::string keyForCompare(const std::string& key) {
  std::string out;
  // Example: "A01  -B " becomes "A01-B".
  for (auto& part : split(key, '-')) out += (out.empty() ? "" : "-") + rtrim(part);
  return out;
}

// The select list of a SELECT statement: upper-cased, before the first FROM
// outside brackets, " AS " replaced by a blank.
std::string selectList(const std::string& sql, std::string* rest = nullptr) {
  std::string u = UpperAscii(sql);
  int depth = 0;
  size_t from = std::string::npos;
  // Brackets are counted before the match test, so a FROM inside a sub-select is skipped. FROM
  // counts only as a blank-delimited word, so "FROMDATE" is not a match.
  for (size_t i = 0; i + 4 <= u.size(); ++i) {
    if (u[i] == '(') ++depth;
    if (u[i] == ')') --depth;
    if (depth == 0 && u.compare(i, 4, "FROM") == 0 && (i == 0 || u[i - 1] == ' ') &&
        (i + 4 == u.size() || u[i + 4] == ' ')) {
      from = i;
      break;
    }
  }
  // rest starts at FROM itself, so it holds "FROM ..." with the joins and WHERE; it is empty when
  // there is no FROM.
  if (rest) *rest = from == std::string::npos ? std::string() : u.substr(from);
  // With no FROM, substr(0, npos) keeps the whole upper-cased text.
  return ReplaceAll(u.substr(0, from), " AS ", " ");
}

}  // namespace

TdmBase::TdmBase(DocumentWindow* window) : TdmRadical(window) {
  // Until the connect reads the server's packet size, cdsMain fetches kDefaultPacket rows at a
  // time.
  cdsMain.packetRecords = kDefaultPacket;
  cdsMain.fetchOnDemand = false;  // the scroll handler fetches
  RegisterDataSet(cdsMain);
  RegisterDataSet(cdsMainColor);
  // The lambdas call the virtual handlers through this, so a derived module's overrides take
  // effect once construction is done.
  cdsMain.OnNewRecord = [this](ClientDataSet& d) { cdsMainNewRecord(d); };
  cdsMain.AfterEdit = [this](ClientDataSet& d) { cdsMainAfterEdit(d); };
  cdsMain.BeforePost = [this](ClientDataSet& d) { cdsMainBeforePost(d); };
  cdsMain.BeforeOpen = [this](ClientDataSet& d) { cdsMainBeforeOpen(d); };
  cdsMain.AfterOpen = [this](ClientDataSet& d) { cdsMainAfterOpen(d); };
  cdsMain.BeforeScroll = [this](ClientDataSet& d) { cdsMainBeforeScroll(d); };
  cdsMain.AfterScroll = [this](ClientDataSet& d) { cdsMainAfterScroll(d); };
}

TdmBase::~TdmBase() {
  for (auto* ds : DataSets()) {
    try {
      // Close errors are swallowed, so the destructor never throws and every dataset gets its
      // close attempt before MIDAS closes.
      ds->close();
    } catch (...) {
    }
  }
  MIDAS.close();
}

void TdmBase::SetKeyFields(const std::string& text) {
  // Case-only changes keep the old text.
  if (!SameTextAscii(text, keyFields_)) keyFields_ = text;
}
void TdmBase::SetHeadSelect(const std::string& text) { HeadSelect = text; }
void TdmBase::SetBodySelect(const std::string& text) { BodySelect = text; }

bool TdmBase::SetupAfterConnect() {
  TBrokers& b = Broker();
  // A server that names no packet size still gets packets, never all rows at once.
  int packet = b.PacketRecords();
  cdsMain.packetRecords = packet > 0 ? packet : kDefaultPacket;
  MasterTable = b.ServerParam("M11_TABLE");
  SetKeyFields(b.ServerParam("M11_KEY"));
  // Select lists are built only when setting SYS150 begins with Y, in either case.
  if (UpperAscii(b.GetSetting("SYS150")).starts_with("Y")) {
    SetHeadSelect(selectList(b.ServerParam("M11_SELECT")));
    std::string rest, body = selectList(b.ServerParam("D11_SELECT"), &rest);
    size_t join = std::string::npos;
    // join is the earliest position of any join keyword in the body's FROM part, or npos when none
    // occurs.
    for (const char* w : {"LEFT", "RIGTH", "RIGHT", "INNER"}) join = std::min(join, rest.find(w));
    size_t where = rest.find("WHERE");
    // The body list gets the FROM part up to the first join, then the joins up to WHERE. Example:
    // "FROM D11 D LEFT JOIN M11 M ON ... WHERE X" adds " FROM D11 D " and " LEFT JOIN M11 M ON ...
    // ".
    if (join != std::string::npos)
      body += " " + rest.substr(0, join) + " " +
              rest.substr(join, where == std::string::npos ? where : where - join);
    SetBodySelect(body);
  }
  // A provider set earlier is kept, so only the first connect takes pvdMain.
  if (!cdsMain.provider()) cdsMain.setProvider(MIDAS.provider("pvdMain"));
  if (FetchAtFirstShow && !cdsMain.active()) {
    // No row can match: the server answers with the fields and reads nothing.
    cdsMain.params() = {{"where", Variant("1=2")}, {"order", Variant("")}};
    // cdsMainAfterOpen reads this flag during open() to mark the documents as pending. It is reset
    // on failure too, so a later open is not taken as fields-only.
    openingFieldsOnly_ = true;
    try {
      cdsMain.open();
    } catch (...) {
      openingFieldsOnly_ = false;
      throw;
    }
    openingFieldsOnly_ = false;
  } else {
    cdsMain.open();
  }
  LabelAuditFields(cdsMain);
  // ok is taken before the colour rows open, so only cdsMain decides the result.
  bool ok = cdsMain.active();
  // Colour rows serve colour conditions only: a window that manages no
  // colours keeps no cursor of them open on the server.
  if (Window().ColourManaged()) OpenColourRows();
  return ok;
}

void TdmBase::OpenColourRows() {
  try {
    // Copies the packet size that SetupAfterConnect gave cdsMain.
    cdsMainColor.packetRecords = cdsMain.packetRecords;
    if (!cdsMainColor.provider()) cdsMainColor.setProvider(MIDAS.provider("pvdColor"));
    cdsMainColor.open();
  } catch (const std::exception&) {
  }
}

void TdmBase::ReopenColourRows(const std::string& where, const std::string& order) {
  try {
    // If closing or setting the parameters fails, the colour rows stay unopened.
    cdsMainColor.close();
    cdsMainColor.params() = {{"where", Variant(where)}, {"order", Variant(order)}};
  } catch (const std::exception&) {
    return;
  }
  OpenColourRows();
}

std::string TdmBase::ColourConditionXml() {
  // Without a server object there is no colour document, and the answer is empty.
  if (!ServerObject.isObject()) return {};
  return lateCall(ServerObject, "GetColorXML", {Variant(Broker().ProgramCode)}).toString();
}

// ------------------------------------------------------------ record events

void TdmBase::cdsMainNewRecord(ClientDataSet& ds) {
  // Audit values are stamped before the hook runs, and defaults are applied after it.
  StampAudit(ds);
  AfterStampHook(ds);
  NullsToDefaults(ds);
}

void TdmBase::cdsMainAfterEdit(ClientDataSet& ds) {
  // Audit columns are restamped only when the window is in edit mode.
  if (Window().Mode() == WindowMode::Edit) StampAudit(ds);
}

void TdmBase::cdsMainBeforePost(ClientDataSet& ds) {
  if (!Window().PreSaveCheck(ds)) Abort();
}

void TdmBase::OpenPendingDocuments() {
  if (!documentsPending_) return;
  // The nested datasets are collected before the close, which closes them, so that each can be
  // reopened afterwards.
  std::vector<ClientDataSet*> details = NestedOf(cdsMain);
  cdsMain.close();  // closes the lines as well
  // Clearing the parameters drops the "1=2" condition of the fields-only open, so every document
  // is read. Since openingFieldsOnly_ is false now, the open also clears documentsPending_.
  cdsMain.params().clear();
  cdsMain.open();
  for (auto* d : details) d->open();
}

void TdmBase::cdsMainAfterOpen(ClientDataSet&) {
  documentsPending_ = openingFieldsOnly_;
  // Each registered currency field refreshes the formats of its dependent fields for the newly
  // opened row.
  for (auto& c : currencies_)
    if (Field* f = cdsMain.findField(c.currencyField)) CurrencyChanged(f);
  RecordCount = 0;
  if (documentsPending_) return;  // nothing fetched, nothing to count
  try {
    // RecordCount stays 0 without a server object, on an error, or when the answer is not a
    // number.
    if (ServerObject.isObject()) RecordCount = lateCall(ServerObject, "GetRecCount").toIntDef(0);
  } catch (const std::exception&) {
  }
}

void TdmBase::cdsMainBeforeScroll(ClientDataSet& ds) {
  // Fetches only while browsing and while rows remain on the server.
  if (!FetchOnScroll || ds.state() != DataSetState::Browse || ds.allFetched()) return;
  // Fetches only at the end or on the last loaded row; for example, with 20 rows loaded, recNo 20
  // fetches and recNo 19 does not.
  if (!ds.eof() && ds.recNo() < ds.recordCount()) return;
  ds.disableControls();
  try {
    ds.getNextPacket();
  } catch (...) {
    // Controls are re-enabled on both paths, so a failed fetch does not leave the grids frozen.
    ds.enableControls();
    throw;
  }
  ds.enableControls();
}

void TdmBase::cdsMainAfterScroll(ClientDataSet&) {
  try {
    Window().RefreshRecordRights();
  } catch (const std::exception&) {
  }
}

// ------------------------------------------------------------ numbers

ClientDataSet* TdmBase::DataSetNamed(const std::string& name) const {
  for (auto* ds : DataSets())
    if (SameTextAscii(ds->name(), Trim(name))) return ds;
  return nullptr;
}

void TdmBase::ForEachListedField(const std::string& list, const std::function<void(Field&)>& fn) {
  // Takes a list in the form "cdsMain:QTY,AMT;cdsBody1:QTY". Entries without a colon, unknown
  // datasets, missing fields and non-numeric fields are skipped.
  for (auto& entry : split(list, ';')) {
    auto colon = entry.find(':');
    if (colon == std::string::npos) continue;
    ClientDataSet* ds = DataSetNamed(entry.substr(0, colon));
    if (!ds) continue;
    for (auto& name : split(entry.substr(colon + 1), ','))
      if (Field* f = ds->findField(Trim(name)); f && isNumericType(f->dataType())) fn(*f);
  }
}

std::string TdmBase::QuantityDecimals() {
  // The setting is read once and cached, even when empty. Before a broker exists, the answer is
  // empty and the setting is read on a later call.
  if (!quantityDecimalsRead_ && HasBroker()) {
    quantityDecimals_ = Broker().GetSetting("sys068");
    quantityDecimalsRead_ = true;
  }
  return quantityDecimals_;
}

void TdmBase::SetNumberFields(const std::string& list, int decimals, bool isMoney) {
  // A negative count allows up to seven optional places. Example: 2 gives the edit format
  // "##0.##", and 0 gives "##0".
  std::string places = decimals < 0 ? "#######" : std::string(static_cast<size_t>(decimals), '#');
  std::string display = "#,##0" + (places.empty() ? "" : "." + places);
  std::string edit = "##0" + (places.empty() ? "" : "." + places);
  ForEachListedField(list, [&](Field& f) {
    // Existing display and input handlers are kept; only the edit format is always replaced.
    if (!f.OnGetText) {
      if (isMoney)
        f.OnGetText = [this](Field& x, std::string& t, bool) { t = MoneyText(x); };
      else
        f.OnGetText = [this](Field& x, std::string& t, bool) { t = QuantityText(x); };
    }
    f.setEditFormat(edit);
    if (!f.OnSetText)
      f.OnSetText = [this](Field& x, const std::string& t) { NumberFieldSetText(x, t); };
  });
}

void TdmBase::SetQuantityFields(const std::string& list) {
  if (list == quantityList_) return;
  quantityList_ = list;
  // The 0 only sets the edit format; at display time QuantityText looks up the real decimals.
  SetNumberFields(list, 0, false);
}

void TdmBase::SetCurrencyFields(const std::string& currencyField, CurrencyKind kind,
                                const std::string& list) {
  currencies_.push_back({currencyField, kind, list});
}

namespace {
// Example: (true, true, 2) gives "#,##0.00", and (false, false, 3) gives "###0.###"; zero or
// negative decimals give no decimal part.
std::string numberFormat(bool thousands, bool zeros, int decimals) {
  std::string f = std::string("#") + (thousands ? "," : "") + "##0";
  if (decimals > 0) f += "." + std::string(static_cast<size_t>(decimals), zeros ? '0' : '#');
  return f;
}
bool listed(const std::string& list, const Field& f) {
  for (auto& entry : split(list, ';')) {
    auto colon = entry.find(':');
    if (colon == std::string::npos ||
        !SameTextAscii(Trim(entry.substr(0, colon)), f.dataSet().name()))
      continue;
    for (auto& n : split(entry.substr(colon + 1), ','))
      if (SameTextAscii(Trim(n), f.fieldName())) return true;
  }
  return false;
}
}  // namespace

std::string TdmBase::QuantityText(Field& f) {
  if (f.isNull()) return {};
  // Fields missing from the quantity list show up to seven decimals.
  int decimals = listed(quantityList_, f) ? FieldDecimals(f.fieldName()) : -1;
  if (decimals < 0) return formatFloat("#,##0.#######", f.asFloat());
  return formatFloat(numberFormat(QuantityThousands, QuantityTrailingZeros, decimals), f.asFloat());
}

std::string TdmBase::MoneyText(Field& f) {
  if (f.isNull()) return {};
  int decimals = -1;
  // There is no break, so when a field is in several currency lists the last match sets the
  // decimals.
  for (auto& c : currencies_)
    if (listed(c.list, f)) {
      Field* cur = cdsMain.findField(c.currencyField);
      // Without a currency field on cdsMain, the company currency from SYS003 is used.
      std::string code = cur ? cur->asString() : Broker().GetSetting("SYS003");
      decimals = CurrencyDigits(code, c.kind);
    }
  // An unknown currency or an unlisted field shows the field's own text.
  if (decimals < 0) return f.asString();
  return formatFloat(numberFormat(MoneyThousands, MoneyTrailingZeros, decimals),
                     RoundTo(decimals, f.asFloat()));
}

int TdmBase::FieldDecimals(const std::string& fieldName) {
  if (fieldName.empty()) return -1;
  // Only field names are matched here, so a field gets the same decimals in every dataset. An
  // entry without a colon yields npos + 1 == 0, so the whole entry is read as names.
  for (auto& entry : split(quantityList_, ';'))
    for (auto& n : split(entry.substr(entry.find(':') + 1), ','))
      if (SameTextAscii(Trim(n), fieldName)) return ParseInt(QuantityDecimals()).value_or(3);
  for (auto& c : currencies_)
    for (auto& entry : split(c.list, ';'))
      for (auto& n : split(entry.substr(entry.find(':') + 1), ','))
        if (SameTextAscii(Trim(n), fieldName)) {
          // The first currency entry that lists the field decides.
          Field* cur = cdsMain.findField(c.currencyField);
          std::string code = cur ? cur->asString() : Broker().GetSetting("SYS003");
          return CurrencyDigits(code, c.kind);
        }
  return -1;
}

int TdmBase::CurrencyDigits(const std::string& currency, CurrencyKind kind) {
  auto it = currencyCache_.find(currency);
  // A code is queried once; a missing row is cached with every count at -1, so it is not queried
  // again.
  if (it == currencyCache_.end()) {
    TCurrencySetting s;
    s.MF001 = currency;
    std::string sql =
        "select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='" +
        ReplaceAll(currency, "'", "''") + "'";
    Variant rows = Broker().SimpleSql(sql, "MF001,MF003,MF004,MF005,MF006");
    if (rows.isArray() && rows.elementCount() > 0) {
      const Variant& r = rows[rows.lowBound()];
      if (r.isArray() && r.elementCount() >= 5) {
        int lo = r.lowBound();
        // Columns are read by offset from the row's lower bound, in the order of the select list;
        // a value that is not a number gives -1.
        s.MF003 = static_cast<int>(r[lo + 1].toIntDef(-1));
        s.MF004 = static_cast<int>(r[lo + 2].toIntDef(-1));
        s.MF005 = static_cast<int>(r[lo + 3].toIntDef(-1));
        s.MF006 = static_cast<int>(r[lo + 4].toIntDef(-1));
      }
    }
    it = currencyCache_.emplace(currency, s).first;
  }
  switch (kind) {
    case CurrencyKind::cdtPrice:
      return it->second.MF003;
    case CurrencyKind::cdtMoney:
      return it->second.MF004;
    case CurrencyKind::cdtUnitCost:
      return it->second.MF005;
    case CurrencyKind::cdtCostsAmount:
      return it->second.MF006;
  }
  return -1;
}

void TdmBase::CurrencyChanged(Field* field) {
  for (auto& c : currencies_) {
    // A null field refreshes every registration; otherwise only those that depend on that field
    // are refreshed.
    if (field && !SameTextAscii(field->fieldName(), c.currencyField)) continue;
    Field* cur = cdsMain.findField(c.currencyField);
    // The current row's currency is used only when cdsMain is open and has rows; otherwise the
    // company currency is used.
    std::string code = cur && cdsMain.active() && !cdsMain.isEmpty()
                           ? cur->asString()
                           : Broker().GetSetting("SYS003");
    SetNumberFields(c.list, CurrencyDigits(code, c.kind), true);
  }
}

void TdmBase::LoadPrecisions(const std::string& table) {
  Variant rows;
  if (!Broker().QueryData("NUMFD", "01", Variant::arrayOf({Variant(table)}), rows) ||
      !rows.isArray())
    return;
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i) {
    const Variant& r = rows[i];
    if (!r.isArray() || r.elementCount() < 3) continue;
    int lo = r.lowBound();
    // Each row is read as name, total digits and decimals, giving for example "12.4". Names are
    // upper-cased, and the first entry for a name is kept.
    std::string name = UpperAscii(r[lo].toString());
    if (!precisions_.count(name))
      precisions_[name] = r[lo + 1].toString() + "." + r[lo + 2].toString();
  }
}

void TdmBase::LoadNumberSettings() {
  try {
    TBrokers& b = Broker();
    Variant xml = b.GetCounter(
        "GetUserDefine", Variant::arrayOf({Variant("NumberFieldsSetting"), Variant(b.ProgramCode),
                                           Variant(b.UserID), Variant(b.CompanyID)}));
    pugi::xml_document doc;
    if (!xml.isText() || !doc.load_string(xml.toString().c_str())) return;
    // Finds the element at any depth. The text "True", in any case, sets the flag, and any other
    // text clears it; a missing element keeps the current value.
    auto read = [&](const char* item, bool& target) {
      pugi::xpath_node n = doc.select_node((std::string("//") + item).c_str());
      if (n) target = SameTextAscii(Trim(n.node().text().get()), "True");
    };
    read("QuantityFieldAutoZero", QuantityTrailingZeros);
    read("QuantityFieldThousand", QuantityThousands);
    read("MoneyFieldAutoZero", MoneyTrailingZeros);
    read("MoneyFieldThousand", MoneyThousands);
  } catch (const std::exception&) {
  }
}

void TdmBase::NumberFieldSetText(Field& f, const std::string& text) {
  // Non-numeric fields take the text unchanged.
  if (!isNumericType(f.dataType())) return f.setAsString(text);
  std::string clean;
  for (char c : text)
    if (c != ',' && c != ' ') clean += c;
  // Commas and blanks are dropped, so "1,234.5" becomes 1234.5; empty or unparsable text becomes
  // 0.
  double v = clean.empty() ? 0 : Variant(clean).toFloatDef(0);
  int decimals = FieldDecimals(f.fieldName());
  if (decimals >= 0) v = RoundTo(decimals, v);
  auto p = precisions_.find(UpperAscii(f.fieldName()));
  if (p != precisions_.end()) {
    auto dot = p->second.find('.');
    int total = ParseInt(p->second.substr(0, dot)).value_or(0);
    int dec = ParseInt(p->second.substr(dot + 1)).value_or(0);
    // Example: precision "12.4" with field decimals 2 gives 8 integer nines and 2 decimal nines, a
    // limit of 99999999.99. A total no larger than the decimals gives an integer part of "0".
    int shown = decimals >= 0 ? std::min(dec, decimals) : dec;
    std::string limit = std::string(static_cast<size_t>(std::max(0, total - dec)), '9');
    if (limit.empty()) limit = "0";
    if (shown > 0) limit += "." + std::string(static_cast<size_t>(shown), '9');
    double lim = Variant(limit).toFloatDef(0);
    if (v > lim) {
      // Before the message and Abort, the field is set to 0.
      f.setAsFloat(0);
      Broker().ShowMessageByCode("E", "100280", dbOK, true,
                                 {Variant(f.displayLabel()), Variant(limit)});
      Abort();
    }
    if (v < -lim) {
      f.setAsFloat(0);
      Broker().ShowMessageByCode("E", "100288", dbOK, true,
                                 {Variant(f.displayLabel()), Variant("-" + limit)});
      Abort();
    }
  }
  f.setAsFloat(v);
}

// ------------------------------------------------------------ base-data limits

bool TdmBase::CheckBaseDataLimit(ClientDataSet& dataSet, std::string prefix, std::string& denied) {
  denied.clear();
  // A closed or empty dataset passes.
  if (!dataSet.active() || dataSet.isEmpty()) return true;
  // Example: "MF" becomes "MF_", so the server parameters read are MF_TABLE and MF_KEY.
  if (prefix.find('_') == std::string::npos) prefix += "_";
  TBrokers& b = Broker();
  std::string condition;
  // Prefixes beginning with F build the key condition from cdsBody1 with the D11 key and table;
  // any other prefix builds it from cdsMain.
  if (UpperAscii(prefix).starts_with("F")) {
    if (ClientDataSet* body = DataSetNamed("cdsBody1"))
      BuildKeyCondition(*body, b.ServerParam("D11_KEY"), condition, b.ServerParam("D11_TABLE"),
                        b.ServerParam(prefix + "KEY"));
  } else {
    BuildKeyCondition(cdsMain, KeyFields(), condition, b.ServerParam(prefix + "TABLE"),
                      b.ServerParam(prefix + "KEY"));
  }
  Variant answer;
  try {
    answer = lateCall(ServerObject, "GetBaseLimitedRecs",
                      {Variant(prefix), Variant(condition), Variant(dataSet.recordCount())});
  } catch (const std::exception& e) {
    std::runtime_error wrapped(std::string("BaseCD-876(对单身或子单身加基础数据权限时出错):") +
                               e.what());
    WriteErrorReport(&wrapped, "BaseCD-876", "D");
    // When the server call fails, the error is reported and the rows count as allowed.
    return true;
  }
  try {
    if (!answer.isArray() || answer.elementCount() == 0) return true;
    int lo = answer.lowBound();
    // The answer is read as [allowed row count, "key;key;..."]. A count of 0 denies every row, and
    // a negative count or one equal to the row count allows all of them.
    int64_t allowed = answer[lo].toIntDef(-1);
    if (allowed == 0) {
      denied = "ALL";
      return false;
    }
    if (allowed < 0 || allowed == dataSet.recordCount()) return true;
    std::vector<std::string> list;
    if (answer.elementCount() > 1)
      for (auto& k : split(answer[lo + 1].toString(), ';')) list.push_back(keyForCompare(k));
    // The list is sorted so that each row's key can be found by binary search.
    std::sort(list.begin(), list.end());
    auto keyNames = split(b.ServerParam(prefix + "KEY"), ',');
    Bookmark here = dataSet.bookmark();
    dataSet.disableControls();
    int count = 0;
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
      std::string key;
      for (auto& n : keyNames) {
        // A name without a dot makes npos + 1 wrap to 0, so the whole name is kept; "MF.MF001"
        // gives "MF001".
        Field* f = dataSet.findField(Trim(n.substr(n.find('.') + 1 == 0 ? 0 : n.find('.') + 1)));
        if (!f) continue;
        // Values are padded to the field size and joined with "-", the form the server's keys take
        // before keyForCompare trims both sides.
        key += (key.empty() ? "" : "-") + PadRight(f->asString(), f->size());
      }
      if (std::binary_search(list.begin(), list.end(), keyForCompare(key))) continue;
      denied += (denied.empty() ? "" : ";") + key;
      // At most four denied keys are listed, followed by ";...".
      if (++count == 4) {
        denied += ";...";
        break;
      }
    }
    // The row shown before the walk is restored when its bookmark is still valid.
    if (dataSet.bookmarkValid(here)) dataSet.gotoBookmark(here);
    dataSet.enableControls();
    return denied.empty();
  } catch (const std::exception& e) {
    std::runtime_error wrapped(
        std::string("BaseCD-876(解读对单身或子单身加基础数据权限的结果时出错):") + e.what());
    WriteErrorReport(&wrapped, "BaseCD-876", "D");
    return true;
  }
}

}  // namespace kv
