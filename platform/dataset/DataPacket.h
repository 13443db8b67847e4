#pragma once
// DataPacket: the unit that travels between a provider and a client dataset.
//
// A packet carries metadata (field definitions, nested ones included) and
// rows. A row holds one value per field definition, in definition order; the
// value of a nested-dataset field is left empty and its rows are in
// `nested[k]`, where k counts the nested-dataset fields of the definition list
// (0 for the first one). Nested rows follow the same rules recursively, with
// the nested field's `children` as their metadata.
//
// Values are kv::Variant of these kinds per field type:
//   texts (string, fixed char, wide string, memo) -> Text (UTF-8)
//   blob, bytes, var-bytes                         -> Text holding raw bytes
//   integer types and auto-increment               -> Int
//   float, currency, BCD                           -> Float
//   date, time, date-time                          -> DateTime (days since 1899-12-30)
//   boolean                                        -> Bool
//   variant, object                                -> any scalar or array
// and Null for a missing value. Anything else is converted when loaded.
//
// A delta packet (the change log sent to ApplyUpdates) is a packet of the
// same shape in which every row carries its update status:
//   Inserted : `values` are the new row;
//   Modified : `original` are the values as fetched, `values` the new ones;
//   Deleted  : `original` (and `values`) are the values as fetched;
//   Unmodified: a master row sent only because its nested rows changed; its
//               `values` are the current values so the server can find it.
// `rowId` numbers every delta row (master and nested alike, unique within
// the packet); the provider reports rejected rows by that number.
//
// Binary form (see serialize): little-endian,
//   magic "KVDP", u16 version, u16 flags, u64 payload length, payload,
//   u32 CRC-32 of the payload.
// A packet that is truncated, too long, of another version or whose checksum
// or structure does not match is refused with DataPacketError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/DataSetTypes.h"

namespace kv {

class DataPacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;                    // characters for texts, bytes for bytes; 0 otherwise
  uint8_t attributes = 0;          // FieldAttribute bits
  std::vector<FieldDef> children;  // metadata of a nested-dataset field

  bool required() const { return attributes & AttrRequired; }
  bool readOnly() const { return attributes & AttrReadOnly; }
  bool isKey() const { return attributes & AttrKey; }
  bool operator==(const FieldDef&) const = default;
};

struct PacketRow;

// The rows of one nested dataset inside one master row.
using PacketRows = std::vector<PacketRow>;

struct PacketRow {
  std::vector<Variant> values;
  std::vector<PacketRows> nested;  // one entry per nested-dataset field
  // Delta packets only.
  UpdateStatus status = UpdateStatus::Unmodified;
  uint32_t rowId = 0;
  std::vector<Variant> original;  // Modified and Deleted rows
};

struct DataPacket {
  std::vector<FieldDef> fields;
  PacketRows rows;
  // False when the provider holds further rows of the same result
  // (fetch on demand asks for the next packet).
  bool complete = true;
  bool isDelta = false;
  // Free-form name/value extras (e.g. the total record count).
  std::vector<std::pair<std::string, Variant>> properties;

  // Index of the field definition with the given name (case-insensitive), -1 when none.
  int fieldIndex(std::string_view name) const;
  // Ordinal among nested-dataset fields of the definition at `fieldIndex`, -1 when not nested.
  int nestedOrdinal(int fieldIndex) const;
  int nestedCount() const;
  // Total rows including nested ones.
  size_t totalRows() const;

  // Checks the shape: every row has one value per field, one nested table
  // per nested field, recursively. Raises DataPacketError naming the place.
  void validate() const;

  std::vector<uint8_t> serialize() const;
  // Raises DataPacketError ("data packet truncated ...", "... checksum ...").
  static DataPacket deserialize(const uint8_t* data, size_t size);
  static DataPacket deserialize(const std::vector<uint8_t>& bytes) {
    return deserialize(bytes.data(), bytes.size());
  }

  static constexpr uint16_t kVersion = 1;
};

// Nested-field helper shared by the engine and the providers.
int nestedFieldCount(const std::vector<FieldDef>& fields);

}  // namespace kv
