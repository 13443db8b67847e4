// Class: apply integrity. Deltas a hostile client builds by hand: a FLAG
// that is not a number, a rewritten creation date, values of the wrong
// type or size, and line deletes hidden under an unchanged head by a user
// without the delete right. Each is refused by the server, and nothing of
// it is stored.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/ProviderHost.h"
#include "platform/dataset/Provider.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;

namespace {

// The account most tests log in to. stored() always reads from this account, whatever account a
// Doc came from.
constexpr const char* kAccount = "SEC_APPLY";

// A login, a provider of that login and a one-row delta built from a fetch.
struct Doc {
  std::shared_ptr<Dispatch> server;  // keeps the provider's session
  std::shared_ptr<Provider> provider;
  DataPacket packet;  // one fetched document with its lines
};

// The document `nth` of the component groups of KVN01, fetched as `user`.
Doc fetch(const std::string& user, int nth, const std::string& provider = "pvdMain",
          const std::string& where = "", const std::string& account = kAccount) {
  Doc d;
  d.server = talus::test::login(user, "KVN01", account);
  d.provider = std::dynamic_pointer_cast<Provider>(
      d.server->call("GetProvider", {Variant(provider)}).toObject());
  d.provider->open({{"where", Variant(where)}, {"order", Variant("")}});
  // Asks for nth+1 rows so the wanted document is the last one: nth 3 requests 4 rows and keeps
  // rows[3].
  DataPacket all = d.provider->getNextPacket(nth + 1);
  d.packet.fields = all.fields;
  // Marked as a delta so applyUpdates treats the row's status, values and original as changes.
  d.packet.isDelta = true;
  // With fewer rows than asked, the packet stays empty; callers assert one row before forging.
  if (static_cast<int>(all.rows.size()) > nth) d.packet.rows.push_back(all.rows[nth]);
  // The provider is closed after the fetch; the tests apply later on the same provider.
  d.provider->close();
  return d;
}

// Index of a head column; records a test failure naming the column when the packet lacks it.
int field(const DataPacket& p, const char* name) {
  int i = p.fieldIndex(name);
  EXPECT_GE(i, 0) << name;
  return i;
}
// Line columns are the children of the nested qryBody field, so the index is among those children.
// A miss records a failure and returns 0.
int lineField(const DataPacket& p, const char* name) {
  const auto& children = p.fields[field(p, "qryBody")].children;
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].name == name) return static_cast<int>(i);
  ADD_FAILURE() << name;
  return 0;
}

// Marks the head changed (its original kept) and sets one value.
void editHead(DataPacket& p, const char* name, Variant v) {
  // The head gets rowId 1 and its fetched values copied into original before the one value
  // changes, so the delta claims old and new values.
  PacketRow& r = p.rows.at(0);
  r.status = UpdateStatus::Modified;
  r.rowId = 1;
  r.original = r.values;
  r.values[field(p, name)] = std::move(v);
}
// Keeps the head unchanged and changes the first line.
void editLine(DataPacket& p, const char* name, Variant v) {
  // The head keeps its fetched status with rowId 1; only the first line of nested[0] becomes
  // Modified with rowId 2.
  PacketRow& head = p.rows.at(0);
  head.rowId = 1;
  PacketRow& line = head.nested.at(0).at(0);
  line.status = UpdateStatus::Modified;
  line.rowId = 2;
  line.original = line.values;
  line.values[lineField(p, name)] = std::move(v);
}
// Keeps the head unchanged and adds a line.
void addLine(DataPacket& p) {
  PacketRow& head = p.rows.at(0);
  head.rowId = 1;
  // Copies the first line as a template, turns it into an insert with no original and a new CD003,
  // and appends it.
  PacketRow line = head.nested.at(0).at(0);
  line.status = UpdateStatus::Inserted;
  line.rowId = 2;
  line.original.clear();
  line.values[lineField(p, "CD003")] = Variant("C000777");
  head.nested.at(0).push_back(std::move(line));
}
// Keeps the head unchanged and deletes all its lines.
void deleteLines(DataPacket& p) {
  // Each line becomes Deleted with its values as original; ids run on from the head, so three
  // lines get 2, 3 and 4.
  PacketRow& head = p.rows.at(0);
  head.rowId = 1;
  uint32_t id = 2;
  for (auto& line : head.nested.at(0)) {
    line.status = UpdateStatus::Deleted;
    line.original = line.values;
    line.rowId = id++;
  }
}

