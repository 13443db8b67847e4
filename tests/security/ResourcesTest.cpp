// Class: resources per user. A logged-in user (with or without rights)
// tries to exhaust store connections, the session table and memory by
// making objects, log-ins and connections; idle sessions must end.

#include <gtest/gtest.h>

#include <thread>

#include "proto/TalusServer.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;
using namespace kv::security;

namespace {

// Runs f and returns the gRPC status code of a RemoteError it throws, or OK when it returns; other
// exception types are not caught.
grpc::StatusCode codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RemoteError& e) {
    return e.code();
  }
  return grpc::StatusCode::OK;
}

class RemoteResources : public ::testing::Test {
 protected:
  // Each test calls this first, since daemon stays null until then; settings are extra lines for
  // the daemon's [Talus] section, such as MaxSessionsPerUser=3.
  void start(const std::string& settings = {}) {
    if (onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
    daemon = std::make_unique<HostileDaemon>(settings);
  }
  std::unique_ptr<HostileDaemon> daemon;
};

TEST_F(RemoteResources, ServiceObjectsOfASessionShareOneStoreConnection) {
  start();
  auto c = daemon->login("ZHANGSAN");
  auto server = daemon->connected(c, "ZHANGSAN", "KVN01");
  // The baseline follows the server object's Connect, so the bound below allows at most two new
  // connections for all 60 service objects made next.
  int before = daemon->storeConnections();
  std::vector<std::shared_ptr<Dispatch>> held;
  for (int i = 0; i < 20; ++i) {
    auto counter = c->createObject(kCounterProgId);
    EXPECT_TRUE(counter->call("GetSysInfo", {Variant("BOMI21")}).isArray());
    auto validator = server->call("CreateService", {Variant(kValidatorProgId)}).toObject();
    Args check{Variant("INVMB"), Variant("01"), Variant("DEMO"),
               Variant::arrayOf({Variant("C000001")}), Variant()};
    validator->invoke("CheckValue", check);
    auto pick = c->createObject(kPickListProgId);
    pick->call("F2GetColumns", {Variant("INVMB"), Variant("01"), Variant("DEMO")});
    held.insert(held.end(), {counter, validator, pick});
  }
  // The session's one shared connection: on SQLite its writer and the
  // reader its client statements run on.
  EXPECT_LE(daemon->storeConnections(), before + 2)
      << "60 service objects of one session opened connections of their own";
  daemon->expectServing();
}

TEST_F(RemoteResources, AUserWithoutRightsHoldsNoConnections) {
  start();
  {
    auto store = daemon->openStore();
    // The user and its company link are written straight into the daemon's store; the block ends
    // that store object before the user logs in.
    store->execute("INSERT INTO KVNMA VALUES ('NORIGHT', '无权限', 'G09', '', 'N', 'No Right')");
    store->execute("INSERT INTO KVUCO VALUES ('NORIGHT', 'KVN01')");
  }
  daemon->setPassword("NORIGHT", "no-right-1");
  auto c = daemon->login("NORIGHT", "no-right-1");
  int before = daemon->storeConnections();
  std::vector<std::shared_ptr<Dispatch>> held;
  for (int i = 0; i < 40; ++i) {
    auto server = c->createObject(kServerProgId);
    // Each Connect must answer 5 rather than 0; refused objects stay in held, so connections they
    // kept would still show in the count.
    EXPECT_EQ(server->call("Connect", {connectArgs("NORIGHT", "KVN01")}).toInt(), 5);
    held.push_back(server);
  }
  // The session's one shared connection, and on SQLite one closed handle
  // the library keeps for reuse while others hold locks on the file.
  EXPECT_LE(daemon->storeConnections(), before + 2)
      << "refused log-ins kept their store connections";
  daemon->expectServing();
}

TEST_F(RemoteResources, ServerConnectionsOfASessionAreLimited) {
  start();
  auto c = daemon->login("ZHANGSAN");
  int before = daemon->storeConnections();
  std::vector<std::shared_ptr<Dispatch>> connected;
  std::shared_ptr<Dispatch> refused;
  // Stops at the first Connect not answering 0, or after 20 tries; the test then needs a refusal,
  // at least four connected objects and at most nine new store connections.
  for (int i = 0; i < 20 && !refused; ++i) {
    auto server = c->createObject(kServerProgId);
    if (server->call("Connect", {connectArgs("ZHANGSAN", "KVN01")}).toInt() == 0)
      connected.push_back(server);
    else
      refused = server;
  }
  ASSERT_TRUE(refused) << "20 connected server objects in one session";
  EXPECT_GE(connected.size(), 4u);
  EXPECT_LE(daemon->storeConnections(), before + 9);
  // Letting one go frees its connection for another.
  connected.pop_back();
  EXPECT_EQ(refused->call("Connect", {connectArgs("ZHANGSAN", "KVN01")}).toInt(), 0);
  daemon->expectServing();
}

TEST_F(RemoteResources, SessionsAndObjectsPerUserAreBounded) {
  start("MaxSessionsPerUser=3\n");
  std::vector<std::shared_ptr<RemoteClient>> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(daemon->login("ZHANGSAN"));
  // With MaxSessionsPerUser=3 a fourth login must fail with RESOURCE_EXHAUSTED; after one logout a
  // new login succeeds again.
  EXPECT_EQ(codeOf([&] { daemon->login("ZHANGSAN"); }), grpc::StatusCode::RESOURCE_EXHAUSTED);
  sessions.back()->logout();
  sessions.pop_back();
  sessions.push_back(daemon->login("ZHANGSAN"));

  // Objects: a session holds at most 256.
  std::vector<std::shared_ptr<Dispatch>> objects;
  grpc::StatusCode last = grpc::StatusCode::OK;
  // The loop ends at the first non-OK code; push_back runs only when createObject returned, so the
  // vector holds exactly the objects created.
  for (int i = 0; i < 300 && last == grpc::StatusCode::OK; ++i)
    last = codeOf([&] { objects.push_back(sessions[0]->createObject(kCounterProgId)); });
  EXPECT_EQ(last, grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(objects.size(), 256u);
  daemon->expectServing();
}

TEST(IdleSessions, EndAfterTheConfiguredTime) {
  kv::talus::test::useTempDataFolder();
  TalusServer::Options o;
  o.address = "127.0.0.1";
  o.port = 0;
  // With a one-second timeout, busy calls every 300 ms six times, about 1.8 s, so its gaps stay
  // under the limit while idle stays silent past it.
  o.service.idleTimeout = std::chrono::seconds(1);
  TalusServer server([](const LogInAttempt& a) { return Authentication::accept(a.user); }, o);
  auto busy = RemoteClient::connect("127.0.0.1", server.port());
  auto idle = RemoteClient::connect("127.0.0.1", server.port());
  busy->login("ZHANGSAN", "x");
  idle->login("LISI", "x");
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    busy->createObject(kCounterProgId);
  }
  EXPECT_EQ(codeOf([&] { idle->createObject(kCounterProgId); }), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_NO_THROW(busy->createObject(kCounterProgId));
  EXPECT_EQ(server.service().sessionCount(), 1u);
}

}  // namespace
