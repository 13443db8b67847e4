#pragma once
// Demo users logged in as the host logs them in: a host object with the
// session of its own log-in (program BOMI21, account DEMO), and a broker
// attached to that host as a module's root window attaches one.

#include <memory>
#include <string>

#include "host/lib/HostAutomation.h"
#include "host/lib/HostSession.h"
#include "services/Brokers.h"

namespace kv::test {

// The log-in of a demo user to the server created in process.
HostLogin demoLogin(const std::string& user, const std::string& company = "KVN01");

// The host object of a session opened for `login`.
std::shared_ptr<HostAutomation> logIn(const HostLogin& login);
inline std::shared_ptr<HostAutomation> logIn(const std::string& user,
                                             const std::string& company = "KVN01") {
  return logIn(demoLogin(user, company));
}

// The broker on the host's session with its service objects, and the
// system information when `systemInfo` (what a data module needs).
void attachBroker(TBrokers& broker, const std::shared_ptr<HostAutomation>& host,
                  const HostLogin& login, bool systemInfo = true);

}  // namespace kv::test