// What the store holds for one document: head CC003 and CREATE_DATE, line count and sum of CD004.
struct Stored {
  std::string cc003, createDate;
  int64_t lines = 0;
  double quantities = 0;
};
Stored stored(const DataPacket& p) {
  // Reads through its own ADMIN session of kAccount, keyed by the head's CC001 and CC002 from the
  // packet.
  Session s;
  EXPECT_EQ(s.connect("BOMI21", "ADMIN", "KVN01", kAccount).code, 0);
  const PacketRow& r = p.rows.at(0);
  Params key{r.values[field(p, "CC001")], r.values[field(p, "CC002")]};
  Stored out;
  auto c = s.store().query(
      "SELECT CC003, CREATE_DATE FROM main.BOMMC WHERE COMPANY='KVN01' AND CC001=? AND CC002=?",
      key);
  if (c->next()) {
    out.cc003 = c->text(0);
    out.createDate = c->text(1);
  }
  c.reset();
  // COALESCE turns a document with no lines into 0 rather than NULL.
  auto l = s.store().query(
      "SELECT COUNT(*), COALESCE(SUM(CD004), 0) FROM main.BOMMD WHERE COMPANY='KVN01' AND CD001=? "
      "AND CD002=?",
      key);
  if (l->next()) {
    out.lines = static_cast<int64_t>(l->number(0));
    out.quantities = l->number(1);
  }
  return out;
}

// One forgery: the user who fetches and applies, and the edit that rewrites the fetched delta.
struct Attempt {
  const char* what;
  const char* user;
  std::function<void(DataPacket&)> forge;
};

TEST(ApplyIntegrity, ForgedDeltasAreRefusedAndStoreNothing) {
  // NaN and infinity are captured by the lambdas that put them into numeric columns.
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Attempt attempts[] = {
      {"FLAG as text", "ZHANGSAN",
       [](DataPacket& p) {
         editHead(p, "CC003", Variant("changed"));
         // Runs after editHead, which copies values into original, so only the claimed original
         // FLAG is forged.
         p.rows[0].original[field(p, "FLAG")] = Variant("abc");
       }},
      {"FLAG not a number", "ZHANGSAN",
       [nan](DataPacket& p) {
         editHead(p, "CC003", Variant("changed"));
         p.rows[0].original[field(p, "FLAG")] = Variant(nan);
       }},
      {"FLAG infinite", "ZHANGSAN",
       [inf](DataPacket& p) {
         editHead(p, "CC003", Variant("changed"));
         p.rows[0].original[field(p, "FLAG")] = Variant(inf);
       }},
      {"FLAG null", "ZHANGSAN",
       [](DataPacket& p) {
         editHead(p, "CC003", Variant("changed"));
         p.rows[0].original[field(p, "FLAG")] = Variant(Null);
       }},
      {"remark far over its size", "ZHANGSAN",
       [](DataPacket& p) { editHead(p, "CC003", Variant(std::string(100000, 'x'))); }},
      {"quantity not a number", "ZHANGSAN",
       [nan](DataPacket& p) { editLine(p, "CD004", Variant(nan)); }},
      {"quantity infinite", "ZHANGSAN",
       [inf](DataPacket& p) { editLine(p, "CD004", Variant(-inf)); }},
      {"quantity as words", "ZHANGSAN",
       [](DataPacket& p) { editLine(p, "CD004", Variant("many")); }},
      {"effective date not a date", "ZHANGSAN",
       [](DataPacket& p) { editLine(p, "CD005", Variant("20231345")); }},
      {"expiry date as words", "ZHANGSAN",
       [](DataPacket& p) { editLine(p, "CD006", Variant("never")); }},
      {"modification stamp not a date", "ZHANGSAN",
       [](DataPacket& p) { editHead(p, "MODI_DATE", Variant("yesterday")); }},
      {"lines deleted under an unchanged head without the delete right", "LISI", deleteLines},
  };
  // Each attempt takes the next document, so no attempt forges one an earlier attempt touched.
  int nth = 0;
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    Doc d = fetch(a.user, nth++);
    ASSERT_EQ(d.packet.rows.size(), 1u);
    // editLine and deleteLines need at least one line under the head.
    ASSERT_FALSE(d.packet.rows[0].nested.at(0).empty());
    // Taken before forging; the forgeries leave CC001 and CC002, the key stored() reads, as
    // fetched.
    Stored before = stored(d.packet);
    a.forge(d.packet);
    // A refusal must show up both as errors and as no commit.
    ApplyResult r = d.provider->applyUpdates(d.packet, 0);
    EXPECT_GT(r.errorCount, 0) << "accepted";
    EXPECT_FALSE(r.committed);
    Stored after = stored(d.packet);
    EXPECT_EQ(after.cc003, before.cc003);
    EXPECT_EQ(after.lines, before.lines);
  }
}

