// The broker against scripted host and service objects; messages are
// recorded by the scripted dialog service.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSetTypes.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"

namespace kv {
namespace {

// A late-bound object whose members the test writes, recording every call.
class FakeObject : public DispatchObject {
 public:
  explicit FakeObject(std::string name) : DispatchObject(std::move(name)) {}
  void on(const std::string& method, std::function<Variant(Args&)> fn) {
    // Each call is appended to calls before the scripted function runs, so a script that throws
    // still leaves its call recorded.
    addMethod(method, [this, method, fn](Args& a) {
      calls.push_back({method, a});
      return fn(a);
    });
  }
  void property(const std::string& name) {
    addProperty(
        name, [this, name] { return props[name]; },
        [this, name](const Variant& v) { props[name] = v; });
  }
  struct Call {
    std::string method;
    Args args;
  };
  std::vector<Call> calls;
  std::map<std::string, Variant> props;
};

Variant obj(const std::shared_ptr<FakeObject>& o) {
  // Host methods hand services back as a Variant holding a Dispatch pointer, which is the form the
  // broker's isObject checks look for.
  return Variant(std::static_pointer_cast<Dispatch>(o));
}

class TestOwner : public TBrokerOwner {
 public:
  std::string OwnerCaption() const override { return caption; }
  std::string UICodePage() const override { return ui; }
  std::string SysCodePage() const override { return sys; }
  int UIConvertMode() const override { return mode; }
  std::string ConvertText(int kind, const std::string& text) const override {
    // Prefixes a marker per conversion kind (2 and 1 each have their own, others pass through), so
    // tests can see which conversion the broker asked for.
    return kind == 2 ? "[繁]" + text : kind == 1 ? "[简]" + text : text;
  }
  unsigned RightsFlags() const override { return rights; }
  int ProductID() const override { return 3; }
  int CaptureMode() const override { return capture; }
  void StoreLookupRequest(const Variant& r) override { stored = r; }
  Variant LookupAnswer() const override { return answer; }
  // A fixed window handle that tests expect to find in look-up requests and ExecWork calls when no
  // other handle is given.
  std::intptr_t WindowHandle() const override { return 4711; }

  std::string caption = "元件群组维护作业[华东精密机械有限公司]";
  std::string ui = "936", sys = "936";
  int mode = 0;
  unsigned rights = 0;
  int capture = 0;
  Variant stored, answer;
};

// Keyed by type letter plus code, the two arguments GetMessage receives and the script joins
// before searching.
const std::map<std::string, std::string> kMessages = {
    {"E000001", "%s 不存在!"},
    {"E000032", "%s"},
    {"C000010", "确定要删除吗?"},
    {"D000011", "资料已更改, 是否存档?"},
    {"I200007", "送签成功!"},
    {"Q000012", "是否继续查询?"},
    {"W000004", "%s 不存在, 是否继续?"},
    {"E200128", "签核流程不存在!"},
    {"E200129", "送签失败!"},
    {"X000099", "未知种类"},
};

class BrokersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = std::make_shared<ScriptedDialogService>();
    scope = std::make_unique<ScopedDialogService>(dialogs);
    host = std::make_shared<FakeObject>("FakeHost");
    validator = std::make_shared<FakeObject>("FakeValidator");
    lookup = std::make_shared<FakeObject>("FakeF2Window");
    counter = std::make_shared<FakeObject>("FakeCounter");
    validator->property("ProductID");
    validator->property("BaseLimited");
    // Every key asked is appended to asked; an unknown key answers an empty string rather than
    // failing.
    host->on("GetMessage", [this](Args& a) {
      asked.push_back(a[0].toString() + a[1].toString());
      auto it = kMessages.find(a[0].toString() + a[1].toString());
      return Variant(it == kMessages.end() ? std::string() : it->second);
    });
    host->on("Com_Validator", [this](Args&) { return obj(validator); });
    host->on("Com_F2Window", [this](Args&) { return obj(lookup); });
    host->on("Com_Counter", [this](Args&) { return obj(counter); });
    host->on("ProductID", [](Args&) { return Variant(3); });
    validator->on("CheckValue", [this](Args& a) {
      // For table ADMMB the program record is written into out-argument 4, which is where
      // ConnectServices reads title, items and flags; any other table gets a one-element array.
      if (a[0].toString() == "ADMMB") {
        a[4] = programInfo;
        return Variant(true);
      }
      a[4] = Variant::arrayOf({Variant("found")});
      return Variant(true);
    });
    b.UserID = "ZHANGSAN";
    b.CompanyID = "KVN01";
    b.DBAccount = "DEMO";
    b.ProgramCode = "bomi21";
    b.HostApp = obj(host);
  }
  void TearDown() override { scope.reset(); }

