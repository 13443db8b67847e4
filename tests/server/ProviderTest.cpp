// The component-group provider through the real client dataset and the
// in-process connection.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "connection/SocketConnection.h"
#include "platform/dataset/ClientDataSet.h"
#include "server/Providers.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

// One client: connection, head dataset and the body nested in it.
struct Client {
  // Each client is a fresh connection to the in-process server, logged in to program BOMI21; a
  // failed Connect reports the server's LastError text. Heads come in packets of 20. Every
  // reconcile error's message is kept in rejected and answered with Cancel, so a test can count
  // and read the refusals after applyUpdates.
  Client(const std::string& user, const std::string& account,
         const std::string& company = "KVN01") {
    test::useTempDataFolder();
    conn.address = "127.0.0.1";
    conn.open();
    Variant rc =
        conn.appServer()->call("Connect", {test::connectArgs("BOMI21", user, company, account)});
    EXPECT_EQ(rc.toInt(), 0) << conn.appServer()->getProperty("LastError").toString();
    main.setProvider(conn.provider("pvdMain"));
    main.packetRecords = 20;
    main.OnReconcileError = [this](ClientDataSet&, ReconcileRow&, const UpdateError& e, UpdateKind,
                                   ReconcileAction& a) {
      rejected.push_back(e.message);
      a = ReconcileAction::Cancel;
    };
  }
  // Closing first lets the new where and order take effect when the set reopens. The body is bound
  // to the head's nested qryBody field on the first open only; later opens keep that binding, and
  // the body shows the lines of the current head.
  void open(const std::string& where, const std::string& order = "") {
    main.close();
    main.params() = {{"where", Variant(where)}, {"order", Variant(order)}};
    main.open();
    if (!body.active()) {
      body.setDataSetField(&main.fieldByName("qryBody"));
      body.open();
    }
  }
  // Finds a head by the compound key CC001;CC002.
  bool locate(const std::string& cc001, const std::string& cc002) {
    return main.locate("CC001;CC002", Variant::arrayOf({Variant(cc001), Variant(cc002)}));
  }
  // The client's revision step: an edited record carries the next revision.
  void editHead() {
    main.edit();
    // The next value wraps at 1000: 1 becomes 2, 999 becomes 0.
    main.fieldByName("FLAG").setAsFloat(std::fmod(main.fieldByName("FLAG").asFloat() + 1, 1000));
  }
  void editLine() {
    body.edit();
    body.fieldByName("FLAG").setAsFloat(std::fmod(body.fieldByName("FLAG").asFloat() + 1, 1000));
  }
  SocketConnection conn;
  ClientDataSet main{"cdsMain"};
  ClientDataSet body{"cdsBody1"};
  std::vector<std::string> rejected;
};

// Reads the store directly (as a second, independent session).
struct Reader {
  // Logs in as ADMIN to KVN01 of the same account, so it reads the store the clients write.
  explicit Reader(const std::string& account) {
    test::useTempDataFolder();
    LoginResult r = s.connect("BOMI21", "ADMIN", "KVN01", account);
    EXPECT_EQ(r.code, 0) << r.message;
  }
  std::string one(const std::string& sql, const Params& p = {}) {
    auto c = s.store().query(sql, p);
    return c->next() ? c->text(0) : std::string("<none>");
  }
  int64_t count(const std::string& sql, const Params& p = {}) { return std::stoll(one(sql, p)); }
  Session s;
};

