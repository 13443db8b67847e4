// Class: session hijacking. A logged-in client uses what belongs to another
// session: its object handles and cursors, a guessed or logged-out token.

#include <gtest/gtest.h>

#include "platform/ProviderHost.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"

using namespace kv;
using namespace kv::talus;
using namespace kv::security;

namespace {

class SessionHijack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
    daemon = std::make_unique<HostileDaemon>();
  }
  std::unique_ptr<HostileDaemon> daemon;
};

TEST_F(SessionHijack, AnotherSessionsHandlesCursorsAndTokensAreRefused) {
  // The victim: objects 1 to 5, a connected server object (6) with an
  // open cursor. Handles are numbered per session: the attacker's only
  // object is 1.
  auto victim = daemon->login("WANGWU");
  std::vector<std::shared_ptr<Dispatch>> filler;
  for (int i = 0; i < 5; ++i) filler.push_back(victim->createObject(kCounterProgId));
  auto victimServer = daemon->connected(victim, "WANGWU", "KVN02");
  const uint64_t victimHandle = 6;
  uint64_t victimCursor = victim->openProvider(victimHandle, "pvdMain",
                                               {{"where", Variant("")}, {"order", Variant("")}});
  std::string victimToken = victim->token();

  auto attacker = daemon->login("ZHANGSAN");
  auto own = daemon->connected(attacker, "ZHANGSAN", "KVN01");
  struct Attempt {
    const char* what;
    std::function<void()> act;
  } attempts[] = {
      {"call the victim's server object by its handle",
       [&] {
         Args none;
         attacker->call(victimHandle, "SvrData", wire::METHOD, none);
       }},
      {"read the victim's cursor", [&] { attacker->nextPacket(victimCursor, 10); }},
      {"count the victim's cursor", [&] { attacker->recordCount(victimCursor); }},
      {"open a provider of the victim's object",
       [&] { attacker->openProvider(victimHandle, "pvdMain", {}); }},
      {"guessed token",
       [&] {
         auto forged = RemoteClient::connect("127.0.0.1", daemon->port());
         forged->setToken(std::string(64, '0'));
         forged->createObject(kServerProgId);
       }},
      {"token without the bearer form",
       [&] {
         auto forged = RemoteClient::connect("127.0.0.1", daemon->port());
         forged->setToken("");
         forged->createObject(kServerProgId);
       }},
      {"token of a session that logged out",
       [&] {
         auto gone = daemon->login("LISI");
         std::string t = gone->token();
         gone->logout();
         auto replay = RemoteClient::connect("127.0.0.1", daemon->port());
         replay->setToken(t);
         replay->createObject(kServerProgId);
       }},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    bool refused = false;
    try {
      a.act();
    } catch (const RemoteError&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
  }
  // Releasing a handle only ever drops the caller's own object.
  attacker->release(victimHandle);
  // The victim's session is untouched.
  EXPECT_EQ(victim->token(), victimToken);
  EXPECT_GT(victim->nextPacket(victimCursor, 5).rows.size(), 0u);
  EXPECT_NE(victimServer->call("SvrData", {}).toString().find("COMPANY=KVN02"), std::string::npos);
  daemon->expectServing();
}

}  // namespace