  const ScriptedDialogService::Shown& shown() const { return dialogs->last(); }

  std::shared_ptr<ScriptedDialogService> dialogs;
  std::unique_ptr<ScopedDialogService> scope;
  std::shared_ptr<FakeObject> host, validator, lookup, counter;
  std::vector<std::string> asked;
  // Ten elements: title, six items, flag "Y", a kind letter, and the English name that an English
  // screen uses instead of the title.
  Variant programInfo = Variant::arrayOf({"元件群组维护作业", "I1", "I2", "I3", "I4", "I5§", "I6",
                                          "Y", "E", "Component Group Maintenance"});
  TestOwner owner;
  // owner is declared before b, so it is constructed first and still alive whenever b uses the
  // pointer.
  TBrokers b{&owner};
};

// --- coded messages -------------------------------------------------------

struct KindCase {
  const char* type;
  const char* code;
  DialogKind kind;
  DialogButtons buttons;
  const char* text;
};

TEST_F(BrokersTest, EachMessageKindShowsItsDialogAndButtons) {
  // Each type fixes its own dialog kind and buttons whatever buttons the caller passes (dbOK
  // here), and the shown text always ends in a blank; "T" adds a second line after the "E" text.
  const KindCase cases[] = {
      {"T", "000001", DialogKind::Error, dbYes | dbNo | dbCancel | dbYesToAll,
       "品号 不存在! \n是否继续?"},
      {"C", "000010", DialogKind::Warning, dbOK | dbCancel, "确定要删除吗? "},
      {"D", "000011", DialogKind::Warning, dbYes | dbNo | dbCancel, "资料已更改, 是否存档? "},
      {"E", "000001", DialogKind::Error, dbOK, "品号 不存在! "},
      {"I", "200007", DialogKind::Information, dbOK, "送签成功! "},
      {"Q", "000012", DialogKind::Confirmation, dbOK | dbCancel, "是否继续查询? "},
      {"W", "000004", DialogKind::Warning, dbOK | dbCancel, "品号 不存在, 是否继续? "},
      {"X", "000099", DialogKind::Custom, dbOK, "未知种类 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // One answer per case, so each dialog returns mrOk and ShowMessageByCode passes that value
    // back.
    dialogs->pushAnswer(mrOk);
    EXPECT_EQ(b.ShowMessageByCode(c.type, c.code, dbOK, true, {Variant("品号")}), mrOk);
    const auto& s = shown();
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.buttons, c.buttons);
    EXPECT_EQ(s.caption, owner.caption);
    EXPECT_EQ(s.fontFamily, "SimSun");
    // Chinese captions on every button of a Chinese screen.
    ASSERT_EQ(s.buttonCaptions.size(), buttonsInOrder(c.buttons).size());
    // On a Chinese screen every button gets a caption different from its standard name.
    for (auto [button, caption] : s.buttonCaptions) EXPECT_NE(caption, buttonName(button));
  }
  // "T" asks the host for the text of kind "E".
  EXPECT_EQ(asked.front(), "E000001");
}

TEST_F(BrokersTest, DefaultButtonOnlyWhenTheDialogHasIt) {
  b.ShowMessageByCode("D", "000011", dbNo, true);
  // The requested default is kept only if the dialog has that button: "D" has No, while "E" shows
  // only OK, so dbYes becomes 0.
  EXPECT_EQ(shown().defaultButton, dbNo);
  b.ShowMessageByCode("E", "000001", dbYes, true);
  EXPECT_EQ(shown().defaultButton, DialogButton(0));
}