TEST(Connection, LocalAddressInProcessRemoteNeedsALogIn) {
  test::useTempDataFolder();
  SocketConnection c;
  // With no address set, open throws ConnectionError.
  EXPECT_THROW(c.open(), ConnectionError);  // no address
  // Without a session token nothing is sent anywhere.
  c.address = "192.0.2.1";
  // The token is cleared so the refusal seen is the one for a missing log-in.
  unsetenv("KEELSON_SESSION_TOKEN");
  try {
    c.open();
    FAIL() << "remote address without log-in accepted";
  } catch (const ConnectionError& e) {
    EXPECT_NE(std::string(e.what()).find("log in first"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(c.connected());
  // The loopback address gives the in-process server, with no token needed.
  c.address = "127.0.0.1";
  c.open();
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(c.appServer()->className(), kServerProgId);
  // A connection made with the pick-list class id reaches the look-up server, which has F2GetData.
  SocketConnection lookUp(kPickListProgId);
  lookUp.address = "127.0.0.1";
  lookUp.open();
  EXPECT_TRUE(lookUp.appServer()->hasMember("F2GetData"));
  c.close();
  // After close the server object is no longer given out: asking throws ConnectionError.
  EXPECT_THROW(c.appServer(), ConnectionError);
}

// A port nothing listens on: bound once, then given up.
int closedPort() {
  // Binding port 0 lets the system pick a free loopback port; getsockname reads it back, and
  // closing the socket leaves nothing listening there. Any failure returns 0, which the caller's
  // ASSERT_GT catches.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(Connection, AnUnreachableServerIsNamedOnce) {
  test::useTempDataFolder();
  SocketConnection c;
  // Unlike the loopback address in the test above, localhost with a token makes a real attempt, so
  // the failure is a refused connection to the closed port.
  c.address = "localhost";
  c.port = closedPort();
  ASSERT_GT(c.port, 0);
  setenv("KEELSON_SESSION_TOKEN", "token", 1);
  std::string text;
  try {
    c.open();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ConnectionError& e) {
    text = e.what();
  }
  // The token is removed again so later tests see none.
  unsetenv("KEELSON_SESSION_TOKEN");
  const std::string said = "无法连接应用服务器";
  auto first = text.find(said);
  ASSERT_NE(first, std::string::npos) << text;
  // The message names the failure once only, and names host and port.
  EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("localhost:" + std::to_string(c.port)), std::string::npos) << text;
  EXPECT_FALSE(c.connected());
}

TEST(MainProvider, FetchEditInsertDeleteApplyOnceAndReadBack) {
  Client c("ZHANGSAN", "T_E2E");
  // 99 heads match P0000%, and descending order puts P000099 first.
  c.open("BOMMC.CC001 like 'P0000%'", "BOMMC.CC001 DESC");
  // Packets of 20 while more remain.
  EXPECT_EQ(c.main.recordCount(), 20);
  EXPECT_FALSE(c.main.allFetched());
  EXPECT_EQ(c.main.fieldByName("CC001").asString(), "P000099");  // the order was applied
  // getNextPacket answers how many records it added, here the next 20.
  EXPECT_GT(c.main.getNextPacket(), 0);
  EXPECT_EQ(c.main.recordCount(), 40);
  c.main.fetchAll();
  EXPECT_EQ(c.main.recordCount(), 99);
  // Joined item columns and nested lines.
  ASSERT_TRUE(c.locate("P000010", "0001"));
  // CC001C1 and CC001C5 are item columns joined to the head by the server, and CD003C1 likewise to
  // each line.
  EXPECT_FALSE(c.main.fieldByName("CC001C1").asString().empty());
  EXPECT_EQ(c.main.fieldByName("CC001C5").asString(), "M");
  ASSERT_EQ(c.body.recordCount(), 5);
  EXPECT_FALSE(c.body.fieldByName("CD003C1").asString().empty());

  // Edit the head and two lines.
  c.editHead();
  c.main.fieldByName("CC003").setAsString("修改后的备注");
  c.main.post();
  c.body.first();
  // line1 and line2 keep the edited lines' components so the Reader can find them by CD003.
  std::string line1 = c.body.fieldByName("CD003").asString();
  c.editLine();
  c.body.fieldByName("CD004").setAsFloat(7.5);
  c.body.post();
  c.body.next();
  std::string line2 = c.body.fieldByName("CD003").asString();
  c.editLine();
  c.body.fieldByName("CD007").setAsString("第二行备注");
  c.body.post();

  // A new document with three lines; the line keys hold placeholders.
  c.main.append();
  c.main.fieldByName("CC001").setAsString("P000090");
  c.main.fieldByName("CC002").setAsString("0002");
  c.main.fieldByName("CC003").setAsString("新增群组");
  // A new head starts at revision 1.
  c.main.fieldByName("FLAG").setAsFloat(1);
  c.main.post();
  for (int i = 0; i < 3; ++i) {
    c.body.append();
    // CD001 and CD002 hold only placeholders; the server gives new lines their head's key, as the
    // reopened body shows with CD001 = P000090.
    c.body.fieldByName("CD001").setAsString(std::string(20, '~'));
    c.body.fieldByName("CD002").setAsString("~~~~");
    c.body.fieldByName("CD003").setAsString("C00040" + std::to_string(i + 1));
    c.body.fieldByName("CD004").setAsFloat(i + 1);
    c.body.fieldByName("CD005").setAsString("20260101");
    c.body.fieldByName("FLAG").setAsFloat(1);
    c.body.post();
  }

  // Delete one line of the edited document.
  ASSERT_TRUE(c.locate("P000010", "0001"));
  c.body.last();
  std::string gone = c.body.fieldByName("CD003").asString();
  // gone keeps the deleted line's component to check that no such line remains.
  c.body.deleteRecord();

  // With no error allowed, 0 means the whole change log was stored, and the merged log leaves no
  // changes.
  EXPECT_EQ(c.main.applyUpdates(0), 0);
  EXPECT_TRUE(c.rejected.empty());
  EXPECT_EQ(c.main.changeCount(), 0);

  Reader r("T_E2E");
  EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000010' AND CC002='0001'"),
            "修改后的备注");
  // The edit moved FLAG from 1 to 2, and the server set MODIFIER to the session's user.
  EXPECT_EQ(r.one("SELECT FLAG FROM BOMMC WHERE CC001='P000010' AND CC002='0001'"), "2.0");
  EXPECT_EQ(r.one("SELECT MODIFIER FROM BOMMC WHERE CC001='P000010' AND CC002='0001'"), "ZHANGSAN");
  EXPECT_EQ(
      r.one("SELECT CD004 FROM BOMMD WHERE CD001='P000010' AND CD002='0001' AND CD003=?", {line1}),
      "7.5");
  EXPECT_EQ(
      r.one("SELECT CD007 FROM BOMMD WHERE CD001='P000010' AND CD002='0001' AND CD003=?", {line2}),
      "第二行备注");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000090' AND CD002='0002'"), 3);
  // CREATOR and USR_GROUP of a new head come from the session, not from the client.
  EXPECT_EQ(r.one("SELECT CREATOR || '/' || USR_GROUP FROM BOMMC WHERE "
                  "CC001='P000090' AND CC002='0002'"),
            "ZHANGSAN/G01");
  // A number's text differs between stores ("1.0", "1"): compare the number.
  EXPECT_EQ(std::stod(r.one("SELECT FLAG FROM BOMMC WHERE CC001='P000090' AND CC002='0002'")), 1.0);
  // Five lines less the one deleted.
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000010' AND CD002='0001'"), 4);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000010' AND CD003=?", {gone}), 0);

  // Reopening shows the saved state.
  c.open("BOMMC.CC001 = 'P000090' AND BOMMC.CC002 = '0002'");
  EXPECT_EQ(c.main.recordCount(), 1);
  EXPECT_EQ(c.body.recordCount(), 3);
  EXPECT_EQ(c.body.fieldByName("CD001").asString(), "P000090");
}

TEST(MainProvider, DeletingADocumentTakesItsLinesAndOnlyItsCompanysRows) {
  Client c("ZHANGSAN", "T_DELETE");
  // The same keys also exist under KVN02, as the checks below show.
  c.open("BOMMC.CC001 like 'P00002%'");
  ASSERT_TRUE(c.locate("P000020", "0001"));
  c.main.deleteRecord();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
  Reader r("T_DELETE");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMC WHERE CC001='P000020'"), 0);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000020'"), 0);
  // KVN02's copy of the document and its lines must survive the delete of KVN01's.
  EXPECT_GT(r.count("SELECT COUNT(*) FROM main.BOMMC WHERE COMPANY='KVN02' AND CC001='P000020'"),
            0);
  EXPECT_GT(r.count("SELECT COUNT(*) FROM main.BOMMD WHERE COMPANY='KVN02' AND CD001='P000020'"),
            0);
}

TEST(MainProvider, SecondEditOfTheSameDocumentIsRejectedToReconcile) {
  Client a("ZHANGSAN", "T_CONFLICT");
  Client b("ADMIN", "T_CONFLICT");
  // Both clients read P000030 before either saves, so B's copy is stale once A's apply lands.
  a.open("BOMMC.CC001 = 'P000030'");
  b.open("BOMMC.CC001 = 'P000030'");
  a.editHead();
  a.main.fieldByName("CC003").setAsString("A 的修改");
  a.main.post();
  a.body.first();
  a.editLine();
  a.body.fieldByName("CD004").setAsFloat(11);
  a.body.post();
  EXPECT_EQ(a.main.applyUpdates(0), 0);

  b.editHead();
  b.main.fieldByName("CC003").setAsString("B 的修改");
  b.main.post();
  b.body.first();
  b.editLine();
  b.body.fieldByName("CD004").setAsFloat(22);
  b.body.post();
  // B's head and line are both stale, yet one error is reported for the save, naming ZHANGSAN,
  // whose change came first.
  EXPECT_EQ(b.main.applyUpdates(0), 1);
  ASSERT_EQ(b.rejected.size(), 1u);
  EXPECT_NE(b.rejected[0].find("ZHANGSAN"), std::string::npos) << b.rejected[0];

  Reader r("T_CONFLICT");
  // A's head text and line value stay; nothing of B's is written.
  EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000030'"), "A 的修改");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000030' AND CD004=11"), 1);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000030' AND CD004=22"), 0);
}

