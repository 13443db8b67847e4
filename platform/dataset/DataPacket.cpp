/*
 * Converts a DataPacket to and from a self-checking binary form, and supplies names and type tests
 * for field types and dataset states. serialize first validates the packet's shape. A Writer then
 * emits a 16-byte header (signature, version, flags, length placeholder), the field definitions,
 * the named properties and the rows, recursing into nested tables once per DataSet field. It then
 * patches in the payload length and appends a CRC-32 of the payload. deserialize checks signature,
 * version, exact length and checksum before a Reader walks the same layout, bounding each count by
 * the bytes left and each recursion by kMaxDepth. encodeVariant and decodeVariant reuse the value
 * encoding for a single Variant, with no header or checksum.
 */
#include "platform/dataset/DataPacket.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/Dispatch.h"
#include "platform/dataset/RowStore.h"

namespace kv {

// ---------------------------------------------------------------- types

const char* fieldTypeName(FieldType t) {
  switch (t) {
    case FieldType::Unknown:
      return "Unknown";
    case FieldType::String:
      return "String";
    case FieldType::FixedChar:
      return "FixedChar";
    case FieldType::WideString:
      return "WideString";
    case FieldType::SmallInt:
      return "SmallInt";
    case FieldType::Integer:
      return "Integer";
    case FieldType::Word:
      return "Word";
    case FieldType::LargeInt:
      return "LargeInt";
    case FieldType::AutoInc:
      return "AutoInc";
    case FieldType::Float:
      return "Float";
    case FieldType::Currency:
      return "Currency";
    case FieldType::BCD:
      return "BCD";
    case FieldType::Date:
      return "Date";
    case FieldType::Time:
      return "Time";
    case FieldType::DateTime:
      return "DateTime";
    case FieldType::Boolean:
      return "Boolean";
    case FieldType::Memo:
      return "Memo";
    case FieldType::Blob:
      return "Blob";
    case FieldType::Bytes:
      return "Bytes";
    case FieldType::VarBytes:
      return "VarBytes";
    case FieldType::DataSet:
      return "DataSet";
    case FieldType::Object:
      return "Object";
    case FieldType::Aggregate:
      return "Aggregate";
    case FieldType::Variant:
      return "Variant";
  }
  // Reached only for a value outside the named enumerators, such as a raw byte cast to FieldType.
  return "?";
}

bool isTextType(FieldType t) {
  return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString ||
         t == FieldType::Memo;
}
bool isIntegerType(FieldType t) {
  return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word ||
         t == FieldType::LargeInt || t == FieldType::AutoInc;
}
bool isFloatType(FieldType t) {
  return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}
bool isDateTimeType(FieldType t) {
  return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}
bool isNumericType(FieldType t) { return isIntegerType(t) || isFloatType(t); }
bool isBinaryType(FieldType t) {
  return t == FieldType::Blob || t == FieldType::Bytes || t == FieldType::VarBytes;
}
// Accepts only raw codes from String through Variant inclusive; the Reader rejects any field type
// byte outside that span.
bool isValidFieldType(uint8_t raw) {
  return raw >= static_cast<uint8_t>(FieldType::String) &&
         raw <= static_cast<uint8_t>(FieldType::Variant);
}

const char* dataSetStateName(DataSetState s) {
  switch (s) {
    case DataSetState::Inactive:
      return "Inactive";
    case DataSetState::Browse:
      return "Browse";
    case DataSetState::Edit:
      return "Edit";
    case DataSetState::Insert:
      return "Insert";
    case DataSetState::SetKey:
      return "SetKey";
    case DataSetState::CalcFields:
      return "CalcFields";
    case DataSetState::InternalCalc:
      return "InternalCalc";
    case DataSetState::OldValue:
      return "OldValue";
    case DataSetState::NewValue:
      return "NewValue";
    case DataSetState::CurValue:
      return "CurValue";
    case DataSetState::Opening:
      return "Opening";
  }
  return "?";
}

// ---------------------------------------------------------------- helpers

int nestedFieldCount(const std::vector<FieldDef>& fields) {
  // Counts only this level; each DataSet field here owns one entry of a row's nested list,
  // whatever its children hold.
  int n = 0;
  for (const auto& f : fields) n += f.type == FieldType::DataSet;
  return n;
}

int DataPacket::fieldIndex(std::string_view name) const {
  // Matches names with sameText; the first match wins, and -1 means no field has that name.
  for (size_t i = 0; i < fields.size(); ++i)
    if (sameText(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Gives the slot in PacketRow::nested for a DataSet field: with fields Int, DataSet, Text,
// DataSet, index 3 gives 1, index 1 gives 0, and index 2 gives -1 because it is not a DataSet
// field.
int DataPacket::nestedOrdinal(int index) const {
  if (index < 0 || index >= static_cast<int>(fields.size())) return -1;
  if (fields[index].type != FieldType::DataSet) return -1;
  int n = 0;
  for (int i = 0; i < index; ++i) n += fields[i].type == FieldType::DataSet;
  return n;
}

int DataPacket::nestedCount() const { return nestedFieldCount(fields); }

// Counts rows at every depth: two master rows each holding three detail rows give 2 + 6 = 8.
static size_t countRows(const PacketRows& rows) {
  size_t n = rows.size();
  for (const auto& r : rows)
    for (const auto& t : r.nested) n += countRows(t);
  return n;
}

size_t DataPacket::totalRows() const { return countRows(rows); }

// Checks that every row has one value slot per field (DataSet fields included) and one nested
// table per DataSet field, then recurses; `where` grows into a path such as " of 'Lines' in row 2"
// so the error names the bad row.
static void validateRows(const std::vector<FieldDef>& fields, const PacketRows& rows, bool delta,
                         const std::string& where) {
  const size_t nested = static_cast<size_t>(nestedFieldCount(fields));
  for (size_t i = 0; i < rows.size(); ++i) {
    const PacketRow& r = rows[i];
    if (r.values.size() != fields.size())
      throw DataPacketError("data packet malformed: row " + std::to_string(i) + where + " has " +
                            std::to_string(r.values.size()) + " values for " +
                            std::to_string(fields.size()) + " fields");
    if (r.nested.size() != nested)
      throw DataPacketError("data packet malformed: row " + std::to_string(i) + where + " has " +
                            std::to_string(r.nested.size()) + " nested tables for " +
                            std::to_string(nested) + " nested fields");
    // Only Modified and Deleted delta rows must carry originals, because the Writer and Reader
    // handle original values for just those two statuses.
    if (delta && (r.status == UpdateStatus::Modified || r.status == UpdateStatus::Deleted) &&
        r.original.size() != fields.size())
      throw DataPacketError("data packet malformed: changed row " + std::to_string(i) + where +
                            " lacks its original values");
    // k advances in field order, so the k-th nested table pairs with the k-th DataSet field, as
    // nestedOrdinal numbers them.
    size_t k = 0;
    for (const auto& f : fields) {
      if (f.type != FieldType::DataSet) continue;
      validateRows(f.children, r.nested[k++], delta,
                   " of '" + f.name + "' in row " + std::to_string(i) + where);
    }
  }
}

// Run by serialize before any byte is written, so a malformed packet fails without producing
// output.
void DataPacket::validate() const { validateRows(fields, rows, isDelta, ""); }

// ---------------------------------------------------------------- CRC-32

// zlib's CRC-32 (the same polynomial and framing), many bytes at a time.
static uint32_t crc32(const uint8_t* p, size_t n) {
  // Seeds with zlib's initial value, then feeds at most 2^30 bytes per call so each length fits
  // zlib's uInt; a 3 GiB buffer takes three calls.
  uLong c = ::crc32(0L, Z_NULL, 0);
  while (n) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    c = ::crc32(c, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<uint32_t>(c);
}

// ---------------------------------------------------------------- writer

namespace {

// Each value starts with one of these tag bytes; booleans, Empty and Null are the tag alone, with
// no payload.
enum Tag : uint8_t {
  TagEmpty = 0,
  TagNull = 1,
  TagFalse = 2,
  TagTrue = 3,
  TagInt = 4,
  TagFloat = 5,
  TagDate = 6,
  TagText = 7,
  TagWide = 8,
  TagArray = 9,
};

// Bounds recursion through nested arrays and nested tables, so deeply nested input ends in
// DataPacketError rather than unbounded recursion.
constexpr int kMaxDepth = 32;

// Appends to a buffer that grows by doubling; the bytes are little-endian
// (this engine runs on little-endian hosts only, checked below).
static_assert(std::endian::native == std::endian::little);

// len counts the bytes written; out may be longer than len.
struct Writer {
  std::vector<uint8_t> out;
  size_t len = 0;
  // Grows to the larger of double the size or len + n + 256 (an empty buffer asked for 4 bytes
  // becomes 260). The returned pointer is valid only until the next room call.
  uint8_t* room(size_t n) {
    if (out.size() - len < n) out.resize(std::max(out.size() * 2, len + n + 256));
    uint8_t* p = out.data() + len;
    len += n;
    return p;
  }
  // Trims the spare capacity so the caller gets exactly len bytes.
  std::vector<uint8_t> take() {
    out.resize(len);
    return std::move(out);
  }
  void u8(uint8_t v) { *room(1) = v; }
  void raw(const void* p, size_t n) {
    if (n) std::memcpy(room(n), p, n);
  }
  void u16(uint16_t v) { std::memcpy(room(2), &v, 2); }
  void u32(uint32_t v) { std::memcpy(room(4), &v, 4); }
  void u64(uint64_t v) { std::memcpy(room(8), &v, 8); }
  // Reserves the worst case of ten bytes (64 bits in 7-bit groups) and then gives back the unused
  // part: 300 is written as 0xAC 0x02, and len drops back by 8.
  void varint(uint64_t v) {
    uint8_t* p = room(10);
    size_t n = 0;
    while (v >= 0x80) {
      p[n++] = static_cast<uint8_t>(v) | 0x80;
      v >>= 7;
    }
    p[n++] = static_cast<uint8_t>(v);
    len -= 10 - n;
  }
  // Zigzag mapping keeps small negatives short: 0, -1, 1, -2 become 0, 1, 2, 3.
  void svarint(int64_t v) {
    varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  // Stores the raw IEEE-754 bits, so NaN payloads and negative zero round-trip exactly.
  void f64(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    u64(b);
  }
  // Writes the length as a varint followed by the bytes, with no terminator, so embedded zero
  // bytes survive.
  void str(std::string_view s) {
    varint(s.size());
    raw(s.data(), s.size());
  }
  void value(const Variant& v, int depth) {
    if (depth > kMaxDepth) throw DataPacketError("data packet value nested too deeply");
    switch (v.type()) {
      case VarType::Empty:
        u8(TagEmpty);
        break;
      case VarType::Null:
        u8(TagNull);
        break;
      case VarType::Bool:
        u8(v.toBool() ? TagTrue : TagFalse);
        break;
      case VarType::Int:
        u8(TagInt);
        svarint(v.toInt());
        break;
      case VarType::Float:
        u8(TagFloat);
        f64(v.toFloat());
        break;
      case VarType::DateTime:
        u8(TagDate);
        f64(v.toDateTime());
        break;
      case VarType::Text:
        u8(TagText);
        str(v.text());
        break;
      // Writes the count of UTF-16 code units, then two little-endian bytes per unit.
      case VarType::WideText: {
        u8(TagWide);
        const auto& w = v.wideText();
        varint(w.size());
        for (char16_t c : w) u16(static_cast<uint16_t>(c));
        break;
      }
      // Writes the dimension count, the bounds of each dimension and the item count, then the
      // items one level deeper.
      case VarType::Array: {
        const VariantArray& a = v.arrayData();
        u8(TagArray);
        u8(static_cast<uint8_t>(a.dims));
        for (int d = 0; d < a.dims; ++d) {
          svarint(a.lo[d]);
          svarint(a.hi[d]);
        }
        varint(a.items.size());
        for (const auto& item : a.items) value(item, depth + 1);
        break;
      }
      case VarType::Object:
        throw DataPacketError("an object reference cannot travel in a data packet");
    }
  }
  // Each definition is its name, type byte, size (a negative size is written as 0) and attribute
  // byte; a DataSet field is followed at once by its children's definitions.
  void defs(const std::vector<FieldDef>& fields, int depth) {
    if (depth > kMaxDepth) throw DataPacketError("data packet nested too deeply");
    varint(fields.size());
    for (const auto& f : fields) {
      str(f.name);
      u8(static_cast<uint8_t>(f.type));
      varint(f.size < 0 ? 0 : static_cast<uint64_t>(f.size));
      u8(f.attributes);
      if (f.type == FieldType::DataSet) defs(f.children, depth + 1);
    }
  }
  // Depth is not tested here: defs has already walked the same field tree and thrown past
  // kMaxDepth. Delta rows first carry status and row id; DataSet slots of values are skipped, and
  // nested tables follow the originals in field order.
  void rows(const std::vector<FieldDef>& fields, const PacketRows& rs, bool delta, int depth) {
    varint(rs.size());
    for (const auto& r : rs) {
      if (delta) {
        u8(static_cast<uint8_t>(r.status));
        varint(r.rowId);
      }
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type != FieldType::DataSet) value(r.values[i], 0);
      if (delta && (r.status == UpdateStatus::Modified || r.status == UpdateStatus::Deleted))
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i].type != FieldType::DataSet) value(r.original[i], 0);
      size_t k = 0;
      for (const auto& f : fields)
        if (f.type == FieldType::DataSet) rows(f.children, r.nested[k++], delta, depth + 1);
    }
  }
};

// ---------------------------------------------------------------- reader

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  // base is added only to offsets in messages, so errors give the position in the whole packet
  // rather than in the payload.
  size_t base;  // offset of the payload in the whole packet, for messages

  [[noreturn]] void truncated() const {
    throw DataPacketError("data packet truncated or corrupted at byte " +
                          std::to_string(base + at));
  }
  void need(size_t k) const {
    // Comparing against n - at instead of at + k cannot overflow.
    if (k > n - at) truncated();
  }
  uint8_t u8() {
    need(1);
    return p[at++];
  }
  uint16_t u16() {
    need(2);
    // Assembled byte by byte as little-endian; u64 below relies instead on the little-endian
    // static_assert.
    uint16_t v = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  uint64_t u64() {
    need(8);
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    at += 8;
    return v;
  }
  // Reads at most ten bytes (shifts 0 through 63); a tenth byte that still has its continuation
  // bit set is rejected as a bad number.
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = u8();
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    throw DataPacketError("data packet corrupted: bad number at byte " + std::to_string(base + at));
  }
  int64_t svarint() {
    uint64_t z = varint();
    // Reverses the zigzag mapping: ~(z & 1) + 1 is zero for even z and all ones for odd z, so 3
    // decodes to -2.
    return static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  // A count of items, each at least `minBytes` long: a count larger than
  // what is left cannot be right and must not drive an allocation.
  size_t count(size_t minBytes) {
    uint64_t c = varint();
    if (minBytes == 0) minBytes = 1;
    // With 100 bytes left and items of at least 4 bytes, up to 25 items pass and a claim of 26 is
    // reported as truncation.
    if (c > (n - at) / minBytes) truncated();
    return static_cast<size_t>(c);
  }
  double f64() {
    uint64_t b = u64();
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  std::string str() {
    // count(1) has already checked that len bytes remain, so the copy stays inside the buffer.
    size_t len = count(1);
    std::string s(reinterpret_cast<const char*>(p + at), len);
    at += len;
    return s;
  }
  Variant value(int depth) {
    if (depth > kMaxDepth) throw DataPacketError("data packet corrupted: value nested too deeply");
    uint8_t tag = u8();
    switch (tag) {
      case TagEmpty:
        return Variant();
      case TagNull:
        return Variant(Null);
      case TagFalse:
        return Variant(false);
      case TagTrue:
        return Variant(true);
      case TagInt:
        return Variant(static_cast<long long>(svarint()));
      case TagFloat:
        return Variant(f64());
      case TagDate:
        return Variant::dateTime(f64());
      case TagText:
        return Variant(str());
      case TagWide: {
        // Each code unit takes two bytes, so the count is checked against half the bytes left.
        size_t len = count(2);
        std::u16string w(len, u'\0');
        for (size_t i = 0; i < len; ++i) w[i] = static_cast<char16_t>(u16());
        return Variant(std::move(w));
      }
      case TagArray: {
        int dims = u8();
        if (dims != 1 && dims != 2)
          throw DataPacketError("data packet corrupted: array with " + std::to_string(dims) +
                                " dimensions");
        int64_t lo[2] = {0, 0}, hi[2] = {-1, -1};
        for (int d = 0; d < dims; ++d) {
          lo[d] = svarint();
          hi[d] = svarint();
          // hi may be lo - 1 for an empty dimension. The limits keep each dimension's length under
          // about 1.01e8, so the product of two lengths fits in 64 bits.
          if (lo[d] < -1000000 || hi[d] > 100000000 || hi[d] < lo[d] - 1)
            throw DataPacketError("data packet corrupted: bad array bounds");
        }
        size_t items = count(1);
        // Bounds 1..3 and 0..1 expect 3 × 2 = 6 items; any other stored count is rejected before
        // the array is built.
        uint64_t expect = static_cast<uint64_t>(hi[0] - lo[0] + 1) *
                          (dims == 2 ? static_cast<uint64_t>(hi[1] - lo[1] + 1) : 1);
        if (items != expect) throw DataPacketError("data packet corrupted: array size mismatch");
        Variant a = dims == 1 ? Variant::array(static_cast<int>(lo[0]), static_cast<int>(hi[0]))
                              : Variant::array2(static_cast<int>(lo[0]), static_cast<int>(hi[0]),
                                                static_cast<int>(lo[1]), static_cast<int>(hi[1]));
        auto& data = a.arrayData();
        for (size_t i = 0; i < items; ++i) data.items[i] = value(depth + 1);
        return a;
      }
      default:
        throw DataPacketError("data packet corrupted: unknown value tag " + std::to_string(tag) +
                              " at byte " + std::to_string(base + at - 1));
    }
  }
  std::vector<FieldDef> defs(int depth) {
    if (depth > kMaxDepth) throw DataPacketError("data packet corrupted: nested too deeply");
    // Each definition needs at least four bytes (name length, type, size and attributes), which
    // caps the count taken from the stream.
    std::vector<FieldDef> out(count(4));
    for (auto& f : out) {
      f.name = str();
      if (f.name.empty()) throw DataPacketError("data packet corrupted: field without a name");
      uint8_t t = u8();
      if (!isValidFieldType(t))
        throw DataPacketError("data packet corrupted: unknown type " + std::to_string(t) +
                              " of field '" + f.name + "'");
      f.type = static_cast<FieldType>(t);
      uint64_t size = varint();
      // Sizes above 0x7FFFFFFF are rejected so the cast to int below cannot go negative.
      if (size > 0x7FFFFFFF)
        throw DataPacketError("data packet corrupted: size of field '" + f.name + "'");
      f.size = static_cast<int>(size);
      f.attributes = u8();
      if (f.type == FieldType::DataSet) f.children = defs(depth + 1);
    }
    return out;
  }
  PacketRows rows(const std::vector<FieldDef>& fields, bool delta, int depth) {
    if (depth > kMaxDepth) throw DataPacketError("data packet corrupted: nested too deeply");
    const size_t nested = static_cast<size_t>(nestedFieldCount(fields));
    // The sum is one byte per field (a tag per plain value, a row count per nested table) plus a
    // status byte and a one-byte row id for delta rows: three fields, one of them nested, in a
    // delta give at least 5 bytes.
    const size_t minRow = (fields.size() - nested) + nested + (delta ? 2 : 0);
    PacketRows out(count(minRow));
    for (auto& r : out) {
      if (delta) {
        uint8_t s = u8();
        // Statuses are accepted up to Deleted, which is taken to be the highest UpdateStatus the
        // format carries.
        if (s > static_cast<uint8_t>(UpdateStatus::Deleted))
          throw DataPacketError("data packet corrupted: bad update status " + std::to_string(s));
        r.status = static_cast<UpdateStatus>(s);
        uint64_t id = varint();
        if (id > UINT32_MAX) throw DataPacketError("data packet corrupted: bad row id");
        r.rowId = static_cast<uint32_t>(id);
      }
      // Slots of DataSet fields stay Empty, which keeps one value per field as validateRows
      // expects.
      r.values.resize(fields.size());
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type != FieldType::DataSet) r.values[i] = value(0);
      if (delta && (r.status == UpdateStatus::Modified || r.status == UpdateStatus::Deleted)) {
        r.original.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i].type != FieldType::DataSet) r.original[i] = value(0);
      }
      r.nested.reserve(nested);
      for (const auto& f : fields)
        if (f.type == FieldType::DataSet) r.nested.push_back(rows(f.children, delta, depth + 1));
    }
    return out;
  }
};

constexpr char kMagic[4] = {'K', 'V', 'D', 'P'};
// The header is 4 signature bytes, a 2-byte version, 2 flag bytes and an 8-byte payload length.
constexpr size_t kHeader = 16;  // magic, version, flags, payload length
constexpr size_t kTrailer = 4;  // CRC-32

}  // namespace

namespace detail {
void encodeVariant(const Variant& v, std::string& out) {
  Writer w;
  w.value(v, 0);
  // Copies only len bytes because out can be longer than what was written.
  out.assign(reinterpret_cast<const char*>(w.out.data()), w.len);
}
Variant decodeVariant(std::string_view bytes) {
  // Empty input decodes to Null rather than being read as a truncated value.
  if (bytes.empty()) return Variant(Null);
  Reader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, 0};
  return r.value(0);
}
}  // namespace detail