TEST_F(BrokersTest, WarningNotAnsweredOkAbortsOnlyWhenAsked) {
  dialogs->pushAnswer(mrCancel);
  // A "W" dialog answered other than OK throws AbortException only when the abort flag is true;
  // with false the answer is returned.
  EXPECT_THROW(b.ShowMessageByCode("W", "000004", dbOK, true, {Variant("x")}), AbortException);
  dialogs->pushAnswer(mrCancel);
  EXPECT_EQ(b.ShowMessageByCode("W", "000004", dbOK, false, {Variant("x")}), mrCancel);
  dialogs->pushAnswer(mrOk);
  EXPECT_EQ(b.ShowMessageByCode("W", "000004", dbOK, true, {Variant("x")}), mrOk);
  // Other kinds never abort.
  dialogs->pushAnswer(mrCancel);
  EXPECT_EQ(b.ShowMessageByCode("C", "000010"), mrCancel);
}

TEST_F(BrokersTest, TraditionalScreenConvertsAndPadsTheText) {
  owner.ui = "950";
  owner.mode = 2;
  b.ShowMessageByCode("E", "000001", {Variant("品号")});
  // Converted, four blanks for code page 950, the format's blank, six for a
  // converting window.
  EXPECT_EQ(shown().text, "[繁]品号 不存在!" + std::string(4 + 1 + 6, ' '));
  // rfind with position 0 only matches at the start, so this checks that the OK caption begins
  // with the marker.
  EXPECT_EQ(shown().buttonCaptions.at(dbOK).rfind("[繁]", 0), 0u);
}

TEST_F(BrokersTest, EnglishScreenKeepsStandardButtonCaptions) {
  owner.ui = "437";
  b.ShowMessageByCode("C", "000010");
  // On this screen the button captions are left to the dialog service, so none are passed.
  EXPECT_TRUE(shown().buttonCaptions.empty());
}

TEST_F(BrokersTest, MessageWithoutHostShowsAnEmptyText) {
  b.HostApp = Variant();
  b.ShowMessageByCode("E", "000001");
  // With no host there is no message text, leaving only the trailing blank.
  EXPECT_EQ(shown().text, " ");
}

TEST_F(BrokersTest, MessageTextErrorReachesTheCaller) {
  host->on("GetMessage", [](Args&) -> Variant { throw DispatchError("message table gone"); });
  EXPECT_THROW(b.ShowMessageByCode("E", "000001"), DispatchError);
  // The error propagates before any dialog is built.
  EXPECT_TRUE(dialogs->shown().empty());
}

// --- connection, settings and parameters ----------------------------------

TEST_F(BrokersTest, ConnectServicesObtainsServicesAndProgramInformation) {
  // ConnectServices upper-cases ProgramCode ("bomi21" -> "BOMI21") and reads the program record
  // through CheckValue on ADMMB with "06", the account and the code.
  ASSERT_TRUE(b.ConnectServices());
  EXPECT_EQ(b.ProgramCode, "BOMI21");
  EXPECT_TRUE(b.Validator.isObject());
  EXPECT_TRUE(b.F2Window.isObject());
  EXPECT_TRUE(b.Counter.isObject());
  EXPECT_EQ(b.ProgramTitle, "元件群组维护作业");
  EXPECT_EQ(b.ProgramItem1, "I1");
  EXPECT_EQ(b.ProgramItem5, "I5§");
  EXPECT_EQ(b.ProgramItem6, "I6");
  EXPECT_TRUE(b.ProgramFlagY);
  EXPECT_EQ(b.ProgramKind, 2);
  const auto& check = validator->calls.back();
  EXPECT_EQ(check.args[0].toString(), "ADMMB");
  EXPECT_EQ(check.args[1].toString(), "06");
  EXPECT_EQ(check.args[2].toString(), "DEMO");
  EXPECT_EQ(check.args[3][0].toString(), "BOMI21");
  // Asked again, the services are not fetched twice.
  size_t before = host->calls.size();
  ASSERT_TRUE(b.ConnectServices());
  // After the first connect, calls whose names start with "Com_" must not appear again.
  for (size_t i = before; i < host->calls.size(); ++i)
    EXPECT_EQ(host->calls[i].method.rfind("Com_", 0), std::string::npos);
}

TEST_F(BrokersTest, EnglishScreenTakesTheEnglishProgramName) {
  owner.ui = "437";
  ASSERT_TRUE(b.ConnectServices());
  EXPECT_EQ(b.ProgramTitle, "Component Group Maintenance");
}