TEST(MainProvider, StaleLineAloneIsRejectedAndNothingOfTheApplyIsKept) {
  Client a("ZHANGSAN", "T_CONFLICT2");
  Client b("ADMIN", "T_CONFLICT2");
  a.open("BOMMC.CC001 = 'P000031'");
  b.open("BOMMC.CC001 = 'P000031'");
  a.body.first();
  a.editLine();
  a.body.fieldByName("CD007").setAsString("A");
  a.body.post();
  EXPECT_EQ(a.main.applyUpdates(0), 0);
  // B changes the head (fresh) and the same line (stale): all or nothing.
  b.editHead();
  b.main.fieldByName("CC003").setAsString("B");
  b.main.post();
  b.body.first();
  b.editLine();
  b.body.fieldByName("CD007").setAsString("B");
  b.body.post();
  // The fresh head is refused too: one stale line fails the whole apply.
  EXPECT_EQ(b.main.applyUpdates(0), 1);
  Reader r("T_CONFLICT2");
  EXPECT_NE(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000031'"), "B");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000031' AND CD007='A'"), 1);
}

// The stored rows an apply checks are read together before its writes: a
// document whose key changes has its lines read after they moved, and a
// line another user deleted meanwhile is still reported as deleted.
TEST(MainProvider, EditsOfSeveralDocumentsInOneApply) {
  Client c("ZHANGSAN", "T_MULTI");
  c.open("BOMMC.CC001 IN ('P000040', 'P000041') AND BOMMC.CC002 = '0001'");
  ASSERT_EQ(c.main.recordCount(), 2);
  // P000040: a new group number and its first line edited.
  ASSERT_TRUE(c.locate("P000040", "0001"));
  c.editHead();
  // Changing CC002 moves the document to number 0009; its five lines move with it and keep the
  // edit of the first.
  c.main.fieldByName("CC002").setAsString("0009");
  c.main.post();
  c.body.first();
  // moved is the first line's component, used to find it under the new number.
  const std::string moved = c.body.fieldByName("CD003").asString();
  c.editLine();
  c.body.fieldByName("CD004").setAsFloat(3.25);
  c.body.post();
  // P000041: head unchanged, two lines edited and the last one deleted.
  ASSERT_TRUE(c.locate("P000041", "0001"));
  c.body.first();
  c.editLine();
  c.body.fieldByName("CD007").setAsString("甲");
  c.body.post();
  c.body.next();
  c.editLine();
  c.body.fieldByName("CD007").setAsString("乙");
  c.body.post();
  c.body.last();
  // With the last of P000041's five lines deleted and two edited, four lines stay, the two edited
  // at FLAG 2.
  c.body.deleteRecord();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
  EXPECT_TRUE(c.rejected.empty()) << c.rejected.front();

  Reader r("T_MULTI");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000040' AND CD002='0001'"), 0);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000040' AND CD002='0009'"), 5);
  EXPECT_EQ(std::stod(r.one("SELECT CD004 FROM BOMMD WHERE CD001='P000040' AND CD002='0009' AND "
                            "CD003=?",
                            {moved})),
            3.25);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000041' AND CD002='0001'"), 4);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000041' AND CD002='0001' AND "
                    "CD007 IN ('甲', '乙') AND FLAG = 2"),
            2);

  // Another user's edit of a line this client deleted is refused, with the
  // rest of its apply.
  Client b("ADMIN", "T_MULTI");
  // b reads P000041 before c deletes its first line, so b edits a line that is gone when b
  // applies.
  b.open("BOMMC.CC001 = 'P000041' AND BOMMC.CC002 = '0001'");
  c.open("BOMMC.CC001 = 'P000041' AND BOMMC.CC002 = '0001'");
  c.body.first();
  c.body.deleteRecord();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
  b.editHead();
  b.main.fieldByName("CC003").setAsString("B");
  b.main.post();
  b.body.first();
  b.editLine();
  b.body.fieldByName("CD007").setAsString("B");
  b.body.post();
  EXPECT_EQ(b.main.applyUpdates(0), 1);
  ASSERT_EQ(b.rejected.size(), 1u);
  // A line deleted by someone else is refused with this exact message, and B's head change is not
  // kept either.
  EXPECT_EQ(b.rejected[0], "该资料已被其他用户删除，请重新查询");
  EXPECT_NE(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000041' AND CC002='0001'"), "B");
}

TEST(MainProvider, UserWithoutDeleteRightCannotDeleteThroughApply) {
  Client c("LISI", "T_RIGHTS");
  c.open("BOMMC.CC001 = 'P000040'");
  ASSERT_EQ(c.main.recordCount(), 1);
  // LISI's rights allow editing but not deleting: the delete is refused, its message holding a
  // fixed phrase, and the head and its five lines remain.
  c.main.deleteRecord();
  EXPECT_EQ(c.main.applyUpdates(0), 1);
  ASSERT_EQ(c.rejected.size(), 1u);
  EXPECT_NE(c.rejected[0].find("删除"), std::string::npos);
  Reader r("T_RIGHTS");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMC WHERE CC001='P000040'"), 1);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000040'"), 5);
  // The same user may edit.
  c.open("BOMMC.CC001 = 'P000040'");
  c.editHead();
  c.main.fieldByName("CC003").setAsString("李四修改");
  c.main.post();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
}

// A line another session deleted first: deleting it too is no conflict
// (the line is gone either way), but it still takes the delete right.
TEST(MainProvider, ALineDeletedTwiceIsNoConflictButTakesTheDeleteRight) {
  struct Case {
    const char* user;
    int errors;
  };
  // Each case uses its own account, so ADMIN's delete in the first case leaves the second case's
  // store untouched.
  for (const Case c : {Case{"ZHANGSAN", 0}, Case{"LISI", 1}}) {
    SCOPED_TRACE(c.user);
    const std::string account = std::string("T_TWICE_") + c.user;
    const std::string where = "BOMMC.CC001 = 'P000041' AND BOMMC.CC002 = '0001'";
    Client first("ADMIN", account);
    Client second(c.user, account);
    first.open(where);
    second.open(where);
    Reader r(account);
    const std::string lines = "SELECT COUNT(*) FROM BOMMD WHERE CD001='P000041' AND CD002='0001'";
    // Counted after both clients have read the document and before either deletes.
    const int64_t before = r.count(lines);
    first.body.first();
    const Variant line = first.body.fieldByName("CD003").value();
    first.body.deleteRecord();
    ASSERT_EQ(first.main.applyUpdates(0), 0);
    // second still holds the line in its own rows because it read before first's apply.
    ASSERT_TRUE(second.body.locate("CD003", line));
    second.body.deleteRecord();
    // ZHANGSAN's second delete passes with no error, LISI's is refused for want of the delete
    // right, and either way the store lost only the one line first deleted.
    EXPECT_EQ(second.main.applyUpdates(0), c.errors);
    EXPECT_EQ(second.rejected.empty(), c.errors == 0);
    EXPECT_EQ(r.count(lines), before - 1);
  }
}

// What one rejected row of a save was: its error code and the line it names
// (its component; empty for a head).
struct Rejection {
  // UpdateError's errorCode; the cases below expect 4 for a line deleted meanwhile, 5 for one
  // changed meanwhile and 7 for a repeated component.
  int code;
  std::string line;
};

// Replaces the Client's handler: each error records its code and the row's CD003, the new value
// or, when that is empty, the old one; a row with neither records an empty line. Every error is
// cancelled.
void recordRejections(Client& c, std::vector<Rejection>& out) {
  c.main.OnReconcileError = [&out](ClientDataSet&, ReconcileRow& row, const UpdateError& e,
                                   UpdateKind, ReconcileAction& a) {
    Variant v = row.newValue("CD003");
    if (v.isEmptyOrNull()) v = row.oldValue("CD003");
    out.push_back({e.errorCode, v.isEmptyOrNull() ? std::string() : v.toString()});
    a = ReconcileAction::Cancel;
  };
}

// Components of the company that a document does not use yet.
std::vector<std::string> unusedComponents(Reader& r, const std::string& parent, int n) {
  // Item codes starting with C of company KVN01 that are not yet a component of parent, in code
  // order; the first n are taken, fewer if there are fewer.
  auto c = r.s.store().query(
      "SELECT MB001 FROM main.INVMB WHERE COMPANY = 'KVN01' AND MB001 LIKE 'C%' AND MB001 NOT IN "
      "(SELECT CD003 FROM main.BOMMD WHERE COMPANY = 'KVN01' AND CD001 = ?) ORDER BY MB001",
      {Variant(parent)});
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) < n && c->next()) out.push_back(c->text(0));
  return out;
}

