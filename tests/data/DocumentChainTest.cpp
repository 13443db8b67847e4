// The data-module chain on a small local document (no server): audit
// stamping, body keys, line numbers, the duplicate-line check, field kinds.
#include <gtest/gtest.h>

#include "data/DoubleCD.h"
#include "services/Brokers.h"
#include "tests/data/DataTestSupport.h"

namespace kv {
namespace {

// Head K1+K2 with lines B1+B2 (the head's key) + LINE (numbered).
class LocalDocument : public TdmDouble {
 public:
  // Builds the field layout by hand. The seven audit fields are appended to both the head and the
  // body. The body's definitions then become the nested qryBody dataset field of the head, so
  // cdsBody1 is bound to that nested field and has no table of its own.
  explicit LocalDocument(DocumentWindow* w) : TdmDouble(w) {
    std::vector<FieldDef> audit = {
        {"COMPANY", FieldType::String, 10, 0, {}},   {"CREATOR", FieldType::String, 10, 0, {}},
        {"USR_GROUP", FieldType::String, 10, 0, {}}, {"CREATE_DATE", FieldType::String, 17, 0, {}},
        {"MODIFIER", FieldType::String, 10, 0, {}},  {"MODI_DATE", FieldType::String, 17, 0, {}},
        {"FLAG", FieldType::Float, 0, 0, {}}};
    std::vector<FieldDef> body = {{"B1", FieldType::String, 10, 0, {}},
                                  {"B2", FieldType::String, 4, 0, {}},
                                  {"LINE", FieldType::String, 4, 0, {}},
                                  {"ITEM", FieldType::String, 10, 0, {}},
                                  {"QTY", FieldType::Float, 0, 0, {}}};
    // The audit fields come after each level's own fields, so FLAG, MODIFIER and the stamp fields
    // exist on lines as well as on the head.
    body.insert(body.end(), audit.begin(), audit.end());
    std::vector<FieldDef> head = {{"K1", FieldType::String, 10, 0, {}},
                                  {"K2", FieldType::String, 4, 0, {}},
                                  {"NAME", FieldType::String, 20, 0, {}}};
    head.insert(head.end(), audit.begin(), audit.end());
    // The nested definition carries the body list as its child definitions. It is pushed after the
    // audit copy, so qryBody is the head's last field.
    head.push_back({"qryBody", FieldType::DataSet, 0, 0, body});
    cdsMain.fieldDefs() = head;
    for (auto& d : head) cdsMain.addField(d.name, d.type, d.size);
    for (auto& d : body) cdsBody1.addField(d.name, d.type, d.size);
    // This must come after the head's fields are added, because it looks up qryBody by name.
    cdsBody1.setDataSetField(&cdsMain.fieldByName("qryBody"));
  }
  // The head dataset is created before the keys are set and the body is opened. The body key
  // B1,B2,LINE begins with two fields that repeat the head key K1,K2. Today is fixed so that
  // CREATE_DATE can be checked against an exact value.
  void open() {
    cdsMain.createDataSet();
    SetKeyFields("K1,K2");
    SetBodyKeyFields("B1,B2,LINE");
    cdsBody1.open();
    Today = "20261212";
  }
};

class DocumentChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's message lookup echoes its two arguments followed by " %s", so a shown box text
    // begins with the code that shownCode compares. The service lambda answers every service name
    // with an empty Variant.
    host = std::make_shared<test::FakeHost>(
        [](const std::string& k, const std::string& c) { return k + c + " %s"; },
        [](const std::string&) { return Variant(); });
    broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    // User, company and group are the values the stamping tests expect in CREATOR, COMPANY and
    // USR_GROUP.
    broker.UserID = "ZHANGSAN";
    broker.CompanyID = "KVN01";
    broker.UserGroup = "G01";
    // The broker is set before open, so stamping and message lookups can reach it from the first
    // record on.
    dm.SetBroker(&broker);
    dm.open();
  }
  // A head in edit state with lines of the given items.
  void documentWithLines(std::vector<std::string> items) {
    window.mode = WindowMode::Insert;
    dm.cdsMain.append();
    dm.cdsMain.fieldByName("K1").setAsString("P1");
    dm.cdsMain.fieldByName("K2").setAsString("0001");
    dm.cdsMain.post();
    // The head is left in edit after posting, because lines can only be appended while the head is
    // being changed (see NoLineWhileTheHeadIsOnlyBrowsed).
    dm.cdsMain.edit();
    for (auto& it : items) {
      dm.cdsBody1.append();
      dm.cdsBody1.fieldByName("ITEM").setAsString(it);
      dm.cdsBody1.post();
    }
  }
  std::string text(const char* f) { return dm.cdsBody1.fieldByName(f).asString(); }
  // Message codes here are seven characters, e.g. "E100187", so only that prefix of the last box
  // text is compared.
  std::string shownCode() { return messages.messages->lastText().substr(0, 7); }