TEST_F(BrokersTest, ServiceFlagsChooseTheServices) {
  // Only the service whose flag is set is fetched; the others stay empty Variants.
  b.ServiceFlags = 1 | bsValidator;
  ASSERT_TRUE(b.ConnectServices());
  EXPECT_TRUE(b.Validator.isObject());
  EXPECT_TRUE(b.F2Window.isEmpty());
  EXPECT_TRUE(b.Counter.isEmpty());
}

TEST_F(BrokersTest, ConnectServicesFailsWhenTheHostRefuses) {
  host->on("Com_Validator", [](Args&) -> Variant { throw DispatchError("no validator"); });
  // A failing service fetch turns into a false result, not an exception.
  EXPECT_FALSE(b.ConnectServices());
}

TEST_F(BrokersTest, SystemParametersAreFoundWithoutCase) {
  counter->on("GetSysInfo", [](Args&) {
    // Two columns by three rows; at(column, row) holds name in column 0 and value in column 1.
    Variant r = Variant::array2(0, 1, 0, 2);
    r.at(0, 0) = "SYS001";
    r.at(1, 0) = "1";
    r.at(0, 1) = "SYS068";
    r.at(1, 1) = "Y";
    r.at(0, 2) = "Sys024";
    r.at(1, 2) = "2";
    return r;
  });
  ASSERT_TRUE(b.ConnectServices());
  ASSERT_TRUE(b.LoadSystemInfo());
  for (const char* n : {"sys068", "Sys068", "SYS068"}) EXPECT_EQ(b.GetSetting(n), "Y") << n;
  for (const char* n : {"sys024", "SYS024"}) EXPECT_EQ(b.GetSetting(n), "2") << n;
  // Setting an existing name in any case replaces its value, so Count stays 3; an empty name is
  // neither stored nor found.
  b.SetSetting("sys001", "3");
  EXPECT_EQ(b.GetSetting("SYS001"), "3");
  EXPECT_EQ(b.SysInfo.Count(), 3u);
  b.SetSetting("", "x");
  EXPECT_EQ(b.GetSetting(""), "");
  EXPECT_EQ(b.SysInfo.Count(), 3u);
}

TEST_F(BrokersTest, EmptySystemInformationIsFalse) {
  counter->on("GetSysInfo", [](Args&) { return Variant(); });
  ASSERT_TRUE(b.ConnectServices());
  EXPECT_FALSE(b.LoadSystemInfo());
}

TEST_F(BrokersTest, ServerParametersAndPacketSize) {
  // Server data is name=value lines separated by CRLF, and names are matched without regard to
  // case.
  b.SetServerData("USER_GROUP=G01\r\nPOWER_DATA=1,1,1\r\nmax_record=25\r\n");
  EXPECT_EQ(b.ServerParam("user_group"), "G01");
  EXPECT_EQ(b.ServerParam("POWER_DATA"), "1,1,1");
  struct {
    const char* value;
    int packet;
  } cases[] = {{nullptr, 0}, {"25", 25}, {"40", 40}, {"100", 40}, {"abc", 0}, {"-5", 0}};
  for (const auto& c : cases) {
    b.SetServerData(c.value ? std::string("MAX_RECORD=") + c.value : std::string("X=1"));
    EXPECT_EQ(b.PacketRecords(), c.packet) << (c.value ? c.value : "absent");
  }
}

// --- missing objects and errors --------------------------------------------

