/*
 * Drives the desk dispatch object through its late-bound calls, as a signed-in user would. Most
 * tests make a desk, give it an authenticated user and open one company of the account that SetUp
 * created. They then ask for companies, programs, program rights, users and messages, which come
 * back as Variant arrays of rows read here column by column. A desk needs a user before any call
 * and an opened company before it lists programs; the tests check both refusals, the rights of
 * each user, and messages kept apart per user and company.
 */
#include <gtest/gtest.h>

#include "platform/ProviderHost.h"
#include "server/Desk.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

// Account whose store SetUp creates before each test; every desk call here names it.
const char* kAccount = "T_DESK";

// The dynamic_cast to a reference throws std::bad_cast when the desk is not SessionAware, so such
// a desk fails here and not in a later call. The user is set at once because a desk without one
// refuses its calls with DispatchError, as the refusal test shows.
std::shared_ptr<Dispatch> deskFor(const std::string& user) {
  auto d = createDesk();
  dynamic_cast<SessionAware&>(*d).setAuthenticatedUser(user);
  return d;
}

// Walks the rows from lowBound to highBound inclusive, so an array indexed from any base is read
// whole; cell col of each row is taken as text.
std::vector<std::string> column(const Variant& rows, int col) {
  std::vector<std::string> out;
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i) out.push_back(rows[i][col].toString());
  return out;
}

class Desk : public ::testing::Test {
 protected:
  void SetUp() override {
    test::login("ZHANGSAN", "KVN01", kAccount);  // creates the store
  }
  int open(const std::shared_ptr<Dispatch>& d, const std::string& company) {
    // Open takes the account and the company code and answers a status number, which the tests
    // compare with the kDesk constants.
    return static_cast<int>(d->call("Open", {Variant(kAccount), Variant(company)}).toInt());
  }
};

// User and program codes are matched without regard to case: the desk made for "admin" reports
// UserID "ADMIN", and ProgramRight accepts "bomi21".
TEST_F(Desk, CompaniesAndProgramsFollowTheUsersRights) {
  auto admin = deskFor("admin");
  EXPECT_EQ(column(admin->call("Companies", {Variant(kAccount)}), 0),
            (std::vector<std::string>{"KVN01", "KVN02"}));
  ASSERT_EQ(open(admin, "KVN01"), kDeskOpened);
  EXPECT_EQ(admin->getProperty("UserID").toString(), "ADMIN");
  EXPECT_EQ(admin->getProperty("CompanyName").toString(), "华东精密机械有限公司");
  // Each program row holds the module in cell 0, the program code in cell 1 and its name in cell
  // 2, and the rows come sorted by code.
  Variant programs = admin->call("Programs");
  EXPECT_EQ(column(programs, 1), (std::vector<std::string>{"BOMI21", "CMSI09", "INVI01"}));
  EXPECT_EQ(programs[0][0].toString(), "BOM");
  EXPECT_EQ(programs[0][2].toString(), "元件群组维护作业");
  EXPECT_EQ(admin->call("ProgramRight", {Variant("bomi21")}).toInt(), kProgramAllowed);
  EXPECT_EQ(admin->call("ProgramRight", {Variant("INVI01")}).toInt(), kProgramAllowed);

  // The other group runs only the component groups.
  auto lisi = deskFor("LISI");
  ASSERT_EQ(open(lisi, "KVN01"), kDeskOpened);
  EXPECT_EQ(column(lisi->call("Programs"), 1), (std::vector<std::string>{"BOMI21"}));
  EXPECT_EQ(lisi->call("ProgramRight", {Variant("INVI01")}).toInt(), kProgramNotAllowed);
  // A code the system does not know answers kProgramUnknown, which is kept apart from
  // kProgramNotAllowed for a known program the user may not run.
  EXPECT_EQ(admin->call("ProgramRight", {Variant("NOPE99")}).toInt(), kProgramUnknown);
  EXPECT_EQ(admin->call("ProgramName", {Variant("INVI01")}).toString(), "品号资料维护作业");

  // ZHAOLIU's own empty right overrides the group's.
  auto zhaoliu = deskFor("ZHAOLIU");
  ASSERT_EQ(open(zhaoliu, "KVN01"), kDeskOpened);
  // An empty right gives an empty list, not an error.
  EXPECT_EQ(zhaoliu->call("Programs").elementCount(), 0);
  EXPECT_EQ(zhaoliu->call("ProgramRight", {Variant("BOMI21")}).toInt(), kProgramNotAllowed);
}

