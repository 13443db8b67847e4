// The component-group data module end to end: a user logs in through
// TdmQuorin, fetches, checks, adds, edits and deletes documents, against the
// server created in process and against talus-server on SQLite and on
// PostgreSQL. Every coded message is recorded with the server's text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "componentgroup/QuorinCD.h"
#include "connection/SocketConnection.h"
#include "host/lib/HostAutomation.h"
#include "platform/ClassRegistry.h"
#include "proto/RemoteClient.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "services/Brokers.h"
#include "tests/data/DataTestSupport.h"
#include "tests/load/DaemonProcess.h"
#include "tests/support/DemoServer.h"
#include "tests/support/StoredRows.h"

using namespace kv;
using namespace kv::talus;

namespace {

enum class Transport { InProcess, Remote };
enum class Backend { Sqlite, Postgres };

// index keeps the three setups apart. It goes into the temp folder name, the group codes, the
// offset into the free components and the parent codes the tests edit, so runs do not touch each
// other's rows.
struct Setup {
  Transport transport;
  Backend backend;
  int index;
};

// Gives test names such as RemoteSqlite.
std::string setupName(const ::testing::TestParamInfo<Setup>& i) {
  return std::string(i.param.transport == Transport::InProcess ? "InProcess" : "Remote") +
         (i.param.backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

// Counts the applies cdsMain makes.
class CountingProvider : public Provider {
 public:
  // Forwards every call to the provider that target_ returns at the time of the call. The wrapper
  // therefore follows whichever pvdMain the module holds at that moment, while applies counts each
  // applyUpdates.
  explicit CountingProvider(std::function<std::shared_ptr<Provider>()> target)
      : target_(std::move(target)) {}
  void open(const ParamList& p) override { target_()->open(p); }
  DataPacket getNextPacket(int n) override { return target_()->getNextPacket(n); }
  ApplyResult applyUpdates(const DataPacket& d, int m) override {
    ++applies;
    return target_()->applyUpdates(d, m);
  }
  int64_t recordCount() override { return target_()->recordCount(); }
  void close() override { target_()->close(); }
  int applies = 0;

 private:
  std::function<std::shared_ptr<Provider>()> target_;
};

// One user's module: the host logged in for the user, and the module's
// window, broker and data module.
struct Client {
  // moduleUser lets the broker's user differ from the user the host logged in, which the refused
  // log-in test relies on. In process, the login gets no address, port or password. The counting
  // provider is installed last, after the module has applied its window settings.
  Client(const std::string& user, Transport transport, int port, const std::string& moduleUser = {})
      : user(user) {
    HostLogin login;
    if (transport == Transport::Remote) {
      login.address = "localhost";
      login.port = port;
      login.password = "demo";
    }
    login.user = user;
    login.company = "KVN01";
    login.account = "DEMO";
    login.program = "BOMI21";
    session = std::make_shared<HostSession>(login);
    session->open();
    host = std::make_shared<HostAutomation>(session);
    broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    broker.ProgramCode = "BOMI21";
    broker.UserID = moduleUser.empty() ? user : moduleUser;
    broker.CompanyID = "KVN01";
    broker.DBAccount = "DEMO";
    broker.ConnectServices();
    broker.LoadSystemInfo();
    dm.SetBroker(&broker);
    dm.ApplyWindowSettings();
    // The lambda captures this. The fixture keeps each Client behind a unique_ptr, so the object
    // never moves and the pointer stays valid.
    counting = std::make_shared<CountingProvider>([this] { return dm.MIDAS.provider("pvdMain"); });
    dm.cdsMain.setProvider(counting);
  }
  void connect() { dm.ConnectServer(); }
  void open(const std::string& parent, const std::string& group) {
    // Opens the list on one document, given by its parent and group keys.
    dm.OpenMain("BOMMC.CC001 = '" + parent + "' AND BOMMC.CC002 = '" + group + "'");
  }
  std::string user;
  std::shared_ptr<HostSession> session;
  std::shared_ptr<HostAutomation> host;
  test::FakeWindow window;
  TBrokers broker;
  // dm takes &window, and members are built in declaration order, so window must stay declared
  // above dm.
  TdmQuorin dm{&window};
  std::shared_ptr<CountingProvider> counting;
};

class QuorinEndToEnd : public ::testing::TestWithParam<Setup> {
 protected:
  // Each process and setup index gets its own folder for the client's settings files. Without a
  // PostgreSQL test database the case is skipped.
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("quorin-e2e-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().index));
    std::filesystem::create_directories(folder);
    if (GetParam().backend == Backend::Postgres) {
      pg = std::make_unique<test::PgTestDatabase>("quorin_e2e");
      if (pg->skipped()) GTEST_SKIP() << pg->skipReason;
      pg->useForServer();
    } else {
      // Clears any store opener a PostgreSQL case left behind, so the store falls back to SQLite.
      setStoreOpener(nullptr);
    }
    std::string address = "127.0.0.1";
    // For the remote setups a server process is started, its port replaces the default, and this
    // process's data folder is pointed at the server's.
    if (GetParam().transport == Transport::Remote) {
      test::DaemonProcess::Options o;
      if (pg) o.postgresDsn = pg->dsn;
      daemon = std::make_unique<test::DaemonProcess>(KV_TALUS_SERVER, o);
      daemon->start();
      port = daemon->port();
      address = "localhost";
      setDataFolder(daemon->dataFolder().string());
    } else {
      // One store for the process: the server keeps its stores open.
      static const std::filesystem::path data = [] {
        // The initializer runs once per process. The atexit handler builds the path again because
        // a captureless lambda cannot use d.
        auto d = std::filesystem::temp_directory_path() /
                 ("quorin-e2e-data-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
          std::error_code ec;
          std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                          ("quorin-e2e-data-" + std::to_string(getpid())),
                                      ec);
        });
        return d;
      }();
      setDataFolder(data.string());
      registerTalusClasses();
    }
    // The client's settings name the server, as on a workstation.
    std::ofstream(folder / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                           << "ClientPath=" << folder.string() << "\n";
    // The port written here stays the default 211 for the in-process setup.
    std::ofstream(folder / "KeelsonC.ini")
        << "[Server Information]\nComputerName=" << address << "\nServerPort=" << port << "\n";
    // The 1 overwrites any value a previous test set. TearDown unsets it.
    setenv("KEELSON_REGISTRY", (folder / "registry.ini").c_str(), 1);
  }
  void TearDown() override {
    // Clients go first, so their sessions close while the server is still running. The session
    // token is cleared so the next test's log-in starts fresh.
    clients.clear();
    SocketConnection::sessionToken().clear();
    if (daemon) daemon->stop();
    setStoreOpener(nullptr);
    unsetenv("KEELSON_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    pg.reset();
  }
  // Each call adds and connects a new client. The reference stays valid as more are added because
  // the vector holds unique_ptrs.
  Client& client(const std::string& user = "ZHANGSAN") {
    // The modules' connections use the token of the last host log-in.
    clients.push_back(std::make_unique<Client>(user, GetParam().transport, port));
    clients.back()->connect();
    return *clients.back();
  }
  std::string group(int n) const {
    // For example, index 1 and n 2 give "8102". The two digits of n hold only for n below 100.
    return "8" + std::to_string(GetParam().index) + std::to_string(n / 10) + std::to_string(n % 10);
  }
  // Components the parent does not use in any group yet.
  std::vector<std::string> freeComponents(const std::string& parent, int n) {
    // Active components starting with C that the parent does not yet use in any group, ordered by
    // code.
    auto all = test::storedRows(
        "SELECT MB001 FROM INVMB WHERE COMPANY='KVN01' AND MB001 LIKE 'C%' AND MB109='Y' AND "
        "MB001 NOT IN (SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" +
        parent + "') ORDER BY MB001");
    std::vector<std::string> out;
    // Skips index*10 rows so the setups take different components. For instance, index 2 starts at
    // the 21st. It can return fewer than n, which the tests assert against.
    for (size_t i = GetParam().index * 10; out.size() < static_cast<size_t>(n) && i < all.size();
         ++i)
      out.push_back(all[i]);
    return out;
  }
  std::string messageText(Client& c, const std::string& kind, const std::string& code) {
    return c.session->messageText(kind, code);
  }
  // Starts a new document in c and enters its body with one line appended.
  void newDocument(Client& c, const std::string& parent, const std::string& grp) {
    // Only adds the head and sets its keys, with the window in insert mode. enterBody starts the
    // lines.
    c.window.mode = WindowMode::Insert;
    c.dm.cdsMain.append();
    c.dm.cdsMain.fieldByName("CC001").setAsString(parent);
    c.dm.cdsMain.fieldByName("CC002").setAsString(grp);
  }
  // Every message shown so far, for failure reports.
  std::string shownTexts() const {
    std::string out;
    for (auto& m : messages.messages->shown) out += "[" + m.text + "] ";
    return out;
  }
  void enterBody(Client& c) {
    // The head is posted, then put back into edit before the first line is appended. A later test
    // checks that the line receives the head's keys.
    c.dm.cdsMain.post();
    c.dm.cdsMain.edit();
    c.dm.cdsBody1.append();
  }
  void addLine(Client& c, const std::string& item, double qty) {
    // Reuses a line already in insert, such as the one enterBody appended, rather than appending
    // another.
    if (c.dm.cdsBody1.state() != DataSetState::Insert) c.dm.cdsBody1.append();
    c.dm.cdsBody1.fieldByName("CD003").setAsString(item);
    c.dm.cdsBody1.fieldByName("CD004").setAsFloat(qty);
    c.dm.cdsBody1.post();
  }
  void discard(Client& c) {
    // Cancels a pending line and then the head, and drops every logged change, so the next
    // newDocument starts from the list as fetched.
    if (c.dm.cdsBody1.active() && c.dm.cdsBody1.state() != DataSetState::Browse)
      c.dm.cdsBody1.cancel();
    if (c.dm.cdsMain.state() != DataSetState::Browse) c.dm.cdsMain.cancel();
    c.dm.cdsMain.cancelUpdates();
    c.window.mode = WindowMode::Browse;
  }

  // Records every dialog shown, with its kind and text, for the checks on coded messages.
  test::ScopedMessages messages;
  std::unique_ptr<test::DaemonProcess> daemon;
  int port = 211;
  std::filesystem::path folder;
  std::unique_ptr<test::PgTestDatabase> pg;
  std::vector<std::unique_ptr<Client>> clients;
};

// With MAX_RECORD at 40, the first fetch brings 40 heads out of more than 40, each with its own
// lines nested.
TEST_P(QuorinEndToEnd, LogInFetchesHeadsInPacketsWithTheirLinesNested) {
  Client& c = client();
  EXPECT_EQ(c.broker.ServerParam("USER_GROUP"), "G01");
  EXPECT_EQ(c.dm.KeyFields(), "CC001,CC002");
  EXPECT_EQ(c.dm.BodyKeyFields(), "CD001,CD002,CD003");
  ASSERT_TRUE(c.dm.cdsMain.active());
  EXPECT_EQ(c.dm.cdsMain.packetRecords, 40);  // MAX_RECORD
  EXPECT_EQ(c.dm.cdsMain.recordCount(), 40);
  EXPECT_GT(c.dm.RecordCount, 40);
  ASSERT_GT(c.dm.cdsBody1.recordCount(), 0);
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD001").asString(),
            c.dm.cdsMain.fieldByName("CC001").asString());
  EXPECT_FALSE(c.dm.cdsMain.fieldByName("CC001C1").asString().empty());
  // From record 1, 45 steps forward reach record 46, which lies in the second packet, so 80
  // records are then held.
  for (int i = 0; i < 45; ++i) c.dm.cdsMain.next();  // scrolling past the end fetches a packet
  EXPECT_EQ(c.dm.cdsMain.recordCount(), 80);
  EXPECT_EQ(c.dm.cdsMain.recNo(), 46);
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD002").asString(),
            c.dm.cdsMain.fieldByName("CC002").asString());

  // Without MAX_RECORD the rows still come in packets.
  c.dm.cdsMain.close();
  c.broker.ServerParams.SetValue("MAX_RECORD", "");
  // Reopening after the parameter is cleared falls back to TdmBase::kDefaultPacket and leaves rows
  // unfetched.
  c.dm.SetupAfterConnect();
  EXPECT_EQ(c.dm.cdsMain.recordCount(), TdmBase::kDefaultPacket);
  EXPECT_FALSE(c.dm.cdsMain.allFetched());
}

TEST_P(QuorinEndToEnd, RefusedLogInFailsWithTheServersReason) {
  // A first client logs in successfully. The refused client is then built directly, so its connect
  // is the call under test.
  Client& ok = client();
  (void)ok;
  // The host's user may run the program; the module's user may not.
  auto c = std::make_unique<Client>("ZHANGSAN", GetParam().transport, port, "ZHAOLIU");
  try {
    c->connect();
    FAIL() << "Connect was not refused";
  } catch (const ConnectRefused& e) {
    // The refusal carries a nonzero code and a non-empty reason.
    EXPECT_NE(e.code(), 0);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_EQ(c->broker.ServerParams.Count(), 0u);  // no user data, so no rights
  EXPECT_FALSE(c->dm.cdsMain.active());
}

struct RuleCase {
  const char* name;
  const char* code;
  const char* label;  // argument of the message, if any
};

TEST_P(QuorinEndToEnd, EachRuleShowsItsCodedMessageWithTheServersText) {
  Client& c = client();
  auto& shown = messages.messages->shown;
  std::string existing = test::stored(
      "SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='P000001' AND CD002='0001' "
      "ORDER BY CD003");
  auto free = freeComponents("P000001", 2);
  ASSERT_EQ(free.size(), 2u);
  // Looks up the server's text for the code, puts the label in place of its first "%s", and
  // expects the last dialog to be an error that contains that text.
  auto expectMessage = [&](const char* code, const char* label) {
    ASSERT_FALSE(shown.empty()) << code;
    std::string text = messageText(c, "E", code);
    ASSERT_FALSE(text.empty()) << code;
    if (label) text.replace(text.find("%s"), 2, label);
    EXPECT_EQ(shown.back().kind, DialogKind::Error) << code;
    EXPECT_NE(shown.back().text.find(text), std::string::npos)
        << code << ": " << shown.back().text << " / " << text;
  };
  Field& cc001 = c.dm.cdsMain.fieldByName("CC001");
  Field& c1 = c.dm.cdsMain.fieldByName("CC001C1");
  // Head rules: the field keeps its value and what the rule filled goes back.
  struct HeadCase {
    const char* value;
    const char* code;
  };
  // Each value is refused with AbortException. Only code 000001 takes the label argument.
  for (auto hc : {HeadCase{"NOSUCH", "000001"}, HeadCase{"P000011", "100117"},
                  HeadCase{"C000301", "000001"}}) {
    SCOPED_TRACE(hc.value);
    newDocument(c, "P000001", group(1));
    shown.clear();
    std::string before = c1.asString();
    EXPECT_THROW(cc001.setAsString(hc.value), AbortException);
    expectMessage(hc.code, std::string(hc.code) == "000001" ? "主件" : nullptr);
    // After a refusal the key keeps its earlier value and the filled description is put back.
    EXPECT_EQ(cc001.asString(), "P000001");
    EXPECT_EQ(c1.asString(), before);
    discard(c);
  }
  // A typed bar code is the item's exact code.
  newDocument(c, "P000001", group(1));
  shown.clear();
  // setText takes the exact item code, so a code shared as a prefix by several items is refused.
  EXPECT_THROW(cc001.setText("P00000"), AbortException);  // part of codes, no code
  expectMessage("000001", "主件");
  cc001.setText("P000014");
  EXPECT_EQ(cc001.asString(), "P000014");
  EXPECT_FALSE(c1.asString().empty());
  // The twenty-star item is taken without a look-up.
  cc001.setAsString("********************");
  EXPECT_EQ(c1.asString(), "");
  discard(c);

  newDocument(c, "P000001", group(1));
  shown.clear();
  // Group 0001 already exists for P000001, so entering it again is refused.
  EXPECT_THROW(c.dm.cdsMain.fieldByName("CC002").setAsString("0001"), AbortException);
  expectMessage("C00006", nullptr);
  discard(c);

  // Body rules.
  newDocument(c, "P000001", group(1));
  enterBody(c);
  Field& cd003 = c.dm.cdsBody1.fieldByName("CD003");
  Field& cd004 = c.dm.cdsBody1.fieldByName("CD004");
  Field& cd005 = c.dm.cdsBody1.fieldByName("CD005");
  Field& cd006 = c.dm.cdsBody1.fieldByName("CD006");
  shown.clear();
  EXPECT_THROW(cd003.setAsString("NOSUCH"), AbortException);
  expectMessage("000001", "元件品号");
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD003C1").asString(), "");
  shown.clear();
  EXPECT_THROW(cd003.setAsString(existing), AbortException);  // used in group 0001
  expectMessage("C00013", nullptr);
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD003C1").asString(), "");  // restored
  cd003.setAsString(free[0]);
  EXPECT_FALSE(c.dm.cdsBody1.fieldByName("CD003C1").asString().empty());
  shown.clear();
  // Quantity: -1 is refused, while 0 and -1e-12 pass with no message, so a value this close to
  // zero is not treated as negative.
  EXPECT_THROW(cd004.setAsFloat(-1), AbortException);
  expectMessage("100012", nullptr);
  shown.clear();
  cd004.setAsFloat(0);
  cd004.setAsFloat(-0.000000000001);
  EXPECT_TRUE(shown.empty());
  shown.clear();
  // A date with month 13 is refused with 000005.
  EXPECT_THROW(cd005.setAsString("20261340"), AbortException);
  expectMessage("000005", nullptr);
  cd005.setAsString("20260101");
  shown.clear();
  // CD005 was just set to the same date, so an expiry on the start day is refused.
  EXPECT_THROW(cd006.setAsString("20260101"), AbortException);
  expectMessage("100050", nullptr);
  cd006.setAsString("");  // an empty expiry never fails
  c.dm.cdsBody1.post();
  // The same component twice fails when the line is posted, not at entry.
  c.dm.cdsBody1.append();
  cd003.setAsString(free[0]);
  shown.clear();
  EXPECT_THROW(c.dm.cdsBody1.post(), AbortException);
  expectMessage("100100", "元件品号");
  discard(c);
}

TEST_P(QuorinEndToEnd, NewDocumentWithThreeLinesIsSavedInOneApply) {
  Client& c = client();
  const std::string parent = "P000014", grp = group(2);
  auto comps = freeComponents(parent, 3);
  ASSERT_EQ(comps.size(), 3u);
  // Quantities are 1.5, 2.5 and 3.5. Any exception fails the test and reports every dialog shown.
  ASSERT_NO_THROW({
    newDocument(c, parent, grp);
    c.dm.cdsMain.fieldByName("CC003").setAsString("新增三行");
    enterBody(c);
    for (int i = 0; i < 3; ++i) addLine(c, comps[i], i + 1.5);
  }) << shownTexts();
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD001").asString(), parent);  // head key copied
  EXPECT_EQ(c.dm.cdsBody1.fieldByName("CD002").asString(), grp);
  // A blank line left in insert must not be saved: three lines are stored, not four.
  c.dm.cdsBody1.append();  // the grid appended a line nobody touched
  int before = c.counting->applies;
  ASSERT_TRUE(c.dm.SaveDocument()) << messages.messages->lastText();
  // The head and all its lines go to the server in a single applyUpdates call.
  EXPECT_EQ(c.counting->applies - before, 1);
  EXPECT_EQ(c.dm.cdsMain.changeCount(), 0);

  std::string where = " WHERE COMPANY='KVN01' AND CC001='" + parent + "' AND CC002='" + grp + "'";
  EXPECT_EQ(test::stored("SELECT CC003 FROM BOMMC" + where), "新增三行");
  EXPECT_EQ(test::stored("SELECT CREATOR || '/' || USR_GROUP || '/' || COMPANY FROM BOMMC" + where),
            "ZHANGSAN/G01/KVN01");
  // A new head is stored with FLAG 1 and an eight-character CREATE_DATE, and the lines below show
  // FLAG 1 as well.
  EXPECT_EQ(std::stod(test::stored("SELECT FLAG FROM BOMMC" + where)), 1.0);
  EXPECT_EQ(test::stored("SELECT CREATE_DATE FROM BOMMC" + where).size(), 8u);
  std::string lines =
      " FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent + "' AND CD002='" + grp + "'";
  EXPECT_EQ(test::stored("SELECT COUNT(*)" + lines), "3");
  EXPECT_EQ(test::stored("SELECT COUNT(*)" + lines + " AND FLAG=1 AND CREATOR='ZHANGSAN'"), "3");
  // Only the first three characters are compared, since the stored text of 3.5 may carry further
  // digits depending on the backend.
  EXPECT_EQ(test::stored("SELECT CD004" + lines + " AND CD003='" + comps[2] + "'").substr(0, 3),
            "3.5");
}

TEST_P(QuorinEndToEnd, AnEditIsStampedAndSaved) {
  Client& c = client();
  // The parent depends on the setup; for example, index 1 gives P000021.
  const std::string parent = "P0000" + std::to_string(20 + GetParam().index);
  c.open(parent, "0001");
  ASSERT_EQ(c.dm.cdsMain.recordCount(), 1);
  c.window.mode = WindowMode::Edit;
  c.dm.cdsMain.edit();
  // The modifier is filled in when editing starts, before any save.
  EXPECT_EQ(c.dm.cdsMain.fieldByName("MODIFIER").asString(), "ZHANGSAN");
  c.dm.cdsMain.fieldByName("CC003").setAsString("已修改");
  c.dm.cdsBody1.first();
  std::string editedLine = c.dm.cdsBody1.fieldByName("CD003").asString();
  c.dm.cdsBody1.edit();
  c.dm.cdsBody1.fieldByName("CD004").setAsFloat(9);
  c.dm.cdsBody1.post();
  ASSERT_TRUE(c.dm.SaveDocument()) << messages.messages->lastText();
  std::string where = " WHERE COMPANY='KVN01' AND CC001='" + parent + "' AND CC002='0001'";
  EXPECT_EQ(test::stored("SELECT CC003 FROM BOMMC" + where), "已修改");
  EXPECT_EQ(test::stored("SELECT MODIFIER FROM BOMMC" + where), "ZHANGSAN");
  // An edit raises FLAG from 1 to 2 on the head and on the edited line.
  EXPECT_EQ(std::stod(test::stored("SELECT FLAG FROM BOMMC" + where)), 2.0);
  std::string lines =
      "FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent + "' AND CD002='0001'";
  EXPECT_EQ(std::stod(test::stored("SELECT FLAG " + lines + " AND CD003='" + editedLine + "'")),
            2.0);
  EXPECT_EQ(std::stod(test::stored("SELECT CD004 " + lines + " AND CD003='" + editedLine + "'")),
            9.0);
  // The other lines were not sent again.
  EXPECT_EQ(test::stored("SELECT COUNT(*) " + lines + " AND FLAG<>1"), "1");
}

// The second user saves first, so the first user's later save of the same head is refused.
TEST_P(QuorinEndToEnd, AnEarlierSaveOfAnotherUserReachesTheReconcileHandler) {
  Client& a = client("ZHANGSAN");
  Client& b = client("ADMIN");
  const std::string parent = "P0000" + std::to_string(30 + GetParam().index);
  a.open(parent, "0001");
  b.open(parent, "0001");
  b.window.mode = WindowMode::Edit;
  b.dm.cdsMain.edit();
  b.dm.cdsMain.fieldByName("CC003").setAsString("管理员先改");
  ASSERT_TRUE(b.dm.SaveDocument()) << messages.messages->lastText();

  a.window.mode = WindowMode::Edit;
  a.dm.cdsMain.edit();
  a.dm.cdsMain.fieldByName("CC003").setAsString("张三后改");
  messages.messages->shown.clear();
  // The save reports failure, and the message shown names the user who saved first.
  EXPECT_FALSE(a.dm.SaveDocument());
  ASSERT_FALSE(messages.messages->shown.empty());
  EXPECT_NE(messages.messages->lastText().find("ADMIN"), std::string::npos)
      << messages.messages->lastText();
  // Nothing is lost: the other user's save is stored, this one is still pending.
  EXPECT_EQ(test::stored("SELECT CC003 FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + parent +
                         "' AND CC002='0001'"),
            "管理员先改");
  EXPECT_GT(a.dm.cdsMain.changeCount(), 0);
  EXPECT_EQ(a.dm.cdsMain.fieldByName("CC003").asString(), "张三后改");
}

TEST_P(QuorinEndToEnd, DeleteRemovesTheDocumentAndARefusedDeleteKeepsIt) {
  Client& a = client("ZHANGSAN");
  Client& b = client("ADMIN");
  // Each setup deletes and edits its own parents, 40+index and 50+index.
  const std::string gone = "P0000" + std::to_string(40 + GetParam().index),
                    kept = "P0000" + std::to_string(50 + GetParam().index);
  // Returns the head count and the line count as "heads/lines", for example "0/0" once deleted.
  auto count = [&](const std::string& parent) {
    return test::stored("SELECT COUNT(*) FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + parent +
                        "' AND CC002='0001'") +
           "/" +
           test::stored("SELECT COUNT(*) FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent +
                        "' AND CD002='0001'");
  };
  a.open(gone, "0001");
  ASSERT_TRUE(a.dm.DeleteDocument()) << messages.messages->lastText();
  EXPECT_EQ(count(gone), "0/0");
  EXPECT_EQ(a.dm.cdsMain.recordCount(), 0);

  std::string before = count(kept);
  a.open(kept, "0001");
  // The second user saves a change to the head before the first user deletes it.
  b.open(kept, "0001");
  b.window.mode = WindowMode::Edit;
  b.dm.cdsMain.edit();
  b.dm.cdsMain.fieldByName("CC003").setAsString("删除前被修改");
  ASSERT_TRUE(b.dm.SaveDocument());
  messages.messages->shown.clear();
  // The delete is refused, the stored rows are unchanged, and the document stays on screen.
  EXPECT_FALSE(a.dm.DeleteDocument());
  EXPECT_FALSE(messages.messages->shown.empty());  // the server's reason was shown
  EXPECT_EQ(count(kept), before);
  EXPECT_EQ(a.dm.cdsMain.recordCount(), 1);  // still there locally
  EXPECT_GT(a.dm.cdsBody1.recordCount(), 0);
  EXPECT_EQ(a.dm.cdsMain.changeCount(), 0);  // and not sent again with the next save
  // Proves the refused delete was dropped from the log: a further apply stores nothing.
  a.dm.cdsMain.applyUpdates(0);
  EXPECT_EQ(count(kept), before);
}

TEST_P(QuorinEndToEnd, BaseDataLimitsOfTheLinesAreMatchedKeyByKey) {
  Client& c = client();
  const std::string parent = "P0000" + std::to_string(60 + GetParam().index);
  auto comps = test::storedRows("SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" +
                                parent + "' AND CD002='0001' ORDER BY CD003");
  ASSERT_GE(comps.size(), 2u);
  // Opens a separate server session and, in one transaction, replaces the user's limit rows with a
  // single pattern on CD003.
  auto limit = [&](const std::string& pattern) {
    Session s;
    ASSERT_EQ(s.connect("BOMI21", "ADMIN", "KVN01", "DEMO").code, 0);
    inTransaction(s.store(), [&] {
      s.store().execute("DELETE FROM main.KVLIM WHERE LM001='KVN01' AND LM002='ZHANGSAN'", {});
      s.store().execute(
          "INSERT INTO main.KVLIM (LM001, LM002, LM003, LM004, LM005) VALUES "
          "('KVN01', 'ZHANGSAN', 'D11', ?, 'CD003')",
          {Variant(pattern)});
    });
  };
  c.open(parent, "0001");
  // Only the first component of the lines is the user's: the others are named.
  limit(comps[0]);
  messages.messages->shown.clear();
  EXPECT_FALSE(c.dm.CanChangeDocument());
  ASSERT_EQ(messages.messages->shown.size(), 1u);
  std::string text = messages.messages->lastText();
  std::string expected = messageText(c, "E", "200573");
  // Only the text before "%s" is compared, since the list of items is inserted there.
  EXPECT_NE(text.find(expected.substr(0, expected.find("%s"))), std::string::npos) << text;
  EXPECT_NE(text.find(comps[1]), std::string::npos) << text;
  EXPECT_EQ(text.find(comps[0]), std::string::npos) << text;
  // Every line allowed: the padded client keys match the server's.
  limit("%");
  messages.messages->shown.clear();
  EXPECT_TRUE(c.dm.CanChangeDocument()) << shownTexts();
}

// The PostgreSQL setup skips itself when no test database is available.
INSTANTIATE_TEST_SUITE_P(Transports, QuorinEndToEnd,
                         ::testing::Values(Setup{Transport::InProcess, Backend::Sqlite, 0},
                                           Setup{Transport::Remote, Backend::Sqlite, 1},
                                           Setup{Transport::Remote, Backend::Postgres, 2}),
                         setupName);

}  // namespace
