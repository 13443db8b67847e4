/*
 * Wraps calls into the late-bound objects of a host application: the host itself plus a validator,
 * a look-up window and a counter service. ConnectServices fetches the wanted service objects from
 * HostApp and then loads the program's title and items through the validator's CheckValue. Most
 * wrappers return an empty Variant, an empty string, false, -1 or "unKnow" when their object is
 * absent. The owner object supplies code pages, window handle, capture mode and text conversion,
 * which shape look-up requests and message dialogs. Message texts come from the host, are
 * converted and formatted, then shown with buttons chosen by message type.
 */
#include "services/Brokers.h"

#include <algorithm>
#include <iostream>

#include "platform/ClassRegistry.h"
#include "platform/Dispatch.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSetTypes.h"
#include "services/MessageFormat.h"
#include "services/TextUtils.h"

namespace kv {
namespace {

// Returns true only for an object Variant that holds a non-null object. Empty values and null
// objects both count as absent.
bool isObject(const Variant& v) { return v.isObject() && v.toObject() != nullptr; }

// Three beeps: the broker's only sign that the services could not be had.
void beep3() { std::cerr << "\a\a\a" << std::flush; }

// Doubles each single quote and wraps the text in quotes. For example, O'K becomes 'O''K'.
std::string quotedSql(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

// A null owner falls back to the built-in defaultOwner_, so owner_ is never null in the methods
// below.
TBrokers::TBrokers(TBrokerOwner* owner) : owner_(owner ? owner : &defaultOwner_) {}

TBrokers::~TBrokers() = default;

// ---------------------------------------------------------------------------
// connection

bool TBrokers::ConnectServices() {
  // ProgramCode is upper-cased before any call uses it. Any std::exception beeps and returns
  // false. A false result from LoadProgramInfo still returns true.
  try {
    ProgramCode = UpperAscii(ProgramCode);
    // Each service is fetched only when its flag is set and it is not already held, so calling
    // this again keeps the existing objects.
    if (isObject(HostApp)) {
      if ((ServiceFlags & bsValidator) && !isObject(Validator))
        Validator = lateCall(HostApp, "Com_Validator");
      if ((ServiceFlags & bsLookup) && !isObject(F2Window))
        F2Window = lateCall(HostApp, "Com_F2Window");
      if ((ServiceFlags & bsCounter) && !isObject(Counter))
        Counter = lateCall(HostApp, "Com_Counter");
    }
    LoadProgramInfo();
    return true;
  } catch (const std::exception&) {
    beep3();
    return false;
  }
}

// Expects a two-dimensional array: the first row holds names and the next row the matching values,
// one pair per column. For example, names {"A","B"} over values {"1","2"} set A=1 and B=2. Columns
// with an empty name are skipped, and an empty second dimension returns false.
bool TBrokers::LoadSystemInfo() {
  if (!isObject(Counter)) return false;
  Args a{Variant(ProgramCode)};
  Variant r = lateCall(Counter, "GetSysInfo", a);
  if (!r.isArray() || r.dimCount() != 2) return false;
  if (r.highBound(2) < r.lowBound(2)) return false;
  int row0 = r.lowBound(1);
  for (int i = r.lowBound(2); i <= r.highBound(2); ++i) {
    std::string name = r.at(row0, i).toString();
    if (!name.empty()) SysInfo.SetValue(name, r.at(row0 + 1, i).toString());
  }
  return true;
}

bool TBrokers::LoadProgramInfo() {
  // The title is cleared first, so a failed look-up leaves it empty.
  ProgramTitle.clear();
  Variant result;
  if (!CheckValue("ADMMB", "06", Variant::arrayOf({Variant(ProgramCode), Variant(DBAccount)}),
                  result))
    return false;
  if (!result.isArray() || result.elementCount() == 0) return false;
  int lo = result.lowBound();
  int n = result.elementCount();
  // Positions past the end read as empty. With a five-element result, items 5 and 6 are empty, the
  // flag is false and the kind is 0.
  auto item = [&](int i) { return i < n ? result[lo + i].toString() : std::string(); };
  ProgramTitle = item(0);
  ProgramItem1 = item(1);
  ProgramItem2 = item(2);
  ProgramItem3 = item(3);
  ProgramItem4 = item(4);
  ProgramItem5 = item(5);
  ProgramItem6 = item(6);
  ProgramFlagY = item(7) == "Y";
  std::string kind = item(8);
  // "W" gives 1, "E" gives 2, "Z" gives 3, and anything else gives 0.
  ProgramKind = kind == "W" ? 1 : kind == "E" ? 2 : kind == "Z" ? 3 : 0;
  // Under UI code page 437, a tenth element, when present, replaces the title taken from the
  // first.
  if (n > 9 && owner_->UICodePage() == "437") ProgramTitle = item(9);
  return true;
}

// An empty name is ignored.
void TBrokers::SetSetting(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  SysInfo.SetValue(name, value);
}

std::string TBrokers::GetSetting(const std::string& name) const {
  if (name.empty()) return {};
  return SysInfo.Value(name);
}

// MAX_RECORD is trimmed and parsed. A missing, unparsable or negative value gives 0, and larger
// values are capped at 40. For example, "100" gives 40 and " 25 " gives 25.
int TBrokers::PacketRecords() const {
  auto n = ParseInt(Trim(ServerParams.Value("MAX_RECORD")));
  if (!n || *n < 0) return 0;
  return std::min(*n, 40);
}

// Returns 3 when there is no host, when the call throws, or when the result does not convert to an
// integer.
int TBrokers::HostProductID() const {
  if (!isObject(HostApp)) return 3;
  try {
    return static_cast<int>(lateCall(HostApp, "ProductID").toIntDef(3));
  } catch (const std::exception&) {
    return 3;
  }
}

// The code is quoted through quotedSql. Falls back to the code itself when the counter call
// throws, returns no rows, the row is too short, or the chosen column is empty. Under UI code page
// 437 the second column (MB011) is used, otherwise MB002.
std::string TBrokers::ProgramName(const std::string& code) {
  std::string sql = "SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=" + quotedSql(code);
  Variant rows;
  try {
    rows =
        GetCounter("SimpleSQL", Variant::arrayOf({Variant(sql), Variant("MB002,MB011,MB012,MB013"),
                                                  Variant(DBAccount), Variant("N")}));
  } catch (const std::exception&) {
    return code;
  }
  if (!rows.isArray() || rows.elementCount() == 0) return code;
  const Variant& row = rows[rows.lowBound()];
  int column = owner_->UICodePage() == "437" ? 1 : 0;
  if (!row.isArray() || row.elementCount() <= column) return code;
  std::string name = row[row.lowBound() + column].toString();
  return name.empty() ? code : name;
}

// ---------------------------------------------------------------------------
// validator

void TBrokers::prepareValidator() {
  // Each property is set in its own try, so a failure on one neither stops the other nor stops the
  // call that follows.
  auto v = Validator.toObject();
  try {
    v->setProperty("ProductID", Variant(owner_->ProductID()));
  } catch (const std::exception&) {
  }
  try {
    v->setProperty("BaseLimited", Variant(ServerParams.Value("BaseLimited")));
  } catch (const std::exception&) {
  }
}

// The fifth argument is an out parameter: after the call, `result` takes a[4], and the return
// value is the method's boolean. Without a validator, or when anything throws, this returns false
// and `result` is left as it was.
bool TBrokers::callCheck(const char* method, const std::string& table, const std::string& kind,
                         const Variant& params, Variant& result) {
  if (!isObject(Validator)) return false;
  try {
    prepareValidator();
    Args a{Variant(table), Variant(kind), Variant(DBAccount), params, Variant()};
    bool found = lateCall(Validator, method, a).toBool();
    result = a[4];
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

bool TBrokers::CheckValue(const std::string& table, const std::string& kind, const Variant& params,
                          Variant& result) {
  return callCheck("CheckValue", table, kind, params, result);
}

bool TBrokers::QueryData(const std::string& table, const std::string& kind, const Variant& params,
                         Variant& result) {
  return callCheck("QueryData", table, kind, params, result);
}

// Reads the comma-separated key names in order, trimming each one. A field not in the data set
// contributes an empty string so positions stay aligned. An empty name ends the list.
std::string TBrokers::QueryMaxSeq(const ClientDataSet& dataSet, const std::string& table,
                                  const std::string& keyFields) {
  std::vector<Variant> values;
  std::string list = keyFields;
  while (!list.empty()) {
    std::string name = Trim(SplitHead(list, ","));
    if (name.empty()) break;
    Field* f = dataSet.findField(name);
    values.emplace_back(f ? f->asString() : std::string());
  }
  return QueryMaxSeq(table, keyFields, Variant::arrayOf(std::move(values)));
}

std::string TBrokers::QueryMaxSeq(const std::string& table, const std::string& keyFields,
                                  const Variant& keyValues) {
  // "unKnow" is returned without a validator, when the call returns false, or when anything
  // throws. On success the seventh argument, an out parameter, holds the answer.
  if (!isObject(Validator)) return "unKnow";
  try {
    prepareValidator();
    std::string keyText;
    // Joins the key values with "||". For example, {"X", "01"} gives "X||01".
    if (keyValues.isArray())
      for (int i = keyValues.lowBound(); i <= keyValues.highBound(); ++i)
        keyText += (i > keyValues.lowBound() ? "||" : "") + keyValues[i].toString();
    Args a{Variant(table),        Variant(keyFields),   keyValues,
           Variant(keyText),      Variant(ProgramCode), Variant(DBAccount),
           Variant(std::string())};
    if (!lateCall(Validator, "QueryMaxSeq", a).toBool()) return "unKnow";
    return a[6].toString();
  } catch (const std::exception&) {
    return "unKnow";
  }
}

// ---------------------------------------------------------------------------
// counter service

Variant TBrokers::GetCounter(const std::string& functionName, const Variant& arguments) {
  // Returns an empty Variant without a counter. Unlike the validator wrappers, exceptions from the
  // call propagate, which ProgramName catches and SendWork does not.
  if (!isObject(Counter)) return {};
  Args a{Variant(functionName), arguments,
         Variant::arrayOf({Variant(CompanyID), Variant(DBAccount)})};
  // The arguments are passed along with a two-element array of company ID and database account.
  return lateCall(Counter, "GETCOUNTER", a);
}

Variant TBrokers::SimpleSql(const std::string& sql, const std::string& columns) {
  return GetCounter("SimpleSQL", Variant::arrayOf({Variant(sql), Variant(columns),
                                                   Variant(DBAccount), Variant("N")}));
}

std::string TBrokers::MessageText(const std::string& type, const std::string& code) {
  if (!isObject(HostApp)) return {};
  Args a{Variant(type), Variant(code)};
  return lateCall(HostApp, "GetMessage", a).toString();
}

// ---------------------------------------------------------------------------
// look-up service

Variant TBrokers::GetLookupData(const std::string& table, const std::string& kind,
                                const Variant& params, std::intptr_t windowHandle,
                                const TLookupCaller& caller) {
  // In capture mode 1, the request is recorded through the owner, no window is shown, and an empty
  // Variant is returned; slots 11 and 12 are left unset. Mode 2 returns the stored answer. Any
  // other mode goes to the look-up window.
  int mode = owner_->CaptureMode();
  if (mode == 1) {
    Variant r = Variant::array(0, 13);
    r[0] = Variant(table);
    r[1] = Variant(kind);
    r[2] = params;
    r[3] = Variant(1);
    r[4] = Variant(caller.Text);
    r[5] = Variant(DBAccount);
    r[6] = Variant(owner_->ProductID());
    r[7] = caller.Text1;
    r[8] = caller.Text2;
    r[9] = caller.Text3;
    r[10] = Variant(ServerParams.Value("BaseLimited"));
    r[13] = Variant("9");
    owner_->StoreLookupRequest(r);
    return {};
  }
  if (mode == 2) return owner_->LookupAnswer();
  if (!isObject(F2Window)) return {};
  Variant r = Variant::array(0, 18);
  r[0] = Variant(table);
  r[1] = Variant(kind);
  r[2] = params;
  r[3] = caller.FlagA;
  r[4] = Variant(caller.Text);
  r[5] = Variant(CompanyID);
  r[6] = Variant(DBAccount);
  // A non-zero handle from the caller wins; otherwise the owner's window handle is used.
  r[7] = Variant(static_cast<int64_t>(windowHandle ? windowHandle : owner_->WindowHandle()));
  r[8] = Variant(1);
  r[9] = caller.FlagB;
  r[10] = Variant(HostProductID());
  r[11] = caller.Text1;
  r[12] = caller.Text2;
  r[13] = caller.Text3;
  r[14] = Variant(ServerParams.Value("BaseLimited"));
  unsigned rights = owner_->RightsFlags();
  // Slot 15 is true when rights bit 2 or 8 is set, and slot 16 when bit 1 or 4 is set.
  r[15] = Variant((rights & (2 | 8)) != 0);
  r[16] = Variant((rights & (1 | 4)) != 0);
  r[17] = HostApp;
  r[18] = Variant(UserID);
  Args a{r};
  return lateCall(F2Window, "F2GetData", a);
}

std::string TBrokers::InputDay(bool flag, const std::string& text) {
  if (!isObject(F2Window)) return {};
  Args a{Variant::arrayOf({Variant(flag), Variant(text), Variant(DBAccount)})};
  return lateCall(F2Window, "ShowInputDay", a).toString();
}

// The text is sent in and read back from the fourth argument only when the result is 0 or more.
// The result is -1 without the window or when it does not convert to an integer.
int TBrokers::GetPhrase(std::string& text) {
  if (!isObject(F2Window)) return -1;
  Args a{Variant(UserID), Variant(CompanyID), Variant(static_cast<int64_t>(owner_->WindowHandle())),
         Variant(text)};
  int r = static_cast<int>(lateCall(F2Window, "GetPhrase2", a).toIntDef(-1));
  if (r >= 0) text = a[3].toString();
  return r;
}

// After the call, the text is always replaced by the fifth argument, whatever the result.
Variant TBrokers::ShowCharacters(std::string& text, bool flag) {
  if (!isObject(F2Window)) return {};
  Args a{Variant(UserID), Variant(CompanyID), Variant(static_cast<int64_t>(owner_->WindowHandle())),
         Variant(flag), Variant(text)};
  Variant r = lateCall(F2Window, "ShowCharaters", a);
  text = a[4].toString();
  return r;
}

// Any exception shows message 000032 carrying the fixed text below, converted for the window, and
// returns an empty string.
std::string TBrokers::CalcValue(const std::string& expression) {
  if (!isObject(F2Window)) return {};
  try {
    Args a{Variant(expression), Variant(static_cast<int64_t>(owner_->WindowHandle()))};
    return lateCall(F2Window, "GetCalcValue", a).toString();
  } catch (const std::exception&) {
    ShowMessageByCode("E", "000032", dbOK, true,
                      {Variant(convertForWindow("请更新F2WindowC.dll"))});
    return {};
  }
}

// ---------------------------------------------------------------------------
// messages

std::string TBrokers::convertForWindow(const std::string& text) const {
  // Only conversion modes 1 and 2 pass through the owner; any other mode returns the text
  // unchanged.
  int mode = owner_->UIConvertMode();
  if (mode == 1 || mode == 2) return owner_->ConvertText(mode, text);
  return text;
}

int TBrokers::ShowMessageByCode(const std::string& type, const std::string& code,
                                std::initializer_list<Variant> args) {
  return ShowMessageByCode(type, code, dbOK, true, std::vector<Variant>(args));
}

// Type "T" fetches its text as type "E". The text is converted, padded with four spaces on code
// page 950, and formatted with the arguments after an added space. "T" then gains a converted
// question line. Unknown types get a Custom dialog with only OK. Only "W" with a result other than
// OK throws AbortException, and only when `abort` is set.
int TBrokers::ShowMessageByCode(const std::string& type, const std::string& code,
                                DialogButton defaultButton, bool abort,
                                const std::vector<Variant>& args) {
  std::string text = MessageText(type == "T" ? "E" : type, code);
  text = convertForWindow(text);
  if (owner_->UICodePage() == "950" || owner_->SysCodePage() == "950") text += "    ";
  text = FormatMessage(text + " ", args);
  if (type == "T") text += "\n" + convertForWindow("是否继续?");

  DialogKind kind = DialogKind::Custom;
  DialogButtons buttons = dbOK;
  if (type == "T") {
    kind = DialogKind::Error;
    buttons = dbYes | dbNo | dbCancel | dbYesToAll;
  } else if (type == "C") {
    kind = DialogKind::Warning;
    buttons = dbOK | dbCancel;
  } else if (type == "D") {
    kind = DialogKind::Warning;
    buttons = dbYes | dbNo | dbCancel;
  } else if (type == "E") {
    kind = DialogKind::Error;
  } else if (type == "I") {
    kind = DialogKind::Information;
  } else if (type == "Q") {
    kind = DialogKind::Confirmation;
    buttons = dbOK | dbCancel;
  } else if (type == "W") {
    kind = DialogKind::Warning;
    buttons = dbOK | dbCancel;
  }
  int result = MessageDialog(text, kind, buttons, owner_->UIConvertMode(), defaultButton);
  if (type == "W" && result != mrOk && abort) throw AbortException();
  return result;
}

// Six spaces are appended unless the conversion mode is 0 and the system code page is 936. The
// default button is kept only if it is among the buttons. Captions are set per button except under
// UI code page 437, and mode 2 converts them. Charset 136 is used for modes 2 and 3, otherwise
// 134.
int TBrokers::MessageDialog(const std::string& text, DialogKind kind, DialogButtons buttons,
                            int convertMode, DialogButton defaultButton) {
  MessageBoxSpec spec;
  spec.text = text;
  if (convertMode != 0 || owner_->SysCodePage() != "936") spec.text += "      ";
  spec.caption = owner_->OwnerCaption();
  spec.kind = kind;
  spec.buttons = buttons;
  if (buttons & defaultButton) spec.defaultButton = defaultButton;
  if (owner_->UICodePage() != "437") {
    for (DialogButton b : buttonsInOrder(buttons)) {
      std::string caption = ButtonCaption(buttonName(b));
      if (convertMode == 2) caption = owner_->ConvertText(2, caption);
      spec.buttonCaptions[b] = caption;
    }
  }
  spec.fontFamily = "SimSun";
  spec.charset = (convertMode == 2 || convertMode == 3) ? 136 : 134;
  spec.ownerHandle = owner_->WindowHandle();
  return MessageService::instance().showMessage(spec);
}

// ---------------------------------------------------------------------------
// host work

std::string TBrokers::RunProgramErrorText(int result) {
  // Maps -1 to -7 to patterns with a %s for the program name. Any other value gives an empty
  // string, which RunProgram replaces with the -7 pattern.
  switch (result) {
    case -1:
      return "[%s]作业程序文档不存在!";
    case -2:
      return "[%s]作业程序文档装入失败!";
    case -3:
      return "[%s]作业程序启动时无法录入公用元件!";
    case -4:
      return "[%s]作业程序启动时取作业权限错误!";
    case -5:
      return "[%s]作业程序无运行作业权限!";
    case -6:
      return "[%s]作业程序起始化错误!";
    case -7:
      return "[%s]作业程序发生不可预知的错误!";
  }
  return {};
}

// Without options, the array {0, 4, empty} is sent. A result that does not convert to an integer
// counts as -7. With showErrors, a negative result is shown through message 000032 with the
// program's name from ProgramName.
int TBrokers::RunProgram(const std::string& programCode, const Variant& argument,
                         const Variant& options, bool showErrors) {
  if (!isObject(HostApp)) return -1;
  Args a{Variant::arrayOf({Variant(UserID), Variant(CompanyID), Variant(programCode),
                           Variant(static_cast<int64_t>(owner_->WindowHandle()))}),
         argument,
         options.isEmpty() ? Variant::arrayOf({Variant(0), Variant(4), Variant()}) : options,
         Variant(2)};
  int result = static_cast<int>(lateCall(HostApp, "ExecWork", a).toIntDef(-7));
  if (showErrors && result < 0) {
    std::string pattern = RunProgramErrorText(result);
    if (pattern.empty()) pattern = RunProgramErrorText(-7);
    std::string text = FormatMessage(convertForWindow(pattern),
                                     {Variant(convertForWindow(ProgramName(programCode)))});
    ShowMessageByCode("E", "000032", dbOK, true, {Variant(text)});
  }
  return result;
}

int TBrokers::SendWorkEvent(const Variant& first, const Variant& value) {
  if (!isObject(HostApp)) return -1;
  Args a{first, Variant(), Variant::arrayOf({Variant(6), Variant(0), value}), Variant(0)};
  // Returns -1 without a host or when the result does not convert to an integer.
  return static_cast<int>(lateCall(HostApp, "ExecWork", a).toIntDef(-1));
}

// `item` yields an empty Variant past the end of `data`. Kind 1 needs exactly 14 or 16 elements
// (highest offsets 13 or 15). Kind 2 opens a pager object, and kind 3 sends a query link through
// the host. Any other kind returns false.
bool TBrokers::SendWork(int kind, const Variant& data) {
  auto item = [&](int i) -> Variant {
    if (!data.isArray() || i > data.highBound() - data.lowBound()) return Variant();
    return data[data.lowBound() + i];
  };
  if (kind == 1) {
    int high = data.isArray() ? data.highBound() - data.lowBound() : -1;
    if (high != 13 && high != 15) return false;
    std::vector<Variant> packed{Variant(UserID),
                                Variant(CompanyID),
                                Variant(ProgramCode),
                                Variant(item(1).toString()),
                                Variant(item(2).toString()),
                                item(0),
                                item(3)};
    // A 14-element input copies items 4 to 13. A 16-element input copies items 4 to 11 plus 14 and
    // 15. Either way the packed array ends with 17 entries.
    int last = high == 13 ? 13 : 11;
    for (int i = 4; i <= last; ++i) packed.push_back(item(i));
    if (high == 15) {
      packed.push_back(item(14));
      packed.push_back(item(15));
    }
    // "SP8" is chosen when ProgramItem5 contains "§", otherwise "SP7".
    std::string version = ProgramItem5.find("§") != std::string::npos ? "SP8" : "SP7";
    std::vector<Variant> job{Variant(CompanyID),
                             Variant(ProgramCode),
                             item(6),
                             Variant(UserID),
                             Variant::arrayOf(std::move(packed)),
                             Variant("N"),
                             Variant(std::string()),
                             Variant(Null),
                             Variant(Null),
                             Variant(std::string()),
                             Variant("936")};
    if (high == 15) {
      job.push_back(item(12));
      job.push_back(item(13));
    }
    job.push_back(Variant(version));
    Variant r = GetCounter("INSERTSLJOB", Variant::arrayOf({Variant::arrayOf(std::move(job))}));
    // Counter result 0 shows message 200007 and succeeds; 1 and 2 show their own error messages
    // and fail. Any other value throws.
    switch (r.toIntDef(-1)) {
      case 0:
        ShowMessageByCode("I", "200007");
        return true;
      case 1:
        ShowMessageByCode("E", "200128");
        return false;
      case 2:
        ShowMessageByCode("E", "200129");
        return false;
      default:
        throw std::runtime_error("UnDefined Error from Counter");
    }
  }
  if (kind == 2) {
    // Every call creates a new pager object and passes it item 0 as the third argument.
    auto pager = createObject("KVNPagerC.Class1");
    Args a{Variant(UserID), Variant::arrayOf({Variant(CompanyID), Variant(ProgramCode)}), item(0),
           Variant()};
    pager->invoke("ShowSendPelion", a);
    return true;
  }
  if (kind == 3) {
    if (!isObject(HostApp)) return false;
    // The link joins system identifier, company, program code and the text of `data`, with
    // ProgramTitle as its label. It is sent through ExecWork as program TMCI05.
    std::string link = std::string("<A href=\"tram://") + SystemIdentifier + "/" + CompanyID + "/" +
                       ProgramCode + "/query/" + data.toString() + "\">" + ProgramTitle + "</A>";
    Args a{Variant::arrayOf({Variant(UserID), Variant(CompanyID), Variant("TMCI05")}),
           Variant::arrayOf(
               {Variant("0"),
                Variant::arrayOf({Variant(std::string()), Variant(std::string()), Variant(link)})}),
           Variant::arrayOf({Variant(0), Variant(4), Variant()}), Variant(2)};
    lateCall(HostApp, "ExecWork", a);
    return true;
  }
  return false;
}

}  // namespace kv
