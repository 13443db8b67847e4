#pragma once
// The component-group data module as the tests, tours and benchmarks use it:
// the factory a window is given, and a module connected to the server of a
// demo log-in without any window (benchmarks, dialogs shown on their own).

#include <memory>
#include <string>

#include "DemoLogin.h"
#include "componentgroup/QuorinCD.h"
#include "data/DocumentWindow.h"

namespace kv::test {

// The data-module factory of a document window showing component groups.
inline std::unique_ptr<TdmRadical> newQuorinModule(DocumentWindow* window) {
  auto dm = std::make_unique<TdmQuorin>(window);
  dm->ApplyWindowSettings();
  return dm;
}

// A demo user's TdmQuorin connected to the server, with a window stand-in
// in browse mode (SetWindow gives it another).
struct ConnectedQuorin {
  explicit ConnectedQuorin(const std::string& user = "ZHANGSAN",
                           const std::string& company = "KVN01")
      : ConnectedQuorin(logIn(user, company), demoLogin(user, company)) {}
  ConnectedQuorin(std::shared_ptr<HostAutomation> h, const HostLogin& login) : host(std::move(h)) {
    attachBroker(broker, host, login);
    dm.SetBroker(&broker);
    dm.ApplyWindowSettings();
    dm.ConnectServer();
  }
  std::shared_ptr<HostAutomation> host;
  DocumentWindow window;
  TBrokers broker;
  TdmQuorin dm{&window};
};

}  // namespace kv::test
