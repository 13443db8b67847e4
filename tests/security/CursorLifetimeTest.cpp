// Class: object lifetimes. A hostile client releases a server object and
// goes on fetching from its cursor, connects again and closes the cursor of
// the old log-in, or opens two cursors on one provider. Nothing may dangle:
// the cursor keeps what it reads alive or fails cleanly, and two cursors
// never see each other's rows.

#include <gtest/gtest.h>

#include <functional>

#include "platform/ProviderHost.h"
#include "platform/dataset/Provider.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;

namespace {

std::shared_ptr<Provider> providerOf(const std::shared_ptr<Dispatch>& server) {
  return std::dynamic_pointer_cast<Provider>(
      server->call("GetProvider", {Variant("pvdMain")}).toObject());
}

std::string firstKey(const DataPacket& p) {
  return p.rows.empty() ? std::string() : p.rows[0].values[p.fieldIndex("CC001")].toString();
}

TEST(CursorLifetime, InProcessCursorOutlivesItsServerObject) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", "SEC_LIFE");
  auto p = providerOf(server);
  p->open({{"where", Variant("")}, {"order", Variant("")}});
  ASSERT_EQ(p->getNextPacket(3).rows.size(), 3u);
  server.reset();  // the client releases the server object
  EXPECT_EQ(p->getNextPacket(3).rows.size(), 3u);
  p->close();
}

TEST(CursorLifetime, InProcessReconnectThenCloseTheOldCursor) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", "SEC_LIFE");
  auto p = providerOf(server);
  p->open({{"where", Variant("")}, {"order", Variant("")}});
  ASSERT_EQ(p->getNextPacket(2).rows.size(), 2u);
  // A second log-in on the same object replaces its store (the account stays:
  // the session's).
  Variant rc = server->call("Connect",
                            {talus::test::connectArgs("BOMI21", "ZHANGSAN", "KVN01", "SEC_LIFE")});
  ASSERT_EQ(rc.toInt(), 0);
  try {
    p->getNextPacket(2);
  } catch (const std::exception&) {
    // a clean error is fine; a crash is not
  }
  p->close();
  // The object serves the new log-in.
  auto q = providerOf(server);
  q->open({{"where", Variant("")}, {"order", Variant("")}});
  EXPECT_FALSE(q->getNextPacket(2).rows.empty());
}

TEST(CursorLifetime, TwoCursorsOnOneProviderKeepTheirOwnRows) {
  auto server = talus::test::login("ZHANGSAN", "KVN01", "SEC_LIFE");
  auto p = providerOf(server);
  auto a = p->newCursor();
  auto b = p->newCursor();
  ASSERT_TRUE(a && b);
  a->open({{"where", Variant("BOMMC.CC001 LIKE 'P00001%'")}, {"order", Variant("")}});
  b->open({{"where", Variant("BOMMC.CC001 LIKE 'P00002%'")}, {"order", Variant("")}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(firstKey(a->getNextPacket(2)).rfind("P00001", 0), 0u);
    EXPECT_EQ(firstKey(b->getNextPacket(2)).rfind("P00002", 0), 0u);
  }
}

// Over the wire, with handles the client is free to misuse.
TEST(CursorLifetimeRemote, ReleasedObjectsReconnectsAndSharedProviders) {
  security::HostileDaemon daemon;
  auto client = daemon.login("ZHANGSAN");
  auto connectNew = [&] {
    auto obj = client->createObject("TALUS01S.Class1");
    EXPECT_EQ(obj->call("Connect", {security::connectArgs("ZHANGSAN", "KVN01")}).toInt(), 0);
    return obj;
  };
  struct Attempt {
    const char* what;
    std::function<void()> run;
  };
  const Attempt attempts[] = {
      {"fetch after releasing the object",
       [&] {
         auto obj = connectNew();
         auto p = dynamic_cast<ProviderHost&>(*obj).providerByName("pvdMain");
         p->open({{"where", Variant("")}, {"order", Variant("")}});
         p->getNextPacket(2);
         obj.reset();  // released on the server
         try {
           p->getNextPacket(2);
         } catch (const std::exception&) {
         }
         p->close();
       }},
      {"reconnect, then close the old cursor",
       [&] {
         auto obj = connectNew();
         auto p = dynamic_cast<ProviderHost&>(*obj).providerByName("pvdMain");
         p->open({{"where", Variant("")}, {"order", Variant("")}});
         p->getNextPacket(2);
         obj->call("Connect", {security::connectArgs("ZHANGSAN", "KVN01")});
         try {
           p->getNextPacket(2);
         } catch (const std::exception&) {
         }
         p->close();
       }},
      {"two cursors on one provider",
       [&] {
         auto obj = connectNew();
         auto& host = dynamic_cast<ProviderHost&>(*obj);
         auto a = host.providerByName("pvdMain");
         auto b = host.providerByName("pvdMain");
         a->open({{"where", Variant("BOMMC.CC001 LIKE 'P00001%'")}, {"order", Variant("")}});
         b->open({{"where", Variant("BOMMC.CC001 LIKE 'P00002%'")}, {"order", Variant("")}});
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(firstKey(a->getNextPacket(2)).rfind("P00001", 0), 0u);
           EXPECT_EQ(firstKey(b->getNextPacket(2)).rfind("P00002", 0), 0u);
         }
       }},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    EXPECT_NO_FATAL_FAILURE(a.run());
    daemon.expectServing();
  }
}

}  // namespace
