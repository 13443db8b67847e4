// Class: authentication policy. Password guessing, tokens that outlive
// their credentials, the shared demo password, plain text off this
// computer, a session used for another database account.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server/LogInGate.h"
#include "server/Session.h"
#include "server/daemon/DaemonConfig.h"
#include "tests/security/SecuritySupport.h"
#include "tests/server/TestSupport.h"

using namespace kv;
using namespace kv::talus;
using namespace kv::security;

namespace {

// A gate on the test's store, with a short throttle so tests stay quick.
std::unique_ptr<LogInGate> testGate(ThrottlePolicy policy = {}) {
  // The temporary data folder is set before the DEMO store is opened. The tests below change rows
  // through a second openAccountStore("DEMO") and expect this gate to see those changes.
  kv::talus::test::useTempDataFolder();
  return std::make_unique<LogInGate>(openAccountStore("DEMO"), policy);
}

// Every failed log-in must come back Refused with one shared message and no user ID. Disabled is
// reported only when the password is right, so a wrong guess cannot show that an account exists or
// is disabled.
TEST(LogInGate, RefusesEveryWrongLogInAlike) {
  auto gate = testGate();
  ASSERT_TRUE(gate->setPassword("WANGWU", "secret-1"));
  {
    auto store = openAccountStore("DEMO");
    // MA005='Y' in KVNMA is the flag the gate treats as disabled; the next test sets it back to
    // 'N'. The inner scope drops this extra store handle before any check runs.
    store->execute("UPDATE KVNMA SET MA005='Y' WHERE MA001='ZHAOLIU'");
  }
  struct Attempt {
    const char* what;
    const char* user;
    const char* password;
    const char* address;
    LogInResult::Outcome expected;
  } attempts[] = {
      {"wrong password", "WANGWU", "secret-2", "127.0.0.1", LogInResult::Refused},
      {"empty password", "WANGWU", "", "127.0.0.1", LogInResult::Refused},
      {"unknown user", "NOBODY", "secret-1", "127.0.0.1", LogInResult::Refused},
      {"user ID as SQL", "' OR '1'='1", "x' OR '1'='1", "127.0.0.1", LogInResult::Refused},
      {"disabled user, right password", "ZHAOLIU", "demo", "127.0.0.1", LogInResult::Disabled},
      {"disabled user, wrong password", "ZHAOLIU", "guess", "127.0.0.1", LogInResult::Refused},
      {"demo password from another computer", "LISI", "demo", "10.1.2.3", LogInResult::DemoRemote},
      {"demo password over IPv6", "LISI", "demo", "2001:db8::7", LogInResult::DemoRemote},
      {"demo password, v4-mapped remote", "LISI", "demo", "::ffff:10.1.2.3",
       LogInResult::DemoRemote},
      {"demo password on this computer", "LISI", "demo", "127.0.0.1", LogInResult::Accepted},
      {"demo password in process", "LISI", "demo", "local", LogInResult::Accepted},
      {"own password from anywhere", "wangwu", "secret-1", "10.1.2.3", LogInResult::Accepted},
  };
  // Holds the first Refused message seen, and every later Refused result must match it exactly.
  std::string refusedText;
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    LogInResult r = gate->check(a.user, a.password, a.address);
    EXPECT_EQ(r.outcome, a.expected) << r.message;
    if (r.outcome == LogInResult::Refused) {
      // Nothing tells an unknown user from a wrong password.
      if (refusedText.empty()) refusedText = r.message;
      EXPECT_EQ(r.message, refusedText);
      // A refused result carries no user ID, so a caller cannot go on as anyone.
      EXPECT_TRUE(r.userId.empty());
    }
  }
  // The user ID is matched without regard to case, but userId returns the stored form: "wangwu"
  // comes back as "WANGWU".
  EXPECT_EQ(gate->check("wangwu", "secret-1", "10.1.2.3").userId, "WANGWU");
}

