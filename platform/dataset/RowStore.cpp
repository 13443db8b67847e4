/*
 * Turns field definitions into a Schema, packs each row's values into one RowBuf buffer, and keeps
 * a table's records together with their change state. Schema::finish derives every column's
 * storage kind, nested ordinal and bitmap size, and must run once defs are set. RowBuf::build uses
 * those to encode values, and the accessors find a column's bytes by counting the stored bits
 * before it. A Table owns Records, each with its current row, the original row of a modified or
 * deleted record, and one nested Table per dataset column. natural lists the visible records in
 * seq order.
 */
#include "platform/dataset/RowStore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "platform/Dispatch.h"

namespace kv::detail {

// DateTime values share the Float store and are told apart again by the field type when read.
// Nested dataset columns get None, so a row never holds bytes for them.
Store storeOf(FieldType t) {
  if (isIntegerType(t)) return Store::Int;
  if (isFloatType(t) || isDateTimeType(t)) return Store::Float;
  if (t == FieldType::Boolean) return Store::Bool;
  if (isTextType(t) || isBinaryType(t)) return Store::Text;
  if (t == FieldType::Variant || t == FieldType::Object) return Store::Var;
  return Store::None;  // nested dataset, aggregate
}

// A linear scan where the first matching definition wins; -1 when no column matches.
int Schema::column(std::string_view name) const {
  for (size_t i = 0; i < defs.size(); ++i)
    if (sameText(defs[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Clears the derived vectors first, so calling it again on changed defs gives no stale entries. A
// nested schema is built recursively from each dataset column's children.
void Schema::finish() {
  store.clear();
  nestedOrdinal.clear();
  nested.clear();
  for (const auto& d : defs) {
    store.push_back(storeOf(d.type));
    if (d.type == FieldType::DataSet) {
      // Dataset columns are numbered in order, for example types [Int, DataSet, Text, DataSet]
      // give nestedOrdinal [-1, 0, -1, 1].
      nestedOrdinal.push_back(static_cast<int>(nested.size()));
      nested.push_back(fromDefs(d.children));
    } else {
      nestedOrdinal.push_back(-1);
    }
  }
  // One bit per column, rounded up: 9 columns need 2 bytes per bitmap.
  bitmapBytes = (columns() + 7) / 8;
}

// Every given definition counts as a packet column here.
std::shared_ptr<Schema> Schema::fromDefs(const std::vector<FieldDef>& defs) {
  auto s = std::make_shared<Schema>();
  s->defs = defs;
  s->packetColumns = static_cast<int>(defs.size());
  s->finish();
  return s;
}

std::vector<FieldDef> Schema::packetDefs() const {
  std::vector<FieldDef> out(defs.begin(), defs.begin() + packetColumns);
  for (auto& d : out)
    if (d.type == FieldType::DataSet)
      d.children = nested[nestedOrdinal[&d - out.data()]]->packetDefs();
  return out;
}

// Compares name, type, size and attributes column by column, recursing into nested schemas, so no
// packetDefs copy is built.
bool Schema::matchesPacket(const std::vector<FieldDef>& fields) const {
  if (static_cast<int>(fields.size()) != packetColumns) return false;
  for (int i = 0; i < packetColumns; ++i) {
    const FieldDef& a = defs[i];
    const FieldDef& b = fields[i];
    if (a.name != b.name || a.type != b.type || a.size != b.size || a.attributes != b.attributes)
      return false;
    if (a.type == FieldType::DataSet && !nested[nestedOrdinal[i]]->matchesPacket(b.children))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- rows

namespace {
// memcpy allows the unaligned positions inside a row buffer; values are in native byte order.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Text values are quoted in the message; other values are named by their variant type.
[[noreturn]] void badValue(const Schema& s, int col, const Variant& v, const char* why) {
  throw DataSetError("Value " +
                     (v.isText() ? "'" + v.toString() + "'" : std::string(varTypeName(v.type()))) +
                     " does not fit field '" + s.defs[col].name + "' (" +
                     fieldTypeName(s.defs[col].type) + "): " + why);
}
}  // namespace

namespace {

// Size word: the row's bytes, and in the top two bits the width of its
// offsets (0: 1 byte, 1: 2 bytes, 2: 4 bytes).
constexpr uint32_t kSizeMask = 0x3FFFFFFFu;

// One column of a row being built: its state and, when stored, its bytes.
struct Cell {
  // Null sets the null bit; Empty sets neither bit and costs no bytes; Stored sets the stored bit
  // and may add bytes.
  enum : uint8_t { Null, Empty, Stored } state = Null;
  uint32_t len = 0;
  const char* p = nullptr;
  // Holds a number's 8 bytes so that the copy loop can take them from here when p is null.
  uint64_t bits = 0;  // numbers
};

// Counts the stored columns before col, which is the index of col's offset. Example: col 70 adds
// the popcount of the first 8 bytes (columns 0 to 63), then reads one byte and keeps its low 6
// bits.
int rankBefore(const uint8_t* bitmap, int col) {
  int r = 0, i = 0;
  for (; i + 64 <= col; i += 64) {
    uint64_t w;
    std::memcpy(&w, bitmap + i / 8, 8);
    r += std::popcount(w);
  }
  // Reads only the bytes that hold bits below col, so the read stops at the last byte that still
  // contains one of them.
  if (const int rest = col - i) {
    uint64_t w = 0;
    std::memcpy(&w, bitmap + i / 8, static_cast<size_t>((rest + 7) / 8));
    r += std::popcount(w & ((uint64_t{1} << rest) - 1));
  }
  return r;
}

}  // namespace

// Two passes. The first turns each value into a Cell and sums the stored count and data bytes. The
// second writes the header, both bitmaps, the offsets and the data into one exact-size buffer.
RowBuf RowBuf::build(const Schema& s, const std::vector<Variant>& values) {
  const int n = s.columns();
  const int given = std::min(n, static_cast<int>(values.size()));
  // Per-thread scratch reused across calls, so building a row usually allocates only the row
  // itself.
  thread_local std::vector<Cell> cells;
  thread_local std::vector<std::string> owned;  // texts made from other kinds
  cells.assign(static_cast<size_t>(n), Cell{});
  owned.clear();
  // Each column adds at most one string. With this capacity push_back never reallocates, so the
  // cell.p pointers into earlier strings stay valid.
  owned.reserve(static_cast<size_t>(n));
  int stored = 0;
  size_t data = 0;
  for (int c = 0; c < given; ++c) {
    const Variant& v = values[c];
    // Columns past the given values, empty or null variants and None columns all stay Null.
    if (v.isEmptyOrNull() || s.store[c] == Store::None) continue;
    Cell& cell = cells[c];
    cell.state = Cell::Empty;
    try {
      switch (s.store[c]) {
        case Store::Int: {
          int64_t i = v.toInt();
          std::memcpy(&cell.bits, &i, 8);
          // Zero stays Empty and costs no data bytes.
          if (i) cell.len = 8;
          break;
        }
        case Store::Float: {
          double d = v.type() == VarType::DateTime ? v.toDateTime() : v.toFloat();
          std::memcpy(&cell.bits, &d, 8);
          // The test is on the bits, so only +0.0 is Empty.
          if (cell.bits) cell.len = 8;  // -0.0 and NaN keep their bits
          break;
        }
        case Store::Bool:
          // A true value is its stored bit alone.
          if (v.toBool()) cell.state = Cell::Stored;
          break;
        case Store::Text:
          if (v.type() == VarType::Text) {
            // Points into the caller's value without copying, which is valid while values lives
            // during this call.
            cell.p = v.text().data();
            cell.len = static_cast<uint32_t>(v.text().size());
          } else {
            owned.push_back(v.toString());
            cell.p = owned.back().data();
            cell.len = static_cast<uint32_t>(owned.back().size());
          }
          break;
        case Store::Var: {
          owned.emplace_back();
          encodeVariant(v, owned.back());
          cell.p = owned.back().data();
          cell.len = static_cast<uint32_t>(owned.back().size());
          // Forced to Stored, so a variant column is not treated as empty even when its encoding
          // has no bytes.
          cell.state = Cell::Stored;
          break;
        }
        case Store::None:
          break;
      }
    } catch (const VariantError& e) {
      // Conversion failures become a DataSetError that names the column.
      badValue(s, c, v, e.what());
    }
    if (cell.len) cell.state = Cell::Stored;
    if (cell.state == Cell::Stored) {
      ++stored;
      data += cell.len;
    }
  }
  const size_t bitmaps = 4 + 2 * static_cast<size_t>(s.bitmapBytes);
  // The narrowest offsets that reach the end of the row.
  size_t width = 1, head = 0;
  // Example: 3 columns (bitmaps 6 bytes), 2 stored numbers (data 16): width 1 gives head 6+3=9 and
  // total 25 ≤ 255, so 1-byte offsets. Width 4 is taken without a test.
  for (; width <= 4; width *= 2) {
    head = bitmaps + width * static_cast<size_t>(stored + 1);
    if (width == 4 || head + data <= (size_t{1} << (8 * width)) - 1) break;
  }
  const size_t total = head + data;
  // The top two bits of the size word hold the width code, so a row can have at most 30 bits of
  // size.
  if (total > kSizeMask) throw DataSetError("row too large");
  RowBuf r;
  r.p_.reset(new uint8_t[total]);
  uint8_t* p = r.p_.get();
  // Zeroes the size word and both bitmaps. Offsets and data are all written below.
  std::memset(p, 0, bitmaps);
  const uint32_t widthCode = width == 1 ? 0 : width == 2 ? 1 : 2;
  put32(p, static_cast<uint32_t>(total) | (widthCode << 30));
  uint8_t* nulls = p + 4;
  uint8_t* storedBits = nulls + s.bitmapBytes;
  uint8_t* offsets = p + bitmaps;
  auto putOffset = [&](int i, size_t at) {
    if (width == 1) {
      offsets[i] = static_cast<uint8_t>(at);
    } else if (width == 2) {
      uint16_t o = static_cast<uint16_t>(at);
      std::memcpy(offsets + 2 * i, &o, 2);
    } else {
      put32(offsets + 4 * i, static_cast<uint32_t>(at));
    }
  };
  // Offsets are absolute from the buffer start. Stored cells are written in column order, so each
  // cell's offset index is its rank in the stored bitmap.
  size_t at = head;
  int k = 0;
  for (int c = 0; c < n; ++c) {
    const Cell& cell = cells[c];
    if (cell.state == Cell::Null) {
      nulls[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
      continue;
    }
    if (cell.state == Cell::Empty) continue;
    storedBits[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    putOffset(k++, at);
    if (cell.len)
      std::memcpy(p + at, cell.p ? static_cast<const void*>(cell.p) : &cell.bits, cell.len);
    at += cell.len;
  }
  // The end offset lets stored() take each length as the next offset minus this one.
  putOffset(k, at);
  return r;
}

// Copies exactly the size recorded in the row; an empty row gives an empty copy.
RowBuf RowBuf::clone() const {
  RowBuf r;
  if (!p_) return r;
  uint32_t n = get32(p_.get()) & kSizeMask;
  r.p_.reset(new uint8_t[n]);
  std::memcpy(r.p_.get(), p_.get(), n);
  return r;
}

uint32_t RowBuf::bytes() const { return p_ ? get32(p_.get()) & kSizeMask : 0; }

// Requires a non-empty row and a stored column. Callers check isStored first, because a rank for
// an unstored column would point at a neighbour's bytes.
std::string_view RowBuf::stored(const Schema& s, int col) const {
  const uint8_t* p = p_.get();
  const int k = rankBefore(p + 4 + s.bitmapBytes, col);
  const uint8_t* offsets = p + 4 + 2 * s.bitmapBytes;
  uint32_t from, to;
  switch (get32(p) >> 30) {
    case 0:
      from = offsets[k];
      to = offsets[k + 1];
      break;
    case 1: {
      uint16_t o[2];
      // Reads both neighbouring 16-bit offsets in one copy.
      std::memcpy(o, offsets + 2 * k, 4);
      from = o[0];
      to = o[1];
      break;
    }
    default:
      from = get32(offsets + 4 * k);
      to = get32(offsets + 4 * k + 4);
  }
  return {reinterpret_cast<const char*>(p + from), to - from};
}

int64_t RowBuf::i64(const Schema& s, int col) const {
  // Not stored means null, zero or false, all read as 0. A stored Bool has no bytes and means
  // true.
  if (!isStored(s, col)) return 0;
  if (s.store[col] == Store::Bool) return 1;
  int64_t v;
  std::memcpy(&v, stored(s, col).data(), 8);
  return v;
}
double RowBuf::f64(const Schema& s, int col) const {
  // Also returns 0 for a null column, the same as for +0.0.
  if (!isStored(s, col)) return 0;
  double v;
  std::memcpy(&v, stored(s, col).data(), 8);
  return v;
}
std::string_view RowBuf::text(const Schema& s, int col) const {
  if (!isStored(s, col)) return {};
  return stored(s, col);
}

Variant RowBuf::get(const Schema& s, int col) const {
  if (!p_ || isNull(col)) return Variant(Null);
  switch (s.store[col]) {
    case Store::Int:
      return Variant(static_cast<long long>(i64(s, col)));
    case Store::Float:
      // The double is rebuilt as a DateTime when the field type says so, because both share the
      // Float store.
      if (isDateTimeType(s.defs[col].type)) return Variant::dateTime(f64(s, col));
      return Variant(f64(s, col));
    case Store::Bool:
      // For Bool the stored bit is the value itself.
      return Variant(isStored(s, col));
    case Store::Text:
      return Variant(std::string(text(s, col)));
    case Store::Var:
      return decodeVariant(text(s, col));
    case Store::None:
      break;
  }
  return Variant(Null);
}

void RowBuf::decodeAll(const Schema& s, std::vector<Variant>& out) const {
  out.resize(s.columns());
  for (int c = 0; c < s.columns(); ++c) out[c] = get(s, c);
}

// ---------------------------------------------------------------- nested

void NestedTables::push_back(Ptr p) {
  // Each push allocates a block of exactly n+1 pointers and moves the old ones over, so growth is
  // linear per push. reserve does nothing.
  const size_t n = size();
  auto* nb = static_cast<unsigned char*>(::operator new(kHead + (n + 1) * sizeof(Ptr)));
  *reinterpret_cast<size_t*>(nb) = n + 1;
  Ptr* to = reinterpret_cast<Ptr*>(nb + kHead);
  Ptr* from = begin();
  for (size_t i = 0; i < n; ++i) new (to + i) Ptr(std::move(from[i]));
  new (to + n) Ptr(std::move(p));
  // Destroys the moved-from pointers and frees the old block before the new block is adopted.
  clear();
  b_ = nb;
}

void NestedTables::clear() {
  if (!b_) return;
  for (Ptr* it = begin(); it != end(); ++it) it->~Ptr();
  ::operator delete(b_);
  b_ = nullptr;
}

// ---------------------------------------------------------------- table

static std::atomic<uint64_t> g_serial{0};

// Each Table gets a distinct, increasing serial, even when tables are built on several threads.
Table::Table(std::shared_ptr<const Schema> s) : schema(std::move(s)), serial(++g_serial) {}

Record Table::newRecord() const {
  Record r;
  r.nested.reserve(schema->nested.size());
  // One empty table per nested schema, in nested-ordinal order.
  for (const auto& ns : schema->nested) r.nested.push_back(std::make_shared<Table>(ns));
  return r;
}

// Gives every live record (deleted ones included) the seq 1024, 2048, … in its current seq order,
// which leaves gaps for later inserts. natural stays sorted because the relative order is
// unchanged.
void Table::renumber() {
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < records.size(); ++i)
    if (records[i].live) all.push_back(i);
  // Records with equal seq keep their index order.
  std::stable_sort(all.begin(), all.end(),
                   [&](uint32_t a, uint32_t b) { return records[a].seq < records[b].seq; });
  int64_t s = 0;
  for (uint32_t id : all) records[id].seq = (s += 1024);
  maxSeq = s;
}

// Returns the new record's index. Appends when before is UINT32_MAX or not visible; otherwise
// places the record between before and the visible record ahead of it.
uint32_t Table::add(Record r, uint32_t before) {
  const uint32_t id = static_cast<uint32_t>(records.size());
  auto it = natural.end();
  if (before != UINT32_MAX) it = std::find(natural.begin(), natural.end(), before);
  if (it == natural.end()) {
    r.seq = (maxSeq += 1024);
    records.push_back(std::move(r));
    natural.push_back(id);
    return id;
  }
  const size_t pos = static_cast<size_t>(it - natural.begin());
  auto gapBefore = [&]() -> int64_t {
    // At the front, a point 2048 below the first seq serves as the lower bound.
    return pos == 0 ? records[natural[0]].seq - 2048 : records[natural[pos - 1]].seq;
  };
  int64_t lo = gapBefore(), hi = records[natural[pos]].seq;
  // No integer lies strictly between lo and hi. After renumbering, neighbouring seqs differ by at
  // least 1024.
  if (hi - lo < 2) {
    renumber();
    lo = gapBefore();
    hi = records[natural[pos]].seq;
  }
  // Example: lo 1024 and hi 2048 give seq 1536.
  r.seq = lo + (hi - lo) / 2;
  records.push_back(std::move(r));
  natural.insert(natural.begin() + static_cast<std::ptrdiff_t>(pos), id);
  return id;
}

// Appends rows, each with one nested table per nested schema. A nested table is filled only when
// the packet row carries rows for it.
void Table::loadRows(const PacketRows& rows) {
  records.reserve(records.size() + rows.size());
  natural.reserve(natural.size() + rows.size());
  for (const auto& pr : rows) {
    Record r;
    try {
      r.cur = RowBuf::build(*schema, pr.values);
    } catch (const DataSetError& e) {
      // Adds the row's index within this packet to the message.
      throw DataPacketError(std::string("data packet row ") + std::to_string(&pr - rows.data()) +
                            ": " + e.what());
    }
    if (!schema->nested.empty()) {
      r.nested.reserve(schema->nested.size());
      for (size_t k = 0; k < schema->nested.size(); ++k) {
        auto t = std::make_shared<Table>(schema->nested[k]);
        if (k < pr.nested.size()) t->loadRows(pr.nested[k]);
        r.nested.push_back(std::move(t));
      }
    }
    r.seq = (maxSeq += 1024);
    // Pushed before the record so that records.size() is still the new index.
    natural.push_back(static_cast<uint32_t>(records.size()));
    records.push_back(std::move(r));
  }
}

// Only records that are live and not deleted, sorted by seq.
void Table::rebuildNatural() {
  natural.clear();
  for (uint32_t i = 0; i < records.size(); ++i)
    if (records[i].visible()) natural.push_back(i);
  std::stable_sort(natural.begin(), natural.end(),
                   [&](uint32_t a, uint32_t b) { return records[a].seq < records[b].seq; });
}

// The copy gets a new serial and an empty cursor list. Row buffers and nested tables are copied
// recursively, so nothing is shared.
std::shared_ptr<Table> Table::deepCopy() const {
  auto t = std::make_shared<Table>(schema);
  t->records.reserve(records.size());
  for (const auto& r : records) {
    Record c;
    c.cur = r.cur.clone();
    c.orig = r.orig.clone();
    c.seq = r.seq;
    c.status = r.status;
    c.live = r.live;
    for (const auto& n : r.nested) c.nested.push_back(n->deepCopy());
    t->records.push_back(std::move(c));
  }
  t->natural = natural;
  t->maxSeq = maxSeq;
  return t;
}

// Leaves other without records. Records at the same index keep this table's nested Table objects,
// which are refilled recursively from the incoming ones.
void Table::restoreFrom(Table& other) {
  // Nested tables keep their identity too: cursors may be bound to them.
  std::vector<Record> incoming = std::move(other.records);
  for (size_t i = 0; i < incoming.size() && i < records.size(); ++i) {
    auto& mine = records[i].nested;
    auto& theirs = incoming[i].nested;
    for (size_t k = 0; k < mine.size() && k < theirs.size(); ++k) {
      mine[k]->restoreFrom(*theirs[k]);
      // Puts the surviving object into the incoming record, so the incoming nested table is
      // dropped.
      theirs[k] = mine[k];
    }
  }
  records = std::move(incoming);
  natural = std::move(other.natural);
  maxSeq = other.maxSeq;
}

// Counts live Inserted, Modified and Deleted records, and adds the nested changes under every live
// record, even an unmodified one.
int Table::changeCount() const {
  int n = 0;
  for (const auto& r : records) {
    if (!r.live) continue;
    if (r.status != UpdateStatus::Unmodified) ++n;
    for (const auto& t : r.nested) n += t->changeCount();
  }
  return n;
}

bool Table::hasChanges() const {
  for (const auto& r : records) {
    if (!r.live) continue;
    if (r.status != UpdateStatus::Unmodified) return true;
    for (const auto& t : r.nested)
      if (t->hasChanges()) return true;
  }
  return false;
}

// A merged deletion releases the record's buffers and nested tables, but the slot stays, so other
// record indexes remain valid.
void Table::mergeRecord(uint32_t id) {
  Record& r = records[id];
  if (!r.live) return;
  if (r.status == UpdateStatus::Deleted) {
    r.live = false;
    r.cur = RowBuf();
    r.orig = RowBuf();
    r.nested.clear();
    return;
  }
  r.status = UpdateStatus::Unmodified;
  r.orig = RowBuf();
}

void Table::mergeAll() {
  for (uint32_t i = 0; i < records.size(); ++i) {
    mergeRecord(i);
    for (auto& t : records[i].nested) t->mergeAll();
  }
}

// An insertion is dropped outright. An edit or deletion gets its original row back, then nested
// changes are cancelled.
void Table::cancelRecord(uint32_t id) {
  Record& r = records[id];
  if (!r.live) return;
  switch (r.status) {
    case UpdateStatus::Inserted:
      r.live = false;
      r.cur = RowBuf();
      r.nested.clear();
      eraseFromNatural(id);
      return;
    case UpdateStatus::Modified:
    case UpdateStatus::Deleted:
      r.cur = std::move(r.orig);
      r.orig = RowBuf();
      break;
    case UpdateStatus::Unmodified:
      break;
  }
  r.status = UpdateStatus::Unmodified;
  for (auto& t : r.nested) t->cancelAll();
}

// Rebuilding afterwards brings records whose deletion was cancelled back into the visible order.
void Table::cancelAll() {
  for (uint32_t i = 0; i < records.size(); ++i) cancelRecord(i);
  rebuildNatural();
}

void Table::eraseFromNatural(uint32_t id) {
  auto it = std::find(natural.begin(), natural.end(), id);
  if (it != natural.end()) natural.erase(it);
}

// Repeated calls and dropped records are ignored.
void Table::markDeleted(uint32_t id) {
  Record& r = records[id];
  if (!r.live || r.status == UpdateStatus::Deleted) return;
  // The lines of a deleted row go with it, inside it in the delta.
  for (auto& t : r.nested)
    for (uint32_t c = 0; c < t->records.size(); ++c) t->markDeleted(c);
  // Nested rows are no longer visible once their parent is deleted.
  for (auto& t : r.nested) t->natural.clear();
  if (r.status == UpdateStatus::Inserted) {
    r.live = false;
    r.cur = RowBuf();
    r.nested.clear();
  } else {
    // Only the first change takes the snapshot; a Modified record keeps its earlier original.
    if (r.status == UpdateStatus::Unmodified) r.orig = r.cur.clone();
    r.status = UpdateStatus::Deleted;
  }
  eraseFromNatural(id);
}

// Writes visible records in natural order, packet columns only, with nested rows recursively in
// nested-ordinal order.
void Table::fillPacketRows(PacketRows& out) const {
  const Schema& s = *schema;
  out.reserve(out.size() + natural.size());
  for (uint32_t id : natural) {
    const Record& r = records[id];
    PacketRow pr;
    pr.values.resize(s.packetColumns);
    for (int c = 0; c < s.packetColumns; ++c)
      if (s.store[c] != Store::None) pr.values[c] = r.cur.get(s, c);
    for (const auto& t : r.nested) {
      pr.nested.emplace_back();
      t->fillPacketRows(pr.nested.back());
    }
    out.push_back(std::move(pr));
  }
}

}  // namespace kv::detail
