#pragma once
// Row storage of the client dataset (internal to the engine).
//
// A row is one heap buffer that holds only what the row has:
//   u32 size (top bits: width of the offsets), null bitmap, stored bitmap,
//   one offset per stored value plus an end offset, the stored values.
// A column that is null costs its null bit; a column holding its type's
// empty value (empty text, 0, false) costs its two bits and nothing else.
// Other values are stored packed: 8 bytes for numbers, the bytes of a text.
// A column is found by counting the stored bits before it (popcount), so
// access by column stays constant time. Offsets take 1, 2 or 4 bytes, the
// fewest that reach the end of the row. Records keep the current row, the original row while a
// change is logged, and the nested tables of the row.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/DataPacket.h"

namespace kv {
class ClientDataSet;
namespace detail {

enum class Store : uint8_t { None, Int, Float, Bool, Text, Var };

Store storeOf(FieldType t);

struct Schema {
  std::vector<FieldDef> defs;  // packet columns first, then internally calculated ones
  std::vector<Store> store;
  std::vector<int> nestedOrdinal;               // per column, -1 when not nested
  std::vector<std::shared_ptr<Schema>> nested;  // per nested ordinal
  int packetColumns = 0;
  int bitmapBytes = 0;

  int columns() const { return static_cast<int>(defs.size()); }
  int column(std::string_view name) const;
  int nestedCount() const { return static_cast<int>(nested.size()); }
  // Packet metadata (packet columns, nested ones recursively).
  std::vector<FieldDef> packetDefs() const;
  // Whether packet metadata is this schema's packetDefs() (without copying them).
  bool matchesPacket(const std::vector<FieldDef>& fields) const;
  void finish();  // computes store, nestedOrdinal and bitmapBytes from defs

  static std::shared_ptr<Schema> fromDefs(const std::vector<FieldDef>& defs);
};

// Encodes a value of a variant or object column into bytes and back.
void encodeVariant(const Variant& v, std::string& out);
Variant decodeVariant(std::string_view bytes);

class RowBuf {
 public:
  RowBuf() = default;
  RowBuf(RowBuf&&) noexcept = default;
  RowBuf& operator=(RowBuf&&) noexcept = default;

  // values: one per column (missing trailing ones are null). Raises
  // DataSetError naming the column when a value does not fit.
  static RowBuf build(const Schema& s, const std::vector<Variant>& values);
  RowBuf clone() const;
  bool empty() const { return !p_; }
  uint32_t bytes() const;

  bool isNull(int col) const { return (p_[4 + col / 8] >> (col % 8)) & 1; }
  // False for a null column and for one holding its type's empty value.
  bool isStored(const Schema& s, int col) const {
    return (p_[4 + s.bitmapBytes + col / 8] >> (col % 8)) & 1;
  }
  int64_t i64(const Schema& s, int col) const;
  double f64(const Schema& s, int col) const;
  std::string_view text(const Schema& s, int col) const;
  const uint8_t* data() const { return p_.get(); }
  Variant get(const Schema& s, int col) const;
  void decodeAll(const Schema& s, std::vector<Variant>& out) const;

 private:
  std::unique_ptr<uint8_t[]> p_;
  // Bytes of a stored column.
  std::string_view stored(const Schema& s, int col) const;
};

class Table;

// The nested tables of a record, one pointer wide (most records have none):
// the count sits in front of the pointers in one block.
class NestedTables {
 public:
  using Ptr = std::shared_ptr<Table>;
  NestedTables() = default;
  NestedTables(NestedTables&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  NestedTables& operator=(NestedTables&& o) noexcept {
    if (this != &o) {
      clear();
      b_ = o.b_;
      o.b_ = nullptr;
    }
    return *this;
  }
  ~NestedTables() { clear(); }

  size_t size() const { return b_ ? *reinterpret_cast<const size_t*>(b_) : 0; }
  bool empty() const { return !b_; }
  Ptr* begin() const { return b_ ? reinterpret_cast<Ptr*>(b_ + kHead) : nullptr; }
  Ptr* end() const { return begin() + size(); }
  Ptr& operator[](size_t i) const { return begin()[i]; }
  void reserve(size_t) {}
  void push_back(Ptr p);
  void clear();

 private:
  static constexpr size_t kHead = 16;  // count, padded for the pointers' alignment
  unsigned char* b_ = nullptr;
};

struct Record {
  RowBuf cur;
  RowBuf orig;  // while Modified or Deleted
  NestedTables nested;
  int64_t seq = 0;
  UpdateStatus status = UpdateStatus::Unmodified;
  bool live = true;
  bool visible() const { return live && status != UpdateStatus::Deleted; }
};

class Table {
 public:
  explicit Table(std::shared_ptr<const Schema> s);
  std::shared_ptr<const Schema> schema;
  std::vector<Record> records;
  std::vector<uint32_t> natural;  // visible records in sequence order
  uint64_t serial;
  int64_t maxSeq = 0;
  std::vector<ClientDataSet*> cursors;

  Record newRecord() const;  // empty nested tables included
  // Adds a record before the visible record `before` (UINT32_MAX: at the end).
  uint32_t add(Record r, uint32_t before);
  void loadRows(const PacketRows& rows);
  void rebuildNatural();
  std::shared_ptr<Table> deepCopy() const;
  // Takes over the rows of `other` keeping this table's identity.
  void restoreFrom(Table& other);
  int changeCount() const;
  bool hasChanges() const;
  void mergeAll();
  void cancelAll();
  void mergeRecord(uint32_t id);
  void cancelRecord(uint32_t id);
  void markDeleted(uint32_t id);
  void eraseFromNatural(uint32_t id);
  void fillPacketRows(PacketRows& out) const;
  // Rebuilds the visible order of this table and the tables nested in it,
  // and brings every cursor on them back in step.
  static void resyncTree(Table& t, std::set<Table*>& seen);
  // The same for the tables in `changed` only; the others keep their order.
  static void resyncChanged(Table& t, const std::set<Table*>& changed, std::set<Table*>& seen);
  Variant value(uint32_t rec, int col) const { return records[rec].cur.get(*schema, col); }

 private:
  void renumber();
};

}  // namespace detail
}  // namespace kv
