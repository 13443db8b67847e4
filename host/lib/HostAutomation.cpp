/*
 * Builds the host's dispatch object, whose members answer modules from the attached session, the
 * owned look-up service and optional hooks. Members are registered once and read session_ and
 * lookup_ at call time, so a later setSession takes effect for all of them.
 */
#include "host/lib/HostAutomation.h"

namespace kv {

namespace {
constexpr const char* kValidatorProgId = "TalusValidator.Class1";
constexpr const char* kCounterProgId = "TalusCounter.Class1";
}  // namespace

HostAutomation::HostAutomation() : DispatchObject("PelionWorkCenter.Manager") {
  lookup_ = std::make_shared<LookupService>();
  addMembers();
}

HostAutomation::HostAutomation(std::shared_ptr<HostSession> session) : HostAutomation() {
  setSession(std::move(session));
}

// The look-up service gets the same session, so its F2GetData reaches the same server.
void HostAutomation::setSession(std::shared_ptr<HostSession> session) {
  session_ = std::move(session);
  lookup_->setSession(session_);
}

// Unassigned without an open session; otherwise the session's cached object for the ProgID, or the
// HostSessionError that service raises.
Variant HostAutomation::serviceObject(const char* progId) {
  if (!session_ || !session_->isOpen()) return Variant();
  return Variant(session_->service(progId));
}

void HostAutomation::addMembers() {
  addMethod("DependencyVersion", [this](Args&) { return Variant(DependencyVersion); });
  addMethod("ProductID", [](Args&) { return Variant(kProductID); });
  // A module started on its own asks the host to log in; this host has
  // already done so when it made its session.
  addMethod("Connect", [this](Args&) {
    // open may throw HostSessionError; when it returns, the answer is 0.
    if (session_ && !session_->isOpen()) session_->open();
    return Variant(0);
  });
  addMethod("GetMessage", [this](Args& a) {
    std::string kind = a.size() > 0 ? a[0].toString() : std::string();
    std::string code = a.size() > 1 ? a[1].toString() : std::string();
    // The MessageText hook takes precedence over the server; with neither available, the answer is
    // empty text.
    if (MessageText) return Variant(MessageText(kind, code));
    if (session_ && session_->isOpen()) return Variant(session_->messageText(kind, code));
    return Variant(std::string());
  });
  addMethod("CallHelp", [this](Args& a) {
    // Expects an array of at least two elements, [book, context]; anything else is ignored, and
    // the answer is always unassigned.
    if (HelpRequested && !a.empty() && a[0].isArray() && a[0].elementCount() >= 2)
      HelpRequested(a[0][a[0].lowBound()].toString(), a[0][a[0].lowBound() + 1].toString());
    return Variant();
  });
  addMethod("Com_Validator", [this](Args&) { return serviceObject(kValidatorProgId); });
  addMethod("Com_Counter", [this](Args&) { return serviceObject(kCounterProgId); });
  addMethod("Com_F2Window",
            [this](Args&) { return Variant(std::static_pointer_cast<Dispatch>(lookup_)); });
}

}  // namespace kv
