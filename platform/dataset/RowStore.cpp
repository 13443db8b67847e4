#include "platform/dataset/RowStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Dispatch.h"

namespace kv::detail {

Store storeOf(FieldType t) {
  if (isIntegerType(t)) return Store::Int;
  if (isFloatType(t) || isDateTimeType(t)) return Store::Float;
  if (t == FieldType::Boolean) return Store::Bool;
  if (isTextType(t) || isBinaryType(t)) return Store::Text;
  if (t == FieldType::Variant || t == FieldType::Object) return Store::Var;
  return Store::None;  // nested dataset, aggregate
}

int Schema::column(std::string_view name) const {
  for (size_t i = 0; i < defs.size(); ++i)
    if (sameText(defs[i].name, name)) return static_cast<int>(i);
  return -1;
}

void Schema::finish() {
  store.clear();
  nestedOrdinal.clear();
  nested.clear();
  for (const auto& d : defs) {
    store.push_back(storeOf(d.type));
    if (d.type == FieldType::DataSet) {
      nestedOrdinal.push_back(static_cast<int>(nested.size()));
      nested.push_back(fromDefs(d.children));
    } else {
      nestedOrdinal.push_back(-1);
    }
  }
  bitmapBytes = (columns() + 7) / 8;
}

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

// ---------------------------------------------------------------- rows

namespace {
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
[[noreturn]] void badValue(const Schema& s, int col, const Variant& v, const char* why) {
  throw DataSetError("Value " +
                     (v.isText() ? "'" + v.toString() + "'" : std::string(varTypeName(v.type()))) +
                     " does not fit field '" + s.defs[col].name + "' (" +
                     fieldTypeName(s.defs[col].type) + "): " + why);
}
}  // namespace

RowBuf RowBuf::build(const Schema& s, const std::vector<Variant>& values) {
  const int n = s.columns();
  // Texts are converted first so the buffer is sized once.
  size_t tail = 0;
  for (int c = 0; c < n && c < static_cast<int>(values.size()); ++c) {
    const Variant& v = values[c];
    if (v.isEmptyOrNull()) continue;
    if (s.store[c] == Store::Text) {
      tail += v.type() == VarType::Text ? v.text().size() : v.toString().size();
    } else if (s.store[c] == Store::Var) {
      std::string b;
      encodeVariant(v, b);
      tail += b.size();
    }
  }
  const size_t head = 4 + s.bitmapBytes + 8 * static_cast<size_t>(n);
  const size_t total = head + tail;
  RowBuf r;
  r.p_.reset(new uint8_t[total]);
  uint8_t* p = r.p_.get();
  std::memset(p, 0, head);
  put32(p, static_cast<uint32_t>(total));
  size_t at = head;
  for (int c = 0; c < n; ++c) {
    uint8_t* sl = p + 4 + s.bitmapBytes + 8 * c;
    const Variant* v = c < static_cast<int>(values.size()) ? &values[c] : nullptr;
    if (!v || v->isEmptyOrNull() || s.store[c] == Store::None) {
      p[4 + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
      continue;
    }
    try {
      switch (s.store[c]) {
        case Store::Int: {
          int64_t i = v->toInt();
          std::memcpy(sl, &i, 8);
          break;
        }
        case Store::Float: {
          double d = v->type() == VarType::DateTime ? v->toDateTime() : v->toFloat();
          std::memcpy(sl, &d, 8);
          break;
        }
        case Store::Bool: {
          int64_t b = v->toBool() ? 1 : 0;
          std::memcpy(sl, &b, 8);
          break;
        }
        case Store::Text: {
          std::string tmp;
          std::string_view t;
          if (v->type() == VarType::Text) {
            t = v->text();
          } else {
            tmp = v->toString();
            t = tmp;
          }
          if (at + t.size() > total) badValue(s, c, *v, "size changed");
          put32(sl, static_cast<uint32_t>(at));
          put32(sl + 4, static_cast<uint32_t>(t.size()));
          std::memcpy(p + at, t.data(), t.size());
          at += t.size();
          break;
        }
        case Store::Var: {
          std::string b;
          encodeVariant(*v, b);
          put32(sl, static_cast<uint32_t>(at));
          put32(sl + 4, static_cast<uint32_t>(b.size()));
          std::memcpy(p + at, b.data(), b.size());
          at += b.size();
          break;
        }
        case Store::None:
          break;
      }
    } catch (const VariantError& e) {
      badValue(s, c, *v, e.what());
    }
  }
  return r;
}

RowBuf RowBuf::clone() const {
  RowBuf r;
  if (!p_) return r;
  uint32_t n = get32(p_.get());
  r.p_.reset(new uint8_t[n]);
  std::memcpy(r.p_.get(), p_.get(), n);
  return r;
}

uint32_t RowBuf::bytes() const { return p_ ? get32(p_.get()) : 0; }

int64_t RowBuf::i64(const Schema& s, int col) const {
  int64_t v;
  std::memcpy(&v, slot(s, col), 8);
  return v;
}
double RowBuf::f64(const Schema& s, int col) const {
  double v;
  std::memcpy(&v, slot(s, col), 8);
  return v;
}
std::string_view RowBuf::text(const Schema& s, int col) const {
  const uint8_t* sl = slot(s, col);
  return {reinterpret_cast<const char*>(p_.get() + get32(sl)), get32(sl + 4)};
}

Variant RowBuf::get(const Schema& s, int col) const {
  if (!p_ || isNull(col)) return Variant(Null);
  switch (s.store[col]) {
    case Store::Int:
      return Variant(static_cast<long long>(i64(s, col)));
    case Store::Float:
      if (isDateTimeType(s.defs[col].type)) return Variant::dateTime(f64(s, col));
      return Variant(f64(s, col));
    case Store::Bool:
      return Variant(i64(s, col) != 0);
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

// ---------------------------------------------------------------- table

static std::atomic<uint64_t> g_serial{0};

Table::Table(std::shared_ptr<const Schema> s) : schema(std::move(s)), serial(++g_serial) {}

Record Table::newRecord() const {
  Record r;
  r.nested.reserve(schema->nested.size());
  for (const auto& ns : schema->nested) r.nested.push_back(std::make_shared<Table>(ns));
  return r;
}

void Table::renumber() {
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < records.size(); ++i)
    if (records[i].live) all.push_back(i);
  std::stable_sort(all.begin(), all.end(),
                   [&](uint32_t a, uint32_t b) { return records[a].seq < records[b].seq; });
  int64_t s = 0;
  for (uint32_t id : all) records[id].seq = (s += 1024);
  maxSeq = s;
}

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
    return pos == 0 ? records[natural[0]].seq - 2048 : records[natural[pos - 1]].seq;
  };
  int64_t lo = gapBefore(), hi = records[natural[pos]].seq;
  if (hi - lo < 2) {
    renumber();
    lo = gapBefore();
    hi = records[natural[pos]].seq;
  }
  r.seq = lo + (hi - lo) / 2;
  records.push_back(std::move(r));
  natural.insert(natural.begin() + static_cast<std::ptrdiff_t>(pos), id);
  return id;
}

void Table::loadRows(const PacketRows& rows) {
  records.reserve(records.size() + rows.size());
  natural.reserve(natural.size() + rows.size());
  for (const auto& pr : rows) {
    Record r;
    try {
      r.cur = RowBuf::build(*schema, pr.values);
    } catch (const DataSetError& e) {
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
    natural.push_back(static_cast<uint32_t>(records.size()));
    records.push_back(std::move(r));
  }
}

void Table::rebuildNatural() {
  natural.clear();
  for (uint32_t i = 0; i < records.size(); ++i)
    if (records[i].visible()) natural.push_back(i);
  std::stable_sort(natural.begin(), natural.end(),
                   [&](uint32_t a, uint32_t b) { return records[a].seq < records[b].seq; });
}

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

void Table::restoreFrom(Table& other) {
  // Nested tables keep their identity too: cursors may be bound to them.
  std::vector<Record> incoming = std::move(other.records);
  for (size_t i = 0; i < incoming.size() && i < records.size(); ++i) {
    auto& mine = records[i].nested;
    auto& theirs = incoming[i].nested;
    for (size_t k = 0; k < mine.size() && k < theirs.size(); ++k) {
      mine[k]->restoreFrom(*theirs[k]);
      theirs[k] = mine[k];
    }
  }
  records = std::move(incoming);
  natural = std::move(other.natural);
  maxSeq = other.maxSeq;
}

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

void Table::cancelAll() {
  for (uint32_t i = 0; i < records.size(); ++i) cancelRecord(i);
  rebuildNatural();
}

void Table::eraseFromNatural(uint32_t id) {
  auto it = std::find(natural.begin(), natural.end(), id);
  if (it != natural.end()) natural.erase(it);
}

void Table::markDeleted(uint32_t id) {
  Record& r = records[id];
  if (!r.live || r.status == UpdateStatus::Deleted) return;
  // The lines of a deleted row go with it, inside it in the delta.
  for (auto& t : r.nested)
    for (uint32_t c = 0; c < t->records.size(); ++c) t->markDeleted(c);
  for (auto& t : r.nested) t->natural.clear();
  if (r.status == UpdateStatus::Inserted) {
    r.live = false;
    r.cur = RowBuf();
    r.nested.clear();
  } else {
    if (r.status == UpdateStatus::Unmodified) r.orig = r.cur.clone();
    r.status = UpdateStatus::Deleted;
  }
  eraseFromNatural(id);
}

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
