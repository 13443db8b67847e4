#pragma once
// The host's automation object as modules see it (HostApp): version, the
// server's message texts, the product identifier, help, and the service
// objects of the host's session (validator, counter, look-up service).
//
// Without a session (tests, a host that did not log in) the service members
// answer unassigned, which a module treats as "service missing", and
// GetMessage answers through MessageText when set, else empty text.
// The desktop shell adds its members (ExecWork, PrintDocument, ...) with
// addMethod on top of these.

#include <functional>
#include <memory>
#include <string>

#include "host/lib/HostSession.h"
#include "host/lib/LookupService.h"
#include "platform/Dispatch.h"

namespace kv {

class HostAutomation : public DispatchObject {
 public:
  static constexpr int kDependencyVersion = 8000;
  static constexpr int kProductID = 3;

  HostAutomation();
  explicit HostAutomation(std::shared_ptr<HostSession> session);

  // Tests and tools may present another version.
  int DependencyVersion = kDependencyVersion;
  // Message texts by kind letter and six-digit code, used instead of the
  // session's server when set.
  std::function<std::string(const std::string& kind, const std::string& code)> MessageText;
  // Help requests (program prefix, context) as they arrive.
  std::function<void(const std::string& book, const std::string& context)> HelpRequested;

  const std::shared_ptr<HostSession>& session() const { return session_; }
  void setSession(std::shared_ptr<HostSession> session);
  // The object Com_F2Window hands out (its dialog hooks are the shell's).
  const std::shared_ptr<LookupService>& lookupService() const { return lookup_; }

 private:
  void addMembers();
  Variant serviceObject(const char* progId);

  std::shared_ptr<HostSession> session_;
  std::shared_ptr<LookupService> lookup_;
};

}  // namespace kv