  // Members are built in declaration order and destroyed in reverse. The recording service is
  // therefore installed before dm exists and restored only after dm is gone, and dm, declared
  // last, can take the window's address.
  test::ScopedMessages messages;
  test::FakeWindow window;
  std::shared_ptr<test::FakeHost> host;
  TBrokers broker;
  LocalDocument dm{&window};
};

// Worked cases: an edit of 5 gives -((5+1) mod 1000) = -6; an edit of 999 gives -(1000 mod 1000) =
// 0; -3 is kept and MODIFIER stays unset. Both insert cases end at -1 without MODIFIER.
TEST_F(DocumentChain, AuditStampingFollowsTheRevisionFlag) {
  struct Case {
    double flagBefore;
    bool insert;
    double flagAfter;
    bool modifierSet;
  };
  // A new record is -1; an edit of n is -((n+1) mod 1000); a negative flag is
  // a record already changed, left alone.
  for (const Case& c :
       {Case{0, true, -1, false}, Case{-1, true, -1, false}, Case{5, false, -6, true},
        Case{999, false, 0, true}, Case{-3, false, -3, false}}) {
    SCOPED_TRACE(c.flagBefore);
    // Emptying the dataset first means each case starts from a single fresh head record.
    dm.cdsMain.emptyDataSet();
    window.mode = WindowMode::Insert;
    dm.cdsMain.append();
    dm.cdsMain.fieldByName("K1").setAsString("P1");
    dm.cdsMain.fieldByName("K2").setAsString("0001");
    dm.cdsMain.fieldByName("FLAG").setAsFloat(c.flagBefore);
    // append already stamped FLAG as -1, and that was overwritten just above. Stamping again tests
    // the insert rule against flagBefore.
    if (c.insert) dm.StampAudit(dm.cdsMain);
    dm.cdsMain.post();
    if (!c.insert) {
      window.mode = WindowMode::Edit;
      dm.cdsMain.edit();  // stamps through cdsMainAfterEdit
    }
    EXPECT_DOUBLE_EQ(dm.cdsMain.fieldByName("FLAG").asFloat(), c.flagAfter);
    EXPECT_EQ(dm.cdsMain.fieldByName("MODIFIER").asString() == "ZHANGSAN", c.modifierSet);
    // Cancelling discards the stamped edit before the next case empties the data.
    dm.cdsMain.cancel();
  }
}

// append alone fills the creation stamps from the broker and Today. The other text fields start as
// empty strings, not null.
TEST_F(DocumentChain, NewRecordIsStampedWithoutNulls) {
  window.mode = WindowMode::Insert;
  dm.cdsMain.append();
  EXPECT_EQ(dm.cdsMain.fieldByName("CREATOR").asString(), "ZHANGSAN");
  EXPECT_EQ(dm.cdsMain.fieldByName("COMPANY").asString(), "KVN01");
  EXPECT_EQ(dm.cdsMain.fieldByName("USR_GROUP").asString(), "G01");
  EXPECT_EQ(dm.cdsMain.fieldByName("CREATE_DATE").asString(), "20261212");
  EXPECT_DOUBLE_EQ(dm.cdsMain.fieldByName("FLAG").asFloat(), -1);
  EXPECT_FALSE(dm.cdsMain.fieldByName("NAME").isNull());  // empty text, not null
}

