/*
 * Implements the Talus gRPC service: clients log in for a random bearer token, then create server
 * objects, call their members, page through provider cursors and apply delta packets. Each token
 * maps to a Session that owns the client's object handles, cursors and a per-user object counter
 * shared with that user's other sessions. Every RPC except Login and Logout goes through
 * withSession, which counts the call for shutdown, resolves and revalidates the session,
 * serialises calls on the session's mutex and maps exceptions to gRPC status codes. Sessions
 * expire after idleTimeout without a call, or when the stillValid check rejects their stamp.
 */
#include "proto/TalusService.h"

#include <sodium.h>

#include <cctype>
#include <vector>

#include "platform/CallCancel.h"
#include "platform/dataset/DataPacket.h"
#include "proto/VariantCodec.h"

namespace kv {

namespace {

// A session or user limit was reached.
class QuotaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Per-token state; a Session lives as long as the sessions_ map or a running call holds it, so
// erasing the token does not end a call already under way.
struct TalusService::Session {
  std::mutex mu;  // one client: its calls run one at a time
  std::string userId;
  std::string stamp;
  std::shared_ptr<SessionScope> scope;
  // When the credentials were last checked (steady clock ticks); read on
  // every call without the service's lock.
  std::atomic<std::chrono::steady_clock::rep> validatedAt{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  // Handles for objects and cursors both come from nextHandle, so a number is never both an object
  // handle and a cursor in one session.
  std::map<uint64_t, std::shared_ptr<Dispatch>> objects;
  std::map<uint64_t, std::shared_ptr<Provider>> cursors;
  uint64_t nextHandle = 1;
  std::chrono::steady_clock::time_point lastUsed = std::chrono::steady_clock::now();
  // Objects held by all sessions of this user, and the most they may hold.
  std::shared_ptr<std::atomic<size_t>> userObjects;
  size_t maxObjects = 0, maxUserObjects = 0;

  // Runs when the last reference goes, and gives this session's objects back to the user's shared
  // count; a session rejected at log-in never got a counter and changes none.
  ~Session() {
    if (userObjects) *userObjects -= objects.size();
  }

  // The object joins this session (it works for the session's user only)
  // and gets a handle; the same object keeps its handle.
  uint64_t keep(std::shared_ptr<Dispatch> obj) {
    for (const auto& [h, o] : objects)
      if (o == obj) return h;
    if (objects.size() >= maxObjects) throw QuotaError("too many objects in this session");
    if (userObjects && *userObjects >= maxUserObjects)
      throw QuotaError("too many objects held by user " + userId);
    // Joining happens only after both quota checks pass, so an object refused for quota is not
    // bound to the session.
    if (auto* aware = dynamic_cast<SessionAware*>(obj.get())) aware->joinSession(scope);
    uint64_t h = nextHandle++;
    objects[h] = std::move(obj);
    if (userObjects) ++*userObjects;
    return h;
  }

  // An unknown or already dropped handle erases nothing and leaves the user's count alone.
  void drop(uint64_t handle) {
    if (objects.erase(handle) && userObjects) --*userObjects;
  }
};

namespace {

// The scope when the server library gives none: it knows the user only.
class UserScope : public SessionScope {
 public:
  explicit UserScope(std::string user) : user_(std::move(user)) {}
  std::string userId() const override { return user_; }

