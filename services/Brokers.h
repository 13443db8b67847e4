#pragma once
// The window's connection to the host and the application server: login
// identity, program, and the host's automation object.

#include <string>

#include "platform/Variant.h"

namespace kv {

class TBrokers {
 public:
  // The host's automation object (answers DependencyVersion, GetMessage, ...).
  Variant HostApp;

  std::string UserID;
  std::string CompanyID;
  std::string DBAccount;
  std::string ProgramCode;
  std::string ProgramTitle;
  std::string UserGroup;
};

}  // namespace kv