// Each appended line gets the head key in B1,B2 and a LINE number zero-padded to the field's four
// characters.
TEST_F(DocumentChain, LinesCopyTheHeadKeyAndAreNumbered) {
  documentWithLines({"A", "B", "C"});
  dm.cdsBody1.first();
  for (const char* line : {"0001", "0002", "0003"}) {
    EXPECT_EQ(text("B1"), "P1");
    EXPECT_EQ(text("B2"), "0001");
    EXPECT_EQ(text("LINE"), line);
    dm.cdsBody1.next();
  }
}

// Traced: the posted numbers are 1, 2, 10 and "AB" read as 0. The largest is 10, so the next is
// "0011". With no lines the result is "0001".
TEST_F(DocumentChain, NextLineNumberTakesTheLargestNumberPlusOne) {
  documentWithLines({});
  Field& line = dm.cdsBody1.fieldByName("LINE");
  EXPECT_EQ(dm.NextLineNumber(line), "0001");  // no lines
  for (const char* n : {"0001", "0002", "0010", "AB"}) {
    dm.cdsBody1.append();
    line.setAsString(n);
    dm.cdsBody1.post();
  }
  EXPECT_EQ(dm.NextLineNumber(line), "0011");  // letters count 0
}

// While the head key is unknown, the body fields that repeat it are filled with '~' up to each
// field's size. RefreshBodyKeys later overwrites them with the head's K1,K2, here P9 and 0002.
TEST_F(DocumentChain, PendingKeysMarkOnlyTheFieldsThatRepeatTheHeadKey) {
  window.mode = WindowMode::Insert;
  dm.cdsMain.append();  // head still being inserted: its key is not known
  dm.cdsBody1.append();
  EXPECT_EQ(text("B1"), "~~~~~~~~~~");  // cut to the field's size
  EXPECT_EQ(text("B2"), "~~~~");
  EXPECT_EQ(text("LINE"), "0001");  // the line's own key is numbered, not marked
  EXPECT_EQ(text("ITEM"), "");
  dm.cdsBody1.cancel();
  dm.cdsMain.fieldByName("K1").setAsString("P9");
  dm.cdsMain.fieldByName("K2").setAsString("0002");
  dm.cdsBody1.append();
  dm.cdsBody1.fieldByName("ITEM").setAsString("X");
  dm.cdsBody1.post();
  dm.RefreshBodyKeys();
  EXPECT_EQ(text("B1"), "P9");
  EXPECT_EQ(text("B2"), "0002");
}

// With the head posted to browse, appending a line raises AbortException. The line count and the
// body state are left unchanged.
TEST_F(DocumentChain, NoLineWhileTheHeadIsOnlyBrowsed) {
  documentWithLines({"A"});
  dm.cdsMain.post();
  EXPECT_THROW(dm.cdsBody1.append(), AbortException);
  EXPECT_EQ(dm.cdsBody1.recordCount(), 1);
  EXPECT_EQ(dm.cdsBody1.state(), DataSetState::Browse);
}