 private:
  std::string user_;
};

grpc::Status fail(grpc::StatusCode code, const std::string& message) {
  return grpc::Status(code, message);
}

// Requires sodium_init, done in the constructor; 32 random bytes become 64 hex characters, and the
// buffer holds one more for the terminator.
std::string newToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[2 * sizeof raw + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

// The host part of a gRPC peer ("ipv4:10.0.0.1:5000" -> "10.0.0.1",
// "ipv6:[::1]:5000" -> "::1"); unix sockets keep their whole name.
std::string peerHost(const std::string& peer) {
  if (peer.rfind("unix:", 0) == 0) return peer;
  // Without any colon the whole peer string is used as the host.
  std::string rest = peer.substr(peer.find(':') == std::string::npos ? 0 : peer.find(':') + 1);
  // Bracketed IPv6 is handled before the last-colon split, so the brackets are stripped and the
  // colons inside the address are kept.
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(1, close - 1);
  }
  size_t colon = rest.rfind(':');
  return colon == std::string::npos ? rest : rest.substr(0, colon);
}

// A missing header or one not starting with the exact text "Bearer " gives an empty token, which
// sessionOf rejects as unauthenticated.
std::string bearerToken(grpc::ServerContext* ctx) {
  auto it = ctx->client_metadata().find("authorization");
  if (it == ctx->client_metadata().end()) return {};
  std::string v(it->second.data(), it->second.size());
  const std::string prefix = "Bearer ";
  return v.rfind(prefix, 0) == 0 ? v.substr(prefix.size()) : std::string();
}

// A server object's provider: through ProviderHost, else through its late-bound
// GetProvider member when that answers an object that is a provider.
std::shared_ptr<Provider> providerOf(const std::shared_ptr<Dispatch>& obj,
                                     const std::string& name) {
  if (auto* host = dynamic_cast<ProviderHost*>(obj.get())) return host->providerByName(name);
  // A DispatchError from GetProvider, or a result that is not an object implementing Provider,
  // means no provider; other exceptions reach the caller.
  if (!obj->hasMember("GetProvider")) return nullptr;
  try {
    Variant v = obj->call("GetProvider", {Variant(name)});
    return std::dynamic_pointer_cast<Provider>(v.isObject() ? v.toObject() : nullptr);
  } catch (const DispatchError&) {
    return nullptr;
  }
}

// A session may log in to the server object only as the user it
// authenticated as.
void checkConnectUser(const std::string& member, const Args& args, const std::string& user) {
  // Checks only a Connect method whose first argument is a one-dimensional array of at least two
  // elements; any other call or shape passes unchecked.
  if (!sameText(member, "Connect") || args.empty() || !args[0].isArray()) return;
  const Variant& a = args[0];
  if (a.dimCount() != 1 || a.elementCount() < 2) return;
  // The user name is the second element counted from the array's low bound, so a bound of 1 reads
  // element 2.
  std::string asked = a[a.lowBound() + 1].toString();
  if (!sameText(asked, user))
    throw std::runtime_error("this session is authenticated as '" + user +
                             "' and cannot connect as '" + asked + "'");
}

}  // namespace

TalusService::TalusService(Authenticator auth, Options options)
    : auth_(std::move(auth)), options_(options) {
  // Token generation needs libsodium initialised, so a service that cannot initialise it is never
  // built.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

TalusService::~TalusService() = default;

size_t TalusService::sessionCount() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

// Expects mu_ to be held; Login calls it under that lock, before counting sessions, so expired
// sessions do not use up the limits.
void TalusService::dropIdleSessions() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second->lastUsed > options_.idleTimeout)
      it = sessions_.erase(it);
    else
      ++it;
  }
}

// Fails with UNAUTHENTICATED when the token is missing, unknown, idle past idleTimeout or no
// longer valid, and removes the session in the last two cases.
std::shared_ptr<TalusService::Session> TalusService::sessionOf(grpc::ServerContext* ctx,
                                                               grpc::Status& status) {
  std::string token = bearerToken(ctx);
  if (token.empty()) {
    status = fail(grpc::StatusCode::UNAUTHENTICATED, "没有登录凭证，请先登录");
    return nullptr;
  }
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) {
      status =
          fail(grpc::StatusCode::UNAUTHENTICATED, "登录已失效（会话不存在或已过期），请重新登录");
      return nullptr;
    }
    s = it->second;
    auto now = std::chrono::steady_clock::now();
    if (now - s->lastUsed > options_.idleTimeout) {
      sessions_.erase(it);
      status =
          fail(grpc::StatusCode::UNAUTHENTICATED, "登录已失效（会话不存在或已过期），请重新登录");
      return nullptr;
    }
    // Only a call that finds the session alive moves lastUsed, and it does so under mu_, which
    // dropIdleSessions reads under the same lock.
    s->lastUsed = now;
  }
  // The credential check runs after mu_ is released, so a slow stillValid blocks no other
  // session's lookup.
  if (!revalidate(*s)) {
    std::lock_guard lock(mu_);
    sessions_.erase(token);
    status =
        fail(grpc::StatusCode::UNAUTHENTICATED, "登录已结束：密码已更改或用户已停用，请重新登录");
    return nullptr;
  }
  return s;
}

// Keys are upper-cased, so user ids differing only in case share one counter; entries are weak, so
// a counter dies with the user's last session.
std::shared_ptr<std::atomic<size_t>> TalusService::objectCounter(const std::string& userId) {
  std::string key;
  for (char c : userId) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Past 4096 keys, entries whose counter has expired are swept before the lookup.
  if (userObjects_.size() > 4096)
    for (auto it = userObjects_.begin(); it != userObjects_.end();)
      it = it->second.expired() ? userObjects_.erase(it) : std::next(it);
  auto& weak = userObjects_[key];
  auto counter = weak.lock();
  if (!counter) {
    counter = std::make_shared<std::atomic<size_t>>(0);
    weak = counter;
  }
  return counter;
}

