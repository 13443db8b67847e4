#include "QuorinTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "connection/SocketConnection.h"
#include "server/Session.h"
#include "server/Talus.h"
#ifdef KV_HAVE_PG
#include "server/PgStore.h"
#endif

namespace kv::test {

using namespace kv::talus;

namespace {

int serial = 0;

}  // namespace

DemoServer::DemoServer(Backend backend) {
  folder = std::filesystem::temp_directory_path() /
           ("quorin-window-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  std::filesystem::create_directories(folder / "data");
  if (backend == Backend::Postgres) {
#ifdef KV_HAVE_PG
    const char* dsn = std::getenv("KEELSON_PG_DSN");
    if (!dsn || !*dsn) {
      skipReason = "KEELSON_PG_DSN is not set (scripts/with-postgres.sh)";
      return;
    }
    // One database for the process: the server prepares a store once per name.
    static const std::string d = [dsn] {
      std::random_device rd;
      static std::string name =
          "quorin_window" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
      openPgStore(pgSettingsFromEnvironment())->execScript("CREATE DATABASE " + name);
      std::atexit([] {
        try {
          openPgStore(pgSettingsFromEnvironment())
              ->execScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (...) {
        }
      });
      return std::string(dsn) + " dbname=" + name;
    }();
    talus::setStoreOpener([](const std::string&) {
      PgConnectionSettings s;
      s.dsn = d;
      return openPgStore(s);
    });
#else
    skipReason = "built without the PostgreSQL back end";
    return;
#endif
  } else {
    talus::setStoreOpener(nullptr);
  }
  talus::setDataFolder((folder / "data").string());
  talus::registerTalusClasses();
  // The client's settings name the server created in process.
  std::ofstream(folder / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                         << "ClientPath=" << folder.string() << "\n";
  std::ofstream(folder / "KeelsonC.ini")
      << "[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n";
  setenv("KEELSON_REGISTRY", (folder / "registry.ini").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
}

DemoServer::~DemoServer() {
  SocketConnection::sessionToken().clear();
  talus::setStoreOpener(nullptr);
  unsetenv("KEELSON_REGISTRY");
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

Host::Host(const std::string& user, const std::filesystem::path& folder) {
  HostLogin l;
  l.user = user;
  l.company = "KVN01";
  l.account = "DEMO";
  l.program = "BOMI21";
  auto session = std::make_shared<HostSession>(l);
  session->open();
  host = std::make_shared<HostAutomation>(session);
  dialogs = std::make_unique<HostDialogs>(host);
  dialogs->userDefFolder = (folder / "install").string();
  dialogs->pdfFolder = QString::fromStdString((folder / "prints").string());
  std::filesystem::create_directories(folder / "install");
  dialogs->install();
}

Host::~Host() = default;

std::string Dialogs::texts() const {
  std::string out;
  for (const auto& s : scripted->shown())
    if (!s.modal) out += "[" + s.text + "]";
  return out;
}

void press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  if (!w) w = QApplication::focusWidget();
  ASSERT_NE(w, nullptr) << "no widget has the focus";
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &up);
  settle();
}

void type(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &up);
  }
}

}  // namespace kv::test
