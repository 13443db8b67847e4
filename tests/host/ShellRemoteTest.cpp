// A new user's first session against talus-server over TLS, as the shell
// runs it: log in through the dialog, see the program list, open the
// component-group program, close it, use the message centre, log out. On
// SQLite, and on PostgreSQL when KEELSON_PG_DSN names a cluster.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/WorkCenter.h"
#include "platform/qt/DialogService.h"
#ifdef KV_HAVE_PG
#include "server/PgStore.h"
#endif
#include "tests/load/DaemonProcess.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Drains queued events a fixed ten times, so closes, deferred deletions and list updates land
// before the next check. Work posted after these rounds is not waited for.
void settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// The parameter picks the store. false runs the daemon with its default SQLite store. true runs it
// on a PostgreSQL database that is created for this run and dropped in TearDown.
class ShellRemote : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The folder is keyed by the process id, so parallel runs never share certificates, settings
    // or client files.
    dir = fs::temp_directory_path() / ("shell-remote-" + std::to_string(getpid()));
    fs::create_directories(dir / "client");
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // Makes a throwaway self-signed certificate valid for one day, with localhost as both subject
    // and alternative name. A client that checks the host name against "localhost" therefore
    // accepts it. Output is discarded.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    // Without OpenSSL there is no certificate and no TLS server, so the test is skipped rather
    // than failed.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl is not available";

    test::DaemonProcess::Options o;
    // These lines are added to the daemon's settings and turn TLS on with the generated key and
    // certificate.
    o.extraSettings = "TLS=1\nCertificateFile=" + cert + "\nKeyFile=" + key + "\n";
    if (GetParam()) {
#ifdef KV_HAVE_PG
      const char* dsn = std::getenv("KEELSON_PG_DSN");
      if (!dsn || !*dsn) GTEST_SKIP() << "KEELSON_PG_DSN is not set (scripts/with-postgres.sh)";
      std::random_device rd;
      // The name is the pid plus a random number below 100000, for example talus_shell4242_731.
      // Concurrent runs against one cluster therefore get different databases.
      pgDatabase = "talus_shell" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
      // The database is created through a store opened from the environment's settings, before the
      // daemon is started with a DSN that points into it.
      talus::openPgStore(talus::pgSettingsFromEnvironment())
          ->execScript("CREATE DATABASE " + pgDatabase);
      o.postgresDsn = std::string(dsn) + " dbname=" + pgDatabase;
#else
      GTEST_SKIP() << "built without the PostgreSQL back end";
#endif
    }
    // The daemon is started before the client files are written, because the client settings need
    // its actual port.
    daemon = std::make_unique<test::DaemonProcess>(KV_TALUS_SERVER, o);
    daemon->start(60);

    // The client's settings list that server first.
    std::ofstream(dir / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                        << "ClientPath=" << (dir / "client").string() << "\n";
    // The client settings name the server by host-name list and the daemon's port. The login
    // dialog's server box is filled from this file, found through ClientPath in the registry file.
    std::ofstream(dir / "client" / "KeelsonC.ini")
        << "[Server Information]\nComputerName=localhost;127.0.0.1\nServerPort=" << daemon->port()
        << "\n";
    // The old value is kept so TearDown can restore it. An unset variable is restored as an empty
    // string, not as unset.
    savedRegistry = std::getenv("KEELSON_REGISTRY") ? std::getenv("KEELSON_REGISTRY") : "";
    setenv("KEELSON_REGISTRY", (dir / "registry.ini").c_str(), 1);
    // Points the client at the generated certificate as its authority, so the self-signed server
    // passes the TLS check.
    setenv("KEELSON_TALUS_CA", cert.c_str(), 1);
  }

  void TearDown() override {
    // The work centre is destroyed first, while the daemon still runs, and its queued events are
    // drained before the daemon stops.
    center.reset();
    settle();
    if (daemon) daemon->stop();
    setenv("KEELSON_REGISTRY", savedRegistry.c_str(), 1);
    unsetenv("KEELSON_TALUS_CA");
#ifdef KV_HAVE_PG
    // Only a run that created a database drops it. WITH (FORCE) also ends any connections still
    // open to it.
    if (!pgDatabase.empty())
      talus::openPgStore(talus::pgSettingsFromEnvironment())
          ->execScript("DROP DATABASE IF EXISTS " + pgDatabase + " WITH (FORCE)");
#endif
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  std::string savedRegistry, pgDatabase;
  std::unique_ptr<test::DaemonProcess> daemon;
  // Declared before center, so members are destroyed in reverse order: the scripted service is
  // still installed while the work centre goes away.
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::unique_ptr<WorkCenter> center;
};

TEST_P(ShellRemote, NewUserLogsInRunsTheProgramAndLogsOut) {
  center = std::make_unique<WorkCenter>(fs::canonical("/proc/self/exe").parent_path().string());
  // A wrong password first: refused, nothing opens.
  dialogs->pushModal([](QDialog& d) {
    auto& login = dynamic_cast<LoginDialog&>(d);
    // rfind from position 0 is a prefix test: the first server offered must start with
    // "localhost:".
    EXPECT_EQ(login.serverBox()->currentText().toStdString().rfind("localhost:", 0), 0u);
    return login.tryLogIn() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  EXPECT_FALSE(center->logIn("ZHANGSAN", "wrong", "KVN01"));
  EXPECT_EQ(dialogs->last().text, "用户或密码错误");

  // Each queued script answers one modal dialog, so the retry needs a new one.
  dialogs->pushModal([](QDialog& d) {
    return dynamic_cast<LoginDialog&>(d).tryLogIn() ? int(QDialog::Accepted)
                                                    : int(QDialog::Rejected);
  });
  ASSERT_TRUE(center->logIn("ZHANGSAN", "demo", "KVN01")) << dialogs->last().text;
  center->startSession();
  MainWindow* w = center->mainWindow();
  QString status = w->statusText();
  // The status bar must name the server with the daemon's real port, and the store the parameter
  // chose.
  EXPECT_TRUE(status.contains(QString("localhost:%1").arg(daemon->port()))) << status.toStdString();
  EXPECT_TRUE(status.contains(GetParam() ? "PostgreSQL" : "SQLite")) << status.toStdString();
  // The first program of the first group in the tree.
  EXPECT_EQ(w->programTree()->topLevelItem(0)->child(0)->text(0), "BOMI21");

  // The component-group program over the same session.
  ASSERT_EQ(center->runProgram("BOMI21"), kRunOk) << dialogs->last().text;
  settle();
  ASSERT_EQ(center->manager().running().size(), 1u);
  EXPECT_EQ(center->manager().running()[0].title.empty(), false);
  // closeAll frees every running program; settle lets the close finish before the list is checked.
  center->manager().closeAll();
  settle();
  EXPECT_TRUE(center->manager().running().empty());

  // The message centre lives on the server.
  center->centre().post({}, "BOMI21", "<p>远程消息</p>");
  auto list = center->centre().list(5);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].summary(), "远程消息");

  // After logOut there is no session, so the message centre cannot list and throws.
  center->session().logOut();
  EXPECT_FALSE(center->session().loggedIn());
  EXPECT_THROW(center->centre().list(), std::exception);
}

// The name generator turns false and true into Sqlite and Postgres in the test names.
INSTANTIATE_TEST_SUITE_P(Stores, ShellRemote, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Postgres" : "Sqlite"; });

}  // namespace
}  // namespace kv