TEST_F(BrokersTest, MissingServicesGiveEmptyResultsAndCallNothing) {
  b.HostApp = Variant();
  Variant result = "untouched";
  // Without a host ConnectServices still succeeds, and each call below returns its empty or
  // fallback value without calling any object or showing a dialog.
  EXPECT_TRUE(b.ConnectServices());
  EXPECT_FALSE(b.CheckValue("INVMB", "01", Variant::arrayOf({"A"}), result));
  EXPECT_FALSE(b.QueryData("INVMB", "01", Variant::arrayOf({"A"}), result));
  EXPECT_EQ(result.toString(), "untouched");
  // "unKnow" is the value QueryMaxSeq returns when it cannot ask the validator.
  EXPECT_EQ(b.QueryMaxSeq("BOMMD", "CD001,CD002", Variant::arrayOf({"A"})), "unKnow");
  EXPECT_TRUE(b.GetCounter("SimpleSQL", Variant()).isEmpty());
  EXPECT_TRUE(b.SimpleSql("SELECT 1", "A").isEmpty());
  EXPECT_TRUE(b.GetLookupData("INVMB", "01", Variant()).isEmpty());
  EXPECT_EQ(b.InputDay(false, "20260101"), "");
  std::string phrase = "原文";
  EXPECT_LT(b.GetPhrase(phrase), 0);
  EXPECT_EQ(phrase, "原文");
  std::string chars;
  EXPECT_TRUE(b.ShowCharacters(chars).isEmpty());
  EXPECT_EQ(b.CalcValue("1+2"), "");
  EXPECT_EQ(b.MessageText("E", "000001"), "");
  EXPECT_EQ(b.RunProgram("INVI01", Variant("x")), -1);
  EXPECT_FALSE(b.LoadSystemInfo());
  EXPECT_EQ(b.ProgramName("INVI01"), "INVI01");
  // With no host the product id comes from the owner, whose ProductID is 3.
  EXPECT_EQ(b.HostProductID(), 3);
  EXPECT_TRUE(dialogs->shown().empty());
  EXPECT_TRUE(validator->calls.empty());
}

TEST_F(BrokersTest, ErrorsOfTheCalledObjectReachTheCaller) {
  ASSERT_TRUE(b.ConnectServices());
  // Unlike CheckValue and QueryMaxSeq, these calls let the called object's error reach the caller.
  auto fail = [](Args&) -> Variant { throw DispatchError("server refused"); };
  counter->on("GETCOUNTER", fail);
  lookup->on("F2GetData", fail);
  lookup->on("ShowInputDay", fail);
  lookup->on("GetPhrase2", fail);
  host->on("ExecWork", fail);
  std::string text;
  EXPECT_THROW(b.GetCounter("SimpleSQL", Variant()), DispatchError);
  EXPECT_THROW(b.SimpleSql("SELECT 1", "A"), DispatchError);
  EXPECT_THROW(b.GetLookupData("INVMB", "01", Variant()), DispatchError);
  EXPECT_THROW(b.InputDay(false, "20260101"), DispatchError);
  EXPECT_THROW(b.GetPhrase(text), DispatchError);
  EXPECT_THROW(b.RunProgram("INVI01", Variant()), DispatchError);
}

TEST_F(BrokersTest, ValidatorFailuresAreFalseAsDocumented) {
  ASSERT_TRUE(b.ConnectServices());
  validator->on("CheckValue", [](Args&) -> Variant { throw DispatchError("bad table"); });
  validator->on("QueryMaxSeq", [](Args&) -> Variant { throw DispatchError("bad table"); });
  Variant result;
  // A validator error makes CheckValue false and QueryMaxSeq "unKnow" instead of throwing.
  EXPECT_FALSE(b.CheckValue("NOPE", "01", Variant::arrayOf({"A"}), result));
  EXPECT_EQ(b.QueryMaxSeq("NOPE", "A,B", Variant::arrayOf({"1"})), "unKnow");
}

TEST_F(BrokersTest, CheckValueTellsTheValidatorProductAndLimit) {
  ASSERT_TRUE(b.ConnectServices());
  b.SetServerData("BaseLimited=Y");
  Variant result;
  ASSERT_TRUE(b.CheckValue("INVMB", "01", Variant::arrayOf({"A001"}), result));
  EXPECT_EQ(result[0].toString(), "found");
  // Before the check the validator's ProductID property is set from the owner and BaseLimited from
  // server data.
  EXPECT_EQ(validator->props["ProductID"].toInt(), 3);
  EXPECT_EQ(validator->props["BaseLimited"].toString(), "Y");
}

