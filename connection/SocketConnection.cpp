#include "connection/SocketConnection.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "connection/RemoteOptions.h"
#include "platform/ClassRegistry.h"
#include "platform/ProviderHost.h"
#include "proto/RemoteClient.h"

namespace kv {
namespace {

// Data packets travel as byte strings inside text Variants, and answer arrays are indexed from
// their own low bound, not from 0.
class LateBoundProvider : public Provider {
 public:
  explicit LateBoundProvider(std::shared_ptr<Dispatch> o) : obj_(std::move(o)) {}

  void open(const ParamList& params) override {
    std::vector<Variant> items;
    // Each parameter becomes a two-element name/value array, and all of them go in one array
    // argument.
    for (const auto& [n, v] : params) items.push_back(Variant::arrayOf({Variant(n), v}));
    obj_->call("Open", {Variant::arrayOf(std::move(items))});
  }

  DataPacket getNextPacket(int maxRows) override {
    Variant r = obj_->call("GetNextPacket", {Variant(maxRows)});
    // Any answer that is not text, for example an empty Variant, is an error and never an empty
    // packet.
    if (r.type() != VarType::Text) throw DataPacketError("provider answered no data packet");
    const std::string& b = r.text();
    return DataPacket::deserialize(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  }

  ApplyResult applyUpdates(const DataPacket& delta, int maxErrors) override {
    auto bytes = delta.serialize();
    Variant r = obj_->call("ApplyUpdates",
                           {Variant(std::string(bytes.begin(), bytes.end())), Variant(maxErrors)});
    ApplyResult res;
    // Expected shape: error count, committed flag, then the error list; elements past the third
    // are ignored.
    if (!r.isArray() || r.elementCount() < 3)
      throw DataPacketError("provider answered no apply result");
    int lo = r.lowBound();
    res.errorCount = static_cast<int>(r[lo].toInt());
    res.committed = r[lo + 1].toBool();
    const Variant& errs = r[lo + 2];
    if (errs.isArray()) {
      for (int i = errs.lowBound(); i <= errs.highBound(); ++i) {
        const Variant& e = errs[i];
        // Each error needs at least five elements, read in order into the first five members of
        // UpdateError; the last member stays empty.
        if (!e.isArray() || e.elementCount() < 5)
          throw DataPacketError("apply error has the wrong shape");
        int b = e.lowBound();
        res.errors.push_back(UpdateError{static_cast<uint32_t>(e[b].toInt()),
                                         e[b + 1].toString(),
                                         e[b + 2].toString(),
                                         static_cast<int>(e[b + 3].toInt()),
                                         static_cast<int>(e[b + 4].toInt()),
                                         {}});
      }
    }
    return res;
  }

  // toIntDef falls back to -1 when the answer gives no integer.
  int64_t recordCount() override { return obj_->call("RecordCount").toIntDef(-1); }
  void close() override {
    // Only objects that have a Close member are asked to close.
    if (obj_->hasMember("Close")) obj_->call("Close");
  }

 private:
  std::shared_ptr<Dispatch> obj_;
};

}  // namespace

std::shared_ptr<Provider> providerFromDispatch(std::shared_ptr<Dispatch> object) {
  if (!object) throw ConnectionError("no provider object");
  // An object of the server running in this process is used directly.
  if (auto* p = dynamic_cast<Provider*>(object.get())) return std::shared_ptr<Provider>(object, p);
  return std::make_shared<LateBoundProvider>(std::move(object));
}

SocketConnection::SocketConnection(std::string name) : serverName(std::move(name)) {}
SocketConnection::~SocketConnection() = default;

void SocketConnection::open() {
  // Does nothing when already connected; otherwise the address picks local or remote.
  if (connected()) return;
  if (address.empty()) throw ConnectionError("没有设置应用服务器地址 (no server address)");
  if (address != "127.0.0.1") {
    openRemote();
    return;
  }
  auto& reg = ClassRegistry::instance();
  // The plugin is loaded only when the class is not registered and the variable is non-empty; any
  // exception from create is rethrown as ConnectionError naming the server.
  if (!reg.isRegistered(serverName)) {
    const char* lib = std::getenv("KEELSON_TALUS_LIBRARY");
    if (lib && *lib) reg.loadPlugin(lib);
  }
  try {
    server_ = reg.create(serverName);
  } catch (const std::exception& e) {
    throw ConnectionError("无法建立应用服务器对象 " + serverName + ": " + e.what());
  }
}

RemoteClient::Options remoteOptions() {
  RemoteClient::Options options;
  // Without the variable the options are returned as constructed; with it, the whole PEM file
  // becomes the root certificates and TLS is turned on.
  if (const char* ca = std::getenv("KEELSON_TALUS_CA"); ca && *ca) {
    std::ifstream in(ca);
    if (!in) throw ConnectionError(std::string("cannot read the server certificate ") + ca);
    std::stringstream pem;
    pem << in.rdbuf();
    options.tls = true;
    options.rootCertificates = pem.str();
  }
  return options;
}

std::string& SocketConnection::sessionToken() {
  // One token for the whole process, shared by every connection.
  static std::string token;
  return token;
}

std::string SocketConnection::unreachable(const std::string& why) const {
  return "无法连接应用服务器 " + address + ":" + std::to_string(port) + "：" + why;
}

void SocketConnection::openRemote() {
  // The process token wins; the environment variable is read only when it is empty.
  std::string token = sessionToken();
  if (token.empty()) {
    const char* env = std::getenv("KEELSON_SESSION_TOKEN");
    if (env) token = env;
  }
  if (token.empty())
    throw ConnectionError("应用服务器 " + address + ":" + std::to_string(port) +
                          " 需要先登录 (no session token: log in first)");
  RemoteClient::Options options = remoteOptions();
  try {
    remote_ = RemoteClient::connect(address, port, options);
    remote_->setToken(token);
    server_ = remote_->createObject(serverName);
  } catch (const RemoteError& e) {
    // The channel is dropped on failure, so a later open starts without it.
    remote_.reset();
    // An unreachable or silent server is already named by the client's text.
    if (e.code() == grpc::StatusCode::UNAVAILABLE ||
        e.code() == grpc::StatusCode::DEADLINE_EXCEEDED)
      throw ConnectionError(e.what());
    throw ConnectionError(unreachable(e.what()));
  } catch (const std::exception& e) {
    remote_.reset();
    throw ConnectionError(unreachable(e.what()));
  }
}

void SocketConnection::close() {
  // Each provider is closed with its errors ignored, so one failing close does not stop the rest
  // or the release of server and channel.
  for (auto& [n, p] : providers_) {
    try {
      p->close();
    } catch (...) {
    }
  }
  providers_.clear();
  server_.reset();
  remote_.reset();
}

std::shared_ptr<Dispatch> SocketConnection::appServer() const {
  if (!server_) throw ConnectionError("尚未连接应用服务器 (connection is closed)");
  return server_;
}

void SocketConnection::setAppServer(std::shared_ptr<Dispatch> server) {
  // Cached providers came from the old server and are dropped.
  providers_.clear();
  server_ = std::move(server);
}

std::shared_ptr<Provider> SocketConnection::provider(const std::string& name) {
  auto it = providers_.find(name);
  if (it != providers_.end()) return it->second;
  // An in-process server hands out providers directly; otherwise GetProvider is called and its
  // object wrapped. Either way the result is cached under name.
  if (auto* host = dynamic_cast<ProviderHost*>(appServer().get())) {
    auto p = host->providerByName(name);
    providers_[name] = p;
    return p;
  }
  Variant obj = appServer()->call("GetProvider", {Variant(name)});
  auto p = providerFromDispatch(obj.toObject());
  providers_[name] = p;
  return p;
}

}  // namespace kv
