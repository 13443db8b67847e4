/*
 * Exercises ClientDataSet as an in-memory table: the edit, post and cancel event order, Abort and
 * validation in handlers, new and required rows, navigation, bookmarks, locate and lookup,
 * indexes, cloned cursors, and calculated and lookup fields. Most tests use the Items fixture,
 * which starts on the first of four merged rows with an empty change log. The FetchOnDemand tests
 * drive a dataset from test::FakeProvider and check how many rows each open, scroll or explicit
 * fetch asks for and holds. The last group checks DataSource, DataLink and FieldDataLink: which
 * notices reach controls, how disableControls holds them back, and how a link pushes typed text
 * into its field before a post.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeProvider.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

namespace kv {
namespace {

// A flat item list: CODE text 20, NAME text 40, QTY float.
class Items : public ::testing::Test {
 protected:
  // Codes mix upper and lower case, so the case-sensitive and case-insensitive CODE orders tested
  // below differ.
  void SetUp() override {
    ds.fieldDefs() = {{"CODE", FieldType::String, 20, 0, {}},
                      {"NAME", FieldType::String, 40, 0, {}},
                      {"QTY", FieldType::Float, 0, 0, {}}};
    ds.createDataSet();
    for (auto [c, n, q] : {std::tuple{"A01", "apple", 3.0},
                           {"b02", "Banana", 1.0},
                           {"C03", "cherry", 2.0},
                           {"a04", "Apricot", 5.0}})
      ds.appendRecord({Variant(c), Variant(n), Variant(q)});
    // Makes the four rows the baseline, so each test starts with changeCount 0 and oldValue
    // reports these values.
    ds.mergeChangeLog();
    ds.first();
  }
  // Walks from first to eof, collecting CODE in the current index order, then goes back to the
  // saved row. The walk is real scrolling, so scroll handlers and pending-row rules apply.
  std::vector<std::string> codes(ClientDataSet& d) {
    std::vector<std::string> out;
    Bookmark b = d.bookmark();
    for (d.first(); !d.eof(); d.next()) out.push_back(d.fieldByName("CODE").asString());
    // If the saved row was deleted, gotoBookmark would throw (see BookmarksSurviveReordering), so
    // the cursor is left at eof instead.
    if (d.bookmarkValid(b)) d.gotoBookmark(b);
    return out;
  }
  ClientDataSet ds{"cdsItems"};
};

// AfterEdit still sees Edit and AfterPost already sees Browse, so each After handler runs once the
// state has changed.
TEST_F(Items, EditPostCancelRunEventsInOrder) {
  std::vector<std::string> log;
  ds.BeforeEdit = [&](ClientDataSet&) { log.push_back("BeforeEdit"); };
  ds.AfterEdit = [&](ClientDataSet& d) {
    log.push_back(std::string("AfterEdit:") + dataSetStateName(d.state()));
  };
  ds.BeforePost = [&](ClientDataSet&) { log.push_back("BeforePost"); };
  ds.AfterPost = [&](ClientDataSet& d) {
    log.push_back(std::string("AfterPost:") + dataSetStateName(d.state()));
  };
  ds.BeforeCancel = [&](ClientDataSet&) { log.push_back("BeforeCancel"); };
  ds.AfterCancel = [&](ClientDataSet&) { log.push_back("AfterCancel"); };

  ds.edit();
  ds.fieldByName("NAME").setAsString("APPLE");
  ds.post();
  ds.edit();
  ds.fieldByName("NAME").setAsString("lost");
  ds.cancel();
  EXPECT_EQ(ds.fieldByName("NAME").asString(), "APPLE");
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit:Edit", "BeforePost",
                                           "AfterPost:Browse", "BeforeEdit", "AfterEdit:Edit",
                                           "BeforeCancel", "AfterCancel"}));
  // The first post is still pending in the change log, so the row counts as modified. oldValue is
  // the merged baseline "apple", not the value the cancel went back to.
  EXPECT_EQ(ds.updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(ds.fieldByName("NAME").oldValue().toString(), "apple");
}

// Each Before handler is tried in turn and cleared again so it cannot affect the next operation.
TEST_F(Items, AbortInAnyBeforeHandlerStopsTheOperation) {
  ds.BeforeEdit = [](ClientDataSet&) { Abort(); };
  EXPECT_THROW(ds.edit(), AbortException);
  EXPECT_EQ(ds.state(), DataSetState::Browse);
  ds.BeforeEdit = nullptr;

  ds.BeforePost = [](ClientDataSet&) { Abort(); };
  ds.edit();
  ds.fieldByName("QTY").setAsFloat(99);
  EXPECT_THROW(ds.post(), AbortException);
  EXPECT_EQ(ds.state(), DataSetState::Edit);  // still editing, value kept for another try
  EXPECT_DOUBLE_EQ(ds.fieldByName("QTY").asFloat(), 99);
  ds.cancel();
  EXPECT_DOUBLE_EQ(ds.fieldByName("QTY").asFloat(), 3);
  // The refused post logged nothing and the cancel dropped the edit, so the log is empty again.
  EXPECT_EQ(ds.changeCount(), 0);
  ds.BeforePost = nullptr;

  ds.BeforeDelete = [](ClientDataSet&) { Abort(); };
  EXPECT_THROW(ds.deleteRecord(), AbortException);
  EXPECT_EQ(ds.recordCount(), 4);
  ds.BeforeDelete = nullptr;

  ds.BeforeInsert = [](ClientDataSet&) { Abort(); };
  // append is also stopped by BeforeInsert: no row is added and the state never leaves Browse.
  EXPECT_THROW(ds.append(), AbortException);
  EXPECT_EQ(ds.state(), DataSetState::Browse);
  EXPECT_EQ(ds.recordCount(), 4);
}

// One value passes, then two are refused in different ways, and the last passing value must
// survive each refusal.
TEST_F(Items, FailingValidationKeepsTheOldValue) {
  Field& qty = ds.fieldByName("QTY");
  qty.OnValidate = [](Field& f) {
    if (f.asFloat() < 0) throw DataSetError("negative");
  };
  int changes = 0;
  qty.OnChange = [&](Field&) { ++changes; };
  ds.edit();
  qty.setAsFloat(7);
  EXPECT_THROW(qty.setAsFloat(-1), DataSetError);
  EXPECT_DOUBLE_EQ(qty.asFloat(), 7);
  // Abort in OnValidate rejects a text write just as a thrown DataSetError rejects a float write.
  qty.OnValidate = [](Field&) { Abort(); };
  EXPECT_THROW(qty.setText("8"), AbortException);
  EXPECT_DOUBLE_EQ(qty.asFloat(), 7);
  // OnChange ran only for the accepted 7, so it runs after validation succeeds and never for a
  // refused value.
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(qty.setText("eight"), DataSetError);  // not a number: refused before validation
  EXPECT_DOUBLE_EQ(qty.asFloat(), 7);
}

// The fixture dataset is in Browse, so a field write without edit() throws and leaves the value
// unchanged.
TEST_F(Items, WritingOutsideEditIsRefused) {
  EXPECT_THROW(ds.fieldByName("NAME").setAsString("x"), DataSetError);
  EXPECT_EQ(ds.fieldByName("NAME").asString(), "apple");
}

// A value set in OnNewRecord counts as a default: the new row stays unmodified, and scrolling away
// discards it rather than posting it.
TEST_F(Items, NewRecordDefaultsDoNotCountAsAChange) {
  ds.OnNewRecord = [](ClientDataSet& d) { d.fieldByName("QTY").setAsFloat(0); };
  ds.append();
  EXPECT_FALSE(ds.modified());
  EXPECT_DOUBLE_EQ(ds.fieldByName("QTY").asFloat(), 0);
  ds.next();  // leaving an untouched new row drops it
  EXPECT_EQ(ds.recordCount(), 4);
  ds.append();
  ds.fieldByName("CODE").setAsString("D05");
  // The CODE write marks the row as modified, so scrolling posts it: five rows and one logged
  // change.
  ds.prior();  // a touched one is posted
  EXPECT_EQ(ds.recordCount(), 5);
  EXPECT_EQ(ds.changeCount(), 1);
}

// Cancelling from inside OnNewRecord ends the insert at once: state is back to Browse, AfterInsert
// is skipped and no row is added.
TEST_F(Items, NewRecordHandlerMayCancelTheRow) {
  ds.OnNewRecord = [](ClientDataSet& d) { d.cancel(); };
  int after = 0;
  ds.AfterInsert = [&](ClientDataSet&) { ++after; };
  ds.append();
  EXPECT_EQ(ds.state(), DataSetState::Browse);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(ds.recordCount(), 4);
}

TEST_F(Items, RequiredFieldIsCheckedAtPost) {
  ds.fieldByName("CODE").setRequired(true);
  ds.append();
  ds.fieldByName("NAME").setAsString("no code");
  // Post fails on the empty required CODE but leaves the row in Insert so it can be completed and
  // posted again.
  EXPECT_THROW(ds.post(), DataSetError);
  EXPECT_EQ(ds.state(), DataSetState::Insert);
  ds.fieldByName("CODE").setAsString("E06");
  ds.post();
  EXPECT_EQ(ds.recordCount(), 5);
}

TEST_F(Items, InsertGoesBeforeTheCurrentRowAppendAtTheEnd) {
  ds.next();  // b02
  ds.insert();
  ds.fieldByName("CODE").setAsString("X");
  ds.post();
  // insert() placed X at the cursor's position 2 and pushed b02 to 3. append() adds Z after a04
  // regardless of the cursor.
  EXPECT_EQ(ds.recNo(), 2);
  ds.append();
  ds.fieldByName("CODE").setAsString("Z");
  ds.post();
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"A01", "X", "b02", "C03", "a04", "Z"}));
}

// moveBy returns the number of rows actually moved. From row 1, +2 reaches 3, +5 can move only 1
// more to row 4 and sets eof, and after prior, -10 moves back 2 to row 1 and sets bof.
TEST_F(Items, NavigationFlags) {
  EXPECT_TRUE(ds.bof());
  EXPECT_EQ(ds.moveBy(2), 2);
  EXPECT_EQ(ds.recNo(), 3);
  EXPECT_EQ(ds.moveBy(5), 1);
  EXPECT_TRUE(ds.eof());
  // eof is a flag: the cursor stays on the last row instead of moving past it.
  EXPECT_EQ(ds.recNo(), 4);
  ds.prior();
  EXPECT_FALSE(ds.eof());
  EXPECT_EQ(ds.moveBy(-10), -2);
  EXPECT_TRUE(ds.bof());
  ds.setRecNo(3);
  EXPECT_EQ(ds.fieldByName("CODE").asString(), "C03");
  ds.last();
  ds.deleteRecord();  // the last row goes: the cursor stays on the new last one
  EXPECT_EQ(ds.fieldByName("CODE").asString(), "C03");
  EXPECT_EQ(ds.recordCount(), 3);
}

// emptyDataSet leaves the dataset open with no rows. Deleting then throws, while edit() falls back
// to inserting a new row.
TEST_F(Items, DeleteOnEmptyDataSetIsAnError) {
  ds.emptyDataSet();
  EXPECT_TRUE(ds.isEmpty());
  EXPECT_THROW(ds.deleteRecord(), DataSetError);
  ds.edit();  // editing an empty dataset starts a new row
  EXPECT_EQ(ds.state(), DataSetState::Insert);
}

// The bookmark names the row, not its position: by ascending QTY (b02 1, C03 2, A01 3, a04 5), C03
// is found at recNo 2 instead of 3.
TEST_F(Items, BookmarksSurviveReordering) {
  ds.setRecNo(3);
  Bookmark b = ds.bookmark();
  ds.setIndexFieldNames("QTY");
  ds.first();
  ds.gotoBookmark(b);
  EXPECT_EQ(ds.fieldByName("CODE").asString(), "C03");
  EXPECT_EQ(ds.recNo(), 2);
  ds.deleteRecord();
  // Deleting the row invalidates its bookmark, and going to it then throws.
  EXPECT_FALSE(ds.bookmarkValid(b));
  EXPECT_THROW(ds.gotoBookmark(b), DataSetError);
}

// One locate call and its result. fields is a semicolon list; for more than one field, values is
// an array with one entry per field.
struct LocateCase {
  const char* fields;
  Variant values;
  LocateOptions options;
  const char* expect;  // CODE of the row found, nullptr when none
};

TEST_F(Items, LocateOptions) {
  // The partial-key cases show that the key must be a prefix: "ap" finds apple first, "Ap" only
  // Apricot, and "apple pie" matches nothing because it is longer than every name. Variant(5)
  // matches the float 5.0, and spaces around field names are ignored.
  const LocateCase cases[] = {
      {"CODE", Variant("C03"), 0, "C03"},
      {"CODE", Variant("c03"), 0, nullptr},
      {"CODE", Variant("c03"), LocateCaseInsensitive, "C03"},
      {"NAME", Variant("ap"), LocatePartialKey, "A01"},
      {"NAME", Variant("Ap"), LocatePartialKey, "a04"},
      {"NAME", Variant("ap"), LocatePartialKey | LocateCaseInsensitive, "A01"},
      {"NAME", Variant("apple pie"), LocatePartialKey, nullptr},
      {"NAME;QTY", Variant::arrayOf({Variant("Apricot"), Variant(5)}), 0, "a04"},
      {"NAME;QTY", Variant::arrayOf({Variant("Apricot"), Variant(4)}), 0, nullptr},
      {" NAME ; QTY ", Variant::arrayOf({Variant("banana"), Variant(1.0)}), LocateCaseInsensitive,
       "b02"},
  };
  for (const auto& c : cases) {
    // Each search starts on b02, so a failed locate shows up as the cursor staying on b02.
    ds.setRecNo(2);
    bool found = ds.locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expect != nullptr) << c.fields << " " << c.values.toString();
    EXPECT_EQ(ds.fieldByName("CODE").asString(), c.expect ? c.expect : "b02")
        << c.fields << " " << c.values.toString();
  }
  // Both a field name that does not exist and a single value given for two fields throw rather
  // than returning false.
  EXPECT_THROW(ds.locate("NOPE", Variant(1)), DataSetError);
  EXPECT_THROW(ds.locate("NAME;QTY", Variant("x")), DataSetError);
  // lookup returns the result field of the first match, or a null Variant when nothing matches.
  EXPECT_EQ(ds.lookup("CODE", Variant("C03"), "NAME").toString(), "cherry");
  EXPECT_TRUE(ds.lookup("CODE", Variant("none"), "NAME").isNull());
  EXPECT_EQ(ds.recNo(), 2);  // lookup does not move
}

TEST_F(Items, DescendingIndexKeepsOrderAfterEdits) {
  // Descending by QTY gives a04 5, A01 3, C03 2, b02 1.
  ds.addIndex({"byQtyDesc", "QTY", IndexDescending, "", ""});
  ds.setIndexName("byQtyDesc");
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"a04", "A01", "C03", "b02"}));
  ds.locate("CODE", Variant("b02"));
  ds.edit();
  ds.fieldByName("QTY").setAsFloat(10);
  ds.post();
  // Posting QTY 10 moves b02 from last to first place in the index, and the cursor moves with it.
  EXPECT_EQ(ds.recNo(), 1);  // the cursor follows the row to its new place
  EXPECT_EQ(ds.fieldByName("CODE").asString(), "b02");
  ds.append();
  ds.fieldByName("CODE").setAsString("N");
  // QTY 4 places N between a04 (5) and A01 (3).
  ds.fieldByName("QTY").setAsFloat(4);
  ds.post();
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"b02", "a04", "N", "A01", "C03"}));
  // An empty name drops the index and goes back to insertion order, with N last. An unknown name
  // throws.
  ds.setIndexName("");
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"A01", "b02", "C03", "a04", "N"}));
  EXPECT_THROW(ds.setIndexName("missing"), DataSetError);
}

TEST_F(Items, IndexFieldNamesMixedAndCaseInsensitive) {
  // Case-sensitive ordering puts the upper-case codes A01 and C03 before the lower-case a04 and
  // b02.
  ds.setIndexFieldNames("CODE");
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"A01", "C03", "a04", "b02"}));
  ds.addIndex({"ci", "CODE", IndexCaseInsensitive, "", ""});
  // The case-insensitive index sorts by letter alone: A01, a04, b02, C03.
  ds.setIndexName("ci");
  EXPECT_EQ(codes(ds), (std::vector<std::string>{"A01", "a04", "b02", "C03"}));
  EXPECT_THROW(ds.setIndexFieldNames("NOPE"), DataSetError);
}

// The clone shares the source's rows but keeps its own cursor and index. It sees only posted
// changes, and its deletes reach the source.
TEST_F(Items, CloneCursorSeesPostsAndKeepsItsOwnPosition) {
  ClientDataSet shadow("shadow");
  shadow.cloneCursor(ds);
  shadow.last();
  ds.first();
  ds.edit();
  ds.fieldByName("NAME").setAsString("APPLE");
  ds.post();
  EXPECT_EQ(shadow.fieldByName("CODE").asString(), "a04");  // own position kept
  ASSERT_TRUE(shadow.locate("CODE", Variant("A01")));
  EXPECT_EQ(shadow.fieldByName("NAME").asString(), "APPLE");
  ds.append();
  ds.fieldByName("CODE").setAsString("NEW");
  EXPECT_EQ(shadow.recordCount(), 4);  // not posted yet
  ds.post();
  EXPECT_EQ(shadow.recordCount(), 5);
  shadow.locate("CODE", Variant("b02"));
  shadow.deleteRecord();
  EXPECT_EQ(ds.recordCount(), 4);
  EXPECT_FALSE(ds.locate("CODE", Variant("b02")));
  shadow.setIndexFieldNames("QTY");  // own order does not touch the source's
  // The source is still in insertion order even though the clone now sorts by QTY.
  EXPECT_EQ(codes(ds)[0], "A01");
}

// DOUBLE is QTY times 2, recomputed from the edit buffer: 2.5 gives 5, the edit to 4 gives 8, and
// the cancel goes back to 5.
TEST_F(Items, CalculatedAndLookupFields) {
  ClientDataSet names("names");
  names.fieldDefs() = {{"CODE", FieldType::String, 20, 0, {}},
                       {"TITLE", FieldType::String, 20, 0, {}}};
  names.createDataSet();
  names.appendRecord({Variant("C03"), Variant("Cherry tree")});

  ds.close();
  ClientDataSet d2("items2");
  d2.addField("CODE", FieldType::String, 20);
  d2.addField("QTY", FieldType::Float);
  Field& dbl = d2.addField("DOUBLE", FieldType::Float, 0, FieldKind::Calculated);
  // TITLE takes its value from names: the row's CODE is matched against names' CODE, and TITLE is
  // read from the matching row.
  Field& title = d2.addField("TITLE", FieldType::String, 20, FieldKind::Lookup);
  title.lookupDataSet = &names;
  title.keyFields = "CODE";
  title.lookupKeyFields = "CODE";
  title.lookupResultField = "TITLE";
  d2.OnCalcFields = [](ClientDataSet& d) {
    // OnCalcFields runs in the CalcFields state, which is the only state where the calculated
    // field may be written; the write at 321 throws.
    EXPECT_EQ(d.state(), DataSetState::CalcFields);
    d.fieldByName("DOUBLE").setAsFloat(d.fieldByName("QTY").asFloat() * 2);
  };
  d2.createDataSet();
  d2.appendRecord({Variant("C03"), Variant(2.5)});
  EXPECT_DOUBLE_EQ(dbl.asFloat(), 5);
  EXPECT_EQ(title.asString(), "Cherry tree");
  d2.edit();
  d2.fieldByName("QTY").setAsFloat(4);
  EXPECT_DOUBLE_EQ(dbl.asFloat(), 8);  // recalculated while editing
  EXPECT_THROW(dbl.setAsFloat(1), DataSetError);
  d2.cancel();
  EXPECT_DOUBLE_EQ(dbl.asFloat(), 5);
}

// An InternalCalc field is computed when the row is posted and kept with the row: QTY 2 gives
// TOTAL 20.
TEST(InternalCalc, ComputedAtPostAndStoredWithTheRow) {
  ClientDataSet ds("cds");
  ds.addField("QTY", FieldType::Float);
  ds.addField("TOTAL", FieldType::Float, 0, FieldKind::InternalCalc);
  ds.OnCalcFields = [](ClientDataSet& d) {
    // TOTAL is written only in the InternalCalc pass, so the value the clone reads can only be the
    // one stored at post.
    if (d.state() == DataSetState::InternalCalc)
      d.fieldByName("TOTAL").setAsFloat(d.fieldByName("QTY").asFloat() * 10);
  };
  ds.createDataSet();
  ds.appendRecord({Variant(2)});
  EXPECT_DOUBLE_EQ(ds.fieldByName("TOTAL").asFloat(), 20);
  ClientDataSet clone("clone");
  clone.cloneCursor(ds);
  EXPECT_DOUBLE_EQ(clone.fieldByName("TOTAL").asFloat(), 20);  // stored, not recomputed
  DataPacket d = ds.delta();
  // The single field in the delta is QTY; TOTAL is left out.
  EXPECT_EQ(d.fields.size(), 1u);  // computed values do not travel
}

// With packetRecords 2, open loads 2 rows, moving past row 2 loads the next 2, and last() loads
// the final one: three packets for five rows.
TEST(FetchOnDemand, PacketsArriveWhileScrolling) {
  auto provider = std::make_shared<test::FakeProvider>(test::documentPacket(5, 0));
  ClientDataSet ds("cdsMain");
  ds.setProvider(provider);
  ds.packetRecords = 2;
  ds.params() = {{"WHERE", Variant("CC002='G1'")}};
  ds.open();
  // params() is passed to the provider with the request.
  EXPECT_EQ(provider->lastParams[0].second.toString(), "CC002='G1'");
  EXPECT_EQ(ds.recordCount(), 2);
  EXPECT_FALSE(ds.allFetched());
  ds.next();
  ds.next();  // past the second row: the next packet comes
  EXPECT_EQ(ds.recordCount(), 4);
  EXPECT_EQ(ds.fieldByName("CC001").asString(), "H2");
  ds.last();
  EXPECT_EQ(ds.recordCount(), 5);
  EXPECT_TRUE(ds.allFetched());
  EXPECT_EQ(provider->packets, 3);
}

// What an open asks the provider for, and what it holds when the provider
// sends fewer rows than asked.
TEST(FetchOnDemand, OpenAsksForThePacketSizeAndAllMeansAll) {
  // packetRecords is what the dataset asks for, cap limits the rows the provider returns per
  // packet (0 for no limit), rowsAfterOpen is what open holds, and asked lists each requested size
  // in order.
  struct Case {
    int packetRecords, cap;
    int rowsAfterOpen;
    std::vector<int> asked;
  };
  // With packetRecords 3 and cap 2 the provider sends only 2 rows, and open holds those 2 without
  // asking again. Whatever open holds, last() always fetches the rest up to five rows.
  const std::vector<Case> cases = {
      {kProviderPacket, 0, 5, {kProviderPacket}},  // a provider without a size: all
      {kProviderPacket, 2, 2, {kProviderPacket}},  // the server's size: one packet
      {-1, 2, 5, {-1, -1, -1}},                    // all: every split packet
      {3, 2, 2, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packetRecords);
    auto provider = std::make_shared<test::FakeProvider>(test::documentPacket(5, 1));
    provider->cap = c.cap;
    ClientDataSet ds("cdsMain");
    // The default packet size is kProviderPacket, so the provider decides the size.
    EXPECT_EQ(ds.packetRecords, kProviderPacket);
    ds.setProvider(provider);
    ds.packetRecords = c.packetRecords;
    ds.open();
    EXPECT_EQ(ds.recordCount(), c.rowsAfterOpen);
    EXPECT_EQ(provider->asked, c.asked);
    ds.last();
    EXPECT_EQ(ds.recordCount(), 5);
  }
}

// With fetchOnDemand off, scrolling past the loaded rows stops at eof instead of fetching; rows
// arrive only when getNextPacket is called.
TEST(FetchOnDemand, OffTheDataSetWaitsForAnExplicitFetch) {
  auto provider = std::make_shared<test::FakeProvider>(test::documentPacket(3, 0));
  ClientDataSet ds("cdsMain");
  ds.setProvider(provider);
  ds.packetRecords = 2;
  ds.fetchOnDemand = false;
  ds.open();
  ds.next();
  ds.next();
  EXPECT_TRUE(ds.eof());
  EXPECT_EQ(ds.recordCount(), 2);
  // The way the document module does it: fetch in BeforeScroll at the end.
  ds.BeforeScroll = [](ClientDataSet& d) {
    if (d.eof()) d.getNextPacket();
  };
  ds.last();
  ds.next();
  EXPECT_EQ(ds.recordCount(), 3);
  EXPECT_EQ(ds.fieldByName("CC001").asString(), "H2");
  // Once the provider has nothing left, getNextPacket returns 0.
  EXPECT_EQ(ds.getNextPacket(), 0);
}

TEST(DataSetOpen, WithoutRowsOrProviderIsAnError) {
  ClientDataSet ds("cds");
  // open needs rows or a provider; on failure the dataset stays inactive.
  EXPECT_THROW(ds.open(), DataSetError);
  EXPECT_FALSE(ds.active());
}

TEST(DataSetOpen, PersistentFieldMissingFromTheDataRefusesToOpen) {
  ClientDataSet ds("cds");
  ds.addField("CC001", FieldType::String, 20);
  ds.addField("NOPE", FieldType::String, 20);
  // A field added before loading must exist in the packet, or the load throws and the dataset
  // stays closed.
  EXPECT_THROW(ds.loadFromPacket(test::documentPacket(1, 0)), DataSetError);
  EXPECT_FALSE(ds.active());
}

// ---------------------------------------------------------------- data sources

struct Recorder : FieldDataLink {
  // Logs each notice the link receives. OnUpdateData is where the link writes its pending text
  // into the field before a post.
  std::vector<std::string> events;
  std::string pendingText;
  Recorder() {
    OnDataChange = [this] { events.push_back("data"); };
    OnEditingChange = [this] { events.push_back(editing() ? "editing" : "browsing"); };
    OnUpdateData = [this] { field()->setAsString(pendingText); };
  }
};

// disableControls calls are counted: two need two enableControls, and the notices held between
// them arrive as one data change.
TEST_F(Items, DataSourceNotifiesAndControlsCanBeDisabled) {
  DataSource src(&ds);
  int dataChanges = 0, stateChanges = 0;
  src.OnDataChange = [&](DataSource&, Field*) { ++dataChanges; };
  src.OnStateChange = [&](DataSource&) { ++stateChanges; };
  ds.next();
  EXPECT_EQ(dataChanges, 1);
  ds.disableControls();
  ds.disableControls();
  ds.next();
  ds.next();
  ds.enableControls();
  EXPECT_EQ(dataChanges, 1);  // still disabled once
  ds.enableControls();
  EXPECT_EQ(dataChanges, 2);  // one change for everything that happened
  ds.enableControls();        // extra calls are harmless
  ds.edit();
  // edit and cancel each send exactly one state change.
  EXPECT_EQ(stateChanges, 1);
  ds.cancel();
  EXPECT_EQ(stateChanges, 2);
  // A disabled source passes on no notices and reports Inactive although the dataset is still
  // open.
  src.setEnabled(false);
  int before = dataChanges;
  ds.first();
  EXPECT_EQ(dataChanges, before);
  EXPECT_EQ(src.state(), DataSetState::Inactive);
}

// A grid rebuilds its columns on a layout or open-state notice only; one
// held back while controls were disabled must still reach it as such.
struct NoticeLog : DataLink {
  // Records which of the three notices arrive and in what order.
  std::vector<std::string> seen;
  void activeChanged() override { seen.push_back("active"); }
  void dataSetChanged() override { seen.push_back("change"); }
  void layoutChanged() override { seen.push_back("layout"); }
};

// Several notices held together arrive as one: layout outranks a row change, and close or open
// outranks both.
TEST_F(Items, EnablingControlsSendsTheStrongestHeldNoticeOnce) {
  const struct {
    const char* name;
    std::function<void(ClientDataSet&)> whileDisabled;
    std::vector<std::string> expected;
  } cases[] = {
      {"rows only", [](ClientDataSet& d) { d.next(); }, {"change"}},
      {"labels and widths",
       [](ClientDataSet& d) {
         d.fieldByName("CODE").setDisplayLabel("编号");
         d.next();
         d.fieldByName("NAME").setDisplayWidth(12);
       },
       {"layout"}},
      {"hidden field then reopened",
       [](ClientDataSet& d) {
         d.fieldByName("QTY").setVisible(false);
         d.close();
         d.createDataSet();
       },
       {"active"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an open dataset with a fresh source and link.
    if (!ds.active()) ds.createDataSet();
    DataSource src(&ds);
    NoticeLog log;
    log.setDataSource(&src);
    // Clears anything logged while attaching, so only notices from the disabled block are
    // compared.
    log.seen.clear();
    ds.disableControls();
    c.whileDisabled(ds);
    EXPECT_TRUE(log.seen.empty());
    ds.enableControls();
    EXPECT_EQ(log.seen, c.expected);
  }
}

// link.edit() puts the dataset into Edit. modified() marks the link as having unsaved text, and
// post then calls OnUpdateData, so "typed" reaches the field and the flag is cleared.
TEST_F(Items, FieldDataLinkWritesPendingTextBeforePost) {
  DataSource src(&ds);
  Recorder link;
  link.setDataSource(&src);
  link.setFieldName("NAME");
  ASSERT_NE(link.field(), nullptr);
  EXPECT_TRUE(link.canModify());
  link.events.clear();
  EXPECT_TRUE(link.edit());
  link.pendingText = "typed";
  link.modified();
  ds.post();
  EXPECT_EQ(ds.fieldByName("NAME").asString(), "typed");
  EXPECT_FALSE(link.isModified());
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), "editing"), link.events.end());
  // The post ends editing, so the last notice is the switch back to browsing.
  EXPECT_EQ(link.events.back(), "browsing");
  // A read-only field makes canModify false even though the dataset is still active.
  ds.fieldByName("NAME").setReadOnly(true);
  EXPECT_FALSE(link.canModify());
}

// withRecord makes row r current only while the callback runs. It fires no scroll event, computes
// calculated fields for that row, and shows the pending edit for the edited row: R1 is 10 times 2
// = 20, R2 is 4, R3 is 6.
TEST(GridRows, OtherRowsAreReadWithoutScrollEvents) {
  ClientDataSet ds("cds");
  ds.addField("CODE", FieldType::String, 10);
  ds.addField("QTY", FieldType::Float);
  ds.addField("TWICE", FieldType::Float, 0, FieldKind::Calculated);
  ds.OnCalcFields = [](ClientDataSet& d) {
    d.fieldByName("TWICE").setAsFloat(d.fieldByName("QTY").asFloat() * 2);
  };
  ds.createDataSet();
  for (int i = 1; i <= 3; ++i) ds.appendRecord({Variant("R" + std::to_string(i)), Variant(i)});
  ds.first();
  int scrolls = 0;
  ds.AfterScroll = [&](ClientDataSet&) { ++scrolls; };
  ds.edit();
  ds.fieldByName("QTY").setAsFloat(10);  // pending edit of row 1
  std::vector<std::string> painted;
  for (int r = 1; r <= ds.recordCount(); ++r)
    ds.withRecord(r, [&] {
      painted.push_back(ds.fieldByName("CODE").asString() + "=" +
                        ds.fieldByName("TWICE").asString());
    });
  EXPECT_EQ(painted, (std::vector<std::string>{"R1=20", "R2=4", "R3=6"}));
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(ds.state(), DataSetState::Edit);
  // After each withRecord call, the edit buffer of the current row is back with its pending value.
  EXPECT_DOUBLE_EQ(ds.fieldByName("TWICE").asFloat(), 20);  // the current row is back
  // Rows reached through withRecord can only be read, and a row number outside 1..recordCount
  // throws.
  ds.withRecord(2, [&] { EXPECT_THROW(ds.fieldByName("QTY").setAsFloat(1), DataSetError); });
  EXPECT_THROW(ds.withRecord(9, [] {}), DataSetError);
  ds.post();
  EXPECT_DOUBLE_EQ(ds.fieldByName("QTY").asFloat(), 10);
}

// focusControl on QTY reaches only the link bound to QTY, not the one for NAME.
TEST_F(Items, FocusGoesToTheControlOfTheField) {
  DataSource src(&ds);
  FieldDataLink nameLink, qtyLink;
  nameLink.setDataSource(&src);
  nameLink.setFieldName("NAME");
  qtyLink.setDataSource(&src);
  qtyLink.setFieldName("QTY");
  std::string focused;
  nameLink.OnFocusControl = [&] { focused = "name"; };
  qtyLink.OnFocusControl = [&] { focused = "qty"; };
  ds.fieldByName("QTY").focusControl();
  EXPECT_EQ(focused, "qty");
}

// The source is heap-allocated so it outlives the dataset. Destroying the dataset sets the
// source's dataSet() to null, so deleting the source afterwards never reaches the destroyed
// dataset.
TEST_F(Items, DataSourceOutlivesItsDataSet) {
  auto* src = new DataSource();
  {
    ClientDataSet temp("temp");
    temp.fieldDefs() = {{"A", FieldType::Integer, 0, 0, {}}};
    temp.createDataSet();
    src->setDataSet(&temp);
  }
  EXPECT_EQ(src->dataSet(), nullptr);
  delete src;
}

}  // namespace
}  // namespace kv
