#pragma once
// The connection a data module keeps to the application server: address,
// port, the server object as a late-bound object, and the server's providers
// for client datasets.
//
// For the address "127.0.0.1" the server object is created in process from
// its ProgID through the class registry (TALUS01S.Class1, or F2WindowS.Class1
// for the pick-list connection). When the ProgID is not registered yet, the
// library named by $KEELSON_TALUS_LIBRARY is loaded as a class library.
// Any other address reaches talus-server over the network: the session token
// comes from SocketConnection::sessionToken() (set by the host after its
// log-in) or $KEELSON_SESSION_TOKEN; $KEELSON_TALUS_CA names the server's
// certificate when the server speaks TLS.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Dispatch.h"
#include "platform/dataset/Provider.h"

namespace kv {

class ConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SocketConnection {
 public:
  explicit SocketConnection(std::string serverName = "TALUS01S.Class1");
  ~SocketConnection();

  std::string address;
  int port = 211;
  std::string serverName;  // ProgID of the server object

  bool connected() const { return server_ != nullptr; }
  // Creates (or reaches) the server object. Raises ConnectionError.
  void open();
  void close();
  void setConnected(bool on) { on ? open() : close(); }

  // The server object; raises when not connected.
  std::shared_ptr<Dispatch> appServer() const;
  Variant appServerVariant() const { return connected() ? Variant(server_) : Variant(); }
  // Installs a server object created elsewhere (the data module creates it
  // itself for the local address).
  void setAppServer(std::shared_ptr<Dispatch> server);

  // A provider of the server for a client dataset ("pvdMain" ...). The same
  // name gives the same provider while connected.
  std::shared_ptr<Provider> provider(const std::string& name);

  // The session token of this process's log-in to remote servers.
  static std::string& sessionToken();

 private:
  void openRemote();
  // The failure text naming this connection's server.
  std::string unreachable(const std::string& why) const;
  std::shared_ptr<class RemoteClient> remote_;
  std::shared_ptr<Dispatch> server_;
  std::map<std::string, std::shared_ptr<Provider>, CaseInsensitiveLess> providers_;
};

// Wraps a provider object reached only by late binding (its members Open,
// GetNextPacket, ApplyUpdates, RecordCount, Close carry packets as bytes).
std::shared_ptr<Provider> providerFromDispatch(std::shared_ptr<Dispatch> object);

}  // namespace kv
