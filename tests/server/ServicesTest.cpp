/*
 * Tests the service objects a logged-in session hands out through CreateService. These are a
 * validator that checks and looks up codes, a counter that runs named functions such as SimpleSQL,
 * GetSysInfo, user settings and sign-off jobs, and a pick-list provider. The Services fixture logs
 * in, creates all three, and offers check and counterCall, which pack the argument layouts these
 * methods expect. Validator answers come back through an output slot of the Args, so helpers pass
 * them by reference and read that slot after invoke. Tests also cover company scoping and the
 * refusal of SQL that writes or reads outside its company.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "server/Talus.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

class Services : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts with its own session and services.
  void SetUp() override {
    server = test::login("ZHANGSAN", "KVN01", "T_SVC");
    // The host hands out service objects of its session.
    validator = service(server, kValidatorProgId);
    counter = service(server, kCounterProgId);
    picker = service(server, kPickListProgId);
  }
  // Services come from the given session's CreateService, which lets a test swap in one from a
  // session of another company.
  static std::shared_ptr<Dispatch> service(const std::shared_ptr<Dispatch>& server,
                                           const char* progId) {
    return server->call("CreateService", {Variant(progId)}).toObject();
  }
  // Calls CheckValue as (table, kind, program "T_SVC", keys, output). The return says whether the
  // code was found, and result receives what the validator wrote into slot 4. keys may be an array
  // or a single Variant.
  bool check(const std::string& table, const std::string& kind, Variant keys, Variant& result) {
    Args a{Variant(table), Variant(kind), Variant("T_SVC"), std::move(keys), Variant()};
    bool found = validator->invoke("CheckValue", a).toBool();
    result = a[4];
    return found;
  }
  // Calls GETCOUNTER as (function name, its arguments, [company, program]). The company defaults
  // to KVN01 and is overridden only to test a mismatch.
  Variant counterCall(const std::string& fn, Variant args, const std::string& company = "KVN01") {
    Args a{Variant(fn), std::move(args), Variant::arrayOf({Variant(company), Variant("T_SVC")})};
    return counter->invoke("GETCOUNTER", a);
  }
  // Shared by all tests of the fixture; one test replaces validator with another company's.
  std::shared_ptr<Dispatch> server, validator, counter, picker;
};

// An item check answers 8 elements; slot 6 holds the small unit and slot 7 the attribute.
TEST_F(Services, ItemCheckFillsNameSpecUnitSmallUnitAndAttribute) {
  Variant r;
  ASSERT_TRUE(check("INVMB", "01", Variant::arrayOf({Variant("P000001")}), r));
  ASSERT_EQ(r.elementCount(), 8);
  EXPECT_FALSE(r[0].toString().empty());  // name
  EXPECT_EQ(r[6].toString(), "PCS");      // small unit
  EXPECT_EQ(r[7].toString(), "M");        // attribute
  EXPECT_FALSE(check("INVMB", "01", Variant::arrayOf({Variant("NOPE")}), r));
  // A single key may come without an array.
  EXPECT_TRUE(check("INVMB", "01", Variant("C000500"), r));
}

// One CheckValue case: table, kind, key strings turned into an array, and whether the code must be
// found.
struct CheckCase {
  const char* table;
  const char* kind;
  std::vector<const char*> keys;
  bool found;
};

// Combines the fixture with a parameter so each case gets a fresh session and the helpers.
class CheckDefinitions : public Services, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckDefinitions, AnswerAsDefined) {
  std::vector<Variant> k;
  for (auto* s : GetParam().keys) k.emplace_back(s);
  Variant r;
  EXPECT_EQ(check(GetParam().table, GetParam().kind, Variant::arrayOf(k), r), GetParam().found);
}

// Demo data: P000001 is a made item with group 0001; P000007 is subcontracted;
// P000011 is a configured item; C-items are purchased components.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDefinitions,
    ::testing::Values(
        CheckCase{"BOMMC", "01", {"P000001"}, true}, CheckCase{"BOMMC", "01", {"P000007"}, true},
        CheckCase{"BOMMC", "01", {"P000011"}, false},  // configured item
        CheckCase{"BOMMC", "01", {"C000400"}, false},  // purchased item
        CheckCase{"C", "20", {"P000001", "0001"}, true},
        CheckCase{"C", "20", {"P000001", "0999"}, false},
        CheckCase{"C", "21", {"P000001", "C000400"}, true},
        CheckCase{"C", "21", {"P000001", "P000001"}, false},  // itself
        CheckCase{"C", "21", {"P000001", "NOPE"}, false},
        CheckCase{"C", "31", {"P000001", "P000001", "0001"}, true},
        CheckCase{"c", "31", {"P000001", "C999999", "0001"}, false},
        CheckCase{"ADMMB", "06", {"BOMI21", "T_SVC"}, true},
        CheckCase{"ADMMB", "06", {"XXX", "T_SVC"}, false},
        CheckCase{"ADMMD", "02", {"BOMMD"}, true}, CheckCase{"ADMMD", "03", {"BOMMC"}, true},
        CheckCase{"F2LINK", "01", {"INVMB", "01"}, true},
        CheckCase{"DOCUS", "01", {"没有", "ZHANGSAN", "BOMI21"}, false},
        CheckCase{"KVNMA", "01", {"LISI"}, true}, CheckCase{"KVNMA", "01", {"NOBODY"}, false},
        CheckCase{"NUMFD", "01", {"BOMMD"}, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Reads the first component of group 0001 of P000001 through SimpleSQL. Kind 31 must then answer
// true when asked with group 0002 and false with its own group 0001.
TEST_F(Services, ComponentUsedInAnotherGroupIsReported) {
  // Find a component of group 0001 of P000001 and ask about group 0002.
  Variant rows = counterCall(
      "SimpleSQL",
      Variant::arrayOf({Variant("SELECT CD003 FROM BOMMD WHERE CD001='P000001' AND CD002='0001'"),
                        Variant("CD003"), Variant("T_SVC"), Variant("N")}));
  ASSERT_GT(rows.elementCount(), 0);
  std::string comp = rows[0][0].toString();
  Variant r;
  EXPECT_TRUE(
      check("C", "31", Variant::arrayOf({Variant("P000001"), Variant(comp), Variant("0002")}), r));
  EXPECT_FALSE(
      check("C", "31", Variant::arrayOf({Variant("P000001"), Variant(comp), Variant("0001")}), r));
}

// Program information for BOMI21 answers 10 elements; slot 0 is its name and slot 8 is "W".
TEST_F(Services, ProgramInformationHasTenItems) {
  Variant r;
  ASSERT_TRUE(check("ADMMB", "06", Variant::arrayOf({Variant("BOMI21"), Variant("T_SVC")}), r));
  ASSERT_EQ(r.elementCount(), 10);
  EXPECT_EQ(r[0].toString(), "元件群组维护作业");
  EXPECT_EQ(r[8].toString(), "W");
}

// An unknown table throws DispatchError instead of answering not found.
TEST_F(Services, UnknownCheckIsAnError) {
  Variant r;
  EXPECT_THROW(check("NOPE", "01", Variant("x"), r), DispatchError);
}

// Made with createObject, not CreateService, the validator has no company and throws. After
// CompanyID is set to KVN01 it answers. A later change of company throws, and so does the unknown
// program in slot 2 of the second call.
TEST_F(Services, AValidatorMadeOutsideASessionWorksForTheFirstCompanyItIsGiven) {
  auto v = createObject(kValidatorProgId);
  Args a{Variant("C"), Variant("20"), Variant("T_SVC"),
         Variant::arrayOf({Variant("P000001"), Variant("0001")}), Variant()};
  EXPECT_THROW(v->invoke("CheckValue", a), DispatchError) << "no company: nobody's data";
  v->setProperty("CompanyID", Variant("KVN01"));
  EXPECT_TRUE(v->invoke("CheckValue", a).toBool());
  EXPECT_THROW(v->setProperty("CompanyID", Variant("KVN02")), DispatchError);
  Args b{Variant("C"), Variant("20"), Variant("NEVER_USED"),
         Variant::arrayOf({Variant("P000001"), Variant("0001")}), Variant()};
  EXPECT_THROW(v->invoke("CheckValue", b), DispatchError);
}

// C002000 exists only in KVN01, so the same check through a KVN02 session's validator answers not
// found.
TEST_F(Services, ValidatorOfTheOtherCompanySeesOnlyItsRows) {
  Variant r;
  // KVN02 has fewer items: C002000 exists only in KVN01.
  EXPECT_TRUE(check("INVMB", "01", Variant("C002000"), r));
  validator = service(test::login("WANGWU", "KVN02", "T_SVC"), kValidatorProgId);
  EXPECT_FALSE(check("INVMB", "01", Variant("C002000"), r));
}

// Slot 4 receives the rows; for BOMMD there is one row, and its cells are CD004, 16 and 6.
TEST_F(Services, QueryDataAnswersRows) {
  Args a{Variant("NUMFD"), Variant("01"), Variant("T_SVC"), Variant::arrayOf({Variant("BOMMD")}),
         Variant()};
  ASSERT_TRUE(validator->invoke("QueryData", a).toBool());
  ASSERT_EQ(a[4].elementCount(), 1);
  EXPECT_EQ(a[4][0][0].toString(), "CD004");
  EXPECT_EQ(a[4][0][1].toInt(), 16);
  EXPECT_EQ(a[4][0][2].toInt(), 6);
}

// Arguments: table, key column list with a trailing comma, key values, an empty slot, program,
// "T_SVC", and the output slot 6. The answer is a 4-digit number above 1. A column list carrying
// SQL text answers false with "unKnow" in slot 6.
TEST_F(Services, MaxSeqGivesTheNextNumberWithinTheKey) {
  Args a{Variant("BOMMC"),
         Variant("CC001,CC002,"),
         Variant::arrayOf({Variant("P000001"), Variant("")}),
         Variant(""),
         Variant("BOMI21"),
         Variant("T_SVC"),
         Variant()};
  ASSERT_TRUE(validator->invoke("QueryMaxSeq", a).toBool());
  std::string n = a[6].toString();
  EXPECT_EQ(n.size(), 4u);
  EXPECT_GT(std::stoi(n), 1);
  Args bad{Variant("BOMMC"),
           Variant("CC001,CC002) FROM BOMMC; --"),
           Variant::arrayOf({}),
           Variant(""),
           Variant("BOMI21"),
           Variant("T_SVC"),
           Variant()};
  EXPECT_FALSE(validator->invoke("QueryMaxSeq", bad).toBool());
  EXPECT_EQ(bad[6].toString(), "unKnow");
}

// The second argument names the columns to return, in order. The row answers USD in column 0 and 2
// in column 2, which is MF004.
TEST_F(Services, SimpleSqlReadsNamedColumns) {
  Variant r = counterCall(
      "SimpleSQL",
      Variant::arrayOf(
          {Variant(
               "select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='USD'"),
           Variant("MF001,MF003,MF004,MF005,MF006"), Variant("T_SVC"), Variant("N")}));
  ASSERT_EQ(r.elementCount(), 1);
  EXPECT_EQ(r[0][0].toString(), "USD");
  EXPECT_EQ(r[0][2].toInt(), 2);
}

TEST_F(Services, SimpleSqlThatTriesToWriteOrEscapeIsRefused) {
  // Refused: a DELETE, a stacked DELETE, ATTACH DATABASE, a schema-qualified table, a trailing
  // comment, and a read of KVPOW column PW005.
  for (const char* sql :
       {"DELETE FROM BOMMC", "SELECT 1; DELETE FROM BOMMC", "ATTACH DATABASE 'x' AS y",
        "SELECT * FROM main.INVMB", "SELECT * FROM INVMB WHERE COMPANY='KVN02' -- x",
        "SELECT PW005 FROM KVPOW"}) {
    EXPECT_THROW(counterCall("SimpleSQL", Variant::arrayOf({Variant(sql), Variant(""),
                                                            Variant("T_SVC"), Variant("N")})),
                 std::exception)
        << sql;
  }
  // Another company's rows cannot be read by naming them.
  Variant r = counterCall(
      "SimpleSQL", Variant::arrayOf({Variant("SELECT COUNT(*) FROM BOMMC WHERE COMPANY='KVN02'"),
                                     Variant(""), Variant("T_SVC"), Variant("N")}));
  // Naming another company in the filter gives no rows from it, so the count is 0 instead of an
  // exception.
  EXPECT_EQ(r[0][0].toInt(), 0);
}

TEST_F(Services, SystemParametersComeAsNameValueColumns) {
  Args a{Variant("BOMI21")};
  counterCall("SimpleSQL",
              Variant::arrayOf({Variant("SELECT 1"), Variant(""), Variant("T_SVC"), Variant("N")}));
  Variant r = counter->invoke("GetSysInfo", a);
  // The answer is 2-D: the second dimension runs over parameters, with the name at index 0 and the
  // value at index 1.
  ASSERT_EQ(r.dimCount(), 2);
  std::map<std::string, std::string> m;
  // Bounds are inclusive and taken from the array, since its lower bound need not be 0.
  for (int i = r.lowBound(2); i <= r.highBound(2); ++i)
    m[r.at(0, i).toString()] = r.at(1, i).toString();
  EXPECT_EQ(m["SYS001"], "1");
  EXPECT_EQ(m["SYS024"], "2");                     // small units shown
  EXPECT_EQ(m["KVN002"], "华东精密机械有限公司");  // the company's own value
}

TEST_F(Services, UserSettingsRoundTrip) {
  // No setting exists yet for InputSettings002, so the read answers an empty Variant.
  EXPECT_TRUE(counterCall("GetUserDefine",
                          Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"),
                                            Variant("BOMI21"), Variant("InputSettings002")}))
                  .isEmpty());
  // Arguments: company, user, a masked value, a "Section/Field" path and the value. The read-back
  // must show the field as an XML element.
  counterCall(
      "SetUserDefine",
      Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("********************"),
                        Variant("InputSettings002/IsKeepOnAdd"), Variant("False")}));
  std::string x = counterCall("GetUserDefine",
                              Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"),
                                                Variant("BOMI21"), Variant("InputSettings002")}))
                      .toString();
  EXPECT_NE(x.find("<IsKeepOnAdd>False</IsKeepOnAdd>"), std::string::npos) << x;
  // Whole document with path "."; read back in the other argument order.
  counterCall("SetUserDefine",
              Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"),
                                Variant("********************"), Variant("."),
                                Variant("<NumberFieldsSetting><MoneyFieldThousand>False</"
                                        "MoneyFieldThousand></NumberFieldsSetting>")}));
  // The read here passes section, program, user and company in reverse order and must still find
  // the document.
  std::string n = counterCall("GetUserDefine",
                              Variant::arrayOf({Variant("NumberFieldsSetting"), Variant("BOMI21"),
                                                Variant("ZHANGSAN"), Variant("KVN01")}))
                      .toString();
  EXPECT_NE(n.find("<MoneyFieldThousand>False</MoneyFieldThousand>"), std::string::npos) << n;
  // Text that is not XML is refused, as is a KVN02 setting sent through a counter call made for
  // KVN01.
  EXPECT_THROW(counterCall("SetUserDefine",
                           Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("X"),
                                             Variant("."), Variant("<not xml")})),
               DispatchError);
  EXPECT_THROW(counterCall("SetUserDefine",
                           Variant::arrayOf({Variant("KVN02"), Variant("ZHANGSAN"), Variant("X"),
                                             Variant("A/B"), Variant("1")}),
                           "KVN01"),
               DispatchError);
}

TEST_F(Services, SignOffJobIsQueued) {
  // A six-element job; the fifth element is itself an array.
  Variant job = Variant::arrayOf(
      {Variant("KVN01"), Variant("BOMI21"), Variant("x"), Variant("ZHANGSAN"),
       Variant::arrayOf({Variant("ZHANGSAN"), Variant("KVN01"), Variant("b")}), Variant("N")});
  EXPECT_EQ(counterCall("INSERTSLJOB", Variant::arrayOf({job})).toInt(), 0);
  Variant noFlow = Variant::arrayOf({Variant("KVN01"), Variant("NOPROG"), Variant("x"),
                                     Variant("ZHANGSAN"), Variant::arrayOf({}), Variant("N")});
  // A job for program NOPROG answers 1 instead of 0, and an unknown counter function throws.
  EXPECT_EQ(counterCall("INSERTSLJOB", Variant::arrayOf({noFlow})).toInt(), 1);
  EXPECT_THROW(counterCall("NOSUCHFUNCTION", Variant()), DispatchError);
}

TEST_F(Services, PickListRowsByKind) {
  // Builds the one-array request F2GetData reads. Slots set: 0 table, 1 kind, 2 parameters, 4
  // typed text, 5 company, 6 program, 18 user; the rest stay empty.
  auto request = [&](const char* table, const char* kind, Variant params, const char* typed) {
    Variant r = Variant::array(0, 18);
    r[0] = Variant(table);
    r[1] = Variant(kind);
    r[2] = std::move(params);
    r[4] = Variant(typed);
    r[5] = Variant("KVN01");
    r[6] = Variant("T_SVC");
    r[18] = Variant("ZHANGSAN");
    Args a{r};
    return picker->invoke("F2GetData", a);
  };
  Variant items = request("INVMB", "01", Variant::arrayOf({}), "C00030");
  ASSERT_GT(items.elementCount(), 0);
  // rfind(text, 0) == 0 tests that the code starts with the typed text, e.g. C000301 for C00030.
  EXPECT_EQ(items[0][0].toString().rfind("C00030", 0), 0u);
  Variant comps = request("C", "25", Variant::arrayOf({Variant("P000001")}), "P00000");
  // Kind 25 with parent P000001 never lists the parent among the rows.
  for (int i = 0; i < comps.elementCount(); ++i) EXPECT_NE(comps[i][0].toString(), "P000001");
  // F3 on the parent item: the component groups that exist, group code in column 3.
  Variant groups = request("BOMMC", "01", Variant::arrayOf({}), "P000001");
  ASSERT_GT(groups.elementCount(), 0);
  EXPECT_EQ(groups[0][0].toString(), "P000001");
  EXPECT_EQ(groups[0][3].toString(), "0001");
  // A bar code names one item exactly: no neighbours that contain the text.
  for (const char* kind : {"63", "64"}) {
    Variant exact = request("INVMB", kind, Variant::arrayOf({Variant("C00030")}), "C00030");
    EXPECT_EQ(exact.elementCount(), 0) << kind;  // "C00030" is a part of codes, not a code
    exact = request("INVMB", kind, Variant::arrayOf({Variant("C000301")}), "C000301");
    ASSERT_EQ(exact.elementCount(), 1) << kind;
    EXPECT_EQ(exact[0][0].toString(), "C000301");
  }
  EXPECT_GT(request("KVNMA", "01", Variant::arrayOf({}), "").elementCount(), 3);
  EXPECT_GT(request("PHRASE", "01", Variant::arrayOf({}), "").elementCount(), 0);
  // Typed text is data, not SQL.
  EXPECT_EQ(request("INVMB", "01", Variant::arrayOf({}), "' OR 1=1 --").elementCount(), 0);
  // An unknown table throws instead of answering no rows.
  EXPECT_THROW(request("NOPE", "01", Variant::arrayOf({}), ""), DispatchError);
}

// Every coded message the module shows has a text.
TEST_F(Services, EveryCodedMessageHasAText) {
  // Pairs of message kind letter and six-character number, passed as the two GetMessage arguments.
  const char* codes[][2] = {
      {"C", "000001"}, {"C", "000002"}, {"C", "000004"}, {"C", "000005"}, {"D", "000001"},
      {"D", "000002"}, {"E", "000001"}, {"E", "000002"}, {"E", "000003"}, {"E", "000004"},
      {"E", "000005"}, {"E", "000007"}, {"E", "000008"}, {"E", "000015"}, {"E", "000016"},
      {"E", "000032"}, {"E", "000033"}, {"E", "000038"}, {"E", "100002"}, {"E", "100012"},
      {"E", "100050"}, {"E", "100100"}, {"E", "100117"}, {"E", "100187"}, {"E", "100280"},
      {"E", "100288"}, {"E", "200128"}, {"E", "200129"}, {"E", "200570"}, {"E", "200571"},
      {"E", "200572"}, {"E", "200573"}, {"E", "200574"}, {"E", "200575"}, {"E", "200820"},
      {"E", "C00006"}, {"E", "C00013"}, {"I", "000006"}, {"I", "200007"}, {"W", "000001"},
      {"W", "000004"}, {"W", "000005"}, {"W", "100079"}, {"W", "200399"}, {"T", "000001"}};
  for (auto& c : codes) {
    std::string t = server->call("GetMessage", {Variant(c[0]), Variant(c[1])}).toString();
    EXPECT_FALSE(t.empty()) << c[0] << c[1];
  }
  // Messages with arguments carry one placeholder per argument.
  EXPECT_NE(server->call("GetMessage", {Variant("E"), Variant("000001")}).toString().find("%s"),
            std::string::npos);
  std::string two = server->call("GetMessage", {Variant("I"), Variant("000006")}).toString();
  // Both calls return npos when "%s" is absent, so they differ only when the text holds at least
  // two placeholders.
  EXPECT_NE(two.find("%s"), two.rfind("%s"));
}

}  // namespace
}  // namespace kv::talus
