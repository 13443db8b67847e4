// Conditions, orders and row limits of the query window run against the
// server in process, on SQLite and on PostgreSQL: each one must return
// exactly the documents that a plain reading of the store says match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "componentgroup/QuorinCD.h"
#include "query/ConditionBuilder.h"
#include "query/QueryContextSource.h"
#include "query/QuerySchemes.h"
#include "query/SchemeText.h"
#include "server/Session.h"
#include "services/Brokers.h"
#include "tests/data/DataTestSupport.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"

using namespace kv;
using namespace kv::talus;

namespace {

// The store backend each instance of the suite runs against.
enum class Store { Sqlite, Postgres };

// One BOMMD line, with its item name looked up from INVMB by item code.
struct Line {
  std::string item, name, expiry;
  double qty = 0;
};
// One head row with the fields joined from its parent item. key() has the same parent/group form
// as Client::keys, so the two sets compare directly.
struct Doc {
  std::string parent, group, remark, name, spec, unit, kind, attr;
  std::vector<Line> lines;
  std::string key() const { return parent + "/" + group; }
};

// One user's data module against the server created in process.
struct Client {
  // The broker is attached to the logged-in host before the data module uses it. Window settings
  // are applied before the server connection.
  explicit Client(const std::string& user) {
    const HostLogin login = test::demoLogin(user);
    host = test::logIn(login);
    test::attachBroker(broker, host, login);
    dm.SetBroker(&broker);
    dm.ApplyWindowSettings();
    dm.ConnectServer();
  }
  // Opens the head with the condition and order, fetches all packets, and returns parent/group
  // keys in server order.
  std::vector<std::string> keys(const std::string& where, const std::string& order = {}) {
    dm.OpenMain(where, order);
    dm.FetchAll(dm.cdsMain);
    std::vector<std::string> out;
    for (dm.cdsMain.first(); !dm.cdsMain.eof(); dm.cdsMain.next())
      out.push_back(dm.cdsMain.fieldByName("CC001").asString() + "/" +
                    dm.cdsMain.fieldByName("CC002").asString());
    return out;
  }
  std::shared_ptr<HostAutomation> host;
  test::FakeWindow window;
  TBrokers broker;
  TdmQuorin dm{&window};
};

// Each test gets a new server on the parameter's store and is skipped when that store is
// unavailable.
class QueryServer : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    server = std::make_unique<test::DemoServer>("query-server", GetParam() == Store::Postgres
                                                                    ? test::Backend::Postgres
                                                                    : test::Backend::Sqlite);
    if (server->skipped()) GTEST_SKIP() << server->skipReason;
    client = std::make_unique<Client>("ZHANGSAN");
    docs = readDocuments();
  }
  void TearDown() override {
    client.reset();
    server.reset();
  }

  // The company's documents read straight from the store.
  std::vector<Doc> readDocuments() {
    Session s;
    EXPECT_EQ(s.connect("BOMI21", "ADMIN", "KVN01", "DEMO").code, 0);
    std::map<std::string, std::vector<std::string>> items;
    auto c = s.store().query(
        "SELECT MB001, MB002, MB003, MB004, MB008, MB025 FROM INVMB WHERE COMPANY='KVN01'");
    while (c->next())
      items[c->text(0)] = {c->text(1), c->text(2), c->text(3), c->text(4), c->text(5)};
    std::map<std::string, Doc> byKey;
    c = s.store().query("SELECT CC001, CC002, CC003 FROM BOMMC WHERE COMPANY='KVN01'");
    while (c->next()) {
      Doc d;
      d.parent = c->text(0), d.group = c->text(1), d.remark = c->text(2);
      auto it = items.find(d.parent);
      if (it != items.end()) {
        d.name = it->second[0], d.spec = it->second[1], d.unit = it->second[2];
        d.kind = it->second[3], d.attr = it->second[4];
      }
      byKey[d.key()] = d;
    }
    c = s.store().query(
        "SELECT CD001, CD002, CD003, CD004, CD006 FROM BOMMD WHERE COMPANY='KVN01'");
    while (c->next()) {
      Line l;
      l.item = c->text(2), l.expiry = c->text(4), l.qty = std::stod(c->text(3));
      // operator[] inserts an empty entry for an unknown item, and an empty entry leaves the name
      // blank.
      if (!items[l.item].empty()) l.name = items[l.item][0];
      // operator[] also creates a Doc with empty head fields for a line whose head row is absent.
      byKey[c->text(0) + "/" + c->text(1)].lines.push_back(l);
    }
    std::vector<Doc> out;
    for (auto& [k, d] : byKey) out.push_back(d);
    return out;
  }
  // Returns sorted keys so they compare with the server's keys after both are sorted.
  std::vector<std::string> expected(const std::function<bool(const Doc&)>& match) const {
    std::vector<std::string> out;
    for (const auto& d : docs)
      if (match(d)) out.push_back(d.key());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Uses date mode 1 and "/" with the data module's masks, the same rules the query window is
  // given.
  TConditionBuilder builder() const {
    return TConditionBuilder(
        QueryContextOf(client->broker),
        DateRules{1, "/", client->dm.DateFieldEditMask(), client->dm.YMFieldEditMask()});
  }
  // The grid's records the way the query window makes them, for every
  // visible text field of the head and its joined columns.
  TRecordInfoList records() const {
    QueryContext c = QueryContextOf(client->broker);
    TRecordInfoList l;
    for (const char* name :
         {"CC001", "CC001C1", "CC001C2", "CC001C3", "CC001C4", "CC001C5", "CC002", "CC003"}) {
      TRecordInfo r;
      r.Caption = name;
      r.Column = TConditionBuilder::GridColumn(c.headTable, c.joined, name,
                                               TConditionBuilder::IsNumbered(name));
      l.Add(name, r);
    }
    return l;
  }

  std::unique_ptr<test::DemoServer> server;
  std::unique_ptr<Client> client;
  std::vector<Doc> docs;
};

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST_P(QueryServer, EachConditionReturnsTheRightDocuments) {
  ASSERT_GT(docs.size(), 100u);
  auto b = builder();
  auto fields = records();
  auto grid = [&](std::vector<GridRow> rows) { return b.GridCondition(rows, fields); };
  auto withBody = [&](const std::string& head, const std::string& body) {
    return b.MemoCondition(head, true, body).combined;
  };
  struct Case {
    const char* name;
    std::string condition;
    std::function<bool(const Doc&)> match;
  };
  // Each match lambda restates the condition over the documents read from the store. For example,
  // rows joined by AND then OR mean (first and second) or third, so each row's connector links it
  // to the next row and AND binds first.
  const Case cases[] = {
      {"ParentStartsWith", grid({{"CC001", "起始于", "P00001", "AND"}}),
       [](const Doc& d) { return d.parent.starts_with("P00001"); }},
      {"JoinedNameContains", grid({{"CC001C1", "包含", "减速机", "AND"}}),
       [](const Doc& d) { return contains(d.name, "减速机"); }},
      {"JoinedSpecEquals", grid({{"CC001C2", "等于", "M3×10", "AND"}}),
       [](const Doc& d) { return d.spec == "M3×10"; }},
      {"JoinedUnitInList", grid({{"CC001C3", "存在于", "KG, M", "AND"}}),
       [](const Doc& d) { return d.unit == "KG" || d.unit == "M"; }},
      {"JoinedKindAndAttribute",
       grid({{"CC001C4", "等于", "PCS", "AND"}, {"CC001C5", "不等于", "M", "AND"}}),
       [](const Doc& d) { return d.kind == "PCS" && d.attr != "M"; }},
      {"AndBindsBeforeOr",
       grid({{"CC001C5", "等于", "S", "AND"},
             {"CC002", "等于", "0001", "OR"},
             {"CC003", "等于", "停用", "AND"}}),
       [](const Doc& d) { return (d.attr == "S" && d.group == "0001") || d.remark == "停用"; }},
      {"TextRangesEndsWith",
       grid({{"CC001", "小于", "P000100", "AND"}, {"CC001", "终止于", "5", "AND"}}),
       [](const Doc& d) { return d.parent < "P000100" && d.parent.ends_with("5"); }},
      {"QuotedTextMatchesNothing", grid({{"CC003", "等于", "O'Neil", "AND"}}),
       [](const Doc& d) { return d.remark == "O'Neil"; }},
      {"AuditDateOfTheAdvancedTab",
       b.AdvancedLine({"CREATE_DATE", "CREATE_DATE", FieldType::String}, 1, "20260105", "AND",
                      true),
       [](const Doc&) { return true; }},
      {"BodyQuantity",
       withBody(b.AdvancedLine({"CC003", "CC003", FieldType::String}, 0, "标准配置", "AND", true),
                b.AdvancedLine({"CD004", "CD004", FieldType::Float}, 1, "9.50", "AND", true, true)),
       [](const Doc& d) {
         return d.remark == "标准配置" && std::any_of(d.lines.begin(), d.lines.end(),
                                                      [](const Line& l) { return l.qty >= 9.5; });
       }},
      {"BodyJoinedNameOnly",
       withBody("", b.AdvancedLine({"INVMB.MB002", "CD003C1", FieldType::String}, 8, "螺丝", "AND",
                                   true, true) +
                        b.AdvancedLine({"CD004", "CD004", FieldType::Float}, 3, "9", "AND", false,
                                       true)),
       [](const Doc& d) {
         return std::any_of(d.lines.begin(), d.lines.end(),
                            [](const Line& l) { return contains(l.name, "螺丝") && l.qty > 9; });
       }},
  };
  // The trace names the failing case and the exact condition it sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.condition);
    auto got = client->keys(c.condition);
    std::sort(got.begin(), got.end());
    auto want = expected(c.match);
    // A case that matches nothing (or everything) by accident proves little.
    if (std::string(c.name) != "QuotedTextMatchesNothing") {
      EXPECT_FALSE(want.empty());
    }
    if (std::string(c.name) != "AuditDateOfTheAdvancedTab") {
      EXPECT_LT(want.size(), docs.size());
    }
    EXPECT_EQ(got, want);
  }
}

