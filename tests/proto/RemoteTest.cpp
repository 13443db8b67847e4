// The wire protocol end to end on loopback: a real gRPC server in process,
// a fake server object and provider behind it.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ClassRegistry.h"
#include "platform/dataset/DataPacket.h"
#include "proto/RemoteClient.h"
#include "proto/TalusServer.h"

using namespace kv;

namespace {

// Size is left at 0 unless given; only the string fields below pass one.
FieldDef field(const char* name, FieldType type, int size = 0) {
  FieldDef f;
  f.name = name;
  f.type = type;
  f.size = size;
  return f;
}

// Serves rows 1..total in packets.
class CountingProvider : public Provider {
 public:
  explicit CountingProvider(int total) : total_(total) {}
  // Resets the cursor to row 1 and keeps the parameters, so a test can check what reached the
  // provider.
  void open(const ParamList& params) override {
    next_ = 1;
    lastParams = params;
  }
  // A negative maxRows returns all remaining rows, and complete is set once the cursor passes
  // total_. Example: 95 rows fetched 40 at a time give packets of 40, 40 and 15, and only the last
  // is complete.
  DataPacket getNextPacket(int maxRows) override {
    DataPacket p;
    p.fields = {field("CC001", FieldType::String, 20), field("N", FieldType::Integer)};
    for (int i = 0; (maxRows < 0 || i < maxRows) && next_ <= total_; ++i, ++next_) {
      PacketRow r;
      r.values = {Variant("ITEM" + std::to_string(next_)), Variant(next_)};
      p.rows.push_back(std::move(r));
    }
    p.complete = next_ > total_;
    return p;
  }
  // A row whose first value is "STALE" is reported as a conflict with its rowId and current
  // values. The result counts as committed only when no row failed.
  ApplyResult applyUpdates(const DataPacket& delta, int) override {
    ApplyResult r;
    for (const auto& row : delta.rows) {
      if (row.values.at(0).toString() == "STALE") {
        UpdateError e;
        e.rowId = row.rowId;
        e.message = "changed by U02 at 2026-12-12 10:00";
        e.errorCode = 1;
        e.currentValues = {{"CC001", Variant("NEWER")}};
        r.errors.push_back(e);
      }
    }
    r.errorCount = static_cast<int>(r.errors.size());
    r.committed = r.errorCount == 0;
    return r;
  }
  int64_t recordCount() override { return total_; }

  ParamList lastParams;

 private:
  int total_;
  int next_ = 1;
};

// Connect succeeds only when the second element of its array argument equals the user set through
// setAuthenticatedUser. The provider it hosts serves 95 rows.
class FakeServer : public DispatchObject, public ProviderHost, public SessionAware {
 public:
  FakeServer()
      : DispatchObject("TESTSRV.Class1"), provider(std::make_shared<CountingProvider>(95)) {
    addMethod("Connect", [this](Args& a) {
      // A missing or non-array argument returns -1 rather than throwing.
      if (a.empty() || !a[0].isArray()) return Variant(-1);
      return Variant(a[0][1].toString() == user ? 0 : -1);
    });
    addMethod("Twice", [](Args& a) {
      a.at(0) = a.at(0).toInt() * 2;
      return Variant("done");
    });
    // Throws a plain runtime_error, so the test can check that its text reaches the client
    // unchanged.
    addMethod("Fail", [](Args&) -> Variant { throw std::runtime_error("记录已被修改"); });
    addMethod("Slow", [](Args&) {
      // Sleeps far longer than the short deadline used below, so that call must time out.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return Variant(1);
    });
    addMethod("Echo", [](Args& a) { return a.empty() ? Variant() : a[0]; });
  }
  std::shared_ptr<Provider> providerByName(const std::string& name) override {
    // Only pvdMain exists; any other name gives nullptr.
    return sameText(name, "pvdMain") ? provider : nullptr;
  }
  void setAuthenticatedUser(const std::string& u) override { user = u; }

  std::shared_ptr<CountingProvider> provider;
  std::string user;
};

class Remote : public ::testing::Test {
 protected:
  // The class is registered before the server starts so createObject can find it. Port 0 lets the
  // system choose a free port, which is read back through server->port().
  void SetUp() override {
    ClassRegistry::instance().registerClass("TESTSRV.Class1",
                                            [] { return std::make_shared<FakeServer>(); });
    TalusServer::Options o;
    o.address = "127.0.0.1";
    o.port = 0;
    // A 1 MiB limit, so the 2 MiB echo below is refused.
    o.maxMessageBytes = 1024 * 1024;
    server = std::make_unique<TalusServer>(
        [](const LogInAttempt& a) {
          // Only the one accepted user and password pair succeeds; a default-constructed
          // Authentication refuses the login.
          return a.user == "DS" && a.password == "demo" ? Authentication::accept("DS")
                                                        : Authentication{};
        },
        o);
    client = RemoteClient::connect("127.0.0.1", server->port());
  }
  void TearDown() override {
    // The client is released before the server it talks to, and the class is unregistered last.
    client.reset();
    server.reset();
    ClassRegistry::instance().unregisterClass("TESTSRV.Class1");
  }

