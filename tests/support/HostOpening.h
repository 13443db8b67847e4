#pragma once
// A module window opened as the host opens it: the module's file path, the
// host object of a log-in, then OpenWithHostParams with the log-in's user,
// company and account.

#include <memory>
#include <string>

#include "host/lib/HostAutomation.h"
#include "windows/RadicalForm.h"

namespace kv::test {

inline void openAsHost(TfrmRadical& window, const std::shared_ptr<HostAutomation>& host,
                       const std::string& user, const std::string& company = "KVN01") {
  window.SetModuleFilePath("/opt/keelson/BOMI21C.so");
  window.Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
  window.OpenWithHostParams(Variant::arrayOf({user, company, "DEMO", 0, Variant()}));
}

}  // namespace kv::test
