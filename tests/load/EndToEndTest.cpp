// One client scenario through the module's socket connection and the real
// client datasets, run twice: against the server created in process
// ("127.0.0.1") and against talus-server over the network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "connection/SocketConnection.h"
#include "platform/dataset/ClientDataSet.h"
#include "proto/RemoteClient.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/load/DaemonProcess.h"
#include "tests/load/RemoteClientHarness.h"
#include "tests/support/DemoServer.h"
#include "tests/support/StoredRows.h"

using namespace kv;
using namespace kv::talus;

namespace {

enum class Transport { InProcess, Remote };
enum class Backend { Sqlite, Postgres };

struct Setup {
  Transport transport;
  Backend backend;
  // doc() adds this index to the base number, so with index 3, doc(10) gives "P000013", and no two
  // variants touch the same head rows.
  int index;  // each variant edits its own documents: PostgreSQL runs share one database
};

class EndToEnd : public ::testing::TestWithParam<Setup> {
 protected:
  // The store is chosen before the daemon is built, because the Remote variant hands the
  // PostgreSQL DSN to the daemon's options. The session token is set before conn.open() so the
  // socket connection presents it.
  void SetUp() override {
    if (GetParam().backend == Backend::Postgres) {
      // A database of its own: other test processes share the server.
      pg = std::make_unique<test::PgTestDatabase>("talus_e2e");
      if (pg->skipped()) GTEST_SKIP() << pg->skipReason;
      pg->useForServer();
    } else {
      // A null opener here and again in TearDown keeps a PostgreSQL opener set by one variant out
      // of a later Sqlite variant run in the same process.
      setStoreOpener(nullptr);
    }
    if (GetParam().transport == Transport::Remote) {
      test::DaemonProcess::Options o;
      if (pg) o.postgresDsn = pg->dsn;
      daemon = std::make_unique<test::DaemonProcess>(KV_TALUS_SERVER, o);
      daemon->start();
      // The login happens on its own RemoteClient. Its token goes into the static
      // SocketConnection::sessionToken(), which TearDown clears so it does not leak into the next
      // variant.
      auto login = RemoteClient::connect("127.0.0.1", daemon->port());
      login->login("ZHANGSAN", "demo");
      SocketConnection::sessionToken() = login->token();
      conn.address = "localhost";
      conn.port = daemon->port();
      setDataFolder(daemon->dataFolder().string());
    } else {
      // Suffixing the pid keeps concurrent test processes out of each other's folders. TearDown
      // removes the folder only in this branch, since the Remote branch leaves `folder` empty.
      folder = std::filesystem::temp_directory_path() / ("talus-e2e-" + std::to_string(getpid()));
      std::filesystem::create_directories(folder);
      setDataFolder(folder.string());
      // The in-process connection creates the server object in this process, so the talus classes
      // must be registered first.
      registerTalusClasses();
      conn.address = "127.0.0.1";
    }
    conn.open();
    Variant rc =
        conn.appServer()->call("Connect", {connectArgs("BOMI21", "ZHANGSAN", "KVN01", "DEMO")});
    // Connect answers 0 on success. ASSERT_EQ ends SetUp here, so the test body never runs without
    // a connection.
    ASSERT_EQ(rc.toInt(), 0);
    main.setProvider(conn.provider("pvdMain"));
    // With 20 records per packet, the first open holds 20 of the 99 matching heads. The test
    // checks exactly this before calling fetchAll.
    main.packetRecords = 20;
    // Each rejected row's message is kept and the row is cancelled, so applyUpdates reports a
    // count and the test can print the first reason.
    main.OnReconcileError = [this](ClientDataSet&, ReconcileRow&, const UpdateError& e, UpdateKind,
                                   ReconcileAction& a) {
      rejected.push_back(e.message);
      a = ReconcileAction::Cancel;
    };
  }
  // The datasets and the connection close before the daemon stops. The daemon stops before its
  // folder could go, and the PostgreSQL test database is dropped last.
  void TearDown() override {
    main.close();
    conn.close();
    SocketConnection::sessionToken().clear();
    setStoreOpener(nullptr);
    if (daemon) daemon->stop();
    if (!folder.empty()) std::filesystem::remove_all(folder);
    pg.reset();
  }
  // For example, base 20 with index 1 formats as "P000021". Seven characters plus the terminator
  // fit easily in the 16-byte buffer.
  std::string doc(int base) const {
    char code[16];
    std::snprintf(code, sizeof code, "P%06d", base + GetParam().index);
    return code;
  }
  // Only main is reopened with new where/order parameters. body is bound to main's nested
  // "qryBody" field once, while it is inactive, and afterwards follows main's current head.
  void open(const std::string& where, const std::string& order = "") {
    main.close();
    main.params() = {{"where", Variant(where)}, {"order", Variant(order)}};
    main.open();
    if (!body.active()) {
      body.setDataSetField(&main.fieldByName("qryBody"));
      body.open();
    }
  }
  // FLAG wraps at 1000, so 999 becomes 0. The read-back below expects 2.0, which is one bump from
  // the stored value.
  void bump(ClientDataSet& ds) {
    ds.edit();
    ds.fieldByName("FLAG").setAsFloat(std::fmod(ds.fieldByName("FLAG").asFloat() + 1, 1000));
  }

