/*
 * Publishes four automation methods on the host object that modules call. DependencyVersion reads
 * the field at call time, Connect always answers 0, and GetMessage and CallHelp forward to the
 * optional callbacks.
 */
#include "host/HostAutomation.h"

namespace kv {

HostAutomation::HostAutomation() : DispatchObject("PelionWorkCenter.Manager") {
  addMethod("DependencyVersion", [this](Args&) { return Variant(DependencyVersion); });
  addMethod("Connect", [](Args&) { return Variant(0); });
  addMethod("GetMessage", [this](Args& a) {
    std::string kind = a.size() > 0 ? a[0].toString() : std::string();
    std::string code = a.size() > 1 ? a[1].toString() : std::string();
    std::string text = MessageText ? MessageText(kind, code) : std::string();
    // Without a text, the key itself is returned, e.g. kind "E" and code "000123" give "E000123".
    return Variant(text.empty() ? kind + code : text);
  });
  addMethod("CallHelp", [this](Args& a) {
    if (HelpRequested && !a.empty() && a[0].isArray() && a[0].elementCount() >= 2)
      HelpRequested(a[0][a[0].lowBound()].toString(), a[0][a[0].lowBound() + 1].toString());
    return Variant();
  });
}

}  // namespace kv