bool TalusService::revalidate(Session& s) {
  if (!options_.stillValid) return true;
  auto now = std::chrono::steady_clock::now();
  auto last = std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(s.validatedAt.load(std::memory_order_relaxed)));
  // Asks stillValid at most once per revalidateEvery: with 60 s and a check 30 s ago, the session
  // passes without asking.
  if (now - last < options_.revalidateEvery) return true;
  bool ok = true;
  try {
    ok = options_.stillValid(s.userId, s.stamp);
  } catch (const std::exception&) {
    // validatedAt is not moved here, so the next call asks again instead of waiting a full period.
    return true;  // the store is busy or away: ask again on the next call
  }
  s.validatedAt.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  return ok;
}

namespace {

std::shared_ptr<Provider> cursorOf(TalusService::Session& s, uint64_t cursor) {
  auto it = s.cursors.find(cursor);
  return it == s.cursors.end() ? nullptr : it->second;
}

// The provider of one of the session's server objects; sets `status` when
// either is unknown.
std::shared_ptr<Provider> namedProvider(TalusService::Session& s, uint64_t handle,
                                        const std::string& name, grpc::Status& status) {
  auto it = s.objects.find(handle);
  if (it == s.objects.end()) {
    status = fail(grpc::StatusCode::NOT_FOUND, "unknown server object");
    return nullptr;
  }
  auto provider = providerOf(it->second, name);
  if (!provider) status = fail(grpc::StatusCode::NOT_FOUND, "unknown provider '" + name + "'");
  return provider;
}

}  // namespace

// Counts a call while it runs, so a stopping server waits for running calls
// and not for connections that only stay open.
class InFlightCall {
 public:
  // Counted before the stopping check, so a call that gets past it is already seen by shutdown's
  // wait; a refused call is counted only until it returns.
  explicit InFlightCall(TalusService& s) : s_(s) { ++s_.inFlight_; }
  ~InFlightCall() { --s_.inFlight_; }
  bool refused() const { return s_.stopping_; }

 private:
  TalusService& s_;
};

template <typename Fn>
grpc::Status TalusService::withSession(grpc::ServerContext* ctx, Fn&& fn) {
  InFlightCall call(*this);
  if (call.refused()) return fail(grpc::StatusCode::UNAVAILABLE, "server stopping");
  grpc::Status status;
  auto session = sessionOf(ctx, status);
  if (!session) return status;
  // The session mutex is held for the whole call, so one client's calls run one after another
  // while other sessions proceed.
  std::lock_guard lock(session->mu);
  // Client statements stop when the caller gives up on the call.
  CallCancelScope cancel([ctx] { return ctx->IsCancelled(); });
  try {
    return fn(*session);
  } catch (const QuotaError& e) {
    return fail(grpc::StatusCode::RESOURCE_EXHAUSTED, e.what());
  } catch (const WireError& e) {
    return fail(grpc::StatusCode::INVALID_ARGUMENT, e.what());
  } catch (const DataPacketError& e) {
    return fail(grpc::StatusCode::INVALID_ARGUMENT, e.what());
  } catch (const DispatchError& e) {
    return fail(grpc::StatusCode::UNIMPLEMENTED, e.what());
  } catch (const std::exception& e) {
    // The called object's own error: the caller gets its message.
    return fail(grpc::StatusCode::ABORTED, e.what());
  } catch (...) {
    return fail(grpc::StatusCode::INTERNAL, "unexpected server error");
  }
}