std::vector<uint8_t> DataPacket::serialize() const {
  validate();
  Writer w;
  w.raw(kMagic, 4);
  w.u16(kVersion);
  // Bit 0 carries complete and bit 1 carries isDelta; deserialize reads the same bits.
  w.u16(static_cast<uint16_t>((complete ? 1 : 0) | (isDelta ? 2 : 0)));
  w.u64(0);  // payload length, patched below
  w.defs(fields, 0);
  w.varint(properties.size());
  for (const auto& [name, v] : properties) {
    w.str(name);
    w.value(v, 0);
  }
  w.rows(fields, rows, isDelta, 0);
  // The length is known only after the payload is written, so it is patched into bytes 8 to 15,
  // little-endian; the CRC covers the payload only, not the header.
  uint64_t len = w.len - kHeader;
  for (int i = 0; i < 8; ++i) w.out[8 + i] = static_cast<uint8_t>((len >> (8 * i)) & 0xFF);
  w.u32(crc32(w.out.data() + kHeader, static_cast<size_t>(len)));
  return w.take();
}

DataPacket DataPacket::deserialize(const uint8_t* data, size_t size) {
  // Checks run in order: size, signature, version, then length, then checksum; the payload is
  // parsed only once all of them pass.
  if (!data || size < kHeader + kTrailer)
    throw DataPacketError("data packet truncated: " + std::to_string(size) +
                          " bytes, less than its header");
  if (std::memcmp(data, kMagic, 4) != 0) throw DataPacketError("not a data packet (bad signature)");
  // Starts at offset 4, just past the signature, to read version, flags and length from the
  // header.
  Reader h{data, size, 4, 0};
  uint16_t version = h.u16();
  if (version != kVersion)
    throw DataPacketError("data packet version " + std::to_string(version) +
                          " is not supported (expected " + std::to_string(kVersion) + ")");
  uint16_t flags = h.u16();
  uint64_t len = h.u64();
  // A length beyond the bytes present is reported as truncation and a shorter one as trailing
  // bytes; after both checks len fits exactly before the trailer.
  if (len > size - kHeader - kTrailer)
    throw DataPacketError("data packet truncated: " + std::to_string(len) +
                          " payload bytes announced, " + std::to_string(size - kHeader - kTrailer) +
                          " present");
  if (len != size - kHeader - kTrailer)
    throw DataPacketError("data packet corrupted: " +
                          std::to_string(size - kHeader - kTrailer - len) + " bytes after its end");
  const uint8_t* payload = data + kHeader;
  uint32_t stored = 0;
  // The stored CRC is read explicitly as little-endian from the four bytes after the payload.
  for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(payload[len + i]) << (8 * i);
  if (crc32(payload, static_cast<size_t>(len)) != stored)
    throw DataPacketError("data packet corrupted: checksum mismatch");

  DataPacket pk;
  pk.complete = flags & 1;
  pk.isDelta = flags & 2;
  Reader r{payload, static_cast<size_t>(len), 0, kHeader};
  pk.fields = r.defs(0);
  // Each property needs at least a name length byte and a value tag, hence the two-byte minimum.
  size_t props = r.count(2);
  pk.properties.reserve(props);
  for (size_t i = 0; i < props; ++i) {
    std::string name = r.str();
    pk.properties.emplace_back(std::move(name), r.value(0));
  }
  pk.rows = r.rows(pk.fields, pk.isDelta, 0);
  // Every payload byte must be consumed; leftover bytes mean the rows did not match the
  // definitions.
  if (r.at != r.n)
    throw DataPacketError("data packet corrupted: " + std::to_string(r.n - r.at) +
                          " unread bytes at its end");
  return pk;
}

}  // namespace kv