// A save's lines may reach the store together; an error still names the one
// line at fault (another user's change or delete came first, or a new line
// repeats a key), and nothing of the save is kept.
TEST(MainProvider, AnErrorOfASaveNamesItsLineAndKeepsNothing) {
  enum class Other { Nothing, ChangesLine, DeletesLine };
  struct Case {
    const char* name;
    const char* parent;
    int deleted;              // stored line this save deletes (-1: none)
    std::vector<int> edited;  // stored lines this save edits
    int added;                // new lines
    int repeatAt, repeatOf;   // new line repeating a stored line's component (-1: none)
    Other other;              // what another user saves first, to stored line `target`
    int target;
    int code;  // of the one error (0: saved)
  };
  const std::vector<Case> cases = {
      {"new line 3 of 4 repeats a stored line", "P000090", -1, {}, 4, 2, 1, Other::Nothing, -1, 7},
      {"edited line 4 of 5 changed meanwhile",
       "P000091",
       -1,
       {0, 1, 2, 3, 4},
       0,
       -1,
       -1,
       Other::ChangesLine,
       3,
       5},
      {"edited line 2 of 5 deleted meanwhile",
       "P000092",
       -1,
       {0, 1, 2, 3, 4},
       0,
       -1,
       -1,
       Other::DeletesLine,
       1,
       4},
      {"one line deleted, two edited, two new",
       "P000093",
       0,
       {1, 2},
       2,
       -1,
       -1,
       Other::Nothing,
       -1,
       0},
      {"a new line takes the key of the deleted one",
       "P000094",
       0,
       {},
       2,
       1,
       0,
       Other::Nothing,
       -1,
       0},
      {"mixed, an edited line changed meanwhile",
       "P000095",
       0,
       {1, 2},
       2,
       -1,
       -1,
       Other::ChangesLine,
       2,
       5},
      {"mixed, a new line repeats an edited one",
       "P000096",
       0,
       {1, 2},
       3,
       1,
       2,
       Other::Nothing,
       -1,
       7},
  };
  const std::string account = "T_LINE_ERRORS";
  // One reader serves all cases; each case makes fresh clients so no change log carries over.
  Reader r(account);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string where = std::string("BOMMC.CC001 = '") + k.parent + "'";
    const std::string lines = std::string("SELECT COUNT(*) FROM BOMMD WHERE CD001 = '") + k.parent +
                              "' AND CD002 = '0001'";
    Client c("ZHANGSAN", account);
    Client other("ADMIN", account);
    std::vector<Rejection> rejected;
    recordRejections(c, rejected);
    c.open(where);
    other.open(where);
    std::vector<std::string> stored;
    // stored lists the document's components in body order; the case indices refer to it.
    for (c.body.first(); !c.body.eof(); c.body.next())
      stored.push_back(c.body.fieldByName("CD003").asString());
    ASSERT_EQ(stored.size(), 5u);
    // New lines take components the document lacks, so only repeatAt makes a duplicate.
    const auto fresh = unusedComponents(r, k.parent, k.added);
    ASSERT_EQ(static_cast<int>(fresh.size()), k.added);

    // The head is always edited, so a refused save shows in CC003 staying unchanged.
    c.editHead();
    c.main.fieldByName("CC003").setAsString("本次");
    c.main.post();
    if (k.deleted >= 0) {
      ASSERT_TRUE(c.body.locate("CD003", Variant(stored[k.deleted])));
      c.body.deleteRecord();
    }
    for (int e : k.edited) {
      ASSERT_TRUE(c.body.locate("CD003", Variant(stored[e])));
      c.editLine();
      c.body.fieldByName("CD007").setAsString("改");
      // Each edited line also has CD004 raised by one.
      c.body.fieldByName("CD004").setAsFloat(c.body.fieldByName("CD004").asFloat() + 1);
      c.body.post();
    }
    std::vector<std::string> added;
    for (int i = 0; i < k.added; ++i) {
      added.push_back(i == k.repeatAt ? stored[k.repeatOf] : fresh[i]);
      c.body.append();
      c.body.fieldByName("CD003").setAsString(added.back());
      c.body.fieldByName("CD004").setAsFloat(2);
      c.body.fieldByName("FLAG").setAsFloat(1);
      c.body.post();
    }
    // The other user saves first, so c's copy of that line is stale or gone when c applies.
    if (k.other != Other::Nothing) {
      ASSERT_TRUE(other.body.locate("CD003", Variant(stored[k.target])));
      if (k.other == Other::DeletesLine) {
        other.body.deleteRecord();
      } else {
        other.editLine();
        other.body.fieldByName("CD007").setAsString("别人");
        other.body.post();
      }
      ASSERT_EQ(other.main.applyUpdates(0), 0);
    }
    // Counted after the other user's save, so its delete is not charged to c's save.
    const int64_t before = r.count(lines);

    EXPECT_EQ(c.main.applyUpdates(0), k.code ? 1 : 0);
    if (k.code) {
      ASSERT_EQ(rejected.size(), 1u);
      EXPECT_EQ(rejected[0].code, k.code);
      // The line named is the repeated component when the case has one, otherwise the other user's
      // target.
      EXPECT_EQ(rejected[0].line, k.repeatAt >= 0 ? stored[k.repeatOf] : stored[k.target]);
      EXPECT_EQ(r.count(lines), before);
      EXPECT_NE(r.one("SELECT CC003 FROM BOMMC WHERE CC001 = ?", {Variant(k.parent)}), "本次");
      EXPECT_EQ(r.count(lines + " AND CD007 = '改'"), 0);
      continue;
    }
    EXPECT_TRUE(rejected.empty());
    // Example: the fourth case deletes one line and adds two, so 5 - 1 + 2 = 6 lines.
    EXPECT_EQ(r.count(lines), before - (k.deleted >= 0 ? 1 : 0) + k.added);
    EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001 = ?", {Variant(k.parent)}), "本次");
    EXPECT_EQ(r.count(lines + " AND CD007 = '改' AND FLAG = 2"),
              static_cast<int64_t>(k.edited.size()));
    for (const auto& a : added)
      EXPECT_EQ(r.count(lines + " AND CD003 = ? AND CD004 = 2 AND FLAG = 1", {Variant(a)}), 1) << a;
  }
}

// Another session changes or deletes a line after the save read it and
// before its write reached the line: the save still names that line
// (deleted: code 4, changed: 5) and keeps nothing, not even its head.
TEST(MainProvider, ALineChangedOrDeletedDuringTheSaveIsNamed) {
  struct Case {
    const char* name;
    const char* parent;
    bool allLines;  // this save edits all lines, else only the second
    bool deletes;   // the other session deletes the line, else changes it
  };
  const std::vector<Case> cases = {
      {"all lines edited, one deleted", "P000100", true, true},
      {"all lines edited, one changed", "P000101", true, false},
      {"one line edited and deleted", "P000102", false, true},
      {"one line edited and changed", "P000103", false, false},
  };
  const std::string account = "T_LINE_RACE";
  Reader r(account);
  // A second session polls pg_stat_activity while r's session holds the lock.
  Reader watcher(account);
  if (r.s.store().backendName() == "sqlite")
    GTEST_SKIP() << "writers of one SQLite file take turns: a save sees no write in between";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Client c("ZHANGSAN", account);
    std::vector<Rejection> rejected;
    recordRejections(c, rejected);
    c.open(std::string("BOMMC.CC001 = '") + k.parent + "'");
    c.editHead();
    c.main.fieldByName("CC003").setAsString("本次");
    c.main.post();
    std::string target;
    int n = 0;
    // n counts body rows; the second row (n == 1) is the target, and it is edited in every case.
    for (c.body.first(); !c.body.eof(); c.body.next(), ++n) {
      if (n == 1) target = c.body.fieldByName("CD003").asString();
      if (!k.allLines && n != 1) continue;
      c.editLine();
      c.body.fieldByName("CD007").setAsString("改");
      c.body.post();
    }
    // The other session holds the line while the save reads and writes.
    Store& o = r.s.store();
    const Params key{Variant(k.parent), Variant(target)};
    // r's session opens a transaction and locks the target line with FOR UPDATE, so the save
    // blocks when it reaches that line.
    o.begin();
    ASSERT_TRUE(o.query("SELECT CD003 FROM main.BOMMD WHERE COMPANY = 'KVN01' AND CD001 = ? AND "
                        "CD002 = '0001' AND CD003 = ? FOR UPDATE",
                        key)
                    ->next());
    // Stays -1 until the thread stores the save's error count; read only after join.
    int errors = -1;
    std::thread save([&] { errors = c.main.applyUpdates(0); });
    // Waits up to 200 × 50 ms = 10 s for a session of this database to wait on a lock, that is,
    // for the save to block on the held line; if none shows, it goes on anyway.
    for (int i = 0; i < 200; ++i) {
      if (watcher.count("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                        "AND datname = current_database()") > 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The line is deleted or changed while the save waits; commit releases the lock and the save
    // then meets the new state.
    if (k.deletes)
      o.execute(
          "DELETE FROM main.BOMMD WHERE COMPANY = 'KVN01' AND CD001 = ? AND CD002 = '0001' "
          "AND CD003 = ?",
          key);
    else
      o.execute(
          "UPDATE main.BOMMD SET FLAG = FLAG + 1, MODIFIER = 'ADMIN' WHERE COMPANY = "
          "'KVN01' AND CD001 = ? AND CD002 = '0001' AND CD003 = ?",
          key);
    o.commit();
    save.join();
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].code, k.deletes ? 4 : 5);
    EXPECT_EQ(rejected[0].line, target);
    // Neither the head edit nor any line edit of the save may remain.
    EXPECT_NE(r.one("SELECT CC003 FROM BOMMC WHERE CC001 = ?", {Variant(k.parent)}), "本次");
    EXPECT_EQ(
        r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001 = ? AND CD007 = '改'", {Variant(k.parent)}),
        0);
  }
}

