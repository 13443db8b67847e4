#pragma once
// What a server object offers besides its late-bound members: its providers
// by name, and the identity of the remote session that created it.

#include <memory>
#include <string>

#include "platform/dataset/Provider.h"

namespace kv {

class ProviderHost {
 public:
  virtual ~ProviderHost() = default;
  // The named provider ("pvdMain"); nullptr when the object has none.
  virtual std::shared_ptr<Provider> providerByName(const std::string& name) = 0;
};

// Objects created for an authenticated remote session learn who it is, so
// they can refuse work for anyone else.
class SessionAware {
 public:
  virtual ~SessionAware() = default;
  virtual void setAuthenticatedUser(const std::string& userId) = 0;
};

}  // namespace kv
