// pelion-workcenter: the desktop shell a person logs into and runs the
// suite's programs from.

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/shell/Tour.h"
#include "host/shell/WorkCenter.h"
#include "platform/qt/DialogService.h"

namespace {

const char* kUsage =
    "usage: pelion-workcenter [--tour FOLDER] [--user ID] [--password TEXT] [--company ID]\n"
    "\n"
    "Starts the desktop shell: log in, then run programs from the list.\n"
    "  --tour FOLDER   walk through log-in, program list, a program, the message\n"
    "                  centre and help, writing screenshots (PNG) into FOLDER, then quit\n"
    "  --user, --password, --company   prefill the log-in (the tour logs in with them)\n"
    "\n"
    "Settings: KeelsonC.ini (server list, work-library folders) from the registry file\n"
    "($KEELSON_REGISTRY); data in $KEELSON_DATA, else $XDG_DATA_HOME/keelson; the shell's\n"
    "own settings in $XDG_CONFIG_HOME/keelson/pelion-workcenter.conf.\n";

// Leaves an existing KEELSON_DATA alone. Otherwise it points the variable at keelson under
// XDG_DATA_HOME; when that is unset or empty, KEELSON_DATA stays unset.
void useXdgDataFolder() {
  if (std::getenv("KEELSON_DATA")) return;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) setenv("KEELSON_DATA", (std::string(xdg) + "/keelson").c_str(), 0);
}

// Uses the first of these families that is installed, at 10 points; if none is installed, the
// application keeps Qt's default font.
void useChineseFont(QApplication& app) {
  for (const char* family : {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"})
    if (QFontDatabase::hasFamily(family)) {
      QFont f(family);
      f.setPointSize(10);
      app.setFont(f);
      return;
    }
}

}  // namespace

int main(int argc, char** argv) {
  std::string tourFolder, user, password, company;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as the option's value. An option with no value after it prints
    // the usage and exits with 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--tour")
      tourFolder = next();
    else if (a == "--user")
      user = next();
    else if (a == "--password")
      password = next();
    else if (a == "--company")
      company = next();
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // Called before the WorkCenter is built, so the data folder variable is already set when the
  // shell's services read it.
  useXdgDataFolder();
  QApplication app(argc, argv);
  QApplication::setOrganizationName("keelson");
  QApplication::setApplicationName("pelion-workcenter");
  QApplication::setApplicationDisplayName("Pelion 工作中心");
  QApplication::setDesktopFileName("pelion-workcenter");
  QSettings::setDefaultFormat(QSettings::NativeFormat);
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  useChineseFont(app);

  // The folder comes from /proc/self/exe, so libraries and help are found beside the real binary
  // even when it is started through a symlink. canonical throws if the path cannot be resolved.
  std::string exeDir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  auto center = std::make_unique<kv::WorkCenter>(exeDir);

  if (!tourFolder.empty()) {
    // Messages are recorded, not waited for, and listed at the end.
    auto scripted = std::make_shared<kv::ScriptedDialogService>();
    // While scope lives, every dialog goes to the scripted service instead of waiting for a user.
    kv::ScopedDialogService scope(scripted);
    kv::TourOptions o;
    o.folder = QString::fromStdString(tourFolder);
    if (!user.empty()) o.user = user;
    if (!password.empty()) o.password = password;
    if (!company.empty()) o.company = company;
    int failed = kv::runTour(*center, o);
    for (const auto& m : scripted->shown())
      std::printf("message [%s] %s\n", m.caption.c_str(), m.text.c_str());
    // The WorkCenter is destroyed inside the scope, so dialogs raised while it shuts down still go
    // to the scripted service. The exit code is 1 when any step failed.
    center.reset();
    return failed == 0 ? 0 : 1;
  }

  // Cancelling the log-in ends the program with exit code 0.
  if (!center->logIn(user, password, company)) return 0;
  center->startSession();
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
  int rc = app.exec();
  // The shell is destroyed before app, so its windows are deleted while QApplication still exists.
  center.reset();
  return rc;
}