// A user of another company replays a document of KVN01 through a provider
// of their own session: the rows a save reads, checks and writes are those
// of the session's company, so KVN01's document is never reached.
TEST(ApplyIntegrity, AnotherCompanysDocumentIsNotReachedThroughAnEdit) {
  const Attempt attempts[] = {
      {"head edited", "WANGWU", [](DataPacket& p) { editHead(p, "CC003", Variant("changed")); }},
      {"line edited under an unchanged head", "WANGWU",
       [](DataPacket& p) { editLine(p, "CD004", Variant(99.0)); }},
      {"lines deleted under an unchanged head", "WANGWU", deleteLines},
      {"line added under an unchanged head", "WANGWU", addLine},
  };
  int nth = 0;
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    // ZHANGSAN of KVN01 fetches the document that is then replayed by another company's user.
    Doc victim = fetch("ZHANGSAN", nth++);
    ASSERT_EQ(victim.packet.rows.size(), 1u);
    Stored before = stored(victim.packet);
    Doc attacker;
    // WANGWU logs in to KVN02 on the same account, so the rows share one store.
    attacker.server = talus::test::login(a.user, "KVN02", kAccount);
    attacker.provider = std::dynamic_pointer_cast<Provider>(
        attacker.server->call("GetProvider", {Variant("pvdMain")}).toObject());
    ASSERT_TRUE(attacker.provider);
    a.forge(victim.packet);
    // The result is not checked; only what stays stored counts, including creation date and
    // quantity sum.
    attacker.provider->applyUpdates(victim.packet, 0);
    Stored after = stored(victim.packet);
    EXPECT_EQ(after.cc003, before.cc003);
    EXPECT_EQ(after.lines, before.lines);
    EXPECT_EQ(after.createDate, before.createDate);
    EXPECT_EQ(after.quantities, before.quantities);
  }
}