TEST_F(BrokersTest, QueryMaxSeqSendsKeysAndAnswersTheNumber) {
  ASSERT_TRUE(b.ConnectServices());
  validator->on("QueryMaxSeq", [](Args& a) {
    // The script answers through out-argument 6, which QueryMaxSeq returns.
    a[6] = Variant("0007");
    return Variant(true);
  });
  EXPECT_EQ(b.QueryMaxSeq("BOMMD", "CD001,CD002,", Variant::arrayOf({"P1", "G1"})), "0007");
  const auto& c = validator->calls.back();
  // Key values are joined with "||" into argument 3; the field list's trailing comma adds no extra
  // key.
  EXPECT_EQ(c.args[3].toString(), "P1||G1");
  EXPECT_EQ(c.args[4].toString(), "BOMI21");
  EXPECT_EQ(c.args[5].toString(), "DEMO");

  // From a dataset: the current texts of the named fields, in list order; a
  // field the dataset lacks gives empty text.
  ClientDataSet body("cdsBody");
  body.addField("CD002", FieldType::String, 20);
  // Fields are added in the reverse of list order, to show that keys follow the list, not the
  // dataset.
  body.addField("CD001", FieldType::String, 20);
  body.createDataSet();
  body.appendRecord({Variant("G9"), Variant("P9")});
  EXPECT_EQ(b.QueryMaxSeq(body, "BOMMD", "CD001,CD002,CD009"), "0007");
  // In the dataset form the keys travel as an array in argument 2, one element per listed field.
  const Variant& keys = validator->calls.back().args[2];
  ASSERT_EQ(keys.elementCount(), 3);
  EXPECT_EQ(keys[0].toString(), "P9");
  EXPECT_EQ(keys[1].toString(), "G9");
  EXPECT_EQ(keys[2].toString(), "");
}

// --- look-up service --------------------------------------------------------

TEST_F(BrokersTest, LookupRequestHasNineteenElements) {
  ASSERT_TRUE(b.ConnectServices());
  b.SetServerData("BaseLimited=N");
  owner.rights = 2;
  Variant seen;
  lookup->on("F2GetData", [&](Args& a) {
    seen = a[0];
    return Variant::arrayOf({Variant::arrayOf({"A001", "螺丝"})});
  });
  // Positional fields; Text "A0" and Text1 "t1" land at elements 4 and 11 of the request.
  TLookupCaller caller{Variant(true), "A0", Variant(false), Variant("t1"), Variant(), Variant()};
  Variant rows = b.GetLookupData("INVMB", "01", Variant::arrayOf({"k"}), 0, caller);
  EXPECT_EQ(rows[0][1].toString(), "螺丝");
  ASSERT_EQ(seen.elementCount(), 19);
  EXPECT_EQ(seen[0].toString(), "INVMB");
  EXPECT_EQ(seen[1].toString(), "01");
  EXPECT_EQ(seen[2][0].toString(), "k");
  EXPECT_TRUE(seen[3].toBool());
  EXPECT_EQ(seen[4].toString(), "A0");
  EXPECT_EQ(seen[5].toString(), "KVN01");
  EXPECT_EQ(seen[6].toString(), "DEMO");
  EXPECT_EQ(seen[7].toInt(), 4711);  // the owner's window when the caller gives none
  EXPECT_EQ(seen[8].toInt(), 1);
  EXPECT_FALSE(seen[9].toBool());
  EXPECT_EQ(seen[10].toInt(), 3);
  EXPECT_EQ(seen[11].toString(), "t1");
  EXPECT_EQ(seen[14].toString(), "N");
  // Element 15 is true for rights 2, and element 16 is false because the rights have neither bit 1
  // nor bit 4.
  EXPECT_TRUE(seen[15].toBool());   // rights 2
  EXPECT_FALSE(seen[16].toBool());  // neither 1 nor 4
  EXPECT_TRUE(seen[17].isObject());
  EXPECT_EQ(seen[18].toString(), "ZHANGSAN");
  // A non-zero handle argument replaces the owner's window in element 7.
  b.GetLookupData("INVMB", "01", Variant(), 99);
  EXPECT_EQ(seen[7].toInt(), 99);
}

