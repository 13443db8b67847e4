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

// What the objects of one client session share (remote: one log-in; in
// process: one connection). The server library keeps in it who the session
// is and the resources its objects share; the transport only hands it on.
class SessionScope {
 public:
  virtual ~SessionScope() = default;
  // The authenticated user; empty while not known (in process).
  virtual std::string userId() const = 0;
};

// Objects created for an authenticated session learn which it is, so they
// can refuse work for anyone else.
class SessionAware {
 public:
  virtual ~SessionAware() = default;
  virtual void setAuthenticatedUser(const std::string& userId) = 0;
  // Called for every object the session creates or receives; objects that
  // share resources per session keep the scope.
  virtual void joinSession(const std::shared_ptr<SessionScope>& scope) {
    setAuthenticatedUser(scope->userId());
  }
};

}  // namespace kv