// The sort is group descending, then parent ascending. want is sorted the same way: by the text
// after '/' descending, then by the whole key, which orders by parent within one group.
TEST_P(QueryServer, SortOrderAndRowLimitAreFollowed) {
  auto b = builder();
  std::string where = b.GridCondition({{"CC001", "起始于", "P0000", "AND"}}, records());
  std::string order = b.SortOrder({{"元件群组\tCC002", true}, {"主件\tCC001", false}});
  auto got = client->keys(where, order);
  auto want = expected([](const Doc& d) { return d.parent.starts_with("P0000"); });
  ASSERT_EQ(got.size(), want.size());
  std::sort(want.begin(), want.end(), [](const std::string& x, const std::string& y) {
    auto gx = x.substr(x.find('/') + 1), gy = y.substr(y.find('/') + 1);
    return gx != gy ? gx > gy : x < y;
  });
  EXPECT_EQ(got, want);

  // The record count follows the condition, whether or not the rows were
  // read to their end first.
  auto count = [&] { return lateCall(client->dm.ServerObject, "GetRecCount").toInt(); };
  EXPECT_EQ(count(), static_cast<long long>(want.size()));
  client->dm.OpenMain(where, order);
  EXPECT_EQ(count(), static_cast<long long>(want.size()));
  EXPECT_EQ(client->dm.RecordCount, static_cast<int64_t>(want.size()));

  // A top row of 5 returns the first five rows in sort order and makes the count 5. Setting 0
  // again lifts the limit, so reopening with no condition counts every document, beyond one
  // packet.
  lateCall(client->dm.ServerObject, "SetTopRow", {Variant(5)});
  EXPECT_EQ(client->keys(where, order), std::vector<std::string>(want.begin(), want.begin() + 5));
  EXPECT_EQ(count(), 5);
  lateCall(client->dm.ServerObject, "SetTopRow", {Variant(0)});
  client->dm.OpenMain("", "");  // more rows than one packet
  EXPECT_EQ(count(), static_cast<long long>(docs.size()));
}