// A user of another company sends a whole new document, the writes a save
// holds back and commits in one go: its rows take the session's company
// whatever the delta says, an item only the other company has is not
// found, and a refused document keeps nothing, not even its head. Empty
// creation columns are not left out of the insert (which names only the
// columns that hold something): the session fills them.
TEST(ApplyIntegrity, ANewDocumentOfAnotherCompanyStaysInTheSessionsCompany) {
  // A fresh data folder, so the inserted group and the counts below start clean.
  talus::test::useTempDataFolder();
  Session admin;
  ASSERT_EQ(admin.connect("BOMI21", "ADMIN", "KVN01", kAccount).code, 0);
  // First column of the first row as text, or empty when the query returns nothing.
  auto one = [&](const std::string& sql, const Params& p = {}) {
    auto c = admin.store().query(sql, p);
    return c->next() ? c->text(0) : std::string();
  };
  // The highest C item KVN01 has and KVN02 lacks, for the line that must not be found.
  const std::string theirsOnly =
      one("SELECT MAX(MB001) FROM main.INVMB WHERE COMPANY = 'KVN01' AND MB001 LIKE 'C%' AND MB001 "
          "NOT IN (SELECT MB001 FROM main.INVMB WHERE COMPANY = 'KVN02')");
  ASSERT_FALSE(theirsOnly.empty());
  // Items both companies have, for the lines of an acceptable document.
  std::vector<std::string> both;
  // Items KVN02 holds, in order; line i gets both[i].
  for (auto c = admin.store().query("SELECT MB001 FROM main.INVMB WHERE COMPANY = 'KVN02' AND "
                                    "MB001 LIKE 'C%' ORDER BY MB001");
       c->next();)
    both.push_back(c->text(0));
  const std::string group = "X901";
  // Counts rows of the group in one company; the column prefix is CC for BOMMC and CD otherwise,
  // as in CD002 for BOMMD.
  auto rowsOf = [&](const char* table, const char* company) {
    const std::string k = std::string(table) == "BOMMC" ? "CC" : "CD";
    return std::stoi(one(std::string("SELECT COUNT(*) FROM main.") + table +
                             " WHERE COMPANY = ? AND " + k + "002 = ?",
                         {Variant(company), Variant(group)}));
  };
  struct Case {
    const char* what;
    bool otherItem;  // a line names an item of KVN01 only
    Variant claim;   // the company (NULL: company and creator emptied) every row sends
  };
  for (const Case& c :
       {Case{"company claimed in every row", false, Variant("KVN01")},
        Case{"company claimed, a line with the other company's item", true, Variant("KVN01")},
        Case{"company and creator emptied in every row", false, Variant()}}) {
    SCOPED_TRACE(c.what);
    Doc d = fetch("ZHANGSAN", 3);
    ASSERT_EQ(d.packet.rows.size(), 1u);
    DataPacket& p = d.packet;
    // May be -1 when the packet has no COMPANY column; the head claim is then skipped.
    const int company = p.fieldIndex("COMPANY");
    const auto& lf = p.fields[field(p, "qryBody")].children;
    int lineCompany = -1, lineCreator = -1;
    for (size_t i = 0; i < lf.size(); ++i) {
      if (lf[i].name == "COMPANY") lineCompany = static_cast<int>(i);
      if (lf[i].name == "CREATOR") lineCreator = static_cast<int>(i);
    }
    PacketRow& head = p.rows[0];
    // The fetched document becomes a whole insert: head and every line Inserted, with no original.
    head.status = UpdateStatus::Inserted;
    head.rowId = 1;
    head.original.clear();
    head.values[field(p, "CC002")] = Variant(group);
    if (company >= 0) head.values[company] = c.claim;
    if (c.claim.isNull()) head.values[field(p, "CREATOR")] = Variant();
    uint32_t id = 2;
    for (auto& line : head.nested.at(0)) {
      line.status = UpdateStatus::Inserted;
      line.rowId = id++;
      line.original.clear();
      line.values[lineField(p, "CD002")] = Variant(group);
      // id was already incremented, so the line with id 2 reads both.at(0).
      line.values[lineField(p, "CD003")] = Variant(both.at(id - 3));
      if (lineCompany >= 0) line.values[lineCompany] = c.claim;
      if (lineCreator >= 0 && c.claim.isNull()) line.values[lineCreator] = Variant();
    }
    // Only the last line gets the item KVN02 lacks.
    if (c.otherItem) head.nested[0].back().values[lineField(p, "CD003")] = Variant(theirsOnly);
    auto attacker = talus::test::login("WANGWU", "KVN02", kAccount);
    auto provider = std::dynamic_pointer_cast<Provider>(
        attacker->call("GetProvider", {Variant("pvdMain")}).toObject());
    ASSERT_TRUE(provider);
    ApplyResult r = provider->applyUpdates(p, 0);
    // Whatever the rows claim, KVN01 never receives the group.
    EXPECT_EQ(rowsOf("BOMMC", "KVN01"), 0);
    EXPECT_EQ(rowsOf("BOMMD", "KVN01"), 0);
    if (c.otherItem) {
      EXPECT_FALSE(r.committed);
      EXPECT_GT(r.errorCount, 0);
      // A refused document leaves nothing in KVN02 either, not even the head.
      EXPECT_EQ(rowsOf("BOMMC", "KVN02"), 0);
      EXPECT_EQ(rowsOf("BOMMD", "KVN02"), 0);
    } else {
      EXPECT_TRUE(r.committed) << (r.errors.empty() ? "" : r.errors[0].message);
      EXPECT_EQ(rowsOf("BOMMC", "KVN02"), 1);
      // An accepted document lands whole in KVN02, one stored line per line sent.
      EXPECT_EQ(rowsOf("BOMMD", "KVN02"), static_cast<int>(head.nested[0].size()));
      // The head's creator is WANGWU even when the delta emptied it.
      EXPECT_EQ(one("SELECT COUNT(*) FROM main.BOMMC WHERE CC002 = ? AND COMPANY = 'KVN02' AND "
                    "CREATOR = 'WANGWU'",
                    {Variant(group)}),
                "1");
      // No line is left without a company or with a creator other than WANGWU.
      EXPECT_EQ(one("SELECT COUNT(*) FROM main.BOMMD WHERE CD002 = ? AND (COMPANY IS NULL OR "
                    "CREATOR IS NULL OR CREATOR <> 'WANGWU')",
                    {Variant(group)}),
                "0");
    }
    // Removes the group in both companies (no company filter), lines before head, so the next case
    // starts empty.
    admin.store().execute("DELETE FROM main.BOMMD WHERE CD002 = ?", {Variant(group)});
    admin.store().execute("DELETE FROM main.BOMMC WHERE CC002 = ?", {Variant(group)});
  }
}