grpc::Status TalusService::Login(grpc::ServerContext* ctx, const wire::LoginRequest* req,
                                 wire::LoginReply* reply) {
  InFlightCall call(*this);
  if (call.refused()) return fail(grpc::StatusCode::UNAVAILABLE, "server stopping");
  Authentication a;
  try {
    // Without an authenticator the default Authentication is judged below; a throwing one gives
    // UNAVAILABLE, not UNAUTHENTICATED.
    if (auth_) a = auth_(LogInAttempt{req->user(), req->password(), peerHost(ctx->peer())});
  } catch (const std::exception& e) {
    return fail(grpc::StatusCode::UNAVAILABLE, std::string("log-in failed: ") + e.what());
  }
  if (a.outcome == Authentication::Throttled)
    return fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
                a.message.empty() ? "too many wrong passwords: try again later" : a.message);
  // An accepted outcome without a user id is still refused, since sessions, quotas and the Connect
  // check key on that id.
  if (a.outcome != Authentication::Accepted || a.userId.empty())
    return fail(grpc::StatusCode::UNAUTHENTICATED,
                a.message.empty() ? "wrong user or password" : a.message);
  auto s = std::make_shared<Session>();
  s->userId = a.userId;
  s->stamp = a.stamp;
  s->maxObjects = options_.maxObjectsPerSession;
  s->maxUserObjects = options_.maxObjectsPerUser;
  // The session and its scope are built before mu_ is taken, so openScope does its work without
  // holding the service's lock.
  try {
    s->scope = options_.openScope ? options_.openScope(a.userId) : nullptr;
  } catch (const std::exception& e) {
    return fail(grpc::StatusCode::UNAVAILABLE, std::string("log-in failed: ") + e.what());
  }
  if (!s->scope) s->scope = std::make_shared<UserScope>(a.userId);
  std::string token = newToken();
  std::lock_guard lock(mu_);
  dropIdleSessions();
  if (sessions_.size() >= options_.maxSessions)
    return fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "too many sessions");
  size_t ofUser = 0;
  for (const auto& [t, other] : sessions_)
    if (sameText(other->userId, s->userId)) ++ofUser;
  if (ofUser >= options_.maxSessionsPerUser)
    return fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
                "too many sessions of user " + s->userId + ": log out of some first");
  // The counter is attached only once every limit has passed, so an early return leaves no count
  // to undo.
  s->userObjects = objectCounter(s->userId);
  sessions_[token] = std::move(s);
  reply->set_token(token);
  return grpc::Status::OK;
}

// Needs no session: an unknown or empty token is a no-op and still returns OK.
grpc::Status TalusService::Logout(grpc::ServerContext* ctx, const wire::Empty*, wire::Empty*) {
  std::string token = bearerToken(ctx);
  std::lock_guard lock(mu_);
  sessions_.erase(token);
  return grpc::Status::OK;
}

