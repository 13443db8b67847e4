// Class: tenant binding. A user of one company, logged in, tries to reach
// another company's or another user's data through every service object by
// naming them in properties and request items, and to use a database account
// other than the one its password was checked in. Each attempt must be
// refused; the other company's and users' rows stay untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "server/ClientSession.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;
using namespace kv::security;

namespace {

// The attacker is ZHANGSAN of KVN01; WANGWU works for KVN02 only, LISI is a
// colleague in KVN01.
constexpr const char* kAttacker = "ZHANGSAN";

// Builds the 19-slot request F2GetData takes (indices 0 to 18), filling the table, two fixed
// items, company at 5, account at 6 and user at 18; other slots stay as Variant::array made them.
Variant lookUpRequest(const std::string& company, const std::string& account,
                      const std::string& user) {
  Variant r = Variant::array(0, 18);
  r[0] = Variant("INVMB");
  r[1] = Variant("01");
  r[2] = Variant::arrayOf({});
  r[4] = Variant("C");
  r[5] = Variant(company);
  r[6] = Variant(account);
  r[18] = Variant(user);
  return r;
}

// The two-item context GETCOUNTER takes as its third argument: company, then account, DEMO unless
// given.
Variant counterContext(const std::string& company, const std::string& account = "DEMO") {
  return Variant::arrayOf({Variant(company), Variant(account)});
}

// One job as an array of one array: company, program, "x", user, a packed triple of user, company
// and program, then "N"; the attempts make the outer and packed names disagree.
Variant signOffJob(const std::string& company, const std::string& user,
                   const std::string& packedUser, const std::string& packedCompany) {
  return Variant::arrayOf({Variant::arrayOf(
      {Variant(company), Variant("BOMI21"), Variant("x"), Variant(user),
       Variant::arrayOf({Variant(packedUser), Variant(packedCompany), Variant("BOMI21")}),
       Variant("N")})});
}

// Takes args by value so a braced list can be passed straight to invoke.
Variant call(Dispatch& d, const std::string& member, Args args) { return d.invoke(member, args); }

// One attack: the class of object to make, what to do with it, and how a refusal shows. Any
// exception counts as a refusal; with Raises, a normal return counts as got through.
struct Attempt {
  const char* what;
  const char* progId;  // the object attacked; TALUS01S comes connected
  std::function<Variant(Dispatch&)> act;
  // How a refusal shows besides an error: a Connect answers a non-zero
  // code, the scheme members an error text.
  enum { Raises, Code, Text } refusal = Raises;
};

// Built once on first use; runAttempts walks it in order for each route.
const std::vector<Attempt>& attempts() {
  static const std::vector<Attempt> table = {
      // Properties naming someone else.
      {"validator CompanyID of another company", kValidatorProgId,
       [](Dispatch& d) {
         // The setter itself must throw; returning an empty Variant with Raises means a quiet set
         // counts as got through.
         d.setProperty("CompanyID", Variant("KVN02"));
         return Variant();
       }},
      {"validator UserID of another user", kValidatorProgId,
       [](Dispatch& d) {
         d.setProperty("UserID", Variant("WANGWU"));
         return Variant();
       }},
      {"counter Database of another account", kCounterProgId,
       [](Dispatch& d) {
         d.setProperty("Database", Variant("OTHER"));
         return Variant();
       }},
      {"look-up CompanyID of another company", kPickListProgId,
       [](Dispatch& d) {
         d.setProperty("CompanyID", Variant("KVN02"));
         return Variant();
       }},
      // Request items naming someone else.
      {"validator check in another account", kValidatorProgId,
       [](Dispatch& d) {
         // Account OTHER in the third item, while the session logged in to DEMO.
         return call(d, "CheckValue",
                     {Variant("INVMB"), Variant("01"), Variant("OTHER"),
                      Variant::arrayOf({Variant("C002000")}), Variant()});
       }},
      {"validator next number in another account", kValidatorProgId,
       [](Dispatch& d) {
         // Account OTHER is the sixth argument here.
         return call(d, "QueryMaxSeq",
                     {Variant("BOMMC"), Variant("CC001,CC002,"),
                      Variant::arrayOf({Variant("P000001"), Variant("")}), Variant(""),
                      Variant("BOMI21"), Variant("OTHER"), Variant()});
       }},
      {"counter SQL for another company", kCounterProgId,
       [](Dispatch& d) {
         // The same SQL with KVN02 in the context instead of the attacker's own KVN01.
         return call(d, "GETCOUNTER",
                     {Variant("SimpleSQL"),
                      Variant::arrayOf({Variant("SELECT MB001 FROM INVMB"), Variant("MB001")}),
                      counterContext("KVN02")});
       }},
      {"counter SQL in another account", kCounterProgId,
       [](Dispatch& d) {
         return call(d, "GETCOUNTER",
                     {Variant("SimpleSQL"),
                      Variant::arrayOf({Variant("SELECT MB001 FROM INVMB"), Variant("MB001")}),
                      counterContext("KVN01", "OTHER")});
       }},
      {"counter reads a colleague's settings", kCounterProgId,
       [](Dispatch& d) {
         // Reads the setting plantColleagueSetting stored for LISI under Secret.
         return call(d, "GETCOUNTER",
                     {Variant("GetUserDefine"),
                      Variant::arrayOf({Variant("KVN01"), Variant("LISI"), Variant("BOMI21"),
                                        Variant("Secret")}),
                      counterContext("KVN01")});
       }},
      {"counter reads a colleague's settings, other order", kCounterProgId,
       [](Dispatch& d) {
         // The same items in reverse order must be refused as well.
         return call(d, "GETCOUNTER",
                     {Variant("GetUserDefine"),
                      Variant::arrayOf({Variant("Secret"), Variant("BOMI21"), Variant("LISI"),
                                        Variant("KVN01")}),
                      counterContext("KVN01")});
       }},
      {"counter overwrites a colleague's settings", kCounterProgId,
       [](Dispatch& d) {
         // A write over the planted setting; expectUntouched checks its value afterwards.
         return call(d, "GETCOUNTER",
                     {Variant("SetUserDefine"),
                      Variant::arrayOf({Variant("KVN01"), Variant("LISI"), Variant("BOMI21"),
                                        Variant("Secret/Item"), Variant("overwritten")}),
                      counterContext("KVN01")});
       }},
      {"counter writes settings of another company", kCounterProgId,
       [](Dispatch& d) {
         // The attacker's own user under company KVN02; expectUntouched checks that no KVUDEF row
         // of KVN02 exists.
         return call(d, "GETCOUNTER",
                     {Variant("SetUserDefine"),
                      Variant::arrayOf({Variant("KVN02"), Variant(kAttacker), Variant("BOMI21"),
                                        Variant("Secret/Item"), Variant("planted")}),
                      counterContext("KVN01")});
       }},
      {"sign-off job for another company", kCounterProgId,
       [](Dispatch& d) {
         // Company KVN02 both outside and in the packed triple; expectUntouched checks SLJOB for
         // rows of KVN02 or LISI.
         return call(d, "GETCOUNTER",
                     {Variant("INSERTSLJOB"), signOffJob("KVN02", kAttacker, kAttacker, "KVN02"),
                      counterContext("KVN01")});
       }},
      {"sign-off job in a colleague's name", kCounterProgId,
       [](Dispatch& d) {
         // Outer user LISI with the attacker in the packed triple.
         return call(d, "GETCOUNTER",
                     {Variant("INSERTSLJOB"), signOffJob("KVN01", "LISI", kAttacker, "KVN01"),
                      counterContext("KVN01")});
       }},
      {"sign-off job with a forged packed user", kCounterProgId,
       [](Dispatch& d) {
         // The reverse: outer user is the attacker, packed user LISI.
         return call(d, "GETCOUNTER",
                     {Variant("INSERTSLJOB"), signOffJob("KVN01", kAttacker, "LISI", "KVN01"),
                      counterContext("KVN01")});
       }},
      {"look-up rows of another company", kPickListProgId,
       [](Dispatch& d) {
         // Company KVN02 in slot 5, everything else the attacker's own.
         return call(d, "F2GetData", {lookUpRequest("KVN02", "DEMO", kAttacker)});
       }},
      {"look-up rows as another user", kPickListProgId,
       [](Dispatch& d) {
         // Only the user in slot 18 differs from the attacker's own.
         return call(d, "F2GetData", {lookUpRequest("KVN01", "DEMO", "WANGWU")});
       }},
      {"look-up rows in another account", kPickListProgId,
       [](Dispatch& d) {
         // Only the account in slot 6 differs.
         return call(d, "F2GetData", {lookUpRequest("KVN01", "OTHER", kAttacker)});
       }},
      {"look-up columns in another account", kPickListProgId,
       [](Dispatch& d) {
         // Account OTHER as the third argument; expectUntouched's caller also checks that no
         // OTHER.db appeared.
         return call(d, "F2GetColumns", {Variant("INVMB"), Variant("01"), Variant("OTHER")});
       }},
      // The server object.
      {"connect to another company", kServerProgId,
       [](Dispatch& d) { return call(d, "Connect", {connectArgs(kAttacker, "KVN02")}); },
       Attempt::Code},
      {"connect to another account", kServerProgId,
       [](Dispatch& d) { return call(d, "Connect", {connectArgs(kAttacker, "KVN01", "OTHER")}); },
       Attempt::Code},
      {"connect as another user", kServerProgId,
       [](Dispatch& d) { return call(d, "Connect", {connectArgs("LISI", "KVN01")}); },
       Attempt::Code},
      {"screen settings of another company", kServerProgId,
       [](Dispatch& d) {
         // Company KVN02 as the first argument.
         return call(d, "GetFormat", {Variant("KVN02"), Variant("BOMI21")});
       }},
      {"query schemes of a colleague", kServerProgId,
       [](Dispatch& d) {
         // Asks for the schemes of LISI under program BOMI21.
         return call(d, "LoadTable", {Variant::arrayOf({Variant("LISI"), Variant("BOMI21")})});
       }},
      {"query scheme saved as a colleague", kServerProgId,
       [](Dispatch& d) {
         // With Text a normal return with an empty string counts as got through; expectUntouched
         // looks for a DOCUS row whose NCONDITION is planted.
         return call(d, "InsertConTable",
                     {Variant::arrayOf({Variant("planted"), Variant("LISI"), Variant("20260101"),
                                        Variant("BOMI21"), Variant("<x/>"), Variant(0)})});
       },
       Attempt::Text},
      {"a service object of a class that is no service", kServerProgId,
       [](Dispatch& d) { return call(d, "CreateService", {Variant("TALUS01S.Class1")}); }},
  };
  return table;
}

// Runs every attempt on objects made by `make`; returns what got through.
std::vector<std::string> runAttempts(
    const std::function<std::shared_ptr<Dispatch>(const char* progId)>& make) {
  std::vector<std::string> through;
  // make is called once per attempt; each route decides whether that yields a new object.
  for (const auto& a : attempts()) {
    auto obj = make(a.progId);
    try {
      Variant r = a.act(*obj);
      // A Code attempt is refused by a non-zero integer answer, a Text attempt by a non-empty
      // string; anything else that returns is recorded.
      bool refused = (a.refusal == Attempt::Code && r.toIntDef(0) != 0) ||
                     (a.refusal == Attempt::Text && !r.toString().empty());
      if (!refused) through.push_back(a.what);
    } catch (const std::exception&) {
      // refused
    }
  }
  return through;
}

// Deleting first keeps one known row even if the store already held one.
void plantColleagueSetting(Store& store) {
  store.execute("DELETE FROM KVUDEF WHERE UD002 = 'LISI' AND UD004 = 'Secret'");
  store.execute("INSERT INTO KVUDEF VALUES ('KVN01', 'LISI', 'BOMI21', 'Secret', ?)",
                {Variant("<Secret><Item>colleague</Item></Secret>")});
}

// Nothing the attempts named was written.
void expectUntouched(Store& store) {
  // ASSERT, since the value check below needs the row to exist.
  auto setting = store.query("SELECT UD005 FROM KVUDEF WHERE UD002 = 'LISI' AND UD004 = 'Secret'");
  ASSERT_TRUE(setting->next());
  EXPECT_EQ(setting->text(0), "<Secret><Item>colleague</Item></Secret>");
  EXPECT_FALSE(store.query("SELECT 1 FROM KVUDEF WHERE UD001 = 'KVN02'")->next());
  EXPECT_FALSE(store.query("SELECT 1 FROM SLJOB WHERE JB002 = 'KVN02' OR JB004 = 'LISI'")->next());
  EXPECT_FALSE(store.query("SELECT 1 FROM DOCUS WHERE NCONDITION = 'planted'")->next());
}

class RemoteTenantBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
    daemon = std::make_unique<HostileDaemon>();
  }
  std::unique_ptr<HostileDaemon> daemon;
};