TEST(MainProvider, ConditionsThatEscapeOrWriteAreRefusedAndChangeNothing) {
  Client c("ZHANGSAN", "T_INJECT");
  Reader r("T_INJECT");
  // Counted over the whole table so any write through a refused condition would show.
  int64_t before = r.count("SELECT COUNT(*) FROM main.BOMMC");
  // Each condition breaks out of one expression, adds a statement, comments out the rest, names a
  // table through main., or calls load_extension; open must throw for each.
  for (const char* where :
       {"1=1) OR (1=1", "CC001='x'; DELETE FROM BOMMC", "CC001='x' --",
        "CC001 IN (SELECT MB001 FROM main.INVMB)",
        "CC001 IN (SELECT CC001 FROM BOMMC) AND (SELECT load_extension('x')) IS NULL"}) {
    EXPECT_ANY_THROW(c.open(where)) << where;
  }
  // The order text is checked as well: a statement after it is refused.
  EXPECT_ANY_THROW(c.open("", "CC001; DROP TABLE BOMMC"));
  // Naming the other company finds nothing.
  c.open("BOMMC.COMPANY = 'KVN02' OR BOMMC.COMPANY <> 'KVN01'");
  // No row comes back although the condition names KVN02, and nothing was written.
  EXPECT_EQ(c.main.recordCount(), 0);
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM main.BOMMC"), before);
}

TEST(MainProvider, InsertingAnExistingKeyIsRejectedOrRenumbered) {
  Client c("ZHANGSAN", "T_SEQ");
  // Each call reopens, so the log of the refused try is gone, and adds a head whose key
  // P000050/0001 already exists, with one line.
  auto addCopy = [&] {
    c.open("BOMMC.CC001 = 'P000050'");
    c.main.append();
    c.main.fieldByName("CC001").setAsString("P000050");
    c.main.fieldByName("CC002").setAsString("0001");  // taken
    c.main.fieldByName("FLAG").setAsFloat(1);
    c.main.post();
    c.body.append();
    c.body.fieldByName("CD003").setAsString("C000777");
    c.body.fieldByName("FLAG").setAsFloat(1);
    c.body.post();
    return c.main.applyUpdates(0);
  };
  // Without numbering, the taken key is refused.
  EXPECT_EQ(addCopy(), 1);
  c.main.cancelUpdates();
  c.rejected.clear();
  // SetIsSeq(true) has the server number the new document itself: it takes 0002, as
  // WhatIs("SEQNO") reports, and its line goes with it.
  c.conn.appServer()->call("SetIsSeq", {Variant(true)});
  EXPECT_EQ(addCopy(), 0);
  EXPECT_EQ(c.conn.appServer()->call("WhatIs", {Variant("SEQNO")}).toString(), "0002");
  Reader r("T_SEQ");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000050' AND CD002='0002'"), 1);
}

// Gives a column a default, as a database made otherwise may have (the
// server's tables have none where a row may hold NULL).
void giveDefault(Store& s, const std::string& table, const std::string& column) {
  // PostgreSQL can set a default in place.
  if (s.backendName() == "postgres") {
    s.execScript("ALTER TABLE main." + table + " ALTER COLUMN " + column + " SET DEFAULT 'D'");
    return;
  }
  // SQLite cannot change a default: the table is made again.
  std::string ddl;
  {
    auto c = s.query("SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?",
                     {Variant(table)});
    ASSERT_TRUE(c->next());
    ddl = c->text(0);
  }
  // Finds "<column> TEXT" in the CREATE statement and inserts the default after it; the offset
  // adds the column's length and 5 for " TEXT", so for CC004 it lands after the ten characters
  // "CC004 TEXT".
  const size_t at = ddl.find(column + " TEXT");
  ASSERT_NE(at, std::string::npos);
  ddl.insert(at + column.size() + 5, " DEFAULT 'D'");
  // The first occurrence of the table name, the one after CREATE TABLE, becomes main.<table>_X, so
  // the copy is made beside the old table.
  ddl.replace(ddl.find(table), table.size(), "main." + table + "_X");
  // Copies rows, drops the old table and renames the copy, all in one transaction; SELECT * fits
  // because the copy keeps the same column order.
  s.execScript("BEGIN;" + ddl + ";INSERT INTO main." + table + "_X SELECT * FROM main." + table +
               ";DROP TABLE main." + table + ";ALTER TABLE main." + table + "_X RENAME TO " +
               table + ";COMMIT;");
}

// Fields of a new row; the rest stay NULL.
using Values = std::map<std::string, std::string>;

// Always under parent P000090 with the given group; line i gets item C00040 followed by i + 1,
// e.g. C000401 for the first. Every field given is set as text, and the rest stay NULL.
void addDocument(Client& c, const std::string& group, const Values& head,
                 const std::vector<Values>& lines) {
  c.main.append();
  c.main.fieldByName("CC001").setAsString("P000090");
  c.main.fieldByName("CC002").setAsString(group);
  c.main.fieldByName("FLAG").setAsFloat(1);
  for (const auto& [f, v] : head) c.main.fieldByName(f).setAsString(v);
  c.main.post();
  for (size_t i = 0; i < lines.size(); ++i) {
    c.body.append();
    c.body.fieldByName("CD003").setAsString("C00040" + std::to_string(i + 1));
    c.body.fieldByName("FLAG").setAsFloat(1);
    for (const auto& [f, v] : lines[i]) c.body.fieldByName(f).setAsString(v);
    c.body.post();
  }
}

// What a stored column holds, "null" for NULL.
std::string storedOf(Reader& r, const std::string& column, const std::string& group,
                     const std::string& item = "") {
  // CASE gives NULL as the text 'null' and CAST gives other values as text, so a stored 2.5
  // compares as "2.5".
  const std::string v =
      "CASE WHEN " + column + " IS NULL THEN 'null' ELSE CAST(" + column + " AS TEXT) END";
  // With no item the head row is read, otherwise that item's line.
  if (item.empty())
    return r.one("SELECT " + v + " FROM BOMMC WHERE CC001 = 'P000090' AND CC002 = ?", {group});
  return r.one("SELECT " + v + " FROM BOMMD WHERE CD001 = 'P000090' AND CD002 = ? AND CD003 = ?",
               {group, item});
}