// Schemes are stored per user, listed with an eight-character date, found with their text and
// page, and renamed and deleted by name.
TEST_P(QueryServer, SchemesBelongToTheirUserAndRunAgain) {
  TQuerySchemes mine(client->dm, client->broker);
  auto names = [](const std::vector<TQuerySchemes::Entry>& l) {
    std::vector<std::string> out;
    for (const auto& e : l) out.push_back(e.name);
    return out;
  };
  QuerySchemeContent content;
  content.rowLimit = "500";
  content.rows = {{"CC001", "起始于", "P00001", "AND"}, {"CC003", "等于", "标准配置", "OR"}};
  ASSERT_EQ(mine.Save("常用方案", EncodeScheme(content), 0, false), "");
  // Saving an existing name again returns a non-empty message instead of replacing the scheme.
  EXPECT_NE(mine.Save("常用方案", EncodeScheme(content), 0, false), "") << "no silent overwrite";
  EXPECT_TRUE(mine.Exists("常用方案"));
  auto listed = mine.Load();
  ASSERT_EQ(names(listed), std::vector<std::string>{"常用方案"});
  EXPECT_EQ(listed[0].date.size(), 8u);

  // Rerun: the stored rows give the same documents as the rows typed.
  std::string text;
  int page = -1;
  // Find hands back the stored text and its page, and DecodeScheme rebuilds rows that select the
  // same documents as the originals.
  ASSERT_TRUE(mine.Find("常用方案", text, page));
  EXPECT_EQ(page, 0);
  auto restored = DecodeScheme(text, page);
  auto b = builder();
  EXPECT_EQ(client->keys(b.GridCondition(restored.rows, records())),
            client->keys(b.GridCondition(content.rows, records())));
  EXPECT_FALSE(client->keys(b.GridCondition(restored.rows, records())).empty());

  // A text with separators typed into it is stored whole and read back whole.
  QuerySchemeContent memo;
  memo.activePage = 1;
  memo.rowLimit = "100";
  memo.headMemo =
      "(BOMMC.CC003 = 'a\x03"
      "b')\r\n  OR (BOMMC.CC001 = 'P000001')";
  memo.sort = {{"主件\tCC001", true}};
  ASSERT_EQ(mine.Save("备注", EncodeScheme(memo), 1, false), "");
  mine.Load();
  ASSERT_TRUE(mine.Find("备注", text, page));
  auto back = DecodeScheme(text, page);
  EXPECT_EQ(back.headMemo, "(BOMMC.CC003 = 'ab')\r\n  OR (BOMMC.CC001 = 'P000001')");
  ASSERT_EQ(back.sort.size(), 1u);
  EXPECT_TRUE(back.sort[0].descending);

  // Another user sees none of them and can change none of them.
  Client other("LISI");
  TQuerySchemes theirs(other.dm, other.broker);
  EXPECT_TRUE(theirs.Load().empty());
  EXPECT_FALSE(theirs.Exists("常用方案"));
  EXPECT_NE(theirs.Delete("常用方案"), "");
  EXPECT_NE(theirs.Rename("常用方案", "改名"), "");

  // After a rename, the already loaded list finds the new name, and renaming another scheme onto a
  // taken name is refused.
  ASSERT_EQ(mine.Rename("常用方案", "主件P00001"), "");
  EXPECT_TRUE(mine.Find("主件P00001", text, page)) << "the loaded list follows the rename";
  auto now = names(mine.Load());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, (std::vector<std::string>{"主件P00001", "备注"}));
  EXPECT_NE(mine.Rename("备注", "主件P00001"), "") << "names stay unique";
  EXPECT_EQ(mine.Delete("主件P00001"), "");
  EXPECT_EQ(mine.Delete("备注"), "");
  EXPECT_TRUE(mine.Load().empty());
}

TEST_P(QueryServer, ANameIsCheckedAsItIsStored) {
  // A display-to-storage conversion that changes the text (as simplified to
  // traditional script does): the name dialog's check must see the stored name.
  SchemeConversions toStorage;
  // Only "简体" changes, to "簡體". Calls with the display name convert it, and a TQuerySchemes with
  // no conversion finds the stored, converted name.
  toStorage.fromDisplay = [](const std::string& t) { return t == "简体" ? "簡體" : t; };
  TQuerySchemes schemes(client->dm, client->broker, toStorage);
  ASSERT_EQ(schemes.Save("简体", "500\a", 0, false), "");
  EXPECT_TRUE(schemes.Exists("简体"));
  schemes.Load();
  std::string text;
  int page = 0;
  EXPECT_TRUE(schemes.Find("简体", text, page));
  EXPECT_TRUE(TQuerySchemes(client->dm, client->broker).Exists("簡體"));
  EXPECT_EQ(schemes.Delete("简体"), "");
}

// Runs every test once per store and names the instances by store.
INSTANTIATE_TEST_SUITE_P(Stores, QueryServer, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& i) {
                           return std::string(i.param == Store::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace
