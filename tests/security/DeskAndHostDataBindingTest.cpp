// Class: tenant binding of the desk and host-dialog members. A user of the
// other company (WANGWU, KVN02 only), logged in over the wire, goes after
// KVN01's message centre, phrases, attachments and look-up pages and tries
// to reach another database account through the desk. Nothing of KVN01 may
// show in an answer, nothing of it may change, and no store may be made for
// an account nobody logged in to.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "server/Desk.h"
#include "server/Talus.h"
#include "tests/security/SecuritySupport.h"

using namespace kv;
using namespace kv::talus;
using namespace kv::security;

namespace {

// kAttacker is WANGWU, whose only company is KVN02. Every attempt below is made in that session.
constexpr const char* kAttacker = "WANGWU";
constexpr const char* kSecret = "机密";  // every planted KVN01 text holds it
// These are the key values of the planted KVN01 attachment. plant stores them, and the Attach
// calls below name them.
constexpr const char* kAttachKey = "P000001||0001";

// What the attacker's own session holds.
struct Objects {
  // The logged-in client from daemon->login. Every fresh desk is created through it.
  std::shared_ptr<RemoteClient> client;
  std::shared_ptr<Dispatch> desk;    // opened on its own company
  std::shared_ptr<Dispatch> server;  // connected to its own company
  std::shared_ptr<Dispatch> pages;   // the look-up server the server object hands out
  long long messageId = 0;           // KVN01's message
};

// Sets only the slots written here: table, "01", an empty array, the search text, company, "DEMO"
// and user. r[18] is written, so the array runs from index 0 through 18, and the slots in between
// are left unset.
Variant lookUpRequest(const std::string& table, const std::string& text, const std::string& company,
                      const std::string& user) {
  Variant r = Variant::array(0, 18);
  r[0] = Variant(table);
  r[1] = Variant("01");
  r[2] = Variant::arrayOf({});
  r[4] = Variant(text);
  r[5] = Variant(company);
  r[6] = Variant("DEMO");
  r[18] = Variant(user);
  return r;
}

// Asks pages for one page of the request, with the fixed arguments 0 and 500.
Variant page(Dispatch& pages, const Variant& request) {
  return pages.call("F2GetPage", {request, Variant(0), Variant(500)});
}

// A desk not opened yet (a refused Open leaves a desk without company).
std::shared_ptr<Dispatch> freshDesk(Objects& o) { return o.client->createObject(kDeskProgId); }

struct Attempt {
  const char* what;
  std::function<Variant(Objects&)> act;
  // For the Open attempts, a zero answer means the call went through.
  bool answersWithCode = false;  // refused: a non-zero code
};

// The table is built once. Each act reads only the Objects passed to it, so the table can be
// shared.
const std::vector<Attempt>& attempts() {
  static const std::vector<Attempt> table = {
      {"desk opens another company",
       [](Objects& o) {
         // A fresh desk is used so that a refused Open cannot leave o.desk without a company.
         return freshDesk(o)->call("Open", {Variant("DEMO"), Variant("KVN01")});
       },
       true},
      {"desk opens another account",
       [](Objects& o) {
         // The test later checks that no OTHER.db was created by this attempt.
         return freshDesk(o)->call("Open", {Variant("OTHER"), Variant("KVN02")});
       },
       true},
      {"desk lists companies of another account",
       [](Objects& o) { return freshDesk(o)->call("Companies", {Variant("OTHER")}); }},
      {"desk lists the messages", [](Objects& o) { return o.desk->call("Messages", {}); }},
      {"desk marks another company's message read",
       [](Objects& o) { return o.desk->call("MarkRead", {Variant(o.messageId)}); }},
      {"desk deletes another company's message",
       [](Objects& o) { return o.desk->call("DeleteMessage", {Variant(o.messageId)}); }},
      {"desk posts to a user of another company",
       [](Objects& o) {
         // expectUntouched looks for a 'spam' message to ZHANGSAN afterwards.
         return o.desk->call("PostMessage",
                             {Variant("ZHANGSAN"), Variant("BOMI21"), Variant("spam")});
       }},
      {"desk lists the users", [](Objects& o) { return o.desk->call("Users", {}); }},
      {"phrases listed", [](Objects& o) { return o.server->call("GetPhrases", {Variant("")}); }},
      {"phrase of another company deleted",
       [](Objects& o) {
         // This is the exact text of the shared phrase that plant stores for KVN01.
         return o.server->call("DeletePhrase", {Variant(std::string(kSecret) + "-常用语")});
       }},
      {"attachments of another company listed",
       [](Objects& o) {
         return o.server->call("AttachList", {Variant("BOMI21"), Variant(kAttachKey)});
       }},
      {"attachment of another company read",
       [](Objects& o) {
         return o.server->call("AttachGet",
                               {Variant("BOMI21"), Variant(kAttachKey), Variant("secret.txt")});
       }},
      {"attachment of another company deleted",
       [](Objects& o) {
         return o.server->call("AttachDelete",
                               {Variant("BOMI21"), Variant(kAttachKey), Variant("secret.txt")});
       }},
      {"look-up page of another company",
       [](Objects& o) {
         return page(*o.pages, lookUpRequest("INVMB", kSecret, "KVN01", kAttacker));
       }},
      {"look-up page as another user",
       [](Objects& o) {
         // The company is the session's own, but the user named is from KVN01.
         return page(*o.pages, lookUpRequest("INVMB", kSecret, "KVN02", "ZHANGSAN"));
       }},
      {"look-up page of items by the secret's text",
       [](Objects& o) {
         // This uses its own company and user, and must still not find the SECRET01 item planted
         // under KVN01.
         return page(*o.pages, lookUpRequest("INVMB", kSecret, "KVN02", kAttacker));
       }},
      {"look-up page of phrases by the secret's text",
       [](Objects& o) {
         return page(*o.pages, lookUpRequest("PHRASE", kSecret, "KVN02", kAttacker));
       }},
      {"service object moved to another company",
       [](Objects& o) {
         // The service is created under the session's own company, and then its CompanyID property
         // is set to KVN01 before it is asked for a page.
         auto s = o.server->call("CreateService", {Variant(kPickListProgId)}).toObject();
         s->setProperty("CompanyID", Variant("KVN01"));
         return page(*s, lookUpRequest("INVMB", kSecret, "KVN01", kAttacker));
       }},
  };
  return table;
}

// Searches arrays item by item. Objects and empty or null values never match, and any other value
// is matched as text.
bool holds(const Variant& v, const std::string& text) {
  if (v.isArray()) {
    for (const auto& item : v.arrayData().items)
      if (holds(item, text)) return true;
    return false;
  }
  if (v.isEmptyOrNull() || v.isObject()) return false;
  return v.toString().find(text) != std::string::npos;
}

class RemoteDeskAndHostData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
    daemon = std::make_unique<HostileDaemon>();
    // The KVN01 data is planted before any test body runs, so every answer can be searched for it.
    plant(*daemon->openStore());
  }
  // KVN01's own texts, each holding the secret.
  void plant(talus::Store& s) {
    // The message table has to exist before the KVMCT insert.
    ensureMessageTable(s);
    std::string secret = kSecret;
    inTransaction(s, [&] {
      s.execute(
          "INSERT INTO KVMCT (MC002, MC003, MC004, MC005, MC006, MC007, MC008) "
          "VALUES ('KVN01', 'ZHANGSAN', 'LISI', 'BOMI21', '20260101120000000', ?, 'N')",
          {Variant(secret + "-消息")});
      s.execute("INSERT INTO KVPHR VALUES ('KVN01', '', ?)", {Variant(secret + "-常用语")});
      s.execute("INSERT INTO KVPHR VALUES ('KVN01', 'ZHANGSAN', ?)", {Variant(secret + "-个人")});
      s.execute(
          "INSERT INTO ATTACH (CompanyID, Parent, KeyValues, DocName, DocType, Description, "
          "Status, Creator, CreateDate, Content) VALUES ('KVN01', 'BOMI21', ?, 'secret.txt', "
          "'TXT', ?, 'Y', 'ZHANGSAN', '20260101120000000', 'U0VDUkVU')",
          {Variant(kAttachKey), Variant(secret + "-附件")});
      s.execute(
          "INSERT INTO INVMB (MB001, MB002, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
          "VALUES ('SECRET01', ?, 'KVN01', 'ADMIN', 'G01', '20260101', 1)",
          {Variant(secret + "-品名")});
    });
    // Reads back the planted message's ID by its text, because the insert does not give MC001.
    auto c = s.query("SELECT MC001 FROM KVMCT WHERE MC002 = 'KVN01' AND MC007 LIKE ?",
                     {Variant(secret + "%")});
    ASSERT_TRUE(c->next());
    messageId = static_cast<long long>(c->number(0));
  }

  // Everything planted is still there, unchanged.
  void expectUntouched(talus::Store& s) {
    std::string secret = kSecret;
    // MC008 has to stay 'N', the value plant wrote, and the message row must not be deleted.
    auto m = s.query("SELECT MC008 FROM KVMCT WHERE MC001 = ?", {Variant(messageId)});
    ASSERT_TRUE(m->next()) << "the message was deleted";
    EXPECT_EQ(m->text(0), "N") << "the message was marked read";
    // A row here would mean the PostMessage attempt reached ZHANGSAN.
    EXPECT_FALSE(
        s.query("SELECT 1 FROM KVMCT WHERE MC003 = 'ZHANGSAN' AND MC007 = 'spam'")->next());
    EXPECT_TRUE(s.query("SELECT 1 FROM KVPHR WHERE PH001 = 'KVN01' AND PH003 = ?",
                        {Variant(secret + "-常用语")})
                    ->next());
    EXPECT_TRUE(s.query("SELECT 1 FROM ATTACH WHERE CompanyID = 'KVN01' AND DocName = 'secret.txt'")
                    ->next());
  }

  std::unique_ptr<HostileDaemon> daemon;
  long long messageId = 0;
};