TEST_F(BrokersTest, CaptureStoresTheRequestAndReplayAnswersIt) {
  ASSERT_TRUE(b.ConnectServices());
  b.SetServerData("BaseLimited=Y");
  // Capture mode 1 stores a 14-element request with the owner and returns empty; mode 2 returns
  // the owner's stored answer. Neither mode calls the look-up service.
  owner.capture = 1;
  TLookupCaller caller;
  caller.Text = "A0";
  caller.Text1 = "t1";
  EXPECT_TRUE(b.GetLookupData("INVMB", "01", Variant::arrayOf({"k"}), 0, caller).isEmpty());
  const Variant& r = owner.stored;
  ASSERT_EQ(r.elementCount(), 14);
  EXPECT_EQ(r[0].toString(), "INVMB");
  EXPECT_EQ(r[3].toInt(), 1);
  EXPECT_EQ(r[4].toString(), "A0");
  EXPECT_EQ(r[5].toString(), "DEMO");
  EXPECT_EQ(r[6].toInt(), 3);
  EXPECT_EQ(r[7].toString(), "t1");
  EXPECT_EQ(r[10].toString(), "Y");
  EXPECT_TRUE(r[11].isEmpty());
  EXPECT_EQ(r[13].toString(), "9");
  owner.capture = 2;
  owner.answer = Variant::arrayOf({Variant::arrayOf({"B002"})});
  EXPECT_EQ(b.GetLookupData("INVMB", "01", Variant())[0][0].toString(), "B002");
  EXPECT_TRUE(lookup->calls.empty());
}

TEST_F(BrokersTest, LookupDialogWrappers) {
  ASSERT_TRUE(b.ConnectServices());
  // The date call receives an array whose element 0 carries the flag and element 1 the date.
  lookup->on("ShowInputDay", [](Args& a) { return Variant(a[0][1].toString() + "!"); });
  lookup->on("GetPhrase2", [](Args& a) {
    // The phrase comes back in out-argument 3 and the broker copies it into its argument.
    a[3] = Variant("常用语");
    return Variant(0);
  });
  lookup->on("GetCalcValue", [](Args& a) { return Variant(a[0].toString() == "1+2" ? "3" : ""); });
  EXPECT_EQ(b.InputDay(true, "20261212"), "20261212!");
  EXPECT_TRUE(lookup->calls.back().args[0][0].toBool());
  std::string text = "原文";
  EXPECT_EQ(b.GetPhrase(text), 0);
  EXPECT_EQ(text, "常用语");
  EXPECT_EQ(b.CalcValue("1+2"), "3");
}

TEST_F(BrokersTest, CalculatorFailureAsksForANewerLibrary) {
  ASSERT_TRUE(b.ConnectServices());
  lookup->on("GetCalcValue", [](Args&) -> Variant { throw DispatchError("old library"); });
  // A calculator error gives "" and shows a fixed error text ending in a blank.
  EXPECT_EQ(b.CalcValue("1+2"), "");
  EXPECT_EQ(shown().kind, DialogKind::Error);
  EXPECT_EQ(shown().text, "请更新F2WindowC.dll ");
}

// --- counter and host work ---------------------------------------------------

TEST_F(BrokersTest, CounterCallsCarryCompanyAndDatabase) {
  ASSERT_TRUE(b.ConnectServices());
  counter->on("GETCOUNTER", [](Args& a) {
    // Rows are answered only for the "SimpleSQL" kind.
    return a[0].toString() == "SimpleSQL"
               ? Variant::arrayOf({Variant::arrayOf({"元件群组维护作业", "Component"})})
               : Variant();
  });
  Variant rows = b.SimpleSql("SELECT MB002 FROM ADMMB", "MB002");
  EXPECT_EQ(rows[0][0].toString(), "元件群组维护作业");
  const auto& c = counter->calls.back();
  // Argument 1 is {sql, fields, account, "N"} and argument 2 is {company, account}.
  EXPECT_EQ(c.args[1][1].toString(), "MB002");
  EXPECT_EQ(c.args[1][2].toString(), "DEMO");
  EXPECT_EQ(c.args[1][3].toString(), "N");
  EXPECT_EQ(c.args[2][0].toString(), "KVN01");
  EXPECT_EQ(c.args[2][1].toString(), "DEMO");
  EXPECT_EQ(b.ProgramName("BOMI21"), "元件群组维护作业");
  EXPECT_NE(counter->calls.back().args[1][0].toString().find("MB001='BOMI21'"), std::string::npos);
  EXPECT_EQ(b.ProgramName("O'X"), "元件群组维护作业");
  // ProgramName quotes the code inside the SQL and doubles an embedded quote: O'X becomes 'O''X'.
  EXPECT_NE(counter->calls.back().args[1][0].toString().find("'O''X'"), std::string::npos);
}