TEST(LogInGate, SessionsEndWithAChangedPasswordOrADisabledUser) {
  auto gate = testGate();
  ASSERT_TRUE(gate->setPassword("ADMIN", "first"));
  // The stamp records the account as it stood at log-in. stillValid compares it with the current
  // account, so one setPassword call is enough to end the token.
  LogInResult first = gate->check("ADMIN", "first", "10.0.0.1");
  ASSERT_TRUE(first.accepted());
  EXPECT_TRUE(gate->stillValid("ADMIN", first.stamp));

  ASSERT_TRUE(gate->setPassword("ADMIN", "second"));
  EXPECT_FALSE(gate->stillValid("ADMIN", first.stamp)) << "a token survived a password change";
  LogInResult second = gate->check("ADMIN", "second", "10.0.0.1");
  ASSERT_TRUE(second.accepted());

  // Disabling ADMIN ends the token, and enabling it again at the next step makes the same stamp
  // pass once more. stillValid therefore reads the flag on every call rather than revoking the
  // stamp for good.
  openAccountStore("DEMO")->execute("UPDATE KVNMA SET MA005='Y' WHERE MA001='ADMIN'");
  EXPECT_FALSE(gate->stillValid("ADMIN", second.stamp)) << "a token survived a disabled user";
  openAccountStore("DEMO")->execute("UPDATE KVNMA SET MA005='N' WHERE MA001='ADMIN'");
  EXPECT_TRUE(gate->stillValid("ADMIN", second.stamp));
  // A stamp that is valid for ADMIN does not carry over to another user ID.
  EXPECT_FALSE(gate->stillValid("NOBODY", second.stamp));
}

// The free failures are counted per user and per address. After three refused guesses at ZHANGSAN,
// even the right password from a different address is Throttled.
TEST(LogInGate, ThrottlesGuessingPerUserAndPerAddress) {
  ThrottlePolicy p;
  p.freeFailuresPerUser = 3;
  p.freeFailuresPerAddress = 4;
  p.firstDelay = std::chrono::seconds(2);
  auto gate = testGate(p);
  ASSERT_TRUE(gate->setPassword("ZHANGSAN", "right"));
  ASSERT_TRUE(gate->setPassword("LISI", "right"));

  // Three free guesses at ZHANGSAN from one address, then a pause.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(gate->check("ZHANGSAN", "guess" + std::to_string(i), "10.9.9.9").outcome,
              LogInResult::Refused);
  LogInResult blocked = gate->check("ZHANGSAN", "right", "10.0.0.2");
  EXPECT_EQ(blocked.outcome, LogInResult::Throttled) << "the user is throttled from anywhere";
  // A throttled answer says how long to wait, so it must be longer than zero.
  EXPECT_GT(blocked.retryAfter.count(), 0);

  // Throttled attempts cost no hashing: a flood is answered at once.
  auto t0 = std::chrono::steady_clock::now();
  // All 200 calls must finish in under 2 s. That only holds if throttled checks return before any
  // password hashing.
  for (int i = 0; i < 200; ++i) gate->check("ZHANGSAN", "flood", "10.9.9.9");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

  // Others are not held up; the same address guessing other users is.
  EXPECT_TRUE(gate->check("LISI", "right", "10.0.0.3").accepted());
  // This call can only come back Refused if the 200 throttled flood calls did not count against
  // 10.9.9.9. The three ZHANGSAN guesses plus this one use up the four free address failures, so
  // the WANGWU guess below, the fifth, is Throttled.
  EXPECT_EQ(gate->check("LISI", "guess", "10.9.9.9").outcome, LogInResult::Refused);
  EXPECT_EQ(gate->check("WANGWU", "guess", "10.9.9.9").outcome, LogInResult::Throttled)
      << "one address guessing many users";

  // The pause doubles with each failure past the free ones, and ends.
  gate->throttle().advance(std::chrono::seconds(3));
  // advance moves the throttle's own clock, not real time. Three seconds is past firstDelay of 2
  // s, so the pause on ZHANGSAN has ended and the right password is accepted.
  EXPECT_TRUE(gate->check("ZHANGSAN", "right", "10.0.0.2").accepted());
}

