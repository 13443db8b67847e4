/*
 * Builds the demo log-in record, opens a host session for it and wraps that session in a host
 * object, then fills a broker from the host and the log-in. attachBroker needs the host that logIn
 * returns, so logIn comes first.
 */
#include "DemoLogin.h"

namespace kv::test {

HostLogin demoLogin(const std::string& user, const std::string& company) {
  HostLogin l;
  l.user = user;
  l.company = company;
  l.account = "DEMO";
  l.program = "BOMI21";
  return l;
}

std::shared_ptr<HostAutomation> logIn(const HostLogin& login) {
  auto session = std::make_shared<HostSession>(login);
  session->open();
  return std::make_shared<HostAutomation>(session);
}

void attachBroker(TBrokers& broker, const std::shared_ptr<HostAutomation>& host,
                  const HostLogin& login, bool systemInfo) {
  broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
  broker.ProgramCode = login.program;
  broker.UserID = login.user;
  broker.CompanyID = login.company;
  broker.DBAccount = login.account;
  broker.ConnectServices();
  if (systemInfo) broker.LoadSystemInfo();
}

}  // namespace kv::test