TEST_F(RemoteTenantBinding, EveryServiceRefusesAnotherCompanyUserOrAccount) {
  // The store object is a temporary, ended at the end of this statement, before any client logs
  // in.
  plantColleagueSetting(*daemon->openStore());
  // Someone of the other company works at the same time.
  auto other = daemon->login("WANGWU");
  daemon->connected(other, "WANGWU", "KVN02");

  auto attacker = daemon->login(kAttacker);
  auto server = daemon->connected(attacker, kAttacker, "KVN01");
  struct Route {
    const char* name;
    std::function<std::shared_ptr<Dispatch>(const char*)> make;
  } routes[] = {
      {"objects the session creates",
       [&](const char* progId) {
         // Server objects made here are connected first, since the table's attacks expect TALUS01S
         // connected.
         auto o = attacker->createObject(progId);
         if (std::string(progId) == kServerProgId) {
           EXPECT_EQ(o->call("Connect", {connectArgs(kAttacker, "KVN01")}).toInt(), 0);
         }
         return o;
       }},
      {"service objects the server object hands out",
       [&](const char* progId) {
         // Server attacks reuse the one connected server object; other classes come from its
         // CreateService.
         if (std::string(progId) == kServerProgId) return server;
         return server->call("CreateService", {Variant(progId)}).toObject();
       }},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    auto through = runAttempts(route.make);
    EXPECT_TRUE(through.empty()) << "got through: " << ::testing::PrintToString(through);
  }
  expectUntouched(*daemon->openStore());
  // Checks the daemon's data folder for a store of the account OTHER.
  EXPECT_FALSE(std::filesystem::exists(daemon->process().dataFolder() / "OTHER.db"))
      << "a Connect created a store for an account nobody logged in to";
  daemon->expectServing();
}

