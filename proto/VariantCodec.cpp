/*
 * Converts Variants to and from wire::Value, recursing into array elements with a depth count.
 * Encoding maps each variant type onto one wire field and hands objects to exportObject. Decoding
 * first checks an array's shape, bounds and element count against a budget shared by the whole
 * value, then builds it, and hands object references to importObject. Either direction throws
 * WireError rather than returning a partial value.
 */
#include "proto/VariantCodec.h"

#include <string>

namespace kv {

void VariantCodec::encode(const Variant& v, wire::Value* out) const { encodeAt(v, out, 0); }

// Depth starts at 0 and grows by one per array level. A value nested kMaxDepth levels below the
// top is still sent, and one more level throws.
void VariantCodec::encodeAt(const Variant& v, wire::Value* out, int depth) const {
  if (depth > kMaxDepth) throw WireError("value nested too deeply to send");
  switch (v.type()) {
    case VarType::Empty:
      out->set_empty(true);
      break;
    case VarType::Null:
      out->set_null(true);
      break;
    case VarType::Bool:
      out->set_boolean(v.toBool());
      break;
    case VarType::Int:
      out->set_integer(v.toInt());
      break;
    case VarType::Float:
      out->set_real(v.toFloat());
      break;
    case VarType::DateTime:
      out->set_date_time(v.toDateTime());
      break;
    case VarType::Text:
      out->set_text(v.text());
      break;
    case VarType::WideText: {
      const std::u16string& w = v.wideText();
      std::string bytes;
      bytes.reserve(w.size() * 2);
      // Each UTF-16 unit goes out low byte first: u'A' (0x0041) becomes the bytes 0x41, 0x00.
      // decodeAt reassembles them in the same order.
      for (char16_t c : w) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      out->set_wide_text(std::move(bytes));
      break;
    }
    case VarType::Array: {
      const VariantArray& a = v.arrayData();
      auto* arr = out->mutable_array();
      arr->set_dims(a.dims);
      // There is one low and one high bound per dimension. Items follow in the order arrayData
      // keeps them, and decodeAt fills the same positions in that order.
      for (int d = 0; d < a.dims; ++d) {
        arr->add_low(a.lo[d]);
        arr->add_high(a.hi[d]);
      }
      for (const auto& item : a.items) encodeAt(item, arr->add_items(), depth + 1);
      break;
    }
    case VarType::Object: {
      // Without an exportObject mapping an object has no wire form, so sending one throws rather
      // than dropping it.
      if (!exportObject) throw WireError("objects cannot be sent on this connection");
      *out->mutable_object() = exportObject(v.toObject());
      break;
    }
  }
}

Variant VariantCodec::decode(const wire::Value& in) const {
  // One budget covers the whole value. Each array level subtracts its element count, so nested
  // arrays together cannot exceed kMaxElements.
  size_t budget = kMaxElements;
  return decodeAt(in, 0, budget);
}

Variant VariantCodec::decodeAt(const wire::Value& in, int depth, size_t& budget) const {
  if (depth > kMaxDepth) throw WireError("malformed value: nested too deeply");
  switch (in.kind_case()) {
    // A message with no kind set decodes as Empty, the same as an explicit empty.
    case wire::Value::KIND_NOT_SET:
    case wire::Value::kEmpty:
      return Variant();
    case wire::Value::kNull:
      return Variant(Null);
    case wire::Value::kBoolean:
      return Variant(in.boolean());
    case wire::Value::kInteger:
      return Variant(static_cast<long long>(in.integer()));
    case wire::Value::kReal:
      return Variant(in.real());
    case wire::Value::kDateTime:
      return Variant::dateTime(in.date_time());
    case wire::Value::kText:
      return Variant(in.text());
    case wire::Value::kWideText: {
      const std::string& b = in.wide_text();
      if (b.size() % 2) throw WireError("malformed value: wide text of odd length");
      std::u16string w(b.size() / 2, u'\0');
      for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                     (static_cast<unsigned char>(b[2 * i + 1]) << 8));
      return Variant(std::move(w));
    }
    case wire::Value::kArray: {
      const auto& a = in.array();
      int dims = a.dims();
      // Only one- and two-dimensional arrays are accepted, and each bound list must hold exactly
      // one entry per dimension.
      if ((dims != 1 && dims != 2) || a.low_size() != dims || a.high_size() != dims)
        throw WireError("malformed value: array with bad dimensions");
      size_t count = 1;
      for (int d = 0; d < dims; ++d) {
        // This is computed in 64 bits so high minus low cannot wrap. Bounds 1..3 give 3 elements;
        // a second dimension of 0..1 makes count 6, which must then equal items_size.
        int64_t n = static_cast<int64_t>(a.high(d)) - a.low(d) + 1;
        if (n < 0 || n > static_cast<int64_t>(kMaxElements))
          throw WireError("malformed value: array with bad bounds");
        count *= static_cast<size_t>(n);
      }
      if (count != static_cast<size_t>(a.items_size()))
        throw WireError("malformed value: array bounds do not match its elements");
      // The budget is checked before the array is allocated, so an oversized value is refused
      // without being built.
      if (count > budget) throw WireError("value too large: too many array elements");
      budget -= count;
      Variant v = dims == 1 ? Variant::array(a.low(0), a.high(0))
                            : Variant::array2(a.low(0), a.high(0), a.low(1), a.high(1));
      auto& items = v.arrayData().items;
      for (size_t i = 0; i < count; ++i)
        items[i] = decodeAt(a.items(static_cast<int>(i)), depth + 1, budget);
      return v;
    }
    case wire::Value::kObject: {
      if (!importObject) throw WireError("objects cannot be received on this connection");
      return Variant(importObject(in.object()));
    }
  }
  // Reached for any kind value the switch does not list.
  throw WireError("malformed value: unknown kind");
}

}  // namespace kv