// A new row stores NULL where it holds nothing, also in a column with a
// default, whether its insert names the column or leaves it out.
TEST(MainProvider, NewRowsStoreNullWhereTheyHoldNothingNotADefault) {
  test::useTempDataFolder();
  {
    auto s = openAccountStore("T_NULLS");
    // Both columns get DEFAULT 'D', which must never be stored; the block releases this store
    // handle before the client opens the account.
    giveDefault(*s, "BOMMC", "CC004");
    giveDefault(*s, "BOMMD", "CD008");
  }
  Client c("ZHANGSAN", "T_NULLS");
  struct Case {
    const char* group;
    Values head;
    std::vector<Values> lines;
  } cases[] = {
      {"0011", {}, {{}, {}}},
      {"0012",
       {{"CC003", "备注"}, {"CC004", "X"}, {"CC007", "2.5"}, {"UDF01", "u"}, {"UDF51", "3.5"}},
       {{{"CD008", "Y"}, {"CD007", "z"}, {"CD004", "1.5"}}, {}}},
      {"0013", {{"CC005", "20260101"}}, {{{"UDF02", "w"}}, {{"CD007", "v"}}}},
      {"0014", {}, {{}, {}, {}}},  // as the first, with another number of lines
  };
  // Each case adds a new document under P000090 with its own group.
  for (const auto& k : cases) {
    c.open("BOMMC.CC001 = 'P000090'");
    addDocument(c, k.group, k.head, k.lines);
    ASSERT_EQ(c.main.applyUpdates(0), 0)
        << k.group << " " << (c.rejected.empty() ? "" : c.rejected[0]);
  }
  EXPECT_TRUE(c.rejected.empty());
  Reader r("T_NULLS");
  for (const auto& k : cases) {
    for (const char* col : {"CC003", "CC004", "CC005", "CC007", "UDF01", "UDF51"}) {
      // Each column must hold the given text or NULL, never the 'D' default.
      auto it = k.head.find(col);
      EXPECT_EQ(storedOf(r, col, k.group), it == k.head.end() ? "null" : it->second)
          << k.group << " " << col;
    }
    for (size_t i = 0; i < k.lines.size(); ++i)
      for (const char* col : {"CD004", "CD008", "CD007", "UDF02"}) {
        auto it = k.lines[i].find(col);
        EXPECT_EQ(storedOf(r, col, k.group, "C00040" + std::to_string(i + 1)),
                  it == k.lines[i].end() ? "null" : it->second)
            << k.group << " line " << i + 1 << " " << col;
      }
  }
}

// Past the column lists a session keeps, new rows are written naming every
// column: what each stores stays the same.
TEST(MainProvider, NewRowsOfManyShapesStoreWhatTheyHold) {
  Client c("ZHANGSAN", "T_SHAPES");
  const char* udf[] = {"UDF01", "UDF02", "UDF03", "UDF04", "UDF05"};
  const int docs = 24;
  // Bit u of d says whether UDF0<u+1> holds a value; e.g. d = 5 (binary 101) fills UDF01 and UDF03
  // with "v5". The 24 documents give 24 different column sets for head and line inserts.
  auto held = [&](int d, int u) { return (d >> u & 1) != 0; };
  for (int d = 0; d < docs; ++d) {
    Values head, line;
    for (int u = 0; u < 5; ++u)
      if (held(d, u)) head[udf[u]] = line[udf[u]] = "v" + std::to_string(d);
    c.open("BOMMC.CC001 = 'P000090'");
    // Groups 2000 to 2023 keep the documents apart.
    addDocument(c, std::to_string(2000 + d), head, {line});
    ASSERT_EQ(c.main.applyUpdates(0), 0) << d;
  }
  Reader r("T_SHAPES");
  for (int d = 0; d < docs; ++d)
    for (int u = 0; u < 5; ++u) {
      const std::string want = held(d, u) ? "v" + std::to_string(d) : "null";
      const std::string group = std::to_string(2000 + d);
      EXPECT_EQ(storedOf(r, udf[u], group), want) << d << " " << udf[u];
      EXPECT_EQ(storedOf(r, udf[u], group, "C000401"), want) << d << " line " << udf[u];
    }
}

// Writes of an all-or-nothing apply may reach the store late (with the
// next read or the commit): the client must still hear of the first failing
// row in row order, and nothing of the apply may be kept.
TEST(MainProvider, FirstFailingWriteOfAnApplyIsReportedAndNothingIsKept) {
  struct Doc {
    const char* parent;
    const char* group;
    std::vector<const char*> items;
  };
  struct Case {
    const char* name;
    std::vector<Doc> docs;
    const char* message;  // the start of the one reported error
  };
  // The expected message is the first error in row order: the duplicate C000402 before the missing
  // NOSUCHITEM of the same document, and the second document's error when the first is good.
  const std::vector<Case> cases = {
      {"document key taken", {{"P000070", "0001", {"C000401"}}}, "资料已经存在，不可重复新增"},
      {"one component twice",
       {{"P000071", "Q001", {"C000401", "C000401"}}},
       "单身资料重复: C000401"},
      {"duplicate line before a missing item",
       {{"P000071", "Q002", {"C000402", "C000402", "NOSUCHITEM"}}},
       "单身资料重复: C000402"},
      {"second document fails",
       {{"P000072", "Q001", {"C000401"}}, {"P000072", "Q002", {"C000403", "C000403"}}},
       "单身资料重复: C000403"},
      {"missing item in the last line",
       {{"P000072", "Q003", {"C000401", "C000402", "NOSUCHITEM"}}},
       "元件品号 NOSUCHITEM 不存在"},
      {"missing parent item", {{"PNOSUCH", "Q001", {"C000401"}}}, "主件品号 PNOSUCH 不存在"},
  };
  Client c("ZHANGSAN", "T_QUEUED");
  Reader r("T_QUEUED");
  const char* heads = "SELECT COUNT(*) FROM main.BOMMC";
  const char* lines = "SELECT COUNT(*) FROM main.BOMMD";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const int64_t headsBefore = r.count(heads), linesBefore = r.count(lines);
    // A condition matching no head gives an empty set to append to.
    c.open("BOMMC.CC001 = 'NONE'");
    c.rejected.clear();
    for (const auto& d : k.docs) {
      c.main.append();
      c.main.fieldByName("CC001").setAsString(d.parent);
      c.main.fieldByName("CC002").setAsString(d.group);
      c.main.fieldByName("FLAG").setAsFloat(1);
      c.main.post();
      for (const char* item : d.items) {
        c.body.append();
        c.body.fieldByName("CD003").setAsString(item);
        c.body.fieldByName("CD004").setAsFloat(1);
        c.body.fieldByName("FLAG").setAsFloat(1);
        c.body.post();
      }
    }
    // One error and one refused row for the whole apply; rfind at position 0 checks the message by
    // its start.
    EXPECT_EQ(c.main.applyUpdates(0), 1);
    ASSERT_EQ(c.rejected.size(), 1u);
    EXPECT_EQ(c.rejected[0].rfind(k.message, 0), 0u) << c.rejected[0];
    // Neither table's row count may change.
    EXPECT_EQ(r.count(heads), headsBefore);
    EXPECT_EQ(r.count(lines), linesBefore);
    // Discards the refused log so the next case starts empty.
    c.main.cancelUpdates();
  }
  // The session's store is still usable after the failed applies.
  c.open("BOMMC.CC001 = 'NONE'");
  c.main.append();
  c.main.fieldByName("CC001").setAsString("P000073");
  c.main.fieldByName("CC002").setAsString("Q001");
  c.main.fieldByName("FLAG").setAsFloat(1);
  c.main.post();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
}

