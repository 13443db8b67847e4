// The field look-ups against a look-up service that answers as scripted:
// what a pick writes where, several rows into several records, and what a
// refused value leaves behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>

#include "platform/Dispatch.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "windows/FieldPicks.h"

using namespace kv;

namespace {

// F2GetData records its first argument and returns answer; ShowInputDay records its first argument
// and returns day; GetPhrase2 returns -1 when phrase is empty, otherwise writes phrase into
// argument 3 and returns 0.
class FakeLookup : public DispatchObject {
 public:
  FakeLookup() : DispatchObject("F2WindowC.Class1") {
    addMethod("F2GetData", [this](Args& a) {
      request = a.at(0);
      return answer;
    });
    addMethod("ShowInputDay", [this](Args& a) {
      dayRequest = a.at(0);
      return Variant(day);
    });
    addMethod("GetPhrase2", [this](Args& a) {
      if (phrase.empty()) return Variant(-1);
      a[3] = Variant(phrase);
      return Variant(0);
    });
  }
  Variant request, answer, dayRequest;
  std::string day, phrase;
};

struct FieldPicksTest : ::testing::Test {
  // The broker's F2Window is set to the scripted look-up; each test starts with one appended
  // record still in Insert.
  FieldPicksTest() : lookup(std::make_shared<FakeLookup>()), picks(broker) {
    broker.F2Window = Variant(std::static_pointer_cast<Dispatch>(lookup));
    ds.fieldDefs() = {{"CD003", FieldType::String, 20, 0, {}},
                      {"CD003C1", FieldType::String, 60, 0, {}},
                      {"CD004", FieldType::Float, 0, 0, {}},
                      {"CD005", FieldType::String, 8, 0, {}},
                      {"CD007", FieldType::String, 255, 0, {}}};
    ds.createDataSet();
    // Components named BAD are refused, as a check would refuse them.
    ds.fieldByName("CD003").OnValidate = [](Field& f) {
      if (f.asString() == "BAD") throw std::runtime_error("元件品号 不存在");
    };
    ds.append();
  }
  // Turns rows of strings into an array of arrays, the shape of a look-up answer.
  static Variant rows(std::vector<std::vector<std::string>> r) {
    std::vector<Variant> out;
    for (auto& row : r) {
      std::vector<Variant> v;
      for (auto& s : row) v.push_back(Variant(s));
      out.push_back(Variant::arrayOf(v));
    }
    return Variant::arrayOf(out);
  }
  std::vector<std::string> column(const char* name) {
    std::vector<std::string> out;
    // Posts a record still being entered before walking all records from the first.
    if (ds.state() != DataSetState::Browse) ds.post();
    for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.fieldByName(name).asString());
    return out;
  }
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::shared_ptr<FakeLookup> lookup;
  TBrokers broker;
  TFieldPicks picks;
  ClientDataSet ds{"cdsBody1"};
};

TEST_F(FieldPicksTest, EachPickedRowFillsTheListedFieldsOfARecordOfItsOwn) {
  lookup->answer = rows({{"C1", "x", "螺丝"}, {"C2", "x", "螺母"}, {"C3", "x", "垫圈"}});
  // The field list maps answer columns by position; the empty name skips the second column, so the
  // third goes to CD003C1 and each of the three rows fills a record of its own.
  ASSERT_TRUE(picks.PickFieldValues(ds.fieldByName("CD003"), "CD003,,CD003C1",
                                    Variant::arrayOf({Variant("P000002")}), "C", "25", true));
  EXPECT_EQ(column("CD003"), (std::vector<std::string>{"C1", "C2", "C3"}));
  EXPECT_EQ(column("CD003C1"), (std::vector<std::string>{"螺丝", "螺母", "垫圈"}));
  // The request: kind, code, the condition and the multiple-selection flag.
  EXPECT_EQ(lookup->request[0].toString(), "C");
  EXPECT_EQ(lookup->request[1].toString(), "25");
  EXPECT_EQ(lookup->request[2][0].toString(), "P000002");
  EXPECT_TRUE(lookup->request[3].toBool());
}

TEST_F(FieldPicksTest, ARefusedRowStopsThePickAndKeepsTheRowsBeforeIt) {
  lookup->answer = rows({{"C1"}, {"BAD"}, {"C3"}});
  // The first row is posted as C1; BAD is refused by the validation and the exception leaves the
  // pick.
  EXPECT_THROW(picks.PickFieldValues(ds.fieldByName("CD003"), {}, Variant(), "C", "25", true),
               std::runtime_error);
  // The second record is the one being entered, still empty for correction.
  EXPECT_EQ(ds.state(), DataSetState::Insert);
  EXPECT_EQ(ds.fieldByName("CD003").asString(), "");
  ds.cancel();
  EXPECT_EQ(column("CD003"), (std::vector<std::string>{"C1"}));
}

TEST_F(FieldPicksTest, NothingPickedChangesNothing) {
  ds.fieldByName("CD003").setAsString("C9");
  lookup->answer = Variant();
  // An empty answer returns false and leaves the typed C9 in place.
  EXPECT_FALSE(picks.PickFieldValues(ds.fieldByName("CD003"), {}, Variant(), "C", "25"));
  EXPECT_EQ(ds.fieldByName("CD003").asString(), "C9");
  // The typed text is the look-up's starting text.
  EXPECT_EQ(lookup->request[4].toString(), "C9");
}

TEST_F(FieldPicksTest, DatePickerStartsFromTheFieldsDateOrToday) {
  struct Case {
    const char* stored;
    const char* start;  // empty: today
  };
  const Case cases[] = {
      {"20260301", "20260301"}, {"", ""}, {"00000000", ""}, {"20261341", ""}, {"abc", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ds.fieldByName("CD005").setAsString(c.stored);
    lookup->day = "";
    EXPECT_FALSE(picks.PickFieldDate(ds.fieldByName("CD005")));
    std::string today = QDate::currentDate().toString("yyyyMMdd").toStdString();
    EXPECT_EQ(lookup->dayRequest[1].toString(), *c.start ? std::string(c.start) : today);
    EXPECT_EQ(ds.fieldByName("CD005").asString(), c.stored);  // cancelled: kept
  }
  // DateMode 4 sets the first request value.
  picks.DateMode = 4;
  lookup->day = "20270102";
  EXPECT_TRUE(picks.PickFieldDate(ds.fieldByName("CD005")));
  EXPECT_TRUE(lookup->dayRequest[0].toBool());  // years from 1911
  EXPECT_EQ(ds.fieldByName("CD005").asString(), "20270102");
}

TEST_F(FieldPicksTest, APhraseReplacesTheTextOnlyWhenOneWasChosen) {
  ds.fieldByName("CD007").setAsString("原有备注");
  // With no phrase chosen, GetPhrase2 returns -1 and the stored remark stays.
  EXPECT_FALSE(picks.PickPhrase(ds.fieldByName("CD007")));
  EXPECT_EQ(ds.fieldByName("CD007").asString(), "原有备注");
  lookup->phrase = "按图纸加工";
  EXPECT_TRUE(picks.PickPhrase(ds.fieldByName("CD007")));
  EXPECT_EQ(ds.fieldByName("CD007").asString(), "按图纸加工");
}

}  // namespace