// The check compares ITEM with the other lines and excludes the current line by identity. After
// re-indexing by ITEM, "A" is first, yet it is not reported as its own duplicate.
TEST_F(DocumentChain, DuplicateLinesAreFoundByIdentityNotPosition) {
  documentWithLines({"C", "A", "B"});
  Field& item = dm.cdsBody1.fieldByName("ITEM");
  // Sorted by item, the line "A" moves to another position: it must still
  // not count as its own duplicate.
  dm.cdsBody1.setIndexFieldNames("ITEM");
  for (dm.cdsBody1.first(); !dm.cdsBody1.eof(); dm.cdsBody1.next())
    EXPECT_FALSE(dm.IsDuplicateLine(item)) << item.asString();
  dm.cdsBody1.first();
  // Editing the first line ("A") to "B" collides with the existing "B" line.
  dm.cdsBody1.edit();
  item.setAsString("B");
  EXPECT_TRUE(dm.IsDuplicateLine(item));
  dm.cdsBody1.cancel();
  dm.cdsBody1.append();
  item.setAsString("C");
  EXPECT_TRUE(dm.IsDuplicateLine(item));
  item.setAsString("D");
  EXPECT_FALSE(dm.IsDuplicateLine(item));
  dm.cdsBody1.post();
  // A posted line is known to the check at once.
  dm.cdsBody1.append();
  item.setAsString("D");
  EXPECT_TRUE(dm.IsDuplicateLine(item));
  dm.cdsBody1.cancel();
  // After a delete the check sees the lines as they are.
  ASSERT_TRUE(dm.cdsBody1.locate("ITEM", Variant("D")));
  // After deleting the only "D", a new "D" is no longer a duplicate.
  dm.cdsBody1.deleteRecord();
  dm.cdsBody1.append();
  item.setAsString("D");
  EXPECT_FALSE(dm.IsDuplicateLine(item));
  dm.cdsBody1.cancel();
}

// LeaveBody drops an appended line with no field set, even though ITEM is required. A line whose
// ITEM was set stays, which brings the count to 2.
TEST_F(DocumentChain, UntouchedNewLineIsCancelledWhenLeavingTheBody) {
  documentWithLines({"A"});
  dm.cdsBody1.fieldByName("ITEM").setRequired(true);
  dm.cdsBody1.append();  // entering the grid appends a line nobody fills
  dm.LeaveBody();
  EXPECT_EQ(dm.cdsBody1.state(), DataSetState::Browse);
  EXPECT_EQ(dm.cdsBody1.recordCount(), 1);
  dm.cdsBody1.append();
  dm.cdsBody1.fieldByName("ITEM").setAsString("B");
  dm.LeaveBody();  // a touched line is kept
  EXPECT_EQ(dm.cdsBody1.recordCount(), 2);
}

// Editing an existing line while the head is browsed is allowed, unlike appending, and posting it
// puts the head into Edit.
TEST_F(DocumentChain, BodyChangesPutTheHeadIntoEdit) {
  documentWithLines({"A"});
  dm.cdsMain.post();
  EXPECT_EQ(dm.cdsMain.state(), DataSetState::Browse);
  dm.cdsBody1.edit();
  dm.cdsBody1.fieldByName("QTY").setAsFloat(2);
  dm.cdsBody1.post();
  EXPECT_EQ(dm.cdsMain.state(), DataSetState::Edit);
}

// With the body page shown and its grid focused, panel 2 takes the body counter label and panel 3
// shows current/total, here 1/2 after first().
TEST_F(DocumentChain, CountersOfHeadAndBody) {
  documentWithLines({"A", "B"});
  dm.cdsMain.post();
  window.headPage = false;
  window.bodyFocused = true;
  dm.cdsBody1.first();
  EXPECT_EQ(window.panels[2], "单身笔数");
  EXPECT_EQ(window.panels[3], "1/2");
}

// KeyCondition prefixes each key with MasterTable and quotes the text values. In
// BuildKeyCondition, K1 takes the first alias "X.A", K2 falls back to table T, and NOPE, a field
// the dataset lacks, adds no term.
TEST_F(DocumentChain, KeyConditionQuotesTextsAndUsesTheMasterTable) {
  documentWithLines({});
  dm.cdsMain.post();
  dm.MasterTable = "DOC";
  std::string c;
  ASSERT_TRUE(dm.KeyCondition(c));
  EXPECT_EQ(c, "DOC.K1 = 'P1' and DOC.K2 = '0001'");
  ASSERT_TRUE(dm.BuildKeyCondition(dm.cdsMain, "DOC.K1,K2,NOPE", c, "T", "X.A,"));
  EXPECT_EQ(c, "X.A='P1' and T.K2='0001'");
}