// With rights that follow the creator, a user who rewrites the fetched
// creator of another's document into their own (or none, which counts as
// their own) changes nothing: rights go by the stored creator.
TEST(ApplyIntegrity, AClaimedCreatorGivesNoRightOnAnothersDocument) {
  const std::string account = "SEC_OWNER";
  {
    // Separate account and data folder, so the rights rewritten below affect no other test.
    talus::test::useTempDataFolder();
    Session s;
    ASSERT_EQ(s.connect("BOMI21", "ADMIN", "KVN01", account).code, 0);
    // G02 (LISI's group) may edit its own documents only.
    s.store().execute(
        "UPDATE main.KVPOW SET PW005 = ? WHERE PW001 = 'KVN01' AND PW003 = 'G02' AND "
        "PW004 = 'BOMI21'",
        {Variant("Y,Y,Y,YYYYYYYYYYYY,YNNNNNN,YNNNNNN")});
  }
  // Writes the claimed creator into the values and, when the row has an original, into the
  // original too, so the delta shows no creator change.
  auto creator = [](DataPacket& p, PacketRow& row, const Variant& v) {
    const int i = field(p, "CREATOR");
    row.values[i] = v;
    if (!row.original.empty()) row.original[i] = v;
  };
  struct Forgery {
    const char* what;
    Variant claimed;
    bool lineOnly;  // a line edited under the unchanged head
  };
  const Forgery forgeries[] = {
      {"head edited, creator claimed", Variant("LISI"), false},
      {"head edited, creator emptied", Variant(Null), false},
      {"line edited, head's creator claimed", Variant("LISI"), true},
  };
  int nth = 0;
  for (const auto& f : forgeries) {
    SCOPED_TRACE(f.what);
    // LISI fetches one of ZHANGSAN's documents, a different one for each forgery.
    Doc d = fetch("LISI", nth++, "pvdMain", "BOMMC.CREATOR = 'ZHANGSAN'", account);
    ASSERT_EQ(d.packet.rows.size(), 1u);
    const PacketRow& head = d.packet.rows[0];
    const Params key{head.values[field(d.packet, "CC001")], head.values[field(d.packet, "CC002")]};
    if (f.lineOnly)
      editLine(d.packet, "CD004", Variant(99.0));
    else
      editHead(d.packet, "CC003", Variant("changed"));
    // Runs after the edit, because editHead copies values into original and would otherwise carry
    // the fetched creator.
    creator(d.packet, d.packet.rows[0], f.claimed);
    // Exactly one error with code 3 is expected, and no commit.
    ApplyResult r = d.provider->applyUpdates(d.packet, 0);
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].errorCode, 3) << r.errors[0].message;
    Session s;
    ASSERT_EQ(s.connect("BOMI21", "ADMIN", "KVN01", account).code, 0);
    // Returns -1 when the query yields no row.
    auto count = [&](const std::string& sql) {
      auto c = s.store().query(sql, key);
      return c->next() ? c->number(0) : -1;
    };
    // The head is still ZHANGSAN's and CC003 does not hold the forged text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM main.BOMMC WHERE COMPANY = 'KVN01' AND CC001 = ? AND "
                    "CC002 = ? AND CREATOR = 'ZHANGSAN' AND (CC003 IS NULL OR CC003 <> 'changed')"),
              1);
    // No line of the document holds the forged quantity 99.
    EXPECT_EQ(count("SELECT COUNT(*) FROM main.BOMMD WHERE COMPANY = 'KVN01' AND CD001 = ? AND "
                    "CD002 = ? AND CD004 = 99"),
              0);
  }
}

