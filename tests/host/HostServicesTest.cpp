// The host object and its session's services, as a module reaches them
// through the broker, with the server in process and as talus-server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "platform/qt/DialogService.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "services/Brokers.h"
#include "tests/load/DaemonProcess.h"
#include "tests/support/DemoLogin.h"

namespace kv {
namespace {

// Runs each test twice, once against a server in this process and once against a talus-server
// daemon. SetUpTestSuite points the server at a per-process temporary data folder and registers
// its classes once. loginFor takes the demo log-in and, for the remote case, redirects it to the
// daemon. The daemon starts on the first remote log-in and is shared by every later test. Each
// test logs in through hostFor, or builds a HostSession directly when it needs to see a refusal. A
// broker is prepared with attach before its services are used. The last test needs no server and
// checks LookupService on its own.
enum class Transport { InProcess, Remote };

class HostServices : public ::testing::TestWithParam<Transport> {
 protected:
  static void SetUpTestSuite() {
    folder_ =
        std::filesystem::temp_directory_path() / ("host-services-" + std::to_string(getpid()));
    // The process id in the folder name keeps concurrent runs from sharing data.
    std::filesystem::create_directories(folder_);
    talus::setDataFolder(folder_.string());
    talus::registerTalusClasses();
  }
  static void TearDownTestSuite() {
    // The daemon is released before its data folder is removed.
    daemon_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  HostLogin loginFor(const std::string& user, const std::string& company) {
    HostLogin l = test::demoLogin(user, company);
    if (GetParam() == Transport::Remote) {
      if (!daemon_) {
        // Started lazily and kept for the rest of the suite, so in-process-only runs never launch
        // it.
        daemon_ = std::make_unique<test::DaemonProcess>(KV_TALUS_SERVER);
        daemon_->start();
      }
      l.address = "localhost";
      l.port = daemon_->port();
      // Only the remote case overrides the password; the in-process case keeps the one demoLogin
      // gives.
      l.password = "demo";
    }
    return l;
  }

  std::shared_ptr<HostAutomation> hostFor(const std::string& user, const std::string& company) {
    return test::logIn(loginFor(user, company));
  }

  // A broker as the root window sets it up, before the module's own Connect.
  void attach(TBrokers& b, const std::shared_ptr<HostAutomation>& host, const std::string& user,
              const std::string& company) {
    b.UserID = user;
    b.CompanyID = company;
    b.DBAccount = "DEMO";
    b.ProgramCode = "BOMI21";
    // The host reaches the broker only through this Dispatch variant, not through a typed pointer.
    b.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
  }

  static std::filesystem::path folder_;
  static std::unique_ptr<test::DaemonProcess> daemon_;
};

std::filesystem::path HostServices::folder_;
std::unique_ptr<test::DaemonProcess> HostServices::daemon_;

TEST_P(HostServices, AnswersVersionProductAndTheServersRawMessageTexts) {
  auto host = hostFor("ZHANGSAN", "KVN01");
  EXPECT_EQ(host->call("DependencyVersion").toInt(), 8000);
  EXPECT_EQ(host->call("ProductID").toInt(), 3);
  // Placeholders are kept: the module formats the text itself.
  EXPECT_EQ(host->call("GetMessage", {Variant("E"), Variant("000001")}).toString(),
            "%s 不存在，请重新输入！");
  // An unknown message code answers an empty string rather than raising an error.
  EXPECT_EQ(host->call("GetMessage", {Variant("E"), Variant("999999")}).toString(), "");
}

TEST_P(HostServices, BrokerServicesWorkBeforeTheModuleConnects) {
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  auto host = hostFor("ZHANGSAN", "KVN01");
  TBrokers b;
  attach(b, host, "ZHANGSAN", "KVN01");
  ASSERT_TRUE(b.ConnectServices());
  EXPECT_EQ(b.ProgramTitle, "元件群组维护作业");
  ASSERT_TRUE(b.LoadSystemInfo());
  EXPECT_EQ(b.GetSetting("kvn002"), "华东精密机械有限公司");
  // Setting names are matched regardless of case, as this equality shows.
  EXPECT_EQ(b.GetSetting("SYS001"), b.GetSetting("sys001"));
  EXPECT_FALSE(b.GetSetting("SYS024").empty());

  Variant rows = b.SimpleSql("SELECT MB001,MB002 FROM ADMMB WHERE MB001='BOMI21'", "MB001,MB002");
  ASSERT_TRUE(rows.isArray());
  ASSERT_EQ(rows.elementCount(), 1);
  // Elements are indexed from lowBound, because the array's first index need not be zero.
  EXPECT_EQ(rows[rows.lowBound()][1].toString(), "元件群组维护作业");
  EXPECT_EQ(b.ProgramName("BOMI21"), "元件群组维护作业");

  TLookupCaller caller;
  caller.Text = "%";
  Variant items = b.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);
  ASSERT_TRUE(items.isArray());
  EXPECT_GT(items.elementCount(), 0);

