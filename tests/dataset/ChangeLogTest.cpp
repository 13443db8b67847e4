/*
 * Tests how ClientDataSet keeps a head and its lines as one document. Lines reached through the
 * head's nested qryBody field are recorded in the head's change log and sent nested under their
 * head's row in a single delta. A fake provider serves three heads, H0 to H2, each with lines L0
 * and L1. It records every delta it receives and refuses rows through its reject hook. The tests
 * cover scrolling, cancelling, rejected saves and the reconcile actions. A head row has five
 * fields and a line row three, which the reject hooks use to tell them apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "FakeProvider.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {
namespace {

// Head cdsMain with its lines shown by cdsBody1, fetched from a fake pvdMain.
class Document : public ::testing::Test {
 protected:
  // main must be open before its qryBody field can be looked up and the body bound to it.
  void SetUp() override {
    provider = std::make_shared<test::FakeProvider>(test::documentPacket(3, 2));
    main.setProvider(provider);
    main.open();
    body.setDataSetField(&main.fieldByName("qryBody"));
    body.open();
  }
  // Walks the current head's lines from the first, leaving the body at eof.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (body.first(); !body.eof(); body.next())
      out.push_back(body.fieldByName("CD003").asString());
    return out;
  }
  // Copies the head's key into the line, then posts it.
  void addLine(const char* code) {
    body.append();
    body.fieldByName("CD001").setAsString(main.fieldByName("CC001").asString());
    body.fieldByName("CD003").setAsString(code);
    body.post();
  }
  std::shared_ptr<test::FakeProvider> provider;
  ClientDataSet main{"cdsMain"};
  ClientDataSet body{"cdsBody1"};
};

// Each move of the head refreshes the body and fires its AfterScroll once. A new head shows no
// lines, and cancelling it returns the body to H1's lines.
TEST_F(Document, DetailFollowsTheMastersScrolling) {
  EXPECT_EQ(body.recordCount(), 2);
  EXPECT_EQ(body.fieldByName("CD001").asString(), "H0");
  int scrolls = 0;
  body.AfterScroll = [&](ClientDataSet&) { ++scrolls; };
  main.next();
  EXPECT_EQ(body.fieldByName("CD001").asString(), "H1");
  EXPECT_EQ(scrolls, 1);
  main.append();  // a new head starts with no lines
  EXPECT_EQ(body.recordCount(), 0);
  main.cancel();
  EXPECT_EQ(body.fieldByName("CD001").asString(), "H1");
}

// The one modified head row carries the inserted L9 and the deleted L0 in nested[0]. In a line
// row, values[1] is CD003. cancelUpdates restores the fetched lines.
TEST_F(Document, LineChangesBelongToTheMastersChangeLog) {
  main.next();  // H1
  main.edit();
  addLine("L9");
  body.first();
  body.deleteRecord();  // L0
  main.post();
  EXPECT_EQ(main.changeCount(), 3);  // head modified, one line in, one line out
  DataPacket d = main.delta();
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].status, UpdateStatus::Modified);
  EXPECT_EQ(d.rows[0].values[0].toString(), "H1");
  ASSERT_EQ(d.rows[0].nested[0].size(), 2u);
  std::set<std::pair<UpdateStatus, std::string>> got;
  for (const auto& r : d.rows[0].nested[0]) got.insert({r.status, r.values[1].toString()});
  EXPECT_EQ(got, (std::set<std::pair<UpdateStatus, std::string>>{{UpdateStatus::Inserted, "L9"},
                                                                 {UpdateStatus::Deleted, "L0"}}));
  main.cancelUpdates();
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
}

// Cancelling the head also removes the added line and restores L0's quantity to its fetched 1.5.
TEST_F(Document, CancellingTheHeadUndoesItsLines) {
  main.edit();
  addLine("L7");
  body.first();
  body.edit();
  body.fieldByName("CD004").setAsFloat(100);
  body.post();
  main.cancel();
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
  body.first();
  EXPECT_DOUBLE_EQ(body.fieldByName("CD004").asFloat(), 1.5);
  EXPECT_EQ(main.changeCount(), 0);
}

// The new head holds four rows locally and is sent as one inserted row with two nested lines. A
// second apply with an empty log sends no delta.
TEST_F(Document, NewHeadWithLinesTravelsInOneApply) {
  main.append();
  main.fieldByName("CC001").setAsString("NEW");
  addLine("N1");
  addLine("N2");
  main.post();
  EXPECT_EQ(main.recordCount(), 4);
  EXPECT_EQ(lines(), (std::vector<std::string>{"N1", "N2"}));
  EXPECT_EQ(main.applyUpdates(0), 0);
  ASSERT_EQ(provider->deltas.size(), 1u);
  const DataPacket& d = provider->deltas[0];
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].status, UpdateStatus::Inserted);
  ASSERT_EQ(d.rows[0].nested[0].size(), 2u);
  EXPECT_EQ(d.rows[0].nested[0][1].values[1].toString(), "N2");
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(main.updateStatus(), UpdateStatus::Unmodified);
  EXPECT_EQ(main.applyUpdates(0), 0);
  EXPECT_EQ(provider->deltas.size(), 1u);  // nothing left to send
}

// A deleted head carries its original values and lists every line as deleted.
TEST_F(Document, DeletedHeadTakesItsLinesAlong) {
  main.deleteRecord();
  DataPacket d = main.delta();
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].status, UpdateStatus::Deleted);
  EXPECT_EQ(d.rows[0].original[0].toString(), "H0");
  ASSERT_EQ(d.rows[0].nested[0].size(), 2u);
  for (const auto& l : d.rows[0].nested[0]) EXPECT_EQ(l.status, UpdateStatus::Deleted);
  main.cancelUpdates();
  EXPECT_EQ(main.recordCount(), 3);
  main.first();
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
}

// One apply carries the deleted H0 together with a new line under another head. Afterwards the log
// is empty, two heads remain and H1 is first.
TEST_F(Document, AppliedDeleteOfAHeadWithLinesMergesCleanly) {
  // The merge of the deleted head drops its lines while the delta still
  // lists them: this once read freed memory.
  main.deleteRecord();
  main.next();
  addLine("L9");
  EXPECT_EQ(main.applyUpdates(0), 0);
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(main.recordCount(), 2);
  main.first();
  EXPECT_EQ(main.fieldByName("CC001").asString(), "H1");
}

TEST_F(Document, CancelledInsertedHeadDuringReconcileLeavesItsLinesAlone) {
  // Every inserted row is refused and the handler cancels it. The new head and both its lines each
  // count as an error, and cancelling removes the head, leaving three.
  provider->reject = [](const std::vector<FieldDef>&, const PacketRow& r) -> std::string {
    return r.status == UpdateStatus::Inserted ? "rejected" : "";
  };
  main.OnReconcileError = [](ClientDataSet&, ReconcileRow&, const UpdateError&, UpdateKind,
                             ReconcileAction& a) { a = ReconcileAction::Cancel; };
  main.append();
  main.fieldByName("CC001").setAsString("NEW");
  main.post();
  addLine("N1");
  addLine("N2");
  EXPECT_EQ(main.applyUpdates(-1), 3);
  EXPECT_EQ(main.recordCount(), 3);
}

TEST_F(Document, RejectedLineIsReconciledAndStaysInTheLog) {
  // Only the line whose CD003 is BAD is refused. The remaining values seen by the handler (42, 7,
  // "test") come from the fake provider's error.
  provider->reject = [](const std::vector<FieldDef>& f, const PacketRow& r) -> std::string {
    if (f.size() == 3 && r.values[1].toString() == "BAD") return "item BAD does not exist";
    return {};
  };
  std::vector<std::string> seen;
  body.OnReconcileError = [&](ClientDataSet& ds, ReconcileRow& row, const UpdateError& e,
                              UpdateKind kind, ReconcileAction& action) {
    EXPECT_EQ(&ds, &body);
    EXPECT_EQ(kind, UpdateKind::Insert);
    EXPECT_EQ(action, ReconcileAction::Skip);  // proposed
    EXPECT_EQ(e.errorCode, 42);
    EXPECT_EQ(e.previousError, 7);
    seen.push_back(e.message + "|" + e.context + "|" + row.newValue("CD003").toString());
  };
  main.edit();
  main.fieldByName("CC003").setAsString("new remark");
  addLine("GOOD");
  addLine("BAD");
  main.post();
  // Maximum errors 1: the good rows are stored, the bad one comes back.
  EXPECT_EQ(main.applyUpdates(1), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"item BAD does not exist|test|BAD"}));
  EXPECT_EQ(main.changeCount(), 1);
  DataPacket left = main.delta();
  ASSERT_EQ(left.rows.size(), 1u);
  EXPECT_EQ(left.rows[0].status, UpdateStatus::Unmodified);  // sent again only for its line
  ASSERT_EQ(left.rows[0].nested[0].size(), 1u);
  EXPECT_EQ(left.rows[0].nested[0][0].values[1].toString(), "BAD");
}

TEST_F(Document, RolledBackApplyKeepsEveryChange) {
  // With a limit of 0, one refused line rolls back the whole apply.
  provider->reject = [](const std::vector<FieldDef>& f, const PacketRow& r) -> std::string {
    return f.size() == 3 && r.values[1].toString() == "BAD" ? "no" : "";
  };
  main.edit();
  main.fieldByName("CC003").setAsString("x");
  addLine("BAD");
  main.post();
  int calls = 0;
  main.OnReconcileError = [&](ClientDataSet&, ReconcileRow&, const UpdateError&, UpdateKind,
                              ReconcileAction&) { ++calls; };
  EXPECT_EQ(main.applyUpdates(0), 1);
  // The count of 2 is the head's remark and the line, both still pending.
  EXPECT_EQ(calls, 1);  // no handler on the body: the head's handler hears about the line
  EXPECT_EQ(main.changeCount(), 2);  // nothing was stored, nothing is forgotten
  EXPECT_EQ(main.updateStatus(), UpdateStatus::Modified);
}

struct ActionCase {
  ReconcileAction action;
  int changesLeft;
  const char* remarkAfter;
};

TEST_F(Document, ReconcileActions) {
  // Head rows, with five fields, are refused. Skip and Abort keep the edit pending. Merge keeps
  // the local value and clears the log. Cancel brings back the fetched remark. Correct keeps the
  // handler's value pending. Refresh takes the server's current value.
  const ActionCase cases[] = {
      {ReconcileAction::Skip, 1, "edited"},    {ReconcileAction::Merge, 0, "edited"},
      {ReconcileAction::Cancel, 0, "remark"},  {ReconcileAction::Correct, 1, "corrected"},
      {ReconcileAction::Refresh, 0, "server"}, {ReconcileAction::Abort, 1, "edited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    provider->reject = [](const std::vector<FieldDef>& f, const PacketRow&) -> std::string {
      return f.size() == 5 ? "changed by someone else" : "";
    };
    main.OnReconcileError = [&](ClientDataSet&, ReconcileRow& row, const UpdateError&,
                                UpdateKind kind, ReconcileAction& action) {
      EXPECT_EQ(kind, UpdateKind::Modify);
      EXPECT_EQ(row.oldValue("CC003").toString(), "remark");
      row.setNewValue("CC003", Variant("corrected"));
      action = c.action;
    };
    auto inner = provider;
    // Wraps the fake provider so every error reports "server" as the current CC003, the value that
    // Refresh takes.
    struct ServerSays : Provider {
      std::shared_ptr<test::FakeProvider> p;
      void open(const ParamList& ps) override { p->open(ps); }
      DataPacket getNextPacket(int n) override { return p->getNextPacket(n); }
      ApplyResult applyUpdates(const DataPacket& d, int m) override {
        ApplyResult r = p->applyUpdates(d, m);
        for (auto& e : r.errors) e.currentValues = {{"CC003", Variant("server")}};
        return r;
      }
    };
    auto wrapped = std::make_shared<ServerSays>();
    wrapped->p = inner;
    main.close();  // every case starts from the rows as fetched
    main.setProvider(wrapped);
    main.open();
    main.edit();
    main.fieldByName("CC003").setAsString("edited");
    main.post();
    EXPECT_EQ(main.applyUpdates(-1), 1);
    EXPECT_EQ(main.changeCount(), c.changesLeft);
    EXPECT_EQ(main.fieldByName("CC003").asString(), c.remarkAfter);
    // Puts the plain fake provider back for the next case, since the case's wrapped provider holds
    // it.
    main.setProvider(inner);
  }
}

// Saving H1's changes while the body shows H0's second line must leave the body on that line. H1's
// saved changes are then seen when returning to it.
TEST_F(Document, BodyStaysInStepWhenAnotherHeadsLinesAreSaved) {
  main.next();  // H1: one line changed, one added
  body.edit();
  body.fieldByName("CD004").setAsFloat(9);
  body.post();
  addLine("N1");
  main.first();  // the user looks at H0's second line while H1 is saved
  body.next();
  EXPECT_EQ(main.applyUpdates(0), 0);
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(body.fieldByName("CD003").asString(), "L1");
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
  main.next();
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1", "N1"}));
  body.first();
  EXPECT_EQ(body.fieldByName("CD004").asFloat(), 9);
}

TEST_F(Document, HeadCancelledAfterARefusedSaveTakesBackItsNewLines) {
  // The modified head is refused and cancelled. The edited remark goes back, and the line added
  // under it disappears as well.
  provider->reject = [](const std::vector<FieldDef>& f, const PacketRow& r) -> std::string {
    return f.size() == 5 && r.status == UpdateStatus::Modified ? "changed by someone else" : "";
  };
  main.OnReconcileError = [](ClientDataSet&, ReconcileRow&, const UpdateError&, UpdateKind,
                             ReconcileAction& a) { a = ReconcileAction::Cancel; };
  main.next();
  main.edit();
  main.fieldByName("CC003").setAsString("edited");
  addLine("N1");
  main.post();
  EXPECT_EQ(main.applyUpdates(0), 1);  // nothing stored
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(main.fieldByName("CC003").asString(), "remark");
  EXPECT_EQ(body.recordCount(), 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
}

// A cloned body cursor sees the lines of whichever head the master is on, including a line just
// posted.
TEST_F(Document, ShadowCursorOfTheBodyFollowsTheHead) {
  ClientDataSet shadow("shadow");
  shadow.cloneCursor(body);
  EXPECT_EQ(shadow.recordCount(), 2);
  main.next();
  main.edit();
  addLine("L2");
  EXPECT_EQ(shadow.recordCount(), 3);  // sees the line just posted on H1
  int maxLine = 0;
  for (shadow.first(); !shadow.eof(); shadow.next())
    maxLine = std::max(maxLine, std::atoi(shadow.fieldByName("CD003").asString().c_str() + 1));
  EXPECT_EQ(maxLine, 2);
  main.post();
}

TEST_F(Document, CancelledNewHeadDropsItsLines) {
  main.append();
  main.fieldByName("CC001").setAsString("NEW");
  addLine("N1");
  EXPECT_EQ(body.recordCount(), 1);
  main.cancel();
  EXPECT_EQ(main.changeCount(), 0);
  EXPECT_EQ(main.recordCount(), 3);
  EXPECT_EQ(lines(), (std::vector<std::string>{"L0", "L1"}));
}

// Moving the head with both in edit posts the line first, then the head. The head counts as
// modified because its line changed, which makes two changes.
TEST_F(Document, ScrollingTheHeadPostsAPendingLine) {
  main.edit();
  body.first();
  body.edit();
  body.fieldByName("CD004").setAsFloat(9);
  main.next();  // posts the line, then the head
  EXPECT_EQ(body.state(), DataSetState::Browse);
  EXPECT_EQ(main.state(), DataSetState::Browse);
  main.prior();
  body.first();
  EXPECT_DOUBLE_EQ(body.fieldByName("CD004").asFloat(), 9);
  EXPECT_EQ(body.updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(main.updateStatus(), UpdateStatus::Modified);  // its line changed
  EXPECT_EQ(main.changeCount(), 2);
}

// Starting an edit and leaving without changing a value adds nothing to the log.
TEST_F(Document, LeavingAnUntouchedEditLogsNothing) {
  main.edit();
  main.next();
  EXPECT_EQ(main.changeCount(), 0);
  main.edit();
  main.fieldByName("CC003").setAsString("touched");
  main.next();
  EXPECT_EQ(main.changeCount(), 1);
}

// With the head only browsing, the posted line goes straight into the log. Applying from the body
// sends the master's log, with the head as an unmodified carrier.
TEST_F(Document, LinesCanBeAppliedFromTheDetail) {
  addLine("B1");  // head browsing: the line goes straight into the log
  EXPECT_EQ(main.changeCount(), 1);
  EXPECT_EQ(body.applyUpdates(0), 0);  // sends the master's log
  ASSERT_EQ(provider->deltas.size(), 1u);
  EXPECT_EQ(provider->deltas[0].rows[0].status, UpdateStatus::Unmodified);
  EXPECT_EQ(provider->deltas[0].rows[0].nested[0][0].status, UpdateStatus::Inserted);
  EXPECT_EQ(main.changeCount(), 0);
}

TEST_F(Document, LineCannotBeAddedWithoutAHead) {
  main.close();
  auto empty = std::make_shared<test::FakeProvider>(test::documentPacket(0, 0));
  main.setProvider(empty);
  main.open();
  body.open();
  EXPECT_THROW(body.append(), DataSetError);
}

TEST_F(Document, ClosingTheMasterClosesTheDetail) {
  main.close();
  EXPECT_FALSE(body.active());
  EXPECT_THROW(body.open(), DataSetError);
}

// A save sends the fields of the layout open at the time, also after a
// save that failed and after reopening with other fields.
TEST_F(Document, EverySaveSendsTheFieldsOfTheOpenLayout) {
  auto fieldNames = [](const DataPacket& d) {
    std::vector<std::string> out;
    for (const auto& f : d.fields) out.push_back(f.name);
    return out;
  };
  const std::vector<std::string> layout{"CC001", "CC002", "CC003", "FLAG", "qryBody"};
  auto remark = [&](const char* text) {
    main.edit();
    main.fieldByName("CC003").setAsString(text);
    main.post();
  };
  remark("one");
  EXPECT_EQ(main.applyUpdates(0), 0);
  remark("two");
  EXPECT_EQ(main.applyUpdates(0), 0);
  ASSERT_EQ(provider->deltas.size(), 2u);
  EXPECT_EQ(fieldNames(provider->deltas[1]), layout);
  ASSERT_EQ(provider->deltas[1].fields[4].children.size(), 3u);

  // This provider's apply always throws, and the exception reaches the caller.
  struct Fails : Provider {
    void open(const ParamList&) override {}
    DataPacket getNextPacket(int) override { return {}; }
    ApplyResult applyUpdates(const DataPacket&, int) override {
      throw std::runtime_error("connection lost");
    }
  };
  main.setProvider(std::make_shared<Fails>());
  remark("three");
  EXPECT_THROW(main.applyUpdates(0), std::runtime_error);
  // The change left pending by the failed apply is sent with the full layout.
  main.setProvider(provider);
  EXPECT_EQ(main.applyUpdates(0), 0);
  EXPECT_EQ(fieldNames(provider->deltas.back()), layout);

  DataPacket narrow;
  narrow.fields = {{"CC001", FieldType::String, 20, AttrKey, {}},
                   {"CC003", FieldType::String, 255, 0, {}}};
  narrow.rows.emplace_back();
  narrow.rows[0].values = {Variant("H9"), Variant("remark")};
  auto other = std::make_shared<test::FakeProvider>(narrow);
  // The body is closed before the head is reopened on a two-field packet that has no qryBody.
  body.close();
  main.close();
  main.setProvider(other);
  main.open();
  remark("four");
  EXPECT_EQ(main.applyUpdates(0), 0);
  ASSERT_EQ(other->deltas.size(), 1u);
  EXPECT_EQ(fieldNames(other->deltas[0]), (std::vector<std::string>{"CC001", "CC003"}));
}

}  // namespace
}  // namespace kv