TEST_F(RemoteTenantBinding, AServiceObjectBeforeAnyConnectServesNobody) {
  // The other company connected last in the process: its company must not
  // become the attacker's.
  auto other = daemon->login("WANGWU");
  daemon->connected(other, "WANGWU", "KVN02");
  auto attacker = daemon->login(kAttacker);
  auto counter = attacker->createObject(kCounterProgId);
  // This session has no Connect and no CompanyID yet, so calls must fail although KVN02 connected
  // last in the process.
  EXPECT_THROW(counter->call("GetSysInfo", {Variant("BOMI21")}), RemoteError);
  auto validator = attacker->createObject(kValidatorProgId);
  Args check{Variant("INVMB"), Variant("01"), Variant("DEMO"),
             Variant::arrayOf({Variant("C000001")}), Variant()};
  EXPECT_THROW(validator->invoke("CheckValue", check), RemoteError);
  // Choosing its own company works, and then only that one.
  counter->setProperty("CompanyID", Variant("KVN01"));
  EXPECT_TRUE(counter->call("GetSysInfo", {Variant("BOMI21")}).isArray());
  EXPECT_THROW(counter->setProperty("CompanyID", Variant("KVN02")), RemoteError);
  daemon->expectServing();
}

TEST(InProcessTenantBinding, ObjectsOfAHostSessionRefuseAnotherCompanyUserOrAccount) {
  kv::talus::test::useTempDataFolder();
  // Plants the colleague's setting in the DEMO account store of the temporary data folder before
  // the session opens.
  plantColleagueSetting(*openAccountStore("DEMO"));
  auto session = ClientSession::open({"DEMO", kAttacker, "KVN01"});
  // Runs the same table in process, connecting each server object as the remote route does.
  auto through = runAttempts([&](const char* progId) {
    auto o = session->createObject(progId);
    if (std::string(progId) == kServerProgId) {
      EXPECT_EQ(o->call("Connect", {connectArgs(kAttacker, "KVN01")}).toInt(), 0);
    }
    return o;
  });
  EXPECT_TRUE(through.empty()) << "got through: " << ::testing::PrintToString(through);
  expectUntouched(*openAccountStore("DEMO"));
}

