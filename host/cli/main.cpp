// Command-line host: loads a module library, drives it through its
// controller with the window offscreen, and prints the notifications.

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "module/ControllerContract.h"

namespace {

// Names the controller's notification codes for the printed lines; any other code prints
// "unknown".
const char* notificationName(int code) {
  switch (code) {
    case kv::kNotifyCreated:
      return "created";
    case kv::kNotifyShow:
      return "show";
    case kv::kNotifyHide:
      return "hide";
    case kv::kNotifyDestroy:
      return "destroy";
    case kv::kNotifyClose:
      return "close";
  }
  return "unknown";
}

// Installed as the controller's OnNotify code; the flush makes each line appear at once even when
// stdout is a pipe.
void printNotification(void*, int code, kv::TDLLBaseController*) {
  std::printf("notification %d (%s)\n", code, notificationName(code));
  std::fflush(stdout);
}

void usage() {
  std::puts(
      "usage: pelion-workcenter-cli [--module PATH] [--user ID] [--company ID] [--db ACCOUNT]\n"
      "                             [--server ADDRESS[:PORT]] [--password TEXT] [--no-login]\n"
      "Logs in to the application server (default 127.0.0.1: in process), loads the module\n"
      "library (default: BOMI21C.so beside this program), creates its window offscreen,\n"
      "shows, hides and frees it, printing the controller's notifications.");
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own folder, found through /proc, is where the default module and the in-process
  // server library are looked for, whatever the working directory.
  std::string exeDir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  std::string modulePath = exeDir + "/BOMI21C.so";
  std::string user = "ZHANGSAN", company = "KVN01", db = "DEMO";
  std::string server = "127.0.0.1", password;
  int port = 211;
  bool login = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the option's value; an option given last without one prints the usage and exits
    // with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--module")
      modulePath = next();
    else if (a == "--user")
      user = next();
    else if (a == "--company")
      company = next();
    else if (a == "--db")
      db = next();
    else if (a == "--server") {
      server = next();
      if (auto colon = server.rfind(':'); colon != std::string::npos) {
        port = std::atoi(server.c_str() + colon + 1);
        server.resize(colon);
      }
    } else if (a == "--password")
      password = next();
    else if (a == "--no-login")
      login = false;
    else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      // Any unknown argument stops the run with status 2 before Qt or the module is touched.
      usage();
      return 2;
    }
  }

  // Offscreen is chosen only when the caller has not picked a platform, so the window can be
  // created without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
  // dlerror's text.
  void* lib = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load module %s: %s\n", modulePath.c_str(), dlerror());
    return 1;
  }
  // A library without the contract's entry point ends the run with status 1.
  auto getController = reinterpret_cast<kv::GetControllerFn>(dlsym(lib, kv::kGetControllerSymbol));
  if (!getController) {
    std::fprintf(stderr, "%s does not export %s\n", modulePath.c_str(), kv::kGetControllerSymbol);
    return 1;
  }

  // In process the server is the class library beside this program.
  std::string talus = exeDir + "/libtalus.so";
  // Set only when the variable is unset and the library really exists beside the program.
  if (qEnvironmentVariableIsEmpty("KEELSON_TALUS_LIBRARY") && std::filesystem::exists(talus))
    qputenv("KEELSON_TALUS_LIBRARY", talus.c_str());

  // The module reads its server from the workstation's client settings; a
  // run without any gets settings naming the server this host logged in to.
  std::filesystem::path settings;
  const char* registry = std::getenv("KEELSON_REGISTRY");
  if (!registry || !*registry || !std::filesystem::exists(registry)) {
    // The process ID in the folder name keeps concurrent runs from sharing settings files.
    settings = std::filesystem::temp_directory_path() /
               ("pelion-cli-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(settings);
    // registry.ini points the client path at the temporary folder, where KeelsonC.ini names the
    // server and port parsed above.
    std::ofstream(settings / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                             << "ClientPath=" << settings.string() << "\n";
    std::ofstream(settings / "KeelsonC.ini")
        << "[Server Information]\nComputerName=" << server << "\nServerPort=" << port << "\n";
    setenv("KEELSON_REGISTRY", (settings / "registry.ini").c_str(), 1);
  }

  // Stays 0 unless the module refuses its parameters or an exception escapes.
  int rc = 0;
  try {
    auto host = std::make_shared<kv::HostAutomation>();
    // With --no-login no session is attached to the host object.
    if (login) {
      kv::HostLogin l;
      l.address = server;
      l.port = port;
      l.user = user;
      l.company = company;
      l.account = db;
      l.password = password;
      l.program = kv::programCodeOf(modulePath);
      auto session = std::make_shared<kv::HostSession>(l);
      session->open();
      host->setSession(session);
      std::printf("logged in: user %s, company %s, server %s\n", user.c_str(), company.c_str(),
                  server.c_str());
    }
    // ctl lives inside the try block, so the controller, whose code belongs to the library, is
    // destroyed before dlclose below.
    std::unique_ptr<kv::TDLLBaseController> ctl(getController());
    ctl->HostApp = kv::Variant(std::static_pointer_cast<kv::Dispatch>(host));
    ctl->OnNotify.Code = &printNotification;

    kv::Variant params = kv::Variant::arrayOf({user, company, db, 0, kv::Variant::array(0, 3)});
    // A refusal sets the status to 1 but the show, hide and free steps still run.
    if (ctl->CreateModule(params) != 0) {
      std::fprintf(stderr, "the module refused the host parameters\n");
      rc = 1;
    }
    ctl->SetOpenMode(0, 255, kv::Variant());
    ctl->SetVisible(true);
    // Processing events lets the show take effect before the visible top-level windows are listed.
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) std::printf("window: %s\n", w->windowTitle().toUtf8().constData());
    kv::Variant info;
    // The user, company and program are printed only when GetConnectInfo returns 0.
    if (ctl->GetConnectInfo(info) == 0)
      std::printf("connected: user %s, company %s, program %s\n", info[0].toString().c_str(),
                  info[1].toString().c_str(), info[2].toString().c_str());
    ctl->SetVisible(false);
    QCoreApplication::processEvents();
    ctl->FreeModule(false);
    std::printf("return code %d\n", ctl->ReturnCode);
  } catch (const kv::HostSessionError& e) {
    std::fprintf(stderr, "log-in failed: %s\n", e.what());
    rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "module error: %s\n", e.what());
    rc = 1;
  }
  dlclose(lib);
  // Only a folder this run created is removed; the error_code keeps a failed removal from
  // throwing.
  if (!settings.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(settings, ec);
  }
  return rc;
}
