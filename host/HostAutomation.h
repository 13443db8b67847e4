#pragma once
// The host's automation object as modules see it (HostApp).

#include <functional>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

namespace kv {

class HostAutomation : public DispatchObject {
 public:
  static constexpr int kDependencyVersion = 8000;

  HostAutomation();

  // Tests and tools may present another version.
  int DependencyVersion = kDependencyVersion;
  // Message texts by kind letter and six-digit code; empty when unknown.
  std::function<std::string(const std::string& kind, const std::string& code)> MessageText;
  // Help requests (program prefix, context) as they arrive.
  std::function<void(const std::string& book, const std::string& context)> HelpRequested;
};

}  // namespace kv