TEST_F(BrokersTest, RunProgramReportsTheHostsRefusal) {
  ASSERT_TRUE(b.ConnectServices());
  counter->on("GETCOUNTER",
              [](Args&) { return Variant::arrayOf({Variant::arrayOf({"品号资料维护作业"})}); });
  int result = 0;
  host->on("ExecWork", [&](Args&) { return Variant(result); });
  EXPECT_EQ(b.RunProgram("INVI01", Variant("A001")), 0);
  const auto& call = host->calls.back();
  // ExecWork gets program code and owner window in argument 0, the data in argument 1, 4 at
  // argument 2[1] and 2 in argument 3.
  EXPECT_EQ(call.args[0][2].toString(), "INVI01");
  EXPECT_EQ(call.args[0][3].toInt(), 4711);
  EXPECT_EQ(call.args[1].toString(), "A001");
  EXPECT_EQ(call.args[2][1].toInt(), 4);
  EXPECT_EQ(call.args[3].toInt(), 2);
  EXPECT_TRUE(dialogs->shown().empty());
  result = -5;
  // A negative answer is returned and also shown with the program name, read through GETCOUNTER,
  // in brackets; passing false as the last argument suppresses the dialog.
  EXPECT_EQ(b.RunProgram("INVI01", Variant()), -5);
  EXPECT_EQ(shown().text, "[品号资料维护作业]作业程序无运行作业权限! ");
  dialogs->clear();
  EXPECT_EQ(b.RunProgram("INVI01", Variant(), Variant(), false), -5);
  EXPECT_TRUE(dialogs->shown().empty());
}

struct SignOffCase {
  int counterAnswer;
  bool ok;
  const char* message;  // type + code, empty when it raises
};

TEST_F(BrokersTest, SignOffJobIsPackedAndReported) {
  ASSERT_TRUE(b.ConnectServices());
  ASSERT_EQ(b.ProgramItem5, "I5§");
  Variant job;
  int answer = 0;
  counter->on("GETCOUNTER", [&](Args& a) {
    job = a[1];
    return Variant(answer);
  });
  std::vector<Variant> items;
  for (int i = 0; i < 14; ++i) items.emplace_back("d" + std::to_string(i));
  Variant data = Variant::arrayOf(items);
  const SignOffCase cases[] = {
      {0, true, "I200007"}, {1, false, "E200128"}, {2, false, "E200129"}, {9, false, ""}};
  for (const auto& c : cases) {
    answer = c.counterAnswer;
    asked.clear();
    if (!*c.message) {
      EXPECT_THROW(b.SendWork(1, data), std::runtime_error);
      continue;
    }
    EXPECT_EQ(b.SendWork(1, data), c.ok);
    EXPECT_EQ(asked.back(), c.message);
  }
  EXPECT_EQ(counter->calls.back().args[0].toString(), "INSERTSLJOB");
  // The job is twelve elements; element 4 packs the 14 data items into 17 in a different order (d1
  // at 3, d0 at 5, d3 at 6, d13 at 16).
  const Variant& j = job[0];
  ASSERT_EQ(j.elementCount(), 12);
  EXPECT_EQ(j[0].toString(), "KVN01");
  EXPECT_EQ(j[2].toString(), "d6");
  EXPECT_EQ(j[11].toString(), "SP8");
  const Variant& packed = j[4];
  ASSERT_EQ(packed.elementCount(), 17);
  EXPECT_EQ(packed[3].toString(), "d1");
  EXPECT_EQ(packed[5].toString(), "d0");
  EXPECT_EQ(packed[6].toString(), "d3");
  EXPECT_EQ(packed[16].toString(), "d13");
  // Data of another size is not a sign-off job.
  EXPECT_FALSE(b.SendWork(1, Variant::arrayOf({"only"})));
}

TEST_F(BrokersTest, MessageCentreLinkNamesCompanyProgramAndData) {
  ASSERT_TRUE(b.ConnectServices());
  Variant second;
  host->on("ExecWork", [&](Args& a) {
    second = a[1];
    return Variant(0);
  });
  // Kind 3 sends, as the second ExecWork argument, an anchor naming company, program code and
  // condition, with the program title as its text.
  EXPECT_TRUE(b.SendWork(3, Variant("CC001='P1'")));
  EXPECT_EQ(second[1][2].toString(),
            "<A href=\"tram://KEELSON/KVN01/BOMI21/query/CC001='P1'\">元件群组维护作业</A>");
}

}  // namespace
}  // namespace kv