// Sorting again by the same column reverses the order: ascending gives A, then descending gives C,
// then ascending again gives A.
TEST_F(DocumentChain, SortingByTheSameColumnAlternates) {
  documentWithLines({"B", "A", "C"});
  dm.cdsMain.post();
  auto first = [&] {
    dm.cdsBody1.first();
    return text("ITEM");
  };
  dm.SortBodyBy("ITEM");
  EXPECT_EQ(first(), "A");
  dm.SortBodyBy("ITEM");
  EXPECT_EQ(first(), "C");
  dm.SortBodyBy("ITEM");
  EXPECT_EQ(first(), "A");
}

TEST_F(DocumentChain, QuantitiesShowTheDecimalsOfTheSystemParameter) {
  broker.SetSetting("SYS068", "3");  // read as sys068: names without case
  // The argument is a dataset:field list naming which fields take the quantity format.
  dm.SetQuantityFields("CdsBody1:QTY");
  documentWithLines({"A"});
  Field& qty = dm.cdsBody1.fieldByName("QTY");
  dm.cdsBody1.edit();
  // 1,234.56789 is read past its thousands separator and rounded to three decimals, giving
  // 1234.568.
  qty.setText("1,234.56789");  // rounded to the quantity decimals when typed
  EXPECT_DOUBLE_EQ(qty.asFloat(), 1234.568);
  EXPECT_EQ(qty.displayText(), "1,234.568");
  qty.setAsFloat(2);
  EXPECT_EQ(qty.displayText(), "2.000");
  // With trailing zeros and thousands grouping turned off, 1234.5 shows as "1234.5" instead of
  // "1,234.500".
  dm.QuantityTrailingZeros = false;
  dm.QuantityThousands = false;
  qty.setAsFloat(1234.5);
  EXPECT_EQ(qty.displayText(), "1234.5");
  dm.cdsBody1.cancel();
}

// --- field kinds: typed text, stored value, shown text, message code
struct KindCase {
  const char* kind;
  // Value given to DateMode before typing. Mode 2 reads dates as month/day/year, and mode 3 reads
  // day before month.
  int mode;
  const char* typed;
  const char* stored;   // nullptr: rejected
  const char* code;     // message shown when rejected
  // When true, setAsString stores the value without OnSetText, so only validation rejects it, as
  // "2005" is with E200820.
  bool direct = false;  // the value stored as it is, then checked
};