TEST_F(Desk, OpenRefusesOtherCompaniesAndNeedsAUser) {
  // Three distinct status codes: a user outside the chosen company, a user the account does not
  // know, and an empty company code.
  EXPECT_EQ(open(deskFor("ZHAOLIU"), "KVN02"), kDeskNotCompanyUser);
  EXPECT_EQ(open(deskFor("NOBODY"), "KVN01"), kDeskUnknownUser);
  EXPECT_EQ(open(deskFor("LISI"), ""), kDeskBadArguments);
  // A desk with no authenticated user refuses even the company list.
  EXPECT_THROW(createDesk()->call("Companies", {Variant(kAccount)}), DispatchError);
  auto d = deskFor("LISI");
  EXPECT_THROW(d->call("Programs"), DispatchError);  // no company chosen
  // An account name holding path parts is refused with an exception.
  EXPECT_THROW(d->call("Companies", {Variant("../x")}), std::exception);
}

TEST_F(Desk, MessagesAreKeptPerUserAndCompany) {
  auto lisi = deskFor("LISI");
  ASSERT_EQ(open(lisi, "KVN01"), kDeskOpened);
  auto zhang = deskFor("ZHANGSAN");
  ASSERT_EQ(open(zhang, "KVN01"), kDeskOpened);
  // Taken first because the store may already hold unread messages for ZHANGSAN; later checks
  // compare with this number.
  int64_t before = zhang->call("UnreadCount").toInt();

  std::string text = "<p>含 \"引号\" 与 '单引号' 的 \">消息</p>";
  // The program is given in lower case and comes back upper-cased in m[2]; the text, with its
  // quotes and markup, must come back unchanged in m[5].
  lisi->call("PostMessage", {Variant("zhangsan"), Variant("bomi21"), Variant(text)});
  // An empty recipient does not reach ZHANGSAN: his unread count rises by one, for the first post
  // only.
  lisi->call("PostMessage", {Variant(""), Variant("BOMI21"), Variant("给自己")});
  EXPECT_EQ(zhang->call("UnreadCount").toInt(), before + 1);

  Variant mine = zhang->call("Messages", {Variant(10)});
  ASSERT_GE(mine.elementCount(), 1);
  const Variant& m = mine[0];
  EXPECT_EQ(m[2].toString(), "BOMI21");
  EXPECT_EQ(m[3].toString(), "LISI");
  EXPECT_EQ(m[4].toString(), "李四");
  EXPECT_EQ(m[5].toString(), text);
  EXPECT_EQ(m[6].toString(), "N");
  EXPECT_EQ(m[1].toString().size(), 17u);

  // Another user cannot mark or delete it; its owner can.
  EXPECT_EQ(lisi->call("MarkRead", {m[0]}).toInt(), 0);
  EXPECT_EQ(lisi->call("DeleteMessage", {m[0]}).toInt(), 0);
  // MarkRead and DeleteMessage answer how many messages they changed: 0 for anyone but the owner,
  // 1 for the owner.
  EXPECT_EQ(zhang->call("MarkRead", {m[0]}).toInt(), 1);
  // Marking the message read brings the unread count back to the number taken before the posts.
  EXPECT_EQ(zhang->call("UnreadCount").toInt(), before);
  EXPECT_EQ(zhang->call("DeleteMessage", {m[0]}).toInt(), 1);

  // The other company's desk of a user in both does not see KVN01's texts.
  auto admin1 = deskFor("ADMIN");
  ASSERT_EQ(open(admin1, "KVN01"), kDeskOpened);
  admin1->call("PostMessage", {Variant(""), Variant("BOMI21"), Variant("KVN01 的消息")});
  auto admin2 = deskFor("ADMIN");
  ASSERT_EQ(open(admin2, "KVN02"), kDeskOpened);
  // Cell 5 of each row is the text; none of ADMIN's KVN02 messages may be the one posted under
  // KVN01.
  for (const auto& t : column(admin2->call("Messages", {Variant(100)}), 5))
    EXPECT_NE(t, "KVN01 的消息");
}

TEST_F(Desk, PostRefusesStrangersAndOversizedTexts) {
  auto zhang = deskFor("ZHANGSAN");
  ASSERT_EQ(open(zhang, "KVN01"), kDeskOpened);
  EXPECT_THROW(zhang->call("PostMessage", {Variant("WANGWU"), Variant("X"), Variant("t")}),
               DispatchError);  // WANGWU works for KVN02 only
  // An empty text is refused.
  EXPECT_THROW(zhang->call("PostMessage", {Variant(""), Variant("X"), Variant("")}), DispatchError);
  // One byte over kMaxMessageBytes is refused.
  EXPECT_THROW(zhang->call("PostMessage", {Variant(""), Variant("X"),
                                           Variant(std::string(kMaxMessageBytes + 1, 'a'))}),
               DispatchError);
  // Users lists the opened company's users sorted by id; WANGWU, who belongs to KVN02 only, is not
  // among them.
  EXPECT_EQ(column(zhang->call("Users"), 0),
            (std::vector<std::string>{"ADMIN", "LISI", "ZHANGSAN", "ZHAOLIU"}));
}

}  // namespace
}  // namespace kv::talus
