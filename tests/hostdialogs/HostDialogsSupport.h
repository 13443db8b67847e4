#pragma once
// A host object with an in-process session and the host's dialogs
// installed, a broker attached to it as a module's root window attaches
// one, and a scripted dialog service that records what was shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "host/dialogs/HostDialogs.h"
#include "host/lib/HostAutomation.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/HostDialogsSetup.h"

namespace kv::test {

// Runs the event loop until the condition holds (or a generous bound).
template <class F>
bool waitFor(F&& done, int maxRounds = 200000) {
  for (int i = 0; i < maxRounds && !done(); ++i) QApplication::processEvents();
  return done();
}

struct HostFixture {
  // port > 0: talus-server on this computer, logged in with the demo password.
  HostFixture(const std::string& user, const std::string& company, const std::string& account,
              const std::filesystem::path& folder, int port = 0)
      : scripted(std::make_shared<ScriptedDialogService>()), scope(scripted) {
    HostLogin l = demoLogin(user, company);
    l.account = account;
    if (port > 0) {
      l.address = "localhost";
      l.port = port;
      l.password = "demo";
    }
    host = logIn(l);
    dialogs = installHostDialogs(host, folder);
    attachBroker(broker, host, l, false);
  }

  // Queues a script for the next modal dialog; it sees the dialog as T.
  template <class T, class F>
  void onDialog(F&& f) {
    scripted->pushModal([f = std::forward<F>(f)](QDialog& d) mutable -> int {
      auto* t = dynamic_cast<T*>(&d);
      if (!t) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return QDialog::Rejected;
      }
      return f(*t);
    });
  }

  std::shared_ptr<ScriptedDialogService> scripted;
  ScopedDialogService scope;
  std::shared_ptr<HostAutomation> host;
  std::unique_ptr<HostDialogs> dialogs;
  TBrokers broker;
};

}  // namespace kv::test