TEST(MainProvider, BadLinesAreRejectedByTheServer) {
  Client c("ZHANGSAN", "T_LINES");
  c.open("BOMMC.CC001 = 'P000060'");
  // The head is posted with only its revision raised, so the save carries the head and the bad
  // line.
  c.editHead();
  c.main.post();
  c.body.append();
  c.body.fieldByName("CD003").setAsString("NOSUCHITEM");
  c.body.fieldByName("CD004").setAsFloat(1);
  c.body.fieldByName("FLAG").setAsFloat(1);
  c.body.post();
  EXPECT_EQ(c.main.applyUpdates(0), 1);
  // The refusal names the unknown item, and the document keeps its five stored lines.
  EXPECT_NE(c.rejected.at(0).find("NOSUCHITEM"), std::string::npos);
  Reader r("T_LINES");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000060'"), 5);
}

TEST(MainProvider, MalformedDeltaBytesAreRefused) {
  Client c("ZHANGSAN", "T_BYTES");
  // The provider is reached late-bound through GetProvider.
  auto pvd = c.conn.appServer()->call("GetProvider", {Variant("pvdMain")}).toObject();
  // Bytes that form no valid delta, empty bytes, and a number instead of bytes are each refused.
  EXPECT_ANY_THROW(
      pvd->call("ApplyUpdates", {Variant(std::string("KVDP\x01garbage")), Variant(0)}));
  EXPECT_ANY_THROW(pvd->call("ApplyUpdates", {Variant(std::string()), Variant(0)}));
  EXPECT_ANY_THROW(pvd->call("ApplyUpdates", {Variant(1)}));
  // The late-bound path gives the same rows as the direct one.
  auto proxy = providerFromDispatch(std::make_shared<DispatchObject>("x"));
  (void)proxy;
  // Open takes a two-cell array, condition then order; GetNextPacket(-1) returns the serialized
  // packet as text, read back with DataPacket::deserialize.
  pvd->call("Open", {Variant::arrayOf({Variant("BOMMC.CC001 = 'P000061'"), Variant("")})});
  std::string b = pvd->call("GetNextPacket", {Variant(-1)}).text();
  DataPacket p = DataPacket::deserialize(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  ASSERT_EQ(p.rows.size(), 1u);
  // The one head carries its five lines in its first nested set.
  EXPECT_EQ(p.rows[0].nested.at(0).size(), 5u);
}

TEST(MainProvider, ToleratedErrorsKeepTheGoodDocumentsOnly) {
  Client c("ZHANGSAN", "T_PARTIAL");
  // Two documents in one change log: the second one is stale.
  c.open("BOMMC.CC001 IN ('P000070', 'P000071')");
  ASSERT_TRUE(c.locate("P000070", "0001"));
  c.editHead();
  c.main.fieldByName("CC003").setAsString("好");
  c.main.post();
  ASSERT_TRUE(c.locate("P000071", "0001"));
  c.editHead();
  c.main.post();
  // Make the second row stale by changing it through another session.
  Client other("ADMIN", "T_PARTIAL");
  other.open("BOMMC.CC001 = 'P000071'");
  other.editHead();
  other.main.fieldByName("CC003").setAsString("别人");
  other.main.post();
  ASSERT_EQ(other.main.applyUpdates(0), 0);
  // applyUpdates(1) tolerates one error: P000070's edit is kept, the stale P000071 is refused, and
  // the error count 1 is returned.
  EXPECT_EQ(c.main.applyUpdates(1), 1);
  Reader r("T_PARTIAL");
  EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000070'"), "好");
  EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000071'"), "别人");
}

TEST(ServerObject, BaseDataLimitsListTheAllowedKeys) {
  Reader r("T_LIMIT");
  // comp is the lowest component of P000001/0001.
  std::string comp = r.one("SELECT MIN(CD003) FROM BOMMD WHERE CD001='P000001' AND CD002='0001'");
  // The user may only see lines whose key starts like that one component.
  r.s.store().execute("INSERT INTO main.KVLIM VALUES ('KVN01', 'ZHANGSAN', 'D11', ?, 'CD003')",
                      {Variant(comp)});
  Client c("ZHANGSAN", "T_LIMIT");
  auto ask = [&](const std::string& cond) {
    return c.conn.appServer()->call("GetBaseLimitedRecs",
                                    {Variant("D11"), Variant(cond), Variant(5)});
  };
  Variant a = ask("BOMMD.CD001='P000001' AND BOMMD.CD002='0001'");
  ASSERT_TRUE(a.isArray());
  // For the limited user cell 0 is 1 and cell 1 the allowed line's head key and component joined
  // by '-'.
  EXPECT_EQ(a[0].toInt(), 1);
  EXPECT_EQ(a[1].toString(), "P000001-0001-" + comp);
  // A condition with a second statement is refused.
  EXPECT_THROW(ask("1=1; DELETE FROM BOMMD"), std::exception);
  // Other users have no limits.
  Client d("ADMIN", "T_LIMIT");
  // For ADMIN, who has no limit row, cell 0 is negative.
  EXPECT_LT(d.conn.appServer()
                ->call("GetBaseLimitedRecs", {Variant("D11"), Variant("1=1"), Variant(5)})[0]
                .toInt(),
            0);
}

TEST(ConSaveProvider, SchemesAreChangedOnlyForTheOwnUserAndCompany) {
  // ADMIN works in both companies and keeps a scheme of the same name in each.
  Client k1("ADMIN", "T_CONSAVE", "KVN01");
  Client k2("ADMIN", "T_CONSAVE", "KVN02");
  // InsertConTable answers empty text on success; LoadTable then gets user and program.
  auto save = [](Client& c, const char* text) {
    Variant a = Variant::arrayOf({Variant(u"我的方案"), Variant(u"ADMIN"), Variant("20260101"),
                                  Variant("BOMI21"), Variant(text), Variant(1), Variant(false)});
    EXPECT_EQ(c.conn.appServer()->call("InsertConTable", {a}).toString(), "");
    c.conn.appServer()->call("LoadTable",
                             {Variant::arrayOf({Variant(u"ADMIN"), Variant(u"BOMI21")})});
  };
  save(k1, "one");
  save(k2, "two");
  ClientDataSet cds("cdsSaveCondition");
  cds.setProvider(k1.conn.provider("pvdConSave"));
  cds.open();
  // The provider shows only the scheme of k1's own company.
  ASSERT_EQ(cds.recordCount(), 1);
  cds.edit();
  cds.fieldByName("VCONDITION").setAsString("changed");
  cds.fieldByName("CREATOR").setAsString("LISI");  // not the client's to choose
  cds.post();
  // The edit is stored with CREATOR still ADMIN, and KVN02's copy is untouched.
  EXPECT_EQ(cds.applyUpdates(0), 0);
  Reader r("T_CONSAVE");
  EXPECT_EQ(r.one("SELECT VCONDITION FROM main.DOCUS WHERE COMPANY='KVN01' AND CREATOR='ADMIN'"),
            "changed");
  EXPECT_EQ(r.one("SELECT VCONDITION FROM main.DOCUS WHERE COMPANY='KVN02' AND CREATOR='ADMIN'"),
            "two");
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM main.DOCUS WHERE CREATOR='LISI'"), 0);
  cds.deleteRecord();
  EXPECT_EQ(cds.applyUpdates(0), 0);
  // The delete removes only KVN01's row; ADMIN's KVN02 scheme stays.
  EXPECT_EQ(r.count("SELECT COUNT(*) FROM main.DOCUS WHERE CREATOR='ADMIN'"), 1);
}

// The head cursor stays open between packets; applying meanwhile must
// neither fail nor disturb the next packets.
TEST(MainProvider, ApplyWhilePacketsRemain) {
  Client c("ZHANGSAN", "T_OPENCURSOR");
  c.open("BOMMC.CC001 like 'P0001%'");
  // P0001% matches 100 heads, more than one packet of 20.
  ASSERT_FALSE(c.main.allFetched());
  c.editHead();
  c.main.fieldByName("CC003").setAsString("中途保存");
  c.main.post();
  EXPECT_EQ(c.main.applyUpdates(0), 0);
  c.main.fetchAll();
  // Saving in between leaves all 100 heads fetchable.
  EXPECT_EQ(c.main.recordCount(), 100);
  Reader r("T_OPENCURSOR");
  EXPECT_EQ(r.one("SELECT CC003 FROM BOMMC WHERE CC001='P000100'"), "中途保存");
}

// A client that leaves the packet size to the server gets MAX_RECORD heads;
// every head carries exactly its own lines, in item order, however many
// heads one line statement serves. The same for the documents and for their
// colours.
TEST(MainProvider, ServersPacketSizeAndEachHeadWithItsOwnLines) {
  test::useTempDataFolder();
  Session s;
  ASSERT_EQ(s.connect("BOMI21", "ZHANGSAN", "KVN01", "T_LINES").code, 0);
  // Providers are made directly on the session, with no connection.
  auto st = std::make_shared<ServerState>(s);
  struct Case {
    const char* nested;
    std::shared_ptr<ServerProvider> (*make)(std::shared_ptr<ServerState>);
  };
  for (const Case& pc :
       {Case{"qryBody", &makeMainProvider}, Case{"qryBodyColor", &makeColorProvider}}) {
    SCOPED_TRACE(pc.nested);
    auto p = pc.make(st);
    p->open({});
    // kProviderPacket leaves the size to the server, 40 heads here; -1 asks for the rest.
    DataPacket first = p->getNextPacket(kProviderPacket);
    EXPECT_EQ(first.rows.size(), 40u);
    EXPECT_FALSE(first.complete);
    DataPacket rest = p->getNextPacket(-1);
    EXPECT_TRUE(rest.complete);
    EXPECT_EQ(first.rows.size() + rest.rows.size(), 300u);
    const int cc001 = first.fieldIndex("CC001"), cc002 = first.fieldIndex("CC002");
    // The nested field's children give the line column positions.
    const auto& bf = first.fields[first.fieldIndex(pc.nested)].children;
    int cd001 = -1, cd002 = -1, cd003 = -1;
    for (size_t i = 0; i < bf.size(); ++i) {
      if (bf[i].name == "CD001") cd001 = static_cast<int>(i);
      if (bf[i].name == "CD002") cd002 = static_cast<int>(i);
      if (bf[i].name == "CD003") cd003 = static_cast<int>(i);
    }
    size_t lines = 0;
    for (const DataPacket* pk : {&first, &rest})
      for (const auto& h : pk->rows) {
        const auto& ls = h.nested[0];
        // Each head's line count must equal what the store holds for its key.
        auto c = s.store().query("SELECT COUNT(*) FROM BOMMD WHERE CD001 = ? AND CD002 = ?",
                                 {h.values[cc001], h.values[cc002]});
        ASSERT_TRUE(c->next());
        EXPECT_EQ(ls.size(), static_cast<size_t>(c->number(0))) << h.values[cc001].toString();
        for (size_t i = 0; i < ls.size(); ++i) {
          EXPECT_EQ(ls[i].values[cd001].toString(), h.values[cc001].toString());
          EXPECT_EQ(ls[i].values[cd002].toString(), h.values[cc002].toString());
          if (i) {
            // Lines ascend strictly by CD003 within each head.
            EXPECT_LT(ls[i - 1].values[cd003].toString(), ls[i].values[cd003].toString());
          }
        }
        lines += ls.size();
      }
    EXPECT_GT(lines, 300u);
  }
}

// A fetch is never cut short silently: the general row limit of client SQL
// does not apply to documents, only the client's own TOP does.
TEST(MainProvider, RowLimitOfDocumentsIsTheClientsTop) {
  test::useTempDataFolder();
  Session s;
  ASSERT_EQ(s.connect("BOMI21", "ZHANGSAN", "KVN01", "T_TOP").code, 0);
  // The client-SQL row limit of 10 must not cut the document fetch: all 300 heads come.
  s.limits.maxRows = 10;
  auto st = std::make_shared<ServerState>(s);
  auto p = makeMainProvider(st);
  p->open({});
  EXPECT_EQ(p->getNextPacket(-1).rows.size(), 300u);
  // The client's TOP of 7 does cut it, and the packet still says complete.
  st->topRows = 7;
  p->open({});
  DataPacket pk = p->getNextPacket(-1);
  EXPECT_EQ(pk.rows.size(), 7u);
  EXPECT_TRUE(pk.complete);
}

TEST(ColorProvider, RowsCarryTheEvaluatedAttributes) {
  Client c("ZHANGSAN", "T_COLOR");
  ClientDataSet color("cdsMainColor");
  color.setProvider(c.conn.provider("pvdColor"));
  color.params() = {{"where", Variant("BOMMC.CC001 like 'P00001%'")}, {"order", Variant("")}};
  color.open();
  ASSERT_GT(color.recordCount(), 0);
  ASSERT_TRUE(color.locate("CC001;CC002", Variant::arrayOf({Variant("P000010"), Variant("0001")})));
  // gdHead carries the evaluated attributes as name=value pairs separated by ';'.
  EXPECT_EQ(color.fieldByName("gdHead").asString(), "bkcolor=16777215;colorx=8388608");
  ClientDataSet bodyColor("cdsBodyColor");
  bodyColor.setDataSetField(&color.fieldByName("qryBodyColor"));
  bodyColor.open();
  EXPECT_EQ(bodyColor.recordCount(), 5);
  // The colour lines carry CD004 as a field.
  EXPECT_NE(bodyColor.findField("CD004"), nullptr);
}

// Colour rows of several packets of heads: every head gets exactly its own
// lines, as the main provider gives them.
TEST(ColorProvider, EachHeadGetsItsOwnLines) {
  Client c("ZHANGSAN", "T_COLOR_LINES");
  const std::string where = "BOMMC.CC001 like 'P0000%'";
  c.open(where);
  std::map<std::string, std::vector<std::string>> lines;
  for (c.main.first(); !c.main.eof(); c.main.next()) {
    auto& l = lines[c.main.fieldByName("CC001").asString() + "/" +
                    c.main.fieldByName("CC002").asString()];
    for (c.body.first(); !c.body.eof(); c.body.next())
      l.push_back(c.body.fieldByName("CD003").asString());
  }
  ASSERT_GT(lines.size(), 3u);
  ClientDataSet color("cdsMainColor");
  color.setProvider(c.conn.provider("pvdColor"));
  // Three heads per packet make the colour rows span many packets.
  color.packetRecords = 3;
  color.params() = {{"where", Variant(where)}, {"order", Variant("")}};
  color.open();
  ClientDataSet bodyColor("cdsBodyColor");
  bodyColor.setDataSetField(&color.fieldByName("qryBodyColor"));
  bodyColor.open();
  std::map<std::string, std::vector<std::string>> coloured;
  for (color.first(); !color.eof(); color.next()) {
    const std::string cc001 = color.fieldByName("CC001").asString();
    const std::string cc002 = color.fieldByName("CC002").asString();
    auto& l = coloured[cc001 + "/" + cc002];
    for (bodyColor.first(); !bodyColor.eof(); bodyColor.next()) {
      EXPECT_EQ(bodyColor.fieldByName("CD001").asString(), cc001);
      EXPECT_EQ(bodyColor.fieldByName("CD002").asString(), cc002);
      l.push_back(bodyColor.fieldByName("CD003").asString());
    }
  }
  // The same heads, each with the same lines in the same order as the main provider gave.
  EXPECT_EQ(coloured, lines);
}

}  // namespace
}  // namespace kv::talus