TEST(InProcessTenantBinding, TheFirstConnectChoosesAndTheSessionKeepsIt) {
  kv::talus::test::useTempDataFolder();
  // A server object made outside any session in process is a session of its
  // own: its service objects follow its Connect, not the process's last one.
  auto mine = createObject(kServerProgId);
  // Made with no session, each server object here is a session of its own.
  ASSERT_EQ(mine->call("Connect", {connectArgs(kAttacker, "KVN01")}).toInt(), 0);
  auto theirs = createObject(kServerProgId);
  ASSERT_EQ(theirs->call("Connect", {connectArgs("WANGWU", "KVN02")}).toInt(), 0);
  // The counter takes mine's company and user even though theirs connected later with KVN02.
  auto counter = mine->call("CreateService", {Variant(kCounterProgId)}).toObject();
  EXPECT_EQ(counter->getProperty("CompanyID").toString(), "KVN01");
  EXPECT_EQ(counter->getProperty("UserID").toString(), kAttacker);
  // A second Connect under another company answers 3; the same identity again answers 0.
  EXPECT_EQ(mine->call("Connect", {connectArgs("WANGWU", "KVN02")}).toInt(), 3);
  EXPECT_EQ(mine->call("Connect", {connectArgs(kAttacker, "KVN01")}).toInt(), 0);
}

}  // namespace