// A refusal() of "" means the daemon will serve. Only the loopback addresses are served without
// TLS, while a wildcard or remote listen address needs tls set.
TEST(DaemonSettings, ListenOnThisComputerAndRequireTlsElsewhere) {
  DaemonConfig defaults;
  EXPECT_EQ(defaults.listenAddress, "127.0.0.1");
  EXPECT_EQ(defaults.refusal(), "");
  struct Case {
    const char* address;
    bool tls;
    bool served;
  } cases[] = {
      {"127.0.0.1", false, true}, {"::1", false, true},       {"0.0.0.0", false, false},
      {"::", false, false},       {"10.1.2.3", false, false}, {"0.0.0.0", true, true},
  };
  for (const auto& c : cases) {
    DaemonConfig config;
    config.listenAddress = c.address;
    config.tls = c.tls;
    EXPECT_EQ(config.refusal().empty(), c.served) << c.address << (c.tls ? " with TLS" : "");
  }
}

// Over the wire, against the daemon.
class RemoteAuthentication : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so daemon is never used while it is still null.
    if (onPostgres() && !std::getenv("KEELSON_PG_DSN")) GTEST_SKIP() << "no PostgreSQL";
    daemon = std::make_unique<HostileDaemon>();
  }
  std::unique_ptr<HostileDaemon> daemon;
};

// Runs f and returns the gRPC code of any RemoteError it throws, or OK if nothing is thrown.
// Exceptions of any other type still propagate.
grpc::StatusCode refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const RemoteError& e) {
    return e.code();
  }
  return grpc::StatusCode::OK;
}

TEST_F(RemoteAuthentication, GuessingIsThrottledAndOthersStillLogIn) {
  // The daemon applies its own throttle settings here, not a ThrottlePolicy from these tests.
  for (int i = 0; i < 5; ++i)  // five wrong passwords are free
    EXPECT_EQ(refusal([&] { daemon->login("WANGWU", "guess" + std::to_string(i)); }),
              grpc::StatusCode::UNAUTHENTICATED);
  // The sixth attempt is throttled before its password is looked at, so even "demo" gets
  // RESOURCE_EXHAUSTED.
  EXPECT_EQ(refusal([&] { daemon->login("WANGWU", "demo"); }),
            grpc::StatusCode::RESOURCE_EXHAUSTED);
  daemon->expectServing("LISI");
}

TEST_F(RemoteAuthentication, ATokenEndsWithAPasswordChangeOrADisabledUser) {
  auto zhang = daemon->login("ZHANGSAN");
  // Only ZHANGSAN's server object is kept. For LISI the test just connects, and later checks go
  // through the client alone.
  auto server = daemon->connected(zhang, "ZHANGSAN", "KVN01");
  auto lisi = daemon->login("LISI");
  daemon->connected(lisi, "LISI", "KVN01");

  daemon->setPassword("ZHANGSAN", "new-password");
  daemon->openStore()->execute("UPDATE KVNMA SET MA005='Y' WHERE MA001='LISI'");
  // Sessions are checked again within a few seconds.
  auto ended = [](const std::shared_ptr<RemoteClient>& c) {
    // Polls for up to 15 s, every 250 ms, until creating an object on the old client answers
    // UNAUTHENTICATED.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      if (refusal([&] { c->createObject("TALUS01S.Class1"); }) == grpc::StatusCode::UNAUTHENTICATED)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  };
  EXPECT_TRUE(ended(zhang)) << "the token outlived the password change";
  EXPECT_TRUE(ended(lisi)) << "the token outlived the disabled user";
  // The old demo password no longer works after the change. A disabled user also gets the plain
  // UNAUTHENTICATED code, with no separate answer.
  EXPECT_EQ(refusal([&] { daemon->login("ZHANGSAN", "demo"); }), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(refusal([&] { daemon->login("LISI", "demo"); }), grpc::StatusCode::UNAUTHENTICATED);
  // login throws a RemoteError on refusal, so this line fails the test if the new password is not
  // accepted.
  daemon->login("ZHANGSAN", "new-password");
  daemon->expectServing("ADMIN");
}

}  // namespace