  std::unique_ptr<test::DaemonProcess> daemon;
  std::filesystem::path folder;
  std::unique_ptr<test::PgTestDatabase> pg;
  SocketConnection conn;
  ClientDataSet main{"cdsMain"};
  ClientDataSet body{"cdsBody1"};
  std::vector<std::string> rejected;
};

TEST_P(EndToEnd, FetchInPacketsEditInsertDeleteApplyOnceAndReadBack) {
  // The demo data holds 99 heads matching this pattern. DESC order only changes which 20 arrive in
  // the first packet.
  open("BOMMC.CC001 like 'P0000%'", "BOMMC.CC001 DESC");
  EXPECT_EQ(main.recordCount(), 20);
  EXPECT_FALSE(main.allFetched());
  main.fetchAll();
  EXPECT_EQ(main.recordCount(), 99);

  // Edit a head and two of its lines.
  const std::string edited = doc(10), removed = doc(20),
                    added = "000" + std::to_string(5 + GetParam().index);
  // The locate uses a composite key: both field names separated by ';' with one value each, in the
  // same order.
  ASSERT_TRUE(main.locate("CC001;CC002", Variant::arrayOf({Variant(edited), Variant("0001")})));
  EXPECT_FALSE(main.fieldByName("CC001C1").asString().empty());
  bump(main);
  main.fieldByName("CC003").setAsString("远程修改");
  main.post();
  body.first();
  bump(body);
  body.fieldByName("CD004").setAsFloat(7.5);
  body.post();
  body.next();
  bump(body);
  body.fieldByName("CD007").setAsString("第二行");
  body.post();
  // Delete one line of it.
  body.last();
  body.deleteRecord();

  // A new document with three lines.
  main.append();
  // added is "000" plus 5 + index, so variant 2 saves group "0007". Each variant therefore inserts
  // a key of its own.
  main.fieldByName("CC001").setAsString("P000090");
  main.fieldByName("CC002").setAsString(added);
  main.fieldByName("CC003").setAsString("新增");
  main.fieldByName("FLAG").setAsFloat(1);
  main.post();
  for (int i = 0; i < 3; ++i) {
    body.append();
    // CD001 and CD002 only hold placeholders. The read-back finds these three lines under
    // 'P000090' and the added group, so on save the lines take the head's key.
    body.fieldByName("CD001").setAsString(std::string(20, '~'));
    body.fieldByName("CD002").setAsString("~~~~");
    body.fieldByName("CD003").setAsString("C00050" + std::to_string(i + 1));
    // The quantities 1, 2 and 3 give the SUM(CD004) of 6.0 checked after the apply.
    body.fieldByName("CD004").setAsFloat(i + 1);
    body.fieldByName("CD005").setAsString("20260101");
    body.fieldByName("FLAG").setAsFloat(1);
    body.post();
  }

  // Delete a whole document with its lines.
  ASSERT_TRUE(main.locate("CC001;CC002", Variant::arrayOf({Variant(removed), Variant("0001")})));
  // Only the head is deleted. The checks below expect its BOMMD lines to be gone as well.
  main.deleteRecord();

  // All edits, inserts and deletes of head and lines go in this single apply. A nonzero result
  // means rejected rows, and the first rejection reason is printed.
  EXPECT_EQ(main.applyUpdates(0), 0) << (rejected.empty() ? "" : rejected.front());
  EXPECT_EQ(main.changeCount(), 0);

  // These checks read the store with SQL through test::stored rather than through the datasets.
  // MODIFIER is expected to be the connected user, ZHANGSAN.
  EXPECT_EQ(test::stored("SELECT CC003 FROM BOMMC WHERE CC001='" + edited +
                         "' AND CC002='0001' AND COMPANY='KVN01'"),
            "远程修改");
  EXPECT_EQ(std::stod(test::stored("SELECT FLAG FROM BOMMC WHERE CC001='" + edited +
                                   "' AND CC002='0001' AND COMPANY='KVN01'")),
            2.0);
  EXPECT_EQ(test::stored("SELECT MODIFIER FROM BOMMC WHERE CC001='" + edited +
                         "' AND CC002='0001' AND COMPANY='KVN01'"),
            "ZHANGSAN");
  EXPECT_EQ(test::stored("SELECT COUNT(*) FROM BOMMD WHERE CD001='" + edited +
                         "' AND CD002='0001' AND COMPANY='KVN01'"),
            "4");
  EXPECT_EQ(test::stored("SELECT COUNT(*) FROM BOMMD WHERE CD001='P000090' AND CD002='" + added +
                         "' AND COMPANY='KVN01'"),
            "3");
  EXPECT_EQ(
      std::stod(test::stored("SELECT SUM(CD004) FROM BOMMD WHERE CD001='P000090' AND CD002='" +
                             added + "' AND COMPANY='KVN01'")),
      6.0);
  EXPECT_EQ(test::stored("SELECT COUNT(*) FROM BOMMC WHERE CC001='" + removed +
                         "' AND CC002='0001' AND COMPANY='KVN01'"),
            "0");
  EXPECT_EQ(test::stored("SELECT COUNT(*) FROM BOMMD WHERE CD001='" + removed +
                         "' AND CD002='0001' AND COMPANY='KVN01'"),
            "0");

  // Reopening shows the saved state.
  open("BOMMC.CC001 = 'P000090' AND BOMMC.CC002 = '" + added + "'");
  EXPECT_EQ(main.recordCount(), 1);
  EXPECT_EQ(body.recordCount(), 3);
}

// The name lambda joins transport and backend, giving names such as "RemoteSqlite" and
// "InProcessPostgres".
INSTANTIATE_TEST_SUITE_P(Transports, EndToEnd,
                         ::testing::Values(Setup{Transport::InProcess, Backend::Sqlite, 0},
                                           Setup{Transport::Remote, Backend::Sqlite, 1},
                                           Setup{Transport::InProcess, Backend::Postgres, 2},
                                           Setup{Transport::Remote, Backend::Postgres, 3}),
                         [](const auto& info) {
                           return std::string(info.param.transport == Transport::InProcess
                                                  ? "InProcess"
                                                  : "Remote") +
                                  (info.param.backend == Backend::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace
