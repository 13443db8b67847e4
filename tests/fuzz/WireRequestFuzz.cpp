// Feeds arbitrary bytes to the request decoder: parsing a call request and
// decoding its arguments must either succeed or raise a clean error.
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "proto/VariantCodec.h"

namespace {
// Parse failures are expected here; their log lines are noise.
struct Quiet {
  Quiet() {
    google::protobuf::SetLogHandler(
        [](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  }
} quiet;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::wire::CallRequest req;
  if (!req.ParseFromArray(data, static_cast<int>(size))) return 0;
  kv::VariantCodec codec;
  codec.importObject = [](const kv::wire::ObjectRef& ref) -> std::shared_ptr<kv::Dispatch> {
    if (ref.handle() % 2) throw kv::WireError("unknown object reference in arguments");
    return nullptr;
  };
  try {
    for (const auto& a : req.args()) {
      kv::Variant v = codec.decode(a);
      kv::wire::Value back;
      codec.encode(v, &back);
    }
  } catch (const kv::WireError&) {
  }
  return 0;
}