// For each kind, "9 :5 " stores 0905 and "7" stores 07. A date without separators is refused with
// E000005, while the blank mask stores an empty value.
TEST_F(DocumentChain, FieldKindsStoreShowAndCheck) {
  documentWithLines({"A"});
  Field& f = dm.cdsBody1.fieldByName("ITEM");
  const KindCase cases[] = {
      {"time", 1, "9 :5 ", "0905", nullptr},
      {"time", 1, "24:00", nullptr, "E100187"},
      {"ym", 5, "089/3", "200003", nullptr},
      {"ym", 1, "2005", nullptr, "E200820", true},
      {"ym", 1, "2005/13", nullptr, "E100002"},
      {"date", 1, "2026/02/30", nullptr, "E000005"},
      {"date", 1, "20260301", nullptr, "E000005"},  // no separators: refused, not emptied
      {"date", 1, "    /  /  ", "", nullptr},       // the blank mask empties the field
      {"date", 2, "12/31/2026", "20261231", nullptr},
      {"day", 1, "32", nullptr, "E000005"},
      {"month", 1, "7", "07", nullptr},
      {"md", 3, "31/12", "1231", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.typed);
    dm.DateMode = c.mode;
    dm.DateSeparator = "/";
    std::string k = c.kind;
    // The same field serves every case, so the previous kind's handlers are cleared before new
    // ones are bound.
    f.OnSetText = nullptr;
    f.OnValidate = nullptr;
    f.OnGetText = nullptr;
    dm.cdsBody1.edit();
    // KEEP is set before any handler is bound, so it is stored unchecked and shows whether a
    // rejected entry left the value untouched.
    f.setAsString("KEEP");
    if (k == "time") {
      f.OnSetText = [&](Field& x, const std::string& t) { dm.TimeFieldSetText(x, t); };
      f.OnValidate = [&](Field& x) { dm.TimeFieldValidate(x); };
    } else if (k == "ym") {
      f.OnSetText = [&](Field& x, const std::string& t) { dm.YMFieldSetText(x, t); };
      f.OnValidate = [&](Field& x) { dm.YMFieldValidate(x); };
    } else if (k == "date") {
      dm.BindDateField(f);
    } else if (k == "day") {
      f.OnSetText = [&](Field& x, const std::string& t) { dm.DayFieldSetText(x, t); };
      f.OnValidate = [&](Field& x) { dm.DayFieldValidate(x); };
    } else if (k == "month") {
      f.OnSetText = [&](Field& x, const std::string& t) { dm.MonthFieldSetText(x, t); };
      f.OnValidate = [&](Field& x) { dm.MonthFieldValidate(x); };
    } else if (k == "md") {
      f.OnSetText = [&](Field& x, const std::string& t) { dm.MDFieldSetText(x, t); };
      f.OnValidate = [&](Field& x) { dm.MDFieldValidate(x); };
    }
    // Clearing the recorded boxes lets an accepted case prove that no box was shown, and lets a
    // rejected case read only its own code.
    messages.messages->shown.clear();
    if (c.stored) {
      f.setText(c.typed);
      EXPECT_EQ(f.asString(), c.stored);
      EXPECT_TRUE(messages.messages->shown.empty());
    } else {
      if (c.direct)
        EXPECT_THROW(f.setAsString(c.typed), AbortException);
      else
        EXPECT_THROW(f.setText(c.typed), AbortException);
      EXPECT_EQ(f.asString(), "KEEP");
      EXPECT_EQ(shownCode(), c.code);
    }
    dm.cdsBody1.cancel();
  }
}

TEST_F(DocumentChain, ShownTextsOfDatesAndNumbers) {
  // With 3 decimals the format fixes three places. With 0 it allows up to seven optional decimals.
  EXPECT_EQ(TdmRadical::NumberFieldDisplayFormat(3), "#,##0.000");
  EXPECT_EQ(TdmRadical::NumberFieldDisplayFormat(0), "#,##0.#######");
  documentWithLines({"A"});
  Field& f = dm.cdsBody1.fieldByName("ITEM");
  dm.cdsBody1.edit();
  f.setAsString("20261231");
  std::string shown;
  // The stored 20261231 is shown as year/month/day, month/day/year or day/month/year for DateMode
  // 1, 2 and 3.
  for (auto [mode, expect] : {std::pair{1, "2026/12/31"}, {2, "12/31/2026"}, {3, "31/12/2026"}}) {
    dm.DateMode = mode;
    dm.DateFieldGetText(f, shown, true);
    EXPECT_EQ(shown, expect);
  }
  dm.DateMode = 1;
  // The edit mask follows the same per-mode order and separator, with digits marked by 9.
  EXPECT_EQ(dm.DateFieldEditMask(), "9999/99/99;1; ");
  dm.DateMode = 2;
  EXPECT_EQ(dm.DateFieldEditMask(), "99/99/9999;1; ");
  dm.cdsBody1.cancel();
}

}  // namespace
}  // namespace kv
