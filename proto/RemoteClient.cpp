/*
 * Lets the program use objects and data providers that live on the application server, through
 * gRPC. RemoteClient owns the channel, the stub and the session token obtained by login. Each
 * request gets a deadline, plus the token as a bearer header once logged in, and a failed status
 * becomes a RemoteError through raise. RemoteDispatch proxies one server object by its handle and
 * turns member access into RemoteClient::call, while RemoteProvider wraps a server cursor opened
 * by name on such an object. Both hold the client by shared_ptr, so the connection outlives every
 * proxy.
 */
#include "proto/RemoteClient.h"

#include <grpcpp/grpcpp.h>

#include "platform/dataset/DataPacket.h"
#include "proto/CallSettings.h"
#include "proto/VariantCodec.h"

namespace kv {

namespace {

// A server object seen through the connection.
class RemoteDispatch final : public Dispatch, public ProviderHost {
 public:
  RemoteDispatch(std::shared_ptr<RemoteClient> client, uint64_t handle, std::string className)
      : client_(std::move(client)), handle_(handle), className_(std::move(className)) {}
  // A destructor must not throw, so a failed release is dropped.
  ~RemoteDispatch() override {
    try {
      client_->release(handle_);
    } catch (...) {
      // The server drops the session's objects with the session anyway.
    }
  }

  uint64_t handle() const { return handle_; }
  std::string className() const override { return className_; }
  // args is passed by reference so that call can write back the values the server changed in
  // by-reference arguments.
  Variant invoke(std::string_view name, Args& args) override {
    return client_->call(handle_, name, wire::METHOD, args);
  }
  Variant getProperty(std::string_view name) override {
    Args none;
    return client_->call(handle_, name, wire::PROPERTY_GET, none);
  }
  void setProperty(std::string_view name, const Variant& value) override {
    Args one{value};
    client_->call(handle_, name, wire::PROPERTY_PUT, one);
  }
  // Members are known only to the server: a missing one is reported by the call.
  bool hasMember(std::string_view) const override { return true; }
  std::shared_ptr<Provider> providerByName(const std::string& name) override;

 private:
  std::shared_ptr<RemoteClient> client_;
  uint64_t handle_;
  std::string className_;
};

// Each providerByName call builds a fresh provider. cursor_ 0 means not open. Applying updates
// needs only the object handle and the provider name, not an open cursor.
class RemoteProvider final : public Provider {
 public:
  RemoteProvider(std::shared_ptr<RemoteClient> client, uint64_t handle, std::string name)
      : client_(std::move(client)), handle_(handle), name_(std::move(name)) {}
  ~RemoteProvider() override { close(); }

  void open(const ParamList& params) override {
    // Reopening first closes any cursor already held, so one provider holds at most one server
    // cursor.
    close();
    cursor_ = client_->openProvider(handle_, name_, params);
  }
  DataPacket getNextPacket(int maxRows) override {
    if (!cursor_) throw std::runtime_error("provider '" + name_ + "' is not open");
    return client_->nextPacket(cursor_, maxRows);
  }
  ApplyResult applyUpdates(const DataPacket& delta, int maxErrors) override {
    return client_->apply(handle_, name_, delta, maxErrors);
  }
  // -1 stands for an unknown count while no cursor is open.
  int64_t recordCount() override { return cursor_ ? client_->recordCount(cursor_) : -1; }
  void close() override {
    if (!cursor_) return;
    uint64_t c = cursor_;
    // cursor_ is cleared before the call, so a failed close is not repeated by a later close or by
    // the destructor.
    cursor_ = 0;
    try {
      client_->closeProvider(c);
    } catch (...) {
      // Closing is best effort: the cursor dies with the session.
    }
  }