grpc::Status TalusService::CreateObject(grpc::ServerContext* ctx,
                                        const wire::CreateObjectRequest* req,
                                        wire::ObjectRef* reply) {
  return withSession(ctx, [&](Session& s) {
    std::shared_ptr<Dispatch> obj;
    try {
      // Here a DispatchError means the prog id is unknown, so it becomes NOT_FOUND instead of
      // withSession's UNIMPLEMENTED.
      obj = createObject(req->prog_id());
    } catch (const DispatchError& e) {
      return fail(grpc::StatusCode::NOT_FOUND, e.what());
    }
    reply->set_class_name(obj->className());
    reply->set_handle(s.keep(std::move(obj)));
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::ReleaseObject(grpc::ServerContext* ctx,
                                         const wire::ReleaseObjectRequest* req, wire::Empty*) {
  return withSession(ctx, [&](Session& s) {
    s.drop(req->handle());
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::Call(grpc::ServerContext* ctx, const wire::CallRequest* req,
                                wire::CallReply* reply) {
  return withSession(ctx, [&](Session& s) {
    auto it = s.objects.find(req->handle());
    if (it == s.objects.end())
      return fail(grpc::StatusCode::NOT_FOUND,
                  "unknown object " + std::to_string(req->handle()) + " in this session");
    // The call holds its own reference, so the object stays alive for the call even if its handle
    // is dropped meanwhile.
    auto obj = it->second;
    VariantCodec codec;
    // Objects the call returns are kept in the session and sent as handles; a null object becomes
    // a reference with handle 0.
    codec.exportObject = [&s](const std::shared_ptr<Dispatch>& o) {
      wire::ObjectRef ref;
      if (o) {
        ref.set_handle(s.keep(o));
        ref.set_class_name(o->className());
      }
      return ref;
    };
    // Handle 0 decodes to null; a handle this session does not hold throws WireError, which
    // becomes INVALID_ARGUMENT.
    codec.importObject = [&s](const wire::ObjectRef& ref) -> std::shared_ptr<Dispatch> {
      if (ref.handle() == 0) return nullptr;
      auto found = s.objects.find(ref.handle());
      if (found == s.objects.end()) throw WireError("unknown object reference in arguments");
      return found->second;
    };
    Args args;
    args.reserve(static_cast<size_t>(req->args_size()));
    for (const auto& a : req->args()) args.push_back(codec.decode(a));
    // Only method calls are checked, so property gets and puts never reach checkConnectUser.
    if (req->kind() == wire::METHOD) {
      try {
        checkConnectUser(req->member(), args, s.userId);
      } catch (const std::exception& e) {
        return fail(grpc::StatusCode::PERMISSION_DENIED, e.what());
      }
    }
    Variant result;
    switch (req->kind()) {
      case wire::METHOD:
        result = obj->invoke(req->member(), args);
        break;
      case wire::PROPERTY_GET:
        result = obj->getProperty(req->member());
        break;
      case wire::PROPERTY_PUT:
        if (args.size() != 1) throw WireError("a property put takes exactly one value");
        obj->setProperty(req->member(), args[0]);
        break;
      default:
        throw WireError("unknown call kind");
    }
    codec.encode(result, reply->mutable_result());
    // Arguments are sent back after the call, so changes the member made to them reach the client.
    for (const auto& a : args) codec.encode(a, reply->add_args());
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::OpenProvider(grpc::ServerContext* ctx,
                                        const wire::OpenProviderRequest* req,
                                        wire::OpenProviderReply* reply) {
  return withSession(ctx, [&](Session& s) {
    grpc::Status missing;
    auto provider = namedProvider(s, req->handle(), req->provider(), missing);
    if (!provider) return missing;
    // Each cursor reads a result set of its own.
    if (auto own = provider->newCursor()) provider = std::move(own);
    VariantCodec codec;
    ParamList params;
    for (const auto& p : req->params()) params.emplace_back(p.name(), codec.decode(p.value()));
    provider->open(params);
    uint64_t cursor = s.nextHandle++;
    s.cursors[cursor] = provider;
    reply->set_cursor(cursor);
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::NextPacket(grpc::ServerContext* ctx, const wire::PacketRequest* req,
                                      wire::PacketReply* reply) {
  return withSession(ctx, [&](Session& s) {
    auto cursor = cursorOf(s, req->cursor());
    if (!cursor) return fail(grpc::StatusCode::NOT_FOUND, "unknown cursor");
    // The packet is serialised whole into the reply; max_rows is passed to the provider unchanged.
    auto bytes = cursor->getNextPacket(req->max_rows()).serialize();
    reply->set_packet(bytes.data(), bytes.size());
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::RecordCount(grpc::ServerContext* ctx, const wire::CursorRequest* req,
                                       wire::RecordCountReply* reply) {
  return withSession(ctx, [&](Session& s) {
    auto cursor = cursorOf(s, req->cursor());
    if (!cursor) return fail(grpc::StatusCode::NOT_FOUND, "unknown cursor");
    reply->set_count(cursor->recordCount());
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::CloseProvider(grpc::ServerContext* ctx, const wire::CursorRequest* req,
                                         wire::Empty*) {
  return withSession(ctx, [&](Session& s) {
    auto it = s.cursors.find(req->cursor());
    // An unknown cursor is ignored; a known one is closed before its entry, and the session's
    // reference, is removed.
    if (it != s.cursors.end()) {
      it->second->close();
      s.cursors.erase(it);
    }
    return grpc::Status::OK;
  });
}

grpc::Status TalusService::Apply(grpc::ServerContext* ctx, const wire::ApplyRequest* req,
                                 wire::ApplyReply* reply) {
  return withSession(ctx, [&](Session& s) {
    grpc::Status missing;
    auto provider = namedProvider(s, req->handle(), req->provider(), missing);
    if (!provider) return missing;
    const auto& bytes = req->delta();
    // Malformed bytes throw DataPacketError, which withSession reports as INVALID_ARGUMENT.
    DataPacket delta =
        DataPacket::deserialize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!delta.isDelta) throw WireError("apply needs a delta packet");
    ApplyResult r = provider->applyUpdates(delta, req->max_errors());
    reply->set_error_count(r.errorCount);
    reply->set_committed(r.committed);
    VariantCodec codec;
    // Each row error is copied with its current field values encoded by name, so the client can
    // show or reconcile them.
    for (const auto& e : r.errors) {
      auto* we = reply->add_errors();
      we->set_row_id(e.rowId);
      we->set_message(e.message);
      we->set_context(e.context);
      we->set_error_code(e.errorCode);
      we->set_previous_error(e.previousError);
      for (const auto& [name, value] : e.currentValues) {
        auto* p = we->add_current_values();
        p->set_name(name);
        codec.encode(value, p->mutable_value());
      }
    }
    return grpc::Status::OK;
  });
}

}  // namespace kv