  std::unique_ptr<TalusServer> server;
  std::shared_ptr<RemoteClient> client;
};

// Runs f and returns the gRPC code of the RemoteError it throws, or OK if it returns normally. Any
// other exception propagates.
template <typename F>
grpc::StatusCode codeOf(F&& f) {
  try {
    f();
  } catch (const RemoteError& e) {
    return e.code();
  }
  return grpc::StatusCode::OK;
}

// The server refuses a call made before login, a wrong password and a forged token. After logout
// it holds no sessions.
TEST_F(Remote, CallsNeedAValidSession) {
  EXPECT_EQ(codeOf([&] { client->createObject("TESTSRV.Class1"); }),
            grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(codeOf([&] { client->login("DS", "wrong"); }), grpc::StatusCode::UNAUTHENTICATED);
  client->setToken("forged");
  EXPECT_EQ(codeOf([&] { client->createObject("TESTSRV.Class1"); }),
            grpc::StatusCode::UNAUTHENTICATED);
  client->login("DS", "demo");
  EXPECT_NE(client->createObject("TESTSRV.Class1"), nullptr);
  client->logout();
  client->setToken("");
  EXPECT_EQ(server->service().sessionCount(), 0u);
}

TEST_F(Remote, LateBoundCallsPassArgumentsByReference) {
  client->login("DS", "demo");
  auto srv = client->createObject("TESTSRV.Class1");
  EXPECT_EQ(srv->className(), "TESTSRV.Class1");
  Args args{Variant(21)};
  // Method names ignore case across the wire too, and the doubled argument comes back into args.
  EXPECT_EQ(srv->invoke("twice", args).toString(), "done");
  EXPECT_EQ(args[0].toInt(), 42);

  // The server object knows the session's user.
  EXPECT_EQ(srv->call("Connect", {Variant::arrayOf({"BOMI21", "DS", "C1"})}).toInt(), 0);
  // Connect returns -1 for a different user, and the call surfaces as PERMISSION_DENIED.
  EXPECT_EQ(codeOf([&] {
              srv->call("Connect", {Variant::arrayOf({"BOMI21", "OTHER", "C1"})});
            }),
            grpc::StatusCode::PERMISSION_DENIED);

  // A 2 by 3 grid with wide text in one cell must come back equal, covering two-dimensional arrays
  // and UTF-16 text on the wire.
  Variant grid = Variant::array2(0, 1, 0, 2);
  grid.at(1, 2) = u"宽字";
  EXPECT_TRUE(srv->call("Echo", {grid}) == grid);
}

TEST_F(Remote, ErrorsArriveWithTheirMessage) {
  client->login("DS", "demo");
  auto srv = client->createObject("TESTSRV.Class1");
  try {
    srv->call("Fail");
    FAIL();
  } catch (const RemoteError& e) {
    // The exception text thrown on the server arrives unchanged as what().
    EXPECT_STREQ(e.what(), "记录已被修改");
  }
  try {
    srv->call("NoSuchMethod");
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_NE(std::string(e.what()).find("NoSuchMethod"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("TESTSRV.Class1"), std::string::npos);
  }
  EXPECT_EQ(codeOf([&] { client->createObject("NOPE.Class1"); }), grpc::StatusCode::NOT_FOUND);
  // A handle that was never issued gives NOT_FOUND, like an unknown class name.
  EXPECT_EQ(codeOf([&] {
              Args none;
              client->call(999, "Echo", wire::METHOD, none);
            }),
            grpc::StatusCode::NOT_FOUND);
}

TEST_F(Remote, ProvidersFetchInPacketsAndApply) {
  client->login("DS", "demo");
  auto srv = client->createObject("TESTSRV.Class1");
  // The remote object can be cast to ProviderHost, so its providers are reached by name.
  auto pvd = dynamic_cast<ProviderHost&>(*srv).providerByName("pvdMain");
  pvd->open({{"WHERE", Variant("CC001 LIKE 'ITEM%'")}, {"ORDER", Variant("CC001")}});
  EXPECT_EQ(pvd->recordCount(), 95);
  int rows = 0, packets = 0;
  for (;;) {
    DataPacket p = pvd->getNextPacket(40);
    rows += static_cast<int>(p.rows.size());
    ++packets;
    if (p.complete) break;
  }
  EXPECT_EQ(rows, 95);
  // 95 rows at 40 per packet take three packets.
  EXPECT_EQ(packets, 3);

  DataPacket delta;
  delta.isDelta = true;
  delta.fields = {field("CC001", FieldType::String, 20), field("N", FieldType::Integer)};
  PacketRow ok, stale;
  ok.values = {Variant("ITEM1"), Variant(1)};
  ok.status = UpdateStatus::Modified;
  ok.original = ok.values;
  ok.rowId = 1;
  // The stale row copies ok and then changes only its first value and its rowId, so it alone trips
  // the fake conflict.
  stale = ok;
  stale.values[0] = "STALE";
  stale.rowId = 2;
  delta.rows = {ok, stale};
  ApplyResult r = pvd->applyUpdates(delta, 0);
  EXPECT_EQ(r.errorCount, 1);
  EXPECT_FALSE(r.committed);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rowId, 2u);
  EXPECT_EQ(r.errors[0].message, "changed by U02 at 2026-12-12 10:00");
  EXPECT_EQ(r.errors[0].currentValues.at(0).second.toString(), "NEWER");

  // The remote host returns an object even for an unknown name, and calling open on it is what
  // fails with NOT_FOUND.
  EXPECT_EQ(codeOf([&] { dynamic_cast<ProviderHost&>(*srv).providerByName("pvdNone")->open({}); }),
            grpc::StatusCode::NOT_FOUND);
}

TEST_F(Remote, MalformedAndOversizedRequestsAreRefused) {
  client->login("DS", "demo");
  auto srv = client->createObject("TESTSRV.Class1");
  uint64_t handle = 1;

  // Bypasses RemoteClient with a raw stub that carries the session token, in order to send a delta
  // that is not a valid packet; the server answers INVALID_ARGUMENT.
  grpc::ClientContext ctx;
  ctx.AddMetadata("authorization", "Bearer " + client->token());
  auto channel = grpc::CreateChannel(client->address(), grpc::InsecureChannelCredentials());
  auto stub = wire::Talus::NewStub(channel);
  wire::ApplyRequest req;
  req.set_handle(handle);
  req.set_provider("pvdMain");
  req.set_delta("KVDP-not-really-a-packet");
  wire::ApplyReply reply;
  auto st = stub->Apply(&ctx, req, &reply);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << st.error_message();

  // Larger than the server takes.
  std::string big(2 * 1024 * 1024, 'x');
  // Twice the server's message limit, so the call fails with RESOURCE_EXHAUSTED, yet the next call
  // still works.
  EXPECT_EQ(codeOf([&] { srv->call("Echo", {Variant(big)}); }),
            grpc::StatusCode::RESOURCE_EXHAUSTED);
  // The server is still there.
  EXPECT_EQ(srv->call("Echo", {Variant("alive")}).toString(), "alive");
}

// A 200 ms deadline against the 1500 ms Slow method. The elapsed-time bound shows the client stops
// waiting near the deadline instead of at the server's reply.
TEST_F(Remote, DeadlinesEndSlowCalls) {
  RemoteClient::Options o;
  o.callDeadline = std::chrono::milliseconds(200);
  auto impatient = RemoteClient::connect("127.0.0.1", server->port(), o);
  impatient->login("DS", "demo");
  auto srv = impatient->createObject("TESTSRV.Class1");
  auto t0 = std::chrono::steady_clock::now();
  try {
    srv->call("Slow");
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_NE(std::string(e.what()).find("没有及时回应"), std::string::npos);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
}

// No server is expected on loopback port 1. The error must name the address, and either refusal or
// the 500 ms deadline is accepted.
TEST(RemoteConnect, NoServerGivesAClearErrorNotAHang) {
  RemoteClient::Options o;
  o.callDeadline = std::chrono::milliseconds(500);
  auto c = RemoteClient::connect("127.0.0.1", 1, o);
  try {
    c->login("DS", "demo");
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_TRUE(e.code() == grpc::StatusCode::UNAVAILABLE ||
                e.code() == grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:1"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes a one-day self-signed certificate for localhost with openssl and skips if that command
// fails. The client uses the same certificate as its root and connects by the name localhost,
// matching the certificate's subject.
TEST(RemoteTls, EncryptedChannelWithTheServersCertificate) {
  auto dir = std::filesystem::temp_directory_path() / ("talus-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl is not available";
  ClassRegistry::instance().registerClass("TESTSRV.Class1",
                                          [] { return std::make_shared<FakeServer>(); });
  TalusServer::Options o;
  o.address = "127.0.0.1";
  o.port = 0;
  o.tls = true;
  o.certificateChain = slurp(dir / "cert.pem");
  o.privateKey = slurp(dir / "key.pem");
  auto auth = [](const LogInAttempt& a) {
    return a.user == "DS" && a.password == "demo" ? Authentication::accept("DS") : Authentication{};
  };
  TalusServer server(auth, o);

  RemoteClient::Options co;
  co.tls = true;
  co.rootCertificates = o.certificateChain;
  auto client = RemoteClient::connect("localhost", server.port(), co);
  client->login("DS", "demo");
  auto srv = client->createObject("TESTSRV.Class1");
  EXPECT_EQ(srv->call("Echo", {Variant("安全")}).toString(), "安全");

  // A client that does not encrypt is not served.
  RemoteClient::Options plain;
  // The deadline makes the cleartext login fail within two seconds instead of waiting on the
  // encrypted server.
  plain.callDeadline = std::chrono::milliseconds(2000);
  auto cleartext = RemoteClient::connect("localhost", server.port(), plain);
  EXPECT_THROW(cleartext->login("DS", "demo"), RemoteError);
  // This test has no fixture, so it unregisters the class and removes the folder itself.
  ClassRegistry::instance().unregisterClass("TESTSRV.Class1");
  std::filesystem::remove_all(dir);
}

}  // namespace