 private:
  std::shared_ptr<RemoteClient> client_;
  uint64_t handle_;
  std::string name_;
  uint64_t cursor_ = 0;
};

std::shared_ptr<Provider> RemoteDispatch::providerByName(const std::string& name) {
  return std::make_shared<RemoteProvider>(client_, handle_, name);
}

}  // namespace

RemoteClient::RemoteClient(std::string address, Options options)
    : address_(std::move(address)), options_(std::move(options)) {
  grpc::ChannelArguments args;
  // The same size limit applies to both directions of the channel.
  args.SetMaxReceiveMessageSize(options_.maxMessageBytes);
  args.SetMaxSendMessageSize(options_.maxMessageBytes);
  applyCallSettings(args);
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (options_.tls) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = options_.rootCertificates;
    creds = grpc::SslCredentials(ssl);
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  channel_ = grpc::CreateCustomChannel(address_, creds, args);
  stub_ = wire::Talus::NewStub(channel_);
}

std::shared_ptr<RemoteClient> RemoteClient::connect(const std::string& host, int port,
                                                    Options options) {
  if (host.empty()) throw std::invalid_argument("no application server address");
  if (port <= 0 || port > 65535)
    throw std::invalid_argument("bad application server port " + std::to_string(port));
  // A host containing a colon is an IPv6 literal and is bracketed: "::1" and 8080 give
  // "[::1]:8080", while "db1" and 50051 give "db1:50051".
  std::string address = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // The client is returned in a shared_ptr because proxyFor relies on shared_from_this.
  return std::shared_ptr<RemoteClient>(
      new RemoteClient(address + ":" + std::to_string(port), std::move(options)));
}

void RemoteClient::prepare(grpc::ClientContext& ctx, std::chrono::milliseconds deadline) const {
  // Each call gets a fresh deadline counted from now. The token is sent only after a successful
  // login.
  ctx.set_deadline(std::chrono::system_clock::now() + deadline);
  if (!token_.empty()) ctx.AddMetadata("authorization", "Bearer " + token_);
}

void RemoteClient::raise(const grpc::Status& status, const char* what) const {
  std::string msg;
  // Timeouts and unreachable servers get messages that name the server address and, for timeouts,
  // what was being done. Every other status passes on the server's own message. raise never
  // returns.
  switch (status.error_code()) {
    // These reach the user's window as they are: in the users' language.
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      msg = "应用服务器 " + address_ + " 没有及时回应（" + what + "）";
      break;
    case grpc::StatusCode::UNAVAILABLE:
      msg = "无法连接应用服务器 " + address_ + "：" + status.error_message();
      break;
    default:
      msg = status.error_message();
      break;
  }
  throw RemoteError(status.error_code(), msg);
}

void RemoteClient::login(const std::string& user, const std::string& password) {
  grpc::ClientContext ctx;
  // Login sets its deadline directly and sends no bearer header, since it is the call that obtains
  // the token.
  ctx.set_deadline(std::chrono::system_clock::now() + options_.callDeadline);
  wire::LoginRequest req;
  req.set_user(user);
  req.set_password(password);
  wire::LoginReply reply;
  auto st = stub_->Login(&ctx, req, &reply);
  if (!st.ok()) raise(st, "log-in");
  token_ = reply.token();
}

void RemoteClient::logout() {
  if (token_.empty()) return;
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::Empty req, reply;
  // The status is not checked: the token is dropped locally even when the server does not answer.
  stub_->Logout(&ctx, req, &reply);
  token_.clear();
}

std::shared_ptr<Dispatch> RemoteClient::proxyFor(const wire::ObjectRef& ref) {
  // Handle 0 on the wire stands for a null object.
  if (ref.handle() == 0) return nullptr;
  return std::make_shared<RemoteDispatch>(shared_from_this(), ref.handle(), ref.class_name());
}

std::shared_ptr<Dispatch> RemoteClient::createObject(const std::string& progId) {
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::CreateObjectRequest req;
  req.set_prog_id(progId);
  wire::ObjectRef ref;
  auto st = stub_->CreateObject(&ctx, req, &ref);
  if (!st.ok()) raise(st, progId.c_str());
  return proxyFor(ref);
}

Variant RemoteClient::call(uint64_t handle, std::string_view member, wire::CallKind kind,
                           Args& args) {
  VariantCodec codec;
  // Only proxies of this connection can be sent as arguments, as their handle and class name. A
  // null object goes as handle 0, and any other local object raises.
  codec.exportObject = [](const std::shared_ptr<Dispatch>& o) {
    wire::ObjectRef ref;
    if (auto* r = dynamic_cast<RemoteDispatch*>(o.get())) {
      ref.set_handle(r->handle());
      ref.set_class_name(r->className());
      return ref;
    }
    if (o) throw WireError("a local object cannot be passed to the application server");
    return ref;
  };
  codec.importObject = [this](const wire::ObjectRef& ref) { return proxyFor(ref); };

  wire::CallRequest req;
  req.set_handle(handle);
  req.set_member(std::string(member));
  req.set_kind(kind);
  for (const auto& a : args) codec.encode(a, req.add_args());
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::CallReply reply;
  auto st = stub_->Call(&ctx, req, &reply);
  if (!st.ok()) raise(st, std::string(member).c_str());
  // By-reference arguments come back changed.
  if (reply.args_size() == static_cast<int>(args.size()))
    for (int i = 0; i < reply.args_size(); ++i)
      args[static_cast<size_t>(i)] = codec.decode(reply.args(i));
  return codec.decode(reply.result());
}

void RemoteClient::release(uint64_t handle) {
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::ReleaseObjectRequest req;
  req.set_handle(handle);
  wire::Empty reply;
  // The status is ignored here, as it is in CloseProvider; their callers treat both as best
  // effort.
  stub_->ReleaseObject(&ctx, req, &reply);
}

uint64_t RemoteClient::openProvider(uint64_t handle, const std::string& name,
                                    const ParamList& params) {
  VariantCodec codec;
  wire::OpenProviderRequest req;
  req.set_handle(handle);
  req.set_provider(name);
  for (const auto& [n, v] : params) {
    auto* p = req.add_params();
    p->set_name(n);
    codec.encode(v, p->mutable_value());
  }
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::OpenProviderReply reply;
  auto st = stub_->OpenProvider(&ctx, req, &reply);
  if (!st.ok()) raise(st, name.c_str());
  return reply.cursor();
}

DataPacket RemoteClient::nextPacket(uint64_t cursor, int maxRows) {
  wire::PacketRequest req;
  req.set_cursor(cursor);
  req.set_max_rows(maxRows);
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::PacketReply reply;
  auto st = stub_->NextPacket(&ctx, req, &reply);
  if (!st.ok()) raise(st, "fetch");
  const auto& b = reply.packet();
  // The reply carries the packet as serialized bytes, which are turned back into a DataPacket
  // here.
  return DataPacket::deserialize(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

int64_t RemoteClient::recordCount(uint64_t cursor) {
  wire::CursorRequest req;
  req.set_cursor(cursor);
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::RecordCountReply reply;
  auto st = stub_->RecordCount(&ctx, req, &reply);
  if (!st.ok()) raise(st, "record count");
  return reply.count();
}

void RemoteClient::closeProvider(uint64_t cursor) {
  wire::CursorRequest req;
  req.set_cursor(cursor);
  grpc::ClientContext ctx;
  prepare(ctx, options_.callDeadline);
  wire::Empty reply;
  stub_->CloseProvider(&ctx, req, &reply);
}

ApplyResult RemoteClient::apply(uint64_t handle, const std::string& provider,
                                const DataPacket& delta, int maxErrors) {
  auto bytes = delta.serialize();
  wire::ApplyRequest req;
  req.set_handle(handle);
  req.set_provider(provider);
  req.set_delta(bytes.data(), bytes.size());
  req.set_max_errors(maxErrors);
  grpc::ClientContext ctx;
  // Applying updates uses its own applyDeadline instead of the call deadline.
  prepare(ctx, options_.applyDeadline);
  wire::ApplyReply reply;
  auto st = stub_->Apply(&ctx, req, &reply);
  if (!st.ok()) raise(st, "apply");
  VariantCodec codec;
  ApplyResult r;
  r.errorCount = reply.error_count();
  r.committed = reply.committed();
  // Each reported row error is copied over with its current field values decoded by name.
  for (const auto& e : reply.errors()) {
    UpdateError u;
    u.rowId = e.row_id();
    u.message = e.message();
    u.context = e.context();
    u.errorCode = e.error_code();
    u.previousError = e.previous_error();
    for (const auto& p : e.current_values())
      u.currentValues.emplace_back(p.name(), codec.decode(p.value()));
    r.errors.push_back(std::move(u));
  }
  return r;
}

}  // namespace kv