TEST(ApplyIntegrity, CreationDateSurvivesAnEdit) {
  Doc d = fetch("ZHANGSAN", 20);
  ASSERT_EQ(d.packet.rows.size(), 1u);
  Stored before = stored(d.packet);
  editHead(d.packet, "CC003", Variant("edited"));
  // Set after editHead, so the original keeps the fetched date while the new value claims another.
  d.packet.rows[0].values[field(d.packet, "CREATE_DATE")] = Variant("19000101");
  ApplyResult r = d.provider->applyUpdates(d.packet, 0);
  // The edit itself must be accepted, so the date check below is about an applied save.
  ASSERT_EQ(r.errorCount, 0) << r.errors.at(0).message;
  Stored after = stored(d.packet);
  EXPECT_EQ(after.cc003, "edited");
  // CC003 took the edit, but the creation date stayed as stored.
  EXPECT_EQ(after.createDate, before.createDate);
}

TEST(ApplyIntegrity, SchemeNameOverItsLimitIsRefusedThroughTheProvider) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", kAccount);
  auto p = std::dynamic_pointer_cast<Provider>(
      server->call("GetProvider", {Variant("pvdConSave")}).toObject());
  p->open({});
  // Fetched only for the field layout; the rows are cleared and built by hand.
  DataPacket delta = p->getNextPacket(0);
  delta.isDelta = true;
  delta.rows.clear();
  for (const auto& [what, name] :
       std::vector<std::pair<const char*, std::string>>{{"far over", std::string(5000, 'N')},
                                                        {"21 characters", std::string(21, 'N')},
                                                        {"21 Chinese characters", [] {
                                                           std::string s;
                                                           for (int i = 0; i < 21; ++i) s += "名";
                                                           return s;
                                                         }()}}) {
    SCOPED_TRACE(what);
    PacketRow r;
    r.status = UpdateStatus::Inserted;
    r.rowId = 1;
    // Every column starts as null before the name, VCONDITION and ActivePage are set.
    r.values.assign(delta.fields.size(), Variant());
    // The limit counts characters, not bytes: 21 copies of 名 are refused, while 20 (60 bytes in
    // UTF-8) pass below.
    r.values[delta.fieldIndex("NCONDITION")] = Variant(name);
    r.values[delta.fieldIndex("VCONDITION")] = Variant("500\x07");
    r.values[delta.fieldIndex("ActivePage")] = Variant(0);
    delta.rows = {r};
    ApplyResult res = p->applyUpdates(delta, 0);
    EXPECT_EQ(res.errorCount, 1);
  }
  // Twenty characters are fine.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "名";
  // Reuses the last inserted row with its name shortened to 20 characters.
  delta.rows[0].values[delta.fieldIndex("NCONDITION")] = Variant(twenty);
  EXPECT_EQ(p->applyUpdates(delta, 0).errorCount, 0);
}

}  // namespace

namespace {

// The same forgeries through the wire, where the delta crosses as bytes.
TEST(ApplyIntegrityRemote, ForgedDeltasAreRefusedOverTheWire) {
  security::HostileDaemon daemon;
  auto client = daemon.login("ZHANGSAN");
  auto server = daemon.connected(client, "ZHANGSAN", "KVN01");
  // The provider is reached through the daemon connection, so each delta crosses the wire.
  auto p = dynamic_cast<ProviderHost&>(*server).providerByName("pvdMain");
  ASSERT_NE(p, nullptr);
  const Attempt attempts[] = {
      {"FLAG as the text NaN", "ZHANGSAN",
       [](DataPacket& d) {
         editHead(d, "CC003", Variant("changed"));
         // Checks that a text spelling NaN is refused like a NaN number.
         d.rows[0].original[field(d, "FLAG")] = Variant("NaN");
       }},
      {"quantity not a number", "ZHANGSAN",
       [](DataPacket& d) { editLine(d, "CD004", Variant(std::nan(""))); }},
      {"expiry date as words", "ZHANGSAN",
       [](DataPacket& d) { editLine(d, "CD006", Variant("never")); }},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    // Opened for each attempt and closed after fetching the first document, as fetch() does.
    p->open({{"where", Variant("")}, {"order", Variant("")}});
    DataPacket got = p->getNextPacket(1);
    p->close();
    ASSERT_EQ(got.rows.size(), 1u);
    DataPacket delta;
    delta.fields = got.fields;
    delta.isDelta = true;
    delta.rows = got.rows;
    a.forge(delta);
    ApplyResult r = p->applyUpdates(delta, 0);
    EXPECT_GT(r.errorCount, 0) << "accepted";
    EXPECT_FALSE(r.committed);
  }
  // After the refused deltas the daemon must still serve.
  daemon.expectServing();
}

}  // namespace