  b.ShowMessageByCode("E", "000001", {Variant("品号 X")});
  // The argument fills the %s placeholder, and the text shown ends with a trailing space.
  EXPECT_EQ(dialogs->last().text, "品号 X 不存在，请重新输入！ ");
}

TEST_P(HostServices, ServiceObjectsBelongToTheHostsCompany) {
  auto host = hostFor("WANGWU", "KVN02");
  TBrokers b;
  attach(b, host, "WANGWU", "KVN02");
  ASSERT_TRUE(b.ConnectServices());
  ASSERT_TRUE(b.LoadSystemInfo());
  EXPECT_EQ(b.GetSetting("KVN002"), "华南电子科技有限公司");
}

TEST_P(HostServices, RefusedLogInGivesTheServersReason) {
  // Opening the session directly makes the refusal surface as a HostSessionError from open, and it
  // leaves the session closed.
  HostSession s(loginFor("ZHANGSAN", "NO_SUCH_COMPANY"));
  try {
    s.open();
    FAIL() << "expected a refusal";
  } catch (const HostSessionError& e) {
    EXPECT_NE(std::string(e.what()).find("拒绝"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.isOpen());
}

TEST_P(HostServices, WithoutSessionTheServicesAreMissing) {
  // With no session, the service objects are empty, GetMessage answers empty, and F2Window is
  // still an object whose calls answer empty.
  HostAutomation host;
  EXPECT_TRUE(host.call("Com_Validator").isEmpty());
  EXPECT_TRUE(host.call("Com_Counter").isEmpty());
  EXPECT_EQ(host.call("GetMessage", {Variant("E"), Variant("000001")}).toString(), "");
  Variant f2 = host.call("Com_F2Window");
  ASSERT_TRUE(f2.isObject());
  EXPECT_TRUE(lateCall(f2, "F2GetData", {Variant::array(0, 18)}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transports, HostServices,
                         ::testing::Values(Transport::InProcess, Transport::Remote),
                         [](const auto& info) {
                           // These names become the suffixes of the test names.
                           return info.param == Transport::InProcess ? "InProcess" : "Remote";
                         });

TEST(LookupService, DialogsAnswerCancelledUntilTheShellInstallsThem) {
  LookupService s;
  Args phrase{Variant("U"), Variant("C"), Variant(1), Variant("原文")};
  // Until a handler is installed, GetPhrase2 returns a negative value and the other calls return
  // empty strings.
  EXPECT_LT(s.invoke("GetPhrase2", phrase).toInt(), 0);
  EXPECT_EQ(s.call("ShowInputDay", {Variant::arrayOf({true, "20261212", "DEMO"})}).toString(), "");
  EXPECT_EQ(s.call("GetCalcValue", {Variant("1+2"), Variant(0)}).toString(), "");

  // The handlers are plain members, so assigning them takes effect on the very next call.
  s.InputDay = [](bool minguo, const std::string& d) { return (minguo ? "民国" : "") + d; };
  s.Phrase = [](const std::string&, const std::string&, int64_t, std::string& text) {
    text += "（常用语）";
    return 0;
  };
  s.Calculator = [](const std::string& e, int64_t) { return e == "1+2" ? "3" : ""; };
  EXPECT_EQ(s.call("ShowInputDay", {Variant::arrayOf({true, "20261212", "DEMO"})}).toString(),
            "民国20261212");
  EXPECT_EQ(s.invoke("GetPhrase2", phrase).toInt(), 0);
  // invoke passes its arguments by reference, so the handler's change to the text is seen in
  // phrase[3].
  EXPECT_EQ(phrase[3].toString(), "原文（常用语）");
  EXPECT_EQ(s.call("GetCalcValue", {Variant("1+2"), Variant(0)}).toString(), "3");
}

}  // namespace
}  // namespace kv