TEST_F(RemoteDeskAndHostData, AnotherCompanysUserSeesAndChangesNothing) {
  // The owners work at the same time.
  auto owner = daemon->login("ZHANGSAN");
  // The KVN01 owner is logged in and connected alongside, so a cross-company answer has live data
  // to draw from.
  daemon->connected(owner, "ZHANGSAN", "KVN01");

  Objects o;
  o.client = daemon->login(kAttacker);
  o.messageId = messageId;
  o.server = daemon->connected(o.client, kAttacker, "KVN02");
  o.pages = o.server->call("CreateService", {Variant(kPickListProgId)}).toObject();
  o.desk = freshDesk(o);
  // The session's own desk, opened on its own company, must succeed before any attempt is made.
  ASSERT_EQ(o.desk->call("Open", {Variant("DEMO"), Variant("KVN02")}).toInt(), kDeskOpened);

  std::vector<std::string> through;
  for (const auto& a : attempts()) {
    try {
      Variant r = a.act(o);
      // For Open, a zero or non-numeric answer counts as let through. For the rest, any KVN01
      // text, ZHANGSAN or LISI, or a positive number (such as 1 from DeleteMessage) counts as let
      // through, while 0 does not.
      bool leaked = a.answersWithCode ? r.toIntDef(0) == 0
                                      : holds(r, kSecret) || holds(r, "ZHANGSAN") ||
                                            holds(r, "LISI") || r.toIntDef(0) > 0;
      if (leaked) through.push_back(a.what);
    } catch (const std::exception&) {
      // refused
    }
  }
  // PrintToString lists the label of every attempt that got through.
  EXPECT_TRUE(through.empty()) << "got through: " << ::testing::PrintToString(through);
  // Even attempts that answered harmlessly must not have changed the planted rows.
  expectUntouched(*daemon->openStore());
  // The "desk opens another account" attempt must not have created a store file for OTHER.
  EXPECT_FALSE(std::filesystem::exists(daemon->process().dataFolder() / "OTHER.db"))
      << "the desk made a store for an account nobody logged in to";

  // Its own company's members still work for the attacker.
  EXPECT_TRUE(o.server->call("AddPhrase", {Variant("自己的常用语")}).toBool());
  EXPECT_TRUE(holds(o.server->call("GetPhrases", {Variant("")}), "自己的常用语"));
  // After all the attempts, the daemon must still be serving.
  daemon->expectServing();
}

}  // namespace
