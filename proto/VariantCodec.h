#pragma once
// Variants to and from their wire form. Decoding checks shape and size, so a
// malformed or hostile message gives a clear error instead of a crash.

#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/Dispatch.h"
#include "platform/Variant.h"
#include "proto/talus.pb.h"

namespace kv {

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VariantCodec {
  // Objects cross as references; each side says how it maps them.
  std::function<wire::ObjectRef(const std::shared_ptr<Dispatch>&)> exportObject;
  std::function<std::shared_ptr<Dispatch>(const wire::ObjectRef&)> importObject;

  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxElements = 4'000'000;

  void encode(const Variant& v, wire::Value* out) const;
  Variant decode(const wire::Value& in) const;

 private:
  void encodeAt(const Variant& v, wire::Value* out, int depth) const;
  Variant decodeAt(const wire::Value& in, int depth, size_t& budget) const;
};

}  // namespace kv
