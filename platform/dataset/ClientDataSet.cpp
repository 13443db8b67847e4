/*
 * Implements an in-memory dataset cursor over a Table that several cursors can share. Clones
 * register in table_->cursors next to their source, and a detail cursor binds to the nested table
 * of its master's current or pending row. Each cursor keeps its own order, either an ActiveIndex
 * or the table's natural order; pos_ indexes that order and curRec_ is the record it names. Edits
 * collect in buf_ until post() writes a row and notifyTableChanged repositions every cursor on the
 * table. Changes leave through delta() or applyUpdates(), and notices reach DataSources through
 * dataEvent.
 */
#include "platform/dataset/ClientDataSet.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/Dispatch.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/RowStore.h"

namespace kv {

using detail::Record;
using detail::RowBuf;
using detail::Schema;
using detail::Store;
using detail::Table;

namespace {

// Splits a ';' list and trims blanks: "A; ;B;" gives A and B, and an empty text gives no names.
std::vector<std::string> splitNames(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t e = s.find(';', start);
    if (e == std::string_view::npos) e = s.size();
    std::string_view part = s.substr(start, e - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = e + 1;
  }
  return out;
}

// The case-sensitive mode compares raw bytes; the other mode lowers each byte with tolower. A
// proper prefix sorts first: "ab" comes before "abc".
int compareText(std::string_view a, std::string_view b, bool caseIns) {
  if (!caseIns) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool isEditState(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

}  // namespace

namespace detail {

// One index column: its schema column, whether it sorts descending, and whether its text compares
// without case.
struct IndexKey {
  int column;
  bool desc;
  bool caseIns;
};

struct ActiveIndex {
  // Record numbers in index order; pos_ of the owning cursor indexes into this.
  std::vector<IndexKey> keys;
  std::vector<uint32_t> order;

  // Compares two rows by the keys; nulls first. Ties keep the natural order.
  static int compareCell(const Schema& s, const RowBuf& a, const RowBuf& b, const IndexKey& k) {
    bool na = a.isNull(k.column), nb = b.isNull(k.column);
    // A null sorts before any value; for a descending key less() inverts the result, so nulls then
    // come last.
    if (na || nb) return na == nb ? 0 : na ? -1 : 1;
    switch (s.store[k.column]) {
      case Store::Int:
      case Store::Bool: {
        int64_t x = a.i64(s, k.column), y = b.i64(s, k.column);
        return x < y ? -1 : x > y ? 1 : 0;
      }
      case Store::Float: {
        double x = a.f64(s, k.column), y = b.f64(s, k.column);
        return x < y ? -1 : x > y ? 1 : 0;
      }
      case Store::Text:
      case Store::Var:
        return compareText(a.text(s, k.column), b.text(s, k.column), k.caseIns);
      case Store::None:
        return 0;
    }
    return 0;
  }
  bool less(const Table& t, uint32_t x, uint32_t y) const {
    const Schema& s = *t.schema;
    const Record& a = t.records[x];
    const Record& b = t.records[y];
    for (const auto& k : keys) {
      int c = compareCell(s, a.cur, b.cur, k);
      if (c) return k.desc ? c > 0 : c < 0;
    }
    // Full ties fall back to seq, so equal keys keep their natural order and the ordering is
    // strict, which std::sort and upper_bound need.
    return a.seq < b.seq;
  }
  void build(const Table& t) {
    const Schema& s = *t.schema;
    // Only a text first key takes the prefix path; other stores sort the record numbers directly
    // with less().
    if (!keys.empty() && s.store[keys[0].column] == Store::Text) {
      buildByText(t);
      return;
    }
    order = t.natural;
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return less(t, x, y); });
  }
  // Text first key: sort compact (prefix, pointer, length, record) items
  // instead of chasing each record's row on every comparison; the first
  // eight bytes, folded as the comparison folds them, decide most
  // comparisons without reading the text. The natural order is the input
  // and the sort is stable, so ties keep it.
  void buildByText(const Table& t) {
    const Schema& s = *t.schema;
    const IndexKey k0 = keys[0];
    struct Item {
      uint64_t prefix;  // big-endian first bytes, zero-padded
      const char* p;    // null for a null value
      uint32_t len;
      uint32_t rec;
    };
    std::vector<Item> items;
    items.reserve(t.natural.size());
    for (uint32_t rec : t.natural) {
      const RowBuf& row = t.records[rec].cur;
      if (row.isNull(k0.column)) {
        items.push_back({0, nullptr, 0, rec});
      } else {
        std::string_view v = row.text(s, k0.column);
        uint64_t prefix = 0;
        // Packs eight bytes big-endian so that integer order matches byte order: "ab" gives
        // 0x6162000000000000. Shorter texts are padded with zero, and equal prefixes fall through
        // to compareText, so longer texts that share the first eight bytes are still told apart.
        for (size_t i = 0; i < 8; ++i) {
          unsigned char c = i < v.size() ? static_cast<unsigned char>(v[i]) : 0;
          if (k0.caseIns) c = static_cast<unsigned char>(std::tolower(c));
          prefix = (prefix << 8) | c;
        }
        // An empty text gets a non-null pointer so it is not taken for a null value.
        items.push_back({prefix, v.size() ? v.data() : "", static_cast<uint32_t>(v.size()), rec});
      }
    }
    const bool more = keys.size() > 1;
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      int c;
      if (!a.p || !b.p) {
        c = (!a.p == !b.p) ? 0 : !a.p ? -1 : 1;
      } else if (a.prefix != b.prefix) {
        c = a.prefix < b.prefix ? -1 : 1;
      } else {
        c = compareText({a.p, a.len}, {b.p, b.len}, k0.caseIns);
      }
      if (c) return k0.desc ? c > 0 : c < 0;
      // With a single key, equal items report not-less, and stable_sort keeps their natural order.
      if (!more) return false;
      const RowBuf& ra = t.records[a.rec].cur;
      const RowBuf& rb = t.records[b.rec].cur;
      for (size_t i = 1; i < keys.size(); ++i) {
        int d = compareCell(s, ra, rb, keys[i]);
        if (d) return keys[i].desc ? d > 0 : d < 0;
      }
      return false;
    });
    order.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].rec;
  }
  void place(const Table& t, uint32_t rec) {
    // A linear search: the record is removed wherever it sits, because its key may have changed.
    auto it = std::find(order.begin(), order.end(), rec);
    if (it != order.end()) order.erase(it);
    // Invisible records leave the order and are not put back.
    if (!t.records[rec].visible()) return;
    // upper_bound needs order already sorted by less(); because ties break on seq, the record
    // lands where a full rebuild would put it.
    auto pos = std::upper_bound(order.begin(), order.end(), rec,
                                [&](uint32_t x, uint32_t y) { return less(t, x, y); });
    order.insert(pos, rec);
  }
};

}  // namespace detail

// ================================================================ ReconcileRow

int ReconcileRow::indexOf(std::string_view field) const {
  // Names are matched with sameText in packet column order; an unknown name throws instead of
  // giving an empty value.
  for (size_t i = 0; i < names_.size(); ++i)
    if (sameText(names_[i], field)) return static_cast<int>(i);
  throw DataSetError("Field '" + std::string(field) + "' not found");
}
Variant ReconcileRow::oldValue(std::string_view f) const { return old_[indexOf(f)]; }
Variant ReconcileRow::newValue(std::string_view f) const { return new_[indexOf(f)]; }
Variant ReconcileRow::curValue(std::string_view f) const { return cur_[indexOf(f)]; }
void ReconcileRow::setNewValue(std::string_view f, const Variant& v) { new_[indexOf(f)] = v; }

// ================================================================ life

ClientDataSet::ClientDataSet(std::string name) : name_(std::move(name)) {}

// Details and clones are closed and unhooked first so none keeps a pointer to this cursor; the
// lists are copied because closing runs handlers.
ClientDataSet::~ClientDataSet() {
  try {
    for (auto* d : std::vector<ClientDataSet*>(details_)) {
      d->close();
      d->master_ = nullptr;
      d->dataSetField_ = nullptr;
    }
    for (auto* c : std::vector<ClientDataSet*>(clones_)) {
      c->close();
      c->cloneSource_ = nullptr;
    }
    close();
  } catch (...) {
    // Handlers raising while the dataset goes away cannot be reported.
  }
  // Runs outside the try so the table never keeps a pointer to a destroyed cursor, even when a
  // close handler threw.
  detachFromTable();
  if (master_) std::erase(master_->details_, this);
  if (cloneSource_) std::erase(cloneSource_->clones_, this);
  // Data sources only have their back pointer cleared; they get no further notice.
  for (auto* s : sources_) s->dataSet_ = nullptr;
}

Field& ClientDataSet::addField(std::string name, FieldType type, int size, FieldKind kind) {
  // Fields can change only while the dataset is closed, because bindFields maps fields to columns
  // at open.
  if (active()) throw DataSetError(name_ + ": cannot add a field to an open dataset");
  if (findField(name)) throw DataSetError(name_ + ": duplicate field name '" + name + "'");
  // The first persistent field discards the fields that were created automatically from the data;
  // from then on the fields outlive close().
  if (!persistentFields_) {
    ownedFields_.clear();
    fields_.clear();
  }
  persistentFields_ = true;
  ownedFields_.push_back(std::make_unique<Field>(*this, std::move(name), type, size, kind));
  fields_.push_back(ownedFields_.back().get());
  return *fields_.back();
}

Field* ClientDataSet::findField(std::string_view name) const {
  for (auto* f : fields_)
    if (sameText(f->fieldName(), name)) return f;
  return nullptr;
}

Field& ClientDataSet::fieldByName(std::string_view name) const {
  if (Field* f = findField(name)) return *f;
  throw DataSetError((name_.empty() ? std::string() : name_ + ": ") + "Field '" +
                     std::string(name) + "' not found");
}

void ClientDataSet::moveField(Field& f, int position) {
  auto it = std::find(fields_.begin(), fields_.end(), &f);
  if (it == fields_.end()) return;
  fields_.erase(it);
  // Out-of-range positions are clamped: with five fields, moving one to 99 puts it last.
  position = std::clamp(position, 0, static_cast<int>(fields_.size()));
  fields_.insert(fields_.begin() + position, &f);
  fieldLayoutChanged();
}

void ClientDataSet::fieldLayoutChanged() {
  if (active()) dataEvent(DataEvent::LayoutChange);
}

void ClientDataSet::setDataSetField(Field* nestedField) {
  // Closed first, because the detail's rows belong to the old master's current record.
  if (active()) close();
  if (master_) std::erase(master_->details_, this);
  master_ = nullptr;
  dataSetField_ = nullptr;
  dataSetFieldName_.clear();
  if (!nestedField) return;
  if (!nestedField->isNested())
    throw DataSetError("Field '" + nestedField->fieldName() + "' is not a nested dataset field");
  if (&nestedField->dataSet() == this) throw DataSetError(name_ + ": circular nesting");
  master_ = &nestedField->dataSet();
  dataSetField_ = nestedField;
  // The name is kept so open() can find the field again by name, since the master's fields may be
  // recreated when it reopens.
  dataSetFieldName_ = nestedField->fieldName();
  master_->details_.push_back(this);
}

// ================================================================ open / close

void ClientDataSet::checkActive() const {
  if (!active())
    throw DataSetError((name_.empty() ? std::string("Dataset") : name_) +
                       ": Cannot perform this operation on a closed dataset");
}

static std::shared_ptr<Schema> schemaFor(const std::vector<FieldDef>& defs,
                                         const std::vector<Field*>& persistent) {
  auto s = std::make_shared<Schema>();
  s->defs = defs;
  s->packetColumns = static_cast<int>(defs.size());
  // InternalCalc fields become stored columns after the packet columns, so they live in each row
  // but stay out of packets; packetColumns marks where they start.
  for (auto* f : persistent)
    if (f->fieldKind() == FieldKind::InternalCalc)
      s->defs.push_back(FieldDef{f->fieldName(), f->dataType(), f->size(), 0, {}});
  s->finish();
  return s;
}

void ClientDataSet::open() {
  if (active()) return;
  if (master_) {
    if (!master_->active())
      throw DataSetError(name_ + ": the master dataset " + master_->name() + " is not open");
    runEvent(BeforeOpen);
    // Looked up again by name, because the field object may differ from the one passed to
    // setDataSetField.
    dataSetField_ = &master_->fieldByName(dataSetFieldName_);
    auto t = masterNestedTable();
    // With no current master row, the detail opens on a fresh empty table built from the nested
    // schema.
    if (!t) {
      const Schema& ms = *master_->table_->schema;
      int col = ms.column(dataSetFieldName_);
      if (col < 0 || ms.nestedOrdinal[col] < 0)
        throw DataSetError(name_ + ": '" + dataSetFieldName_ + "' is not a nested dataset field");
      t = std::make_shared<Table>(ms.nested[ms.nestedOrdinal[col]]);
    }
    openWith(t, true);
    return;
  }
  if (cloneSource_) {
    cloneCursor(*cloneSource_);
    return;
  }
  if (!provider_) {
    // Without a provider, the dataset can still be created empty from field definitions or from
    // persistent fields.
    if (!fieldDefs_.empty() || persistentFields_) {
      createDataSet();
      return;
    }
    throw DataSetError(name_ + ": Missing data provider or data packet");
  }
  runEvent(BeforeOpen);
  provider_->open(params_);
  DataPacket pk = provider_->getNextPacket(packetRecords);
  pk.validate();
  auto table = std::make_shared<Table>(schemaFor(pk.fields, fields_));
  table->loadRows(pk.rows);
  // An empty packet also ends fetching, so a provider that never sets complete does not keep the
  // loop going.
  providerDone_ = pk.complete || pk.rows.empty();
  // All at once: the provider may still split the rows into several packets.
  while (packetRecords == -1 && !providerDone_) {
    pk = provider_->getNextPacket(-1);
    pk.validate();
    if (!table->schema->matchesPacket(pk.fields))
      throw DataPacketError(name_ + ": the next packet does not match the fields of the first");
    table->loadRows(pk.rows);
    providerDone_ = pk.complete || pk.rows.empty();
  }
  openWith(table, true);
}

void ClientDataSet::createDataSet() {
  if (active()) close();
  std::vector<FieldDef> defs = fieldDefs_;
  // Only Data fields become packet columns here; schemaFor appends the InternalCalc ones.
  if (defs.empty()) {
    for (auto* f : fields_)
      if (f->fieldKind() == FieldKind::Data)
        defs.push_back(FieldDef{f->fieldName(),
                                f->dataType(),
                                f->size(),
                                static_cast<uint8_t>(f->required() ? AttrRequired : 0),
                                {}});
  }
  if (defs.empty()) throw DataSetError(name_ + ": no field definitions to create the dataset from");
  runEvent(BeforeOpen);
  // Marks fetching as finished, so fetchPacket asks no provider.
  providerDone_ = true;
  openWith(std::make_shared<Table>(schemaFor(defs, fields_)), true);
}

void ClientDataSet::loadFromPacket(DataPacket packet) {
  close();
  packet.validate();
  // A delta holds changes rather than a full set of rows, so it is refused.
  if (packet.isDelta) throw DataPacketError("a delta packet cannot be opened as data");
  runEvent(BeforeOpen);
  auto table = std::make_shared<Table>(schemaFor(packet.fields, fields_));
  table->loadRows(packet.rows);
  providerDone_ = true;
  openWith(table, true);
}

void ClientDataSet::loadFromBytes(const uint8_t* data, size_t size) {
  close();
  loadFromPacket(DataPacket::deserialize(data, size));
}

void ClientDataSet::createDefaultFields() {
  ownedFields_.clear();
  fields_.clear();
  const Schema& s = *table_->schema;
  for (int c = 0; c < s.columns(); ++c) {
    const FieldDef& d = s.defs[c];
    // Columns past packetColumns were appended by schemaFor for InternalCalc fields, so they are
    // recreated with that kind.
    FieldKind kind = c < s.packetColumns ? FieldKind::Data : FieldKind::InternalCalc;
    auto f = std::make_unique<Field>(*this, d.name, d.type, d.size, kind);
    f->required_ = d.required();
    f->readOnly_ = d.readOnly();
    f->visible_ = !(d.attributes & AttrHidden);
    f->key_ = d.isKey();
    fields_.push_back(f.get());
    ownedFields_.push_back(std::move(f));
  }
}

void ClientDataSet::bindFields() {
  const Schema& s = *table_->schema;
  int calc = 0;
  for (auto* f : fields_) {
    f->column_ = f->calcSlot_ = f->nested_ = -1;
    // Calculated and aggregate fields get consecutive slots in calc_ and no column. Every other
    // field must be found by name in the schema.
    if (f->isCalculated() || f->fieldKind() == FieldKind::Aggregate) {
      f->calcSlot_ = calc++;
      continue;
    }
    int col = s.column(f->fieldName());
    if (col < 0)
      throw DataSetError(name_ + ": Field '" + f->fieldName() + "' not found in the data");
    // Types count as compatible when they map to the same storage class.
    if (storeOfCompatible(f->dataType(), s.defs[col].type) == false)
      throw DataSetError(name_ + ": Type mismatch for field '" + f->fieldName() + "', expecting " +
                         fieldTypeName(f->dataType()) + " actual " +
                         fieldTypeName(s.defs[col].type));
    f->column_ = col;
    f->nested_ = s.nestedOrdinal[col];
  }
  // calc_ starts as all Null; refreshCalc fills it.
  calc_.assign(calc, Variant(Null));
}

bool ClientDataSet::storeOfCompatible(FieldType a, FieldType b) {
  return detail::storeOf(a) == detail::storeOf(b);
}

void ClientDataSet::openWith(std::shared_ptr<Table> table, bool fireEvents) {
  table_ = std::move(table);
  try {
    // Automatic fields are rebuilt from each schema that is opened.
    if (!persistentFields_) createDefaultFields();
    bindFields();
    table_->cursors.push_back(this);
    rebuildIndex();
  } catch (...) {
    detachFromTable();
    table_.reset();
    index_.reset();
    if (!persistentFields_) {
      fields_.clear();
      ownedFields_.clear();
    }
    throw;
  }
  modified_ = false;
  buf_.clear();
  pending_.reset();
  const auto& o = order();
  // Starts on the first row, with bof set and eof set only when there are no rows.
  pos_ = o.empty() ? -1 : 0;
  bof_ = true;
  eof_ = o.empty();
  syncCurrent();
  setState(DataSetState::Browse);
  refreshCalc();
  dataEvent(DataEvent::ActiveChange);
  // Details that stayed open switch to the nested table of the new current row.
  for (auto* d : details_)
    if (d->active()) d->rebindToMaster();
  if (fireEvents) {
    runEvent(AfterOpen);
    if (!isEmpty()) runEvent(AfterScroll);
  }
}

void ClientDataSet::detachFromTable() {
  if (table_) std::erase(table_->cursors, this);
}

void ClientDataSet::close() {
  if (!active()) return;
  runEvent(BeforeClose);
  // Details and clones are closed before the table is dropped, because they read from it or from
  // its rows.
  for (auto* d : details_) d->close();
  for (auto* c : clones_) c->close();
  if (isEditState(state_)) {
    pending_.reset();
    // Unposted changes to nested lines are undone from the copies taken in edit(), because those
    // lines live in the shared table.
    if (!nestedBackup_.empty() && curRec_ != UINT32_MAX) {
      auto& nested = table_->records[curRec_].nested;
      for (size_t k = 0; k < nested.size() && k < nestedBackup_.size(); ++k)
        nested[k]->restoreFrom(*nestedBackup_[k]);
    }
  }
  nestedBackup_.clear();
  detachFromTable();
  table_.reset();
  index_.reset();
  buf_.clear();
  pending_.reset();
  modified_ = false;
  pos_ = -1;
  bof_ = eof_ = true;
  curRec_ = UINT32_MAX;
  // A detail does not own the provider; only a top-level cursor closes it.
  if (provider_ && !master_) provider_->close();
  setState(DataSetState::Inactive);
  dataEvent(DataEvent::ActiveChange);
  // Persistent fields survive; automatic ones are recreated at the next open.
  if (!persistentFields_) {
    fields_.clear();
    ownedFields_.clear();
  }
  runEvent(AfterClose);
}

void ClientDataSet::emptyDataSet() {
  checkActive();
  // A pending edit or insert is dropped first. Then every record of the shared table is removed,
  // so clones and other cursors on it become empty too.
  if (isEditState(state_)) cancel();
  table_->records.clear();
  table_->natural.clear();
  resyncAllCursors(*table_);
}

// ================================================================ fetching

int ClientDataSet::fetchPacket() {
  // Nothing is fetched without a provider, after the last packet, while closed, or on a detail,
  // whose rows come from the master.
  if (!provider_ || providerDone_ || !table_ || master_) return 0;
  DataPacket pk = provider_->getNextPacket(packetRecords);
  pk.validate();
  if (!table_->schema->matchesPacket(pk.fields))
    throw DataPacketError(name_ + ": the next packet does not match the fields of the first");
  providerDone_ = pk.complete || pk.rows.empty();
  if (pk.rows.empty()) return 0;
  table_->loadRows(pk.rows);
  // Every cursor on the table re-sorts; this cursor's own notice is left to its caller.
  for (auto* c : table_->cursors) {
    c->rebuildIndex();
    c->syncCurrent();
    if (c != this) c->dataEvent(DataEvent::DataSetChange);
  }
  return static_cast<int>(pk.rows.size());
}

int ClientDataSet::getNextPacket() {
  checkActive();
  int n = fetchPacket();
  if (n) {
    // New rows now follow, so the cursor is no longer at the end.
    eof_ = false;
    dataEvent(DataEvent::DataSetChange);
  }
  return n;
}

void ClientDataSet::fetchAll() {
  checkActive();
  while (!providerDone_ && fetchPacket() > 0) {
  }
  dataEvent(DataEvent::DataSetChange);
}

// ================================================================ positions

const std::vector<uint32_t>& ClientDataSet::order() const {
  return index_ ? index_->order : table_->natural;
}

void ClientDataSet::syncCurrent() {
  if (!table_) return;
  const auto& o = order();
  if (o.empty()) {
    pos_ = -1;
    curRec_ = UINT32_MAX;
    bof_ = eof_ = true;
    return;
  }
  if (pos_ < 0) pos_ = 0;
  // pos_ is clamped into the order: with 3 rows, a pos_ of 5 becomes 2, and with no rows curRec_
  // becomes UINT32_MAX.
  if (pos_ >= static_cast<int>(o.size())) pos_ = static_cast<int>(o.size()) - 1;
  curRec_ = o[pos_];
}

// After the rows changed: stay on `keepRec` when it is still visible,
// else on the same position.
void ClientDataSet::settleAfterChange(uint32_t keepRec) {
  const auto& o = order();
  if (keepRec != UINT32_MAX) {
    auto it = std::find(o.begin(), o.end(), keepRec);
    // When keepRec is still in the order, pos_ follows it even if it moved; when it is gone, the
    // old position is clamped by syncCurrent.
    if (it != o.end()) pos_ = static_cast<int>(it - o.begin());
  }
  syncCurrent();
  // A table that was empty now has rows, so both end flags are cleared.
  if (!o.empty() && bof_ && eof_) bof_ = eof_ = false;
}

bool ClientDataSet::isEmpty() const {
  if (!active()) return true;
  // The pending row counts even when the table has no rows.
  if (state_ == DataSetState::Insert) return false;
  return order().empty();
}

int ClientDataSet::recordCount() const { return active() ? static_cast<int>(order().size()) : 0; }

int ClientDataSet::recNo() const {
  // 1-based; 0 means there is no row or a row is being inserted.
  if (!active() || state_ == DataSetState::Insert || order().empty()) return 0;
  return pos_ + 1;
}

void ClientDataSet::fireScroll() {
  refreshCalc();
  // Details follow the new current row before controls are told.
  for (auto* d : details_)
    if (d->active()) d->rebindToMaster();
  dataEvent(DataEvent::DataSetScroll);
  runEvent(AfterScroll);
}

int ClientDataSet::moveBy(int distance) {
  checkActive();
  // A pending edit is posted or cancelled before moving.
  checkBrowseMode();
  runEvent(BeforeScroll);
  int moved = 0;
  // Moves only when not already at the end in that direction; the scroll events fire either way.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    while (distance > 0) {
      if (pos_ + 1 >= static_cast<int>(order().size())) {
        // At the last loaded row, fetchOnDemand pulls the next packet and the step is tried again.
        if (fetchOnDemand && fetchPacket() > 0) continue;
        eof_ = true;
        break;
      }
      ++pos_;
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (pos_ <= 0) {
        bof_ = true;
        break;
      }
      --pos_;
      ++distance;
      --moved;
    }
    // No rows remain, so both ends are reached.
    if (order().empty()) bof_ = eof_ = true;
    syncCurrent();
  }
  fireScroll();
  // Returns the signed number of rows moved: with 3 rows and the cursor at position 1, moveBy(5)
  // moves 1, sets eof and returns 1.
  return moved;
}

void ClientDataSet::next() { moveBy(1); }
void ClientDataSet::prior() { moveBy(-1); }

void ClientDataSet::first() {
  checkActive();
  checkBrowseMode();
  runEvent(BeforeScroll);
  pos_ = 0;
  syncCurrent();
  bof_ = true;
  // bof is set on the first row; eof is set only when there are no rows.
  eof_ = order().empty();
  fireScroll();
}

void ClientDataSet::last() {
  checkActive();
  checkBrowseMode();
  runEvent(BeforeScroll);
  // With fetchOnDemand all remaining packets are loaded first, so last() reaches the real end.
  if (fetchOnDemand)
    while (!providerDone_ && fetchPacket() > 0) {
    }
  // An empty order gives -1, which syncCurrent turns into no current record.
  pos_ = static_cast<int>(order().size()) - 1;
  syncCurrent();
  eof_ = true;
  bof_ = order().empty();
  fireScroll();
}

void ClientDataSet::setRecNo(int n) {
  checkActive();
  checkBrowseMode();
  if (order().empty()) return;
  // Clamped: 0 goes to the first row and a number past the end goes to the last. Choosing the
  // current row fires no events.
  n = std::clamp(n, 1, static_cast<int>(order().size()));
  if (n == pos_ + 1) return;
  runEvent(BeforeScroll);
  pos_ = n - 1;
  bof_ = eof_ = false;
  syncCurrent();
  fireScroll();
}

// ================================================================ bookmarks

Bookmark ClientDataSet::bookmark() const {
  if (!active() || curRec_ == UINT32_MAX || state_ == DataSetState::Insert) return {};
  // The table serial ties the bookmark to this table, so bookmarkValid refuses a bookmark taken on
  // another table.
  return Bookmark{table_->serial, curRec_};
}

bool ClientDataSet::bookmarkValid(const Bookmark& b) const {
  if (!active() || b.isNull() || b.table != table_->serial || b.record >= table_->records.size())
    return false;
  // The record must still be visible and present in this cursor's order.
  if (!table_->records[b.record].visible()) return false;
  const auto& o = order();
  return std::find(o.begin(), o.end(), b.record) != o.end();
}

void ClientDataSet::gotoBookmark(const Bookmark& b) {
  checkActive();
  checkBrowseMode();
  if (!bookmarkValid(b)) throw DataSetError(name_ + ": Record not found");
  runEvent(BeforeScroll);
  const auto& o = order();
  pos_ = static_cast<int>(std::find(o.begin(), o.end(), b.record) - o.begin());
  bof_ = eof_ = false;
  syncCurrent();
  fireScroll();
}

int ClientDataSet::compareBookmarks(const Bookmark& a, const Bookmark& b) const {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
  const auto& o = order();
  auto pa = std::find(o.begin(), o.end(), a.record) - o.begin();
  // Positions in this cursor's order; a record not found in it compares as past the last row.
  auto pb = std::find(o.begin(), o.end(), b.record) - o.begin();
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// ================================================================ values

Variant ClientDataSet::fieldValue(const Field& f) const {
  if (!active()) return Variant(Null);
  if (f.calcSlot_ >= 0) {
    const Variant& v = calc_[f.calcSlot_];
    // A slot that was never set reads as null.
    return v.isEmpty() ? Variant(Null) : v;
  }
  if (f.column_ < 0 || f.nested_ >= 0) return Variant(Null);
  DataSetState s = state_;
  // Inside calculation handlers, the state held before them decides where values come from.
  if (s == DataSetState::CalcFields || s == DataSetState::InternalCalc) s = calcSavedState_;
  // While editing, values come from buf_; withRecord sets peeking_ so the row it shows is read
  // from the table instead.
  if (isEditState(s) && !buf_.empty() && !peeking_) return buf_[f.column_];
  if (s == DataSetState::OldValue) return fieldOldValue(f);
  if (curRec_ == UINT32_MAX) return Variant(Null);
  return table_->records[curRec_].cur.get(*table_->schema, f.column_);
}

Variant ClientDataSet::fieldOldValue(const Field& f) const {
  if (!active() || f.column_ < 0 || f.nested_ >= 0) return Variant(Null);
  if (state_ == DataSetState::Insert) return Variant(Null);
  if (curRec_ == UINT32_MAX) return Variant(Null);
  const Record& r = table_->records[curRec_];
  if (r.status == UpdateStatus::Inserted) return Variant(Null);
  // A record never modified has no original, so its current row serves as the original.
  const RowBuf& row = r.orig.empty() ? r.cur : r.orig;
  return row.get(*table_->schema, f.column_);
}

void ClientDataSet::checkEditing(const Field& f) const {
  checkActive();
  // Calculated and aggregate fields accept values only inside OnCalcFields.
  if (f.isCalculated() || f.fieldKind() == FieldKind::Aggregate) {
    if (state_ != DataSetState::CalcFields)
      throw DataSetError("Field '" + f.fieldName() +
                         "' is calculated: it can be set only in OnCalcFields");
    return;
  }
  if (f.nested_ >= 0 || f.column_ < 0)
    throw DataSetError("Field '" + f.fieldName() + "' cannot be modified");
  DataSetState s = state_;
  // InternalCalc fields may be set from OnCalcFields during post(), when the saved state was edit
  // or insert.
  if (f.fieldKind() == FieldKind::InternalCalc &&
      (s == DataSetState::InternalCalc || s == DataSetState::CalcFields))
    s = calcSavedState_;
  if (!isEditState(s))
    throw DataSetError((name_.empty() ? std::string() : name_ + ": ") +
                       "Dataset not in edit or insert mode");
}

void ClientDataSet::setFieldValue(Field& f, const Variant& v) {
  // While withRecord shows another row, only calculated fields may be set, and only from
  // OnCalcFields.
  if (peeking_ && !(f.isCalculated() && state_ == DataSetState::CalcFields))
    throw DataSetError(name_ + ": values cannot change while another row is being read");
  checkEditing(f);
  Variant nv = f.coerce(v);
  if (f.calcSlot_ >= 0) {
    calc_[f.calcSlot_] = std::move(nv);
    return;
  }
  // The previous value is kept so that a throwing OnValidate leaves buf_ as it was.
  Variant old = buf_[f.column_];
  buf_[f.column_] = std::move(nv);
  if (f.OnValidate) {
    try {
      f.OnValidate(f);
    } catch (...) {
      buf_[f.column_] = std::move(old);
      throw;
    }
  }
  // modified_ is set only after validation has passed; OnChange runs after that.
  modified_ = true;
  if (f.OnChange) f.OnChange(f);
  // Skipped inside a calculation handler, where it would start OnCalcFields again.
  if (state_ != DataSetState::CalcFields && state_ != DataSetState::InternalCalc) refreshCalc();
  dataEvent(DataEvent::FieldChange, &f);
}

void ClientDataSet::refreshCalc() {
  if (calc_.empty() || !active()) return;
  // Does nothing inside the handler itself, so setting a field there cannot recurse.
  if (state_ == DataSetState::CalcFields || state_ == DataSetState::InternalCalc) return;
  std::fill(calc_.begin(), calc_.end(), Variant(Null));
  // With no current record, only an insert has values to compute from.
  if (curRec_ == UINT32_MAX && state_ != DataSetState::Insert) return;
  for (auto* f : fields_) {
    if (f->fieldKind() != FieldKind::Lookup || !f->lookupDataSet || !f->lookupDataSet->active())
      continue;
    auto keys = splitNames(f->keyFields);
    Variant kv;
    // One key field passes its value; several pass a 0-based array of values, which lookup()
    // accepts.
    if (keys.size() == 1) {
      kv = fieldByName(keys[0]).value();
    } else {
      std::vector<Variant> vs;
      for (const auto& k : keys) vs.push_back(fieldByName(k).value());
      kv = Variant::arrayOf(std::move(vs));
    }
    calc_[f->calcSlot_] = f->lookupDataSet->lookup(f->lookupKeyFields, kv, f->lookupResultField);
  }
  if (!OnCalcFields) return;
  calcSavedState_ = state_;
  state_ = DataSetState::CalcFields;
  try {
    OnCalcFields(*this);
  } catch (...) {
    // The state is put back whether or not the handler throws.
    state_ = calcSavedState_;
    throw;
  }
  state_ = calcSavedState_;
}

// ================================================================ editing

bool ClientDataSet::canModify() const { return active() && !readOnly; }

void ClientDataSet::setState(DataSetState s) {
  if (state_ == s) return;
  state_ = s;
  dataEvent(DataEvent::UpdateState);
}

std::shared_ptr<Table> ClientDataSet::masterNestedTable() const {
  if (!master_ || !master_->active() || !dataSetField_) return nullptr;
  int k = dataSetField_->nested_;
  if (k < 0) return nullptr;
  // A master that is being inserted offers the nested tables of its pending record, so lines can
  // be added before the master is posted.
  if (master_->state_ == DataSetState::Insert && master_->pending_)
    return master_->pending_->nested[k];
  if (master_->curRec_ == UINT32_MAX) return nullptr;
  const Record& r = master_->table_->records[master_->curRec_];
  if (k >= static_cast<int>(r.nested.size())) return nullptr;
  return r.nested[k];
}

void ClientDataSet::loadBufferFromRecord() {
  table_->records[curRec_].cur.decodeAll(*table_->schema, buf_);
}

void ClientDataSet::edit() {
  checkActive();
  if (isEditState(state_)) return;
  // Editing an empty dataset starts an insert instead.
  if (isEmpty()) {
    insert();
    return;
  }
  if (!canModify()) throw DataSetError(name_ + ": Cannot modify a read-only dataset");
  runEvent(BeforeEdit);
  loadBufferFromRecord();
  nestedBackup_.clear();
  // Deep copies of the nested line tables, so that cancel() or close() can undo line changes made
  // while this row is being edited.
  for (const auto& t : table_->records[curRec_].nested) nestedBackup_.push_back(t->deepCopy());
  modified_ = false;
  setState(DataSetState::Edit);
  refreshCalc();
  dataEvent(DataEvent::RecordChange);
  runEvent(AfterEdit);
}

void ClientDataSet::startEdit(bool inserting, bool appending) {
  (void)inserting;
  checkActive();
  checkBrowseMode();
  if (!canModify()) throw DataSetError(name_ + ": Cannot modify a read-only dataset");
  // A detail needs a master row, posted or pending, to hold its lines.
  if (master_ && !masterNestedTable())
    throw DataSetError(name_ + ": Cannot add a line without a master record");
  runEvent(BeforeInsert);
  runEvent(BeforeScroll);
  pending_ = std::make_unique<Record>(table_->newRecord());
  buf_.assign(table_->schema->columns(), Variant(Null));
  // An insert goes before the current record; UINT32_MAX means at the end.
  insertBefore_ = appending ? UINT32_MAX : curRec_;
  if (appending) {
    eof_ = true;
    bof_ = false;
  }
  modified_ = false;
  setState(DataSetState::Insert);
  // Details switch to the pending record's nested tables.
  for (auto* d : details_)
    if (d->active()) d->rebindToMaster();
  if (OnNewRecord) {
    try {
      OnNewRecord(*this);
    } catch (...) {
      // A failing OnNewRecord rolls the insert back, unless the handler already left the Insert
      // state itself.
      if (state_ == DataSetState::Insert) {
        pending_.reset();
        buf_.clear();
        setState(DataSetState::Browse);
        syncCurrent();
        for (auto* d : details_)
          if (d->active()) d->rebindToMaster();
      }
      throw;
    }
    // The handler may have cancelled the new row.
    if (state_ != DataSetState::Insert) return;
  }
  // Values set by OnNewRecord do not count as a change, so a new row the user never touched is
  // still dropped by checkBrowseMode.
  modified_ = false;
  refreshCalc();
  dataEvent(DataEvent::DataSetChange);
  runEvent(AfterInsert);
  runEvent(AfterScroll);
}

void ClientDataSet::insert() { startEdit(true, false); }
void ClientDataSet::append() { startEdit(true, true); }

void ClientDataSet::appendRecord(const std::vector<Variant>& values) {
  append();
  try {
    size_t i = 0;
    for (auto* f : fields_) {
      // Values go to Data fields in field order. Nested fields are skipped, extra values are
      // ignored, and fields with no value left stay null.
      if (i >= values.size()) break;
      if (f->fieldKind() == FieldKind::Data && !f->isNested()) f->setValue(values[i++]);
    }
    post();
  } catch (...) {
    if (state_ == DataSetState::Insert) cancel();
    throw;
  }
}

void ClientDataSet::checkBrowseMode() {
  checkActive();
  // Details first: posting their lines marks this row modified through markMasterModified.
  for (auto* d : details_)
    if (d->active()) d->checkBrowseMode();
  if (!isEditState(state_)) return;
  dataEvent(DataEvent::UpdateRecord);
  // An untouched row is dropped rather than logged as a change.
  if (!modified_ && !(state_ == DataSetState::Insert && hasPendingLines()))
    cancel();
  else
    post();
}

bool ClientDataSet::hasPendingLines() const {
  if (!pending_) return false;
  // A new master row that has lines is posted even when its own fields were never touched.
  for (const auto& t : pending_->nested)
    if (!t->natural.empty()) return true;
  return false;
}

void ClientDataSet::post() {
  checkActive();
  // Open details post first, so their lines are in the nested tables before this row is written.
  for (auto* d : details_)
    if (d->active() && isEditState(d->state_)) d->post();
  if (!isEditState(state_)) return;
  dataEvent(DataEvent::UpdateRecord);
  runEvent(BeforePost);
  // Required Data fields are checked on the buffer, and the message names each by its display
  // label.
  for (auto* f : fields_)
    if (f->required() && f->fieldKind() == FieldKind::Data && !f->isNested() && f->isEmptyValue())
      throw DataSetError("Field '" + f->displayLabel() + "' must have a value");
  bool hasInternal = std::any_of(fields_.begin(), fields_.end(), [](Field* f) {
    return f->fieldKind() == FieldKind::InternalCalc;
  });
  // InternalCalc values are computed from the final buffer before the row is built. The
  // InternalCalc state means only those fields can be set in the handler.
  if (hasInternal && OnCalcFields) {
    calcSavedState_ = state_;
    state_ = DataSetState::InternalCalc;
    try {
      OnCalcFields(*this);
    } catch (...) {
      state_ = calcSavedState_;
      throw;
    }
    state_ = calcSavedState_;
  }
  RowBuf row = RowBuf::build(*table_->schema, buf_);
  uint32_t rec;
  int kind;
  if (state_ == DataSetState::Edit) {
    rec = curRec_;
    Record& r = table_->records[rec];
    // Only the first post after loading or merging keeps the original, so the delta compares
    // against the row as it came in, however many posts follow.
    if (logChanges && r.status == UpdateStatus::Unmodified) {
      r.orig = std::move(r.cur);
      r.status = UpdateStatus::Modified;
    }
    r.cur = std::move(row);
    kind = 1;
  } else {
    Record r = std::move(*pending_);
    r.cur = std::move(row);
    // Without change logging, a new row counts as unmodified and does not appear in the delta by
    // itself.
    r.status = logChanges ? UpdateStatus::Inserted : UpdateStatus::Unmodified;
    uint32_t before = insertBefore_;
    // If the record to insert before is no longer visible, the row is appended instead.
    if (before != UINT32_MAX &&
        !(before < table_->records.size() && table_->records[before].visible()))
      before = UINT32_MAX;
    rec = table_->add(std::move(r), before);
    kind = 0;
  }
  pending_.reset();
  nestedBackup_.clear();
  buf_.clear();
  modified_ = false;
  curRec_ = rec;
  markMasterModified();
  // The state is set directly; the UpdateState notice is sent after the cursors have settled.
  state_ = DataSetState::Browse;
  notifyTableChanged(rec, kind);
  bof_ = eof_ = false;
  dataEvent(DataEvent::UpdateState);
  runEvent(AfterPost);
}

// kind: 0 inserted, 1 modified, 2 deleted. Every cursor of the table keeps
// its order and stays on its record.
void ClientDataSet::notifyTableChanged(uint32_t rec, int kind) {
  for (auto* c : std::vector<ClientDataSet*>(table_->cursors)) {
    // Every other cursor stays on its own record; the posting cursor moves to the posted record,
    // wherever the index puts it.
    uint32_t keep = c->curRec_;
    if (c == this && kind != 2) keep = rec;
    if (c->index_) c->index_->place(*table_, rec);
    // A cursor that stood on the deleted record keeps its position, which now shows the next row.
    if (kind == 2 && keep == rec) keep = UINT32_MAX;
    c->settleAfterChange(keep);
    // Cursors in edit keep the calculated values of their own buffer.
    if (!isEditState(c->state_)) c->refreshCalc();
    for (auto* d : c->details_)
      if (d->active()) d->rebindToMaster();
    c->dataEvent(DataEvent::DataSetChange);
  }
}

// Lines are part of their master row: a changed line changes the row being edited.
void ClientDataSet::markMasterModified() {
  // A detail's change marks the master's edited row, so checkBrowseMode posts that row instead of
  // cancelling it.
  if (master_ && isEditState(master_->state_)) master_->modified_ = true;
}

void ClientDataSet::cancel() {
  if (!active() || !isEditState(state_)) return;
  // Details cancel first, so their unposted lines do not survive into the restored tables.
  for (auto* d : details_)
    if (d->active() && isEditState(d->state_)) d->cancel();
  runEvent(BeforeCancel);
  if (state_ == DataSetState::Edit && curRec_ != UINT32_MAX) {
    auto& nested = table_->records[curRec_].nested;
    std::set<Table*> seen;
    for (size_t k = 0; k < nested.size() && k < nestedBackup_.size(); ++k) {
      // The line tables are restored in place and resynced, so detail cursors showing them see the
      // old lines again.
      nested[k]->restoreFrom(*nestedBackup_[k]);
      Table::resyncTree(*nested[k], seen);
    }
  }
  bool wasInsert = state_ == DataSetState::Insert;
  nestedBackup_.clear();
  pending_.reset();
  buf_.clear();
  modified_ = false;
  setState(DataSetState::Browse);
  syncCurrent();
  if (wasInsert) {
    // After a cancelled insert, the cursor is at both ends only when no rows exist.
    bof_ = order().empty();
    eof_ = order().empty();
  }
  refreshCalc();
  for (auto* d : details_)
    if (d->active()) {
      d->rebindToMaster();
    }
  dataEvent(DataEvent::DataSetChange);
  runEvent(AfterCancel);
}

void ClientDataSet::deleteRecord() {
  checkActive();
  // Deleting the row being inserted just discards it.
  if (state_ == DataSetState::Insert) {
    cancel();
    return;
  }
  if (order().empty())
    throw DataSetError(name_ + ": Cannot perform this operation on an empty dataset");
  if (!canModify()) throw DataSetError(name_ + ": Cannot modify a read-only dataset");
  // An edit in progress is posted before the row is deleted.
  if (state_ == DataSetState::Edit) post();
  runEvent(BeforeDelete);
  runEvent(BeforeScroll);
  uint32_t rec = curRec_;
  if (logChanges) {
    // With logging on, the record stays in the table marked Deleted for the delta. With logging
    // off, its row, original and lines are freed and it leaves the natural order, but its slot in
    // records stays.
    table_->markDeleted(rec);
  } else {
    Record& r = table_->records[rec];
    r.live = false;
    r.cur = RowBuf();
    r.orig = RowBuf();
    r.nested.clear();
    table_->eraseFromNatural(rec);
  }
  notifyTableChanged(rec, 2);
  markMasterModified();
  // Deleting the last row moves to the new last row and sets eof.
  if (pos_ >= static_cast<int>(order().size())) {
    pos_ = static_cast<int>(order().size()) - 1;
    eof_ = true;
  }
  syncCurrent();
  if (order().empty()) bof_ = eof_ = true;
  refreshCalc();
  runEvent(AfterDelete);
  runEvent(AfterScroll);
}

// ================================================================ controls

void ClientDataSet::withRecord(int recNo, const std::function<void()>& fn) {
  checkActive();
  const auto& o = order();
  if (recNo < 1 || recNo > static_cast<int>(o.size()))
    throw DataSetError(name_ + ": record number " + std::to_string(recNo) + " out of range");
  // recNo counts from 1 in this cursor's order.
  const uint32_t rec = o[recNo - 1];
  // The current row shows itself, pending edits included.
  if (rec == curRec_ && state_ != DataSetState::Insert) {
    fn();
    return;
  }
  // Not reentrant: only one other row can be shown at a time.
  if (peeking_) throw DataSetError(name_ + ": rows cannot be read inside one another");
  const uint32_t savedRec = curRec_;
  std::vector<Variant> savedCalc = calc_;
  peeking_ = true;
  // Switching curRec_ while peeking_ is set makes fieldValue read this row from the table and lets
  // refreshCalc compute its calculated fields.
  curRec_ = rec;
  // Puts back the real current record and its calculated values, both on return and on throw.
  auto restore = [&] {
    curRec_ = savedRec;
    calc_ = std::move(savedCalc);
    peeking_ = false;
  };
  try {
    refreshCalc();
    fn();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

int ClientDataSet::insertPosition() const {
  if (state_ != DataSetState::Insert || !table_) return -1;
  const auto& o = order();
  // When appending, the new row shows after the last one. Otherwise it shows before insertBefore_,
  // or at the end if that record is not in the order.
  if (insertBefore_ == UINT32_MAX) return static_cast<int>(o.size());
  auto it = std::find(o.begin(), o.end(), insertBefore_);
  return static_cast<int>(it - o.begin());
}

void ClientDataSet::disableControls() { ++disableCount_; }

void ClientDataSet::enableControls() {
  if (disableCount_ == 0) return;
  // Nested calls are counted; only the last enable sends a notice, and only when one was held.
  if (--disableCount_ > 0 || held_ == HeldNotice::None) return;
  const HeldNotice held = held_;
  held_ = HeldNotice::None;
  dataEvent(held == HeldNotice::Active   ? DataEvent::ActiveChange
            : held == HeldNotice::Layout ? DataEvent::LayoutChange
                                         : DataEvent::DataSetChange);
}

void ClientDataSet::dataEvent(DataEvent e, Field* field) {
  // While controls are disabled, UpdateRecord and UpdateState still reach the sources. Other
  // notices collapse into one held notice, std::max keeping the higher HeldNotice value.
  if (disableCount_ > 0 && e != DataEvent::UpdateRecord) {
    if (e != DataEvent::UpdateState) {
      const HeldNotice notice = e == DataEvent::ActiveChange   ? HeldNotice::Active
                                : e == DataEvent::LayoutChange ? HeldNotice::Layout
                                                               : HeldNotice::Change;
      held_ = std::max(held_, notice);
      return;
    }
  }
  // The list is copied because a source may detach during its own notice.
  for (auto* s : std::vector<DataSource*>(sources_)) s->dataEvent(e, field);
}

// ================================================================ locate

namespace {

struct KeyMatch {
  const Field* field;
  Variant value;
};

bool cellMatches(const Table& t, uint32_t rec, const KeyMatch& k, LocateOptions opt) {
  const Schema& s = *t.schema;
  const RowBuf& row = t.records[rec].cur;
  int col = k.field->columnIndex();
  // An empty or null key matches only null cells, and a null cell matches no other key.
  if (k.value.isEmptyOrNull()) return row.isNull(col);
  if (row.isNull(col)) return false;
  switch (s.store[col]) {
    case Store::Text: {
      std::string_view cell = row.text(s, col);
      const std::string& want = k.value.text();
      // A partial key compares the start of the cell: the cell "Keelson" matches "Kee". A cell
      // shorter than the key is compared whole and fails.
      if ((opt & LocatePartialKey) && cell.size() >= want.size())
        cell = cell.substr(0, want.size());
      return compareText(cell, want, opt & LocateCaseInsensitive) == 0;
    }
    case Store::Int:
      return row.i64(s, col) == k.value.toInt();
    case Store::Bool:
      return (row.i64(s, col) != 0) == k.value.toBool();
    case Store::Float: {
      double want = k.value.type() == VarType::DateTime ? k.value.toDateTime() : k.value.toFloat();
      return row.f64(s, col) == want;
    }
    case Store::Var:
      // Variant columns compare with Variant's loose equality.
      return row.get(s, col) == k.value;
    case Store::None:
      return false;
  }
  return false;
}

}  // namespace

static std::vector<KeyMatch> keyMatches(const ClientDataSet& ds, std::string_view keyFields,
                                        const Variant& keyValues) {
  auto names = splitNames(keyFields);
  if (names.empty()) throw DataSetError(ds.name() + ": no key fields given");
  std::vector<KeyMatch> keys;
  for (size_t i = 0; i < names.size(); ++i) {
    const Field& f = ds.fieldByName(names[i]);
    if (f.isCalculated() || f.isNested() || f.fieldKind() == FieldKind::Aggregate)
      throw DataSetError("Field '" + f.fieldName() + "' cannot be searched");
    Variant v;
    // A single key may take a plain value; otherwise the value must be an array with one element
    // per key, read from its low bound.
    if (names.size() == 1 && !keyValues.isArray()) {
      v = keyValues;
    } else {
      if (!keyValues.isArray() || keyValues.elementCount() != static_cast<int>(names.size()))
        throw DataSetError(ds.name() + ": " + std::to_string(names.size()) +
                           " key fields need as many key values");
      v = keyValues[keyValues.lowBound() + static_cast<int>(i)];
    }
    // Values are coerced to the field's type once, before any row is scanned.
    keys.push_back(KeyMatch{&f, f.coerce(v)});
  }
  return keys;
}

bool ClientDataSet::locate(std::string_view keyFields, const Variant& keyValues,
                           LocateOptions options) {
  checkActive();
  checkBrowseMode();
  auto keys = keyMatches(*this, keyFields, keyValues);
  // All remaining packets are fetched first so that rows not yet loaded can match.
  if (fetchOnDemand)
    while (!providerDone_ && fetchPacket() > 0) {
    }
  const auto& o = order();
  // A linear scan in this cursor's order. The first match becomes current; when nothing matches,
  // the cursor stays where it was and false is returned.
  for (size_t i = 0; i < o.size(); ++i) {
    bool ok = true;
    for (const auto& k : keys)
      if (!cellMatches(*table_, o[i], k, options)) {
        ok = false;
        break;
      }
    if (!ok) continue;
    runEvent(BeforeScroll);
    pos_ = static_cast<int>(i);
    bof_ = eof_ = false;
    syncCurrent();
    fireScroll();
    return true;
  }
  return false;
}

Variant ClientDataSet::lookup(std::string_view keyFields, const Variant& keyValues,
                              std::string_view resultFields) {
  checkActive();
  // The cursor does not move and no further packets are fetched; matching is exact and
  // case-sensitive (options 0).
  auto keys = keyMatches(*this, keyFields, keyValues);
  auto results = splitNames(resultFields);
  std::vector<const Field*> rf;
  for (const auto& n : results) {
    const Field& f = fieldByName(n);
    if (f.columnIndex() < 0) throw DataSetError("Field '" + n + "' cannot be looked up");
    rf.push_back(&f);
  }
  for (uint32_t rec : order()) {
    bool ok = true;
    for (const auto& k : keys)
      if (!cellMatches(*table_, rec, k, 0)) {
        ok = false;
        break;
      }
    if (!ok) continue;
    const RowBuf& row = table_->records[rec].cur;
    // One result field returns its value and several return a 0-based array; no match returns
    // null.
    if (rf.size() == 1) return row.get(*table_->schema, rf[0]->columnIndex());
    std::vector<Variant> vs;
    for (auto* f : rf) vs.push_back(row.get(*table_->schema, f->columnIndex()));
    return Variant::arrayOf(std::move(vs));
  }
  return Variant(Null);
}

// ================================================================ indexes

void ClientDataSet::setIndexFieldNames(std::string names) {
  indexFieldNames_ = std::move(names);
  // A field list and a named index exclude each other, so setting one clears the other.
  indexName_.clear();
  if (active()) {
    // A pending edit is settled before the order changes; the cursor then stays on the same
    // record.
    checkBrowseMode();
    rebuildIndex();
    settleAfterChange(curRec_);
    dataEvent(DataEvent::DataSetChange);
  }
}

void ClientDataSet::setIndexName(std::string name) {
  if (!name.empty()) {
    // The name is checked at once, so a wrong name fails here and not at the next rebuild.
    bool found = std::any_of(indexDefs_.begin(), indexDefs_.end(),
                             [&](const IndexDef& d) { return sameText(d.name, name); });
    if (!found) throw DataSetError(name_ + ": Index '" + name + "' not found");
  }
  indexName_ = std::move(name);
  indexFieldNames_.clear();
  if (active()) {
    checkBrowseMode();
    rebuildIndex();
    settleAfterChange(curRec_);
    dataEvent(DataEvent::DataSetChange);
  }
}

void ClientDataSet::addIndex(IndexDef def) {
  if (def.name.empty()) throw DataSetError(name_ + ": an index needs a name");
  for (auto& d : indexDefs_)
    if (sameText(d.name, def.name)) {
      d = std::move(def);
      return;
    }
  indexDefs_.push_back(std::move(def));
}

void ClientDataSet::deleteIndex(std::string_view name) {
  // Removing the active index returns the cursor to natural order first.
  if (sameText(indexName_, name)) setIndexName({});
  std::erase_if(indexDefs_, [&](const IndexDef& d) { return sameText(d.name, name); });
}

void ClientDataSet::rebuildIndex() {
  if (!table_) return;
  std::string fieldsText;
  IndexOptions opts = IndexNone;
  std::vector<std::string> desc, caseIns;
  if (!indexName_.empty()) {
    auto it = std::find_if(indexDefs_.begin(), indexDefs_.end(),
                           [&](const IndexDef& d) { return sameText(d.name, indexName_); });
    if (it == indexDefs_.end())
      throw DataSetError(name_ + ": Index '" + indexName_ + "' not found");
    fieldsText = it->fields;
    opts = it->options;
    desc = splitNames(it->descFields);
    caseIns = splitNames(it->caseInsFields);
  } else {
    fieldsText = indexFieldNames_;
  }
  auto names = splitNames(fieldsText);
  if (names.empty()) {
    index_.reset();
    return;
  }
  auto idx = std::make_unique<detail::ActiveIndex>();
  auto listed = [](const std::vector<std::string>& list, const std::string& n) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& x) { return sameText(x, n); });
  };
  for (const auto& n : names) {
    int col = table_->schema->column(n);
    // Columns with no store cannot be compared, so they are refused.
    if (col < 0 || table_->schema->store[col] == Store::None)
      throw DataSetError(name_ + ": Field '" + n + "' cannot be used in an index");
    // A list of descending or case-insensitive fields overrides the option for every field: with
    // fields "A;B" and descFields "B", A sorts ascending and B descending.
    bool d = desc.empty() ? (opts & IndexDescending) != 0 : listed(desc, n);
    bool ci = caseIns.empty() ? (opts & IndexCaseInsensitive) != 0 : listed(caseIns, n);
    idx->keys.push_back(detail::IndexKey{col, d, ci});
  }
  idx->build(*table_);
  index_ = std::move(idx);
}

// ================================================================ change log

UpdateStatus ClientDataSet::updateStatus() const {
  if (!active()) return UpdateStatus::Unmodified;
  // A pending insert reports Inserted even though no record exists for it yet.
  if (state_ == DataSetState::Insert) return UpdateStatus::Inserted;
  if (curRec_ == UINT32_MAX) return UpdateStatus::Unmodified;
  return table_->records[curRec_].status;
}

int ClientDataSet::changeCount() const { return active() ? table_->changeCount() : 0; }

void ClientDataSet::resyncAllCursors(Table& table) {
  for (auto* c : std::vector<ClientDataSet*>(table.cursors)) {
    c->rebuildIndex();
    c->settleAfterChange(c->curRec_);
    if (c->curRec_ != UINT32_MAX && !table.records[c->curRec_].visible()) c->syncCurrent();
    c->refreshCalc();
    for (auto* d : c->details_)
      if (d->active()) d->rebindToMaster();
    c->dataEvent(DataEvent::DataSetChange);
  }
}

void ClientDataSet::cancelUpdates() {
  checkActive();
  if (isEditState(state_)) cancel();
  // On a detail this undoes the lines of the master's current row.
  table_->cancelAll();
  // The set makes sure a table reached along several paths is resynced only once.
  std::set<Table*> seen;
  Table::resyncTree(*table_, seen);
}

void ClientDataSet::mergeChangeLog() {
  checkActive();
  // Posts a pending edit first, so that it is merged with the rest.
  checkBrowseMode();
  table_->mergeAll();
  std::set<Table*> seen;
  Table::resyncTree(*table_, seen);
}

void ClientDataSet::revertRecord() {
  checkActive();
  if (isEditState(state_)) cancel();
  if (curRec_ == UINT32_MAX) return;
  // Only the current record's changes are undone; the resync then updates every cursor.
  table_->cancelRecord(curRec_);
  std::set<Table*> seen;
  Table::resyncTree(*table_, seen);
}

namespace {

// Maps a delta row id back to the table and record it came from, so provider errors and merges
// reach the right row.
struct DeltaRef {
  Table* table;
  uint32_t rec;
};

void buildDelta(Table& t, PacketRows& out, uint32_t& nextId, std::map<uint32_t, DeltaRef>& refs) {
  const Schema& s = *t.schema;
  for (uint32_t id = 0; id < t.records.size(); ++id) {
    Record& r = t.records[id];
    if (!r.live) continue;
    bool nestedChanges = false;
    for (const auto& n : r.nested) nestedChanges = nestedChanges || n->hasChanges();
    // An unmodified row is still sent when one of its line tables has changes, so changed lines
    // travel with their master row.
    if (r.status == UpdateStatus::Unmodified && !nestedChanges) continue;
    PacketRow pr;
    pr.status = r.status;
    // Ids are numbered from 1 in the order of visiting, and a row gets its id before its nested
    // rows.
    pr.rowId = ++nextId;
    refs[pr.rowId] = DeltaRef{&t, id};
    // A deleted row sends its original row as its values.
    const RowBuf& now = r.status == UpdateStatus::Deleted ? r.orig : r.cur;
    // Only packet columns go out, so InternalCalc columns never leave; columns with no store stay
    // empty.
    pr.values.resize(s.packetColumns);
    for (int c = 0; c < s.packetColumns; ++c)
      if (s.store[c] != Store::None) pr.values[c] = now.get(s, c);
    if (r.status == UpdateStatus::Modified || r.status == UpdateStatus::Deleted) {
      pr.original.resize(s.packetColumns);
      for (int c = 0; c < s.packetColumns; ++c)
        if (s.store[c] != Store::None) pr.original[c] = r.orig.get(s, c);
    }
    for (const auto& n : r.nested) {
      pr.nested.emplace_back();
      buildDelta(*n, pr.nested.back(), nextId, refs);
    }
    out.push_back(std::move(pr));
  }
}

void addNestedTables(const Record& r, std::set<Table*>& out) {
  for (const auto& n : r.nested) {
    out.insert(n.get());
    for (const auto& nr : n->records) addNestedTables(nr, out);
  }
}

}  // namespace

DataPacket ClientDataSet::delta() const {
  checkActive();
  DataPacket pk;
  pk.isDelta = true;
  pk.fields = table_->schema->packetDefs();
  // Rows are numbered the same way applyUpdates numbers them, but the id map is not kept.
  uint32_t next = 0;
  std::map<uint32_t, DeltaRef> refs;
  buildDelta(*table_, pk.rows, next, refs);
  return pk;
}

DataPacket ClientDataSet::dataPacket() const {
  checkActive();
  DataPacket pk;
  pk.fields = table_->schema->packetDefs();
  table_->fillPacketRows(pk.rows);
  // A packet saved before all rows were fetched is marked as incomplete.
  pk.complete = providerDone_;
  return pk;
}

ClientDataSet* ClientDataSet::reconcileTarget(const Table* table) {
  // Nested tables of one field share a schema, so the schema shows which cursor displays such
  // rows. Only a cursor with a handler is chosen, and details are searched depth-first.
  if (table_ && table_->schema == table->schema && OnReconcileError) return this;
  for (auto* d : details_)
    if (auto* x = d->reconcileTarget(table)) return x;
  return nullptr;
}

int ClientDataSet::applyUpdates(int maxErrors) {
  checkActive();
  if (master_) {
    // A detail's lines are applied as part of its master's delta, so the detail posts and then
    // hands the call to the master.
    if (isEditState(state_)) post();
    return master_->applyUpdates(maxErrors);
  }
  checkBrowseMode();
  if (!provider_) throw DataSetError(name_ + ": Missing data provider");
  DataPacket pk;
  pk.isDelta = true;
  uint32_t next = 0;
  std::map<uint32_t, DeltaRef> refs;
  buildDelta(*table_, pk.rows, next, refs);
  // With no changes, the provider is not called and 0 is returned.
  if (pk.rows.empty()) return 0;

  const auto schema = table_->schema;
  // The field list is lent from the previous call for the same schema and handed back afterwards,
  // even when the provider throws.
  pk.fields = lendDeltaFields();
  ApplyResult res;
  try {
    res = provider_->applyUpdates(pk, maxErrors);
  } catch (...) {
    returnDeltaFields(std::move(pk.fields), schema);
    throw;
  }
  returnDeltaFields(std::move(pk.fields), schema);
  // Merging a deleted master (or cancelling an inserted one) drops its nested
  // tables while later entries of the delta still point into them: keep
  // them alive until the merge and the reconcile are over.
  std::vector<std::shared_ptr<Table>> keepAlive;
  for (const auto& [id, ref] : refs)
    for (const auto& n : ref.table->records[ref.rec].nested) keepAlive.push_back(n);
  std::set<uint32_t> rejected;
  for (const auto& e : res.errors) rejected.insert(e.rowId);
  // Only the tables whose rows change here are put back in order: redoing
  // every document's lines made a save cost as much as the rows held.
  std::set<Table*> touched;
  touched.insert(table_.get());
  for (const auto& [id, ref] : refs) touched.insert(ref.table);
  // Only a committed apply merges, and rows with errors stay in the log for reconciling.
  if (res.committed) {
    for (const auto& [id, ref] : refs)
      if (!rejected.count(id)) ref.table->mergeRecord(ref.rec);
  }

  std::exception_ptr failure;
  for (const auto& err : res.errors) {
    auto it = refs.find(err.rowId);
    if (it == refs.end()) continue;
    Table& t = *it->second.table;
    uint32_t rec = it->second.rec;
    Record& r = t.records[rec];
    // A row that is no longer live is skipped.
    if (!r.live) continue;
    const Schema& s = *t.schema;
    ReconcileRow row;
    for (int c = 0; c < s.packetColumns; ++c) {
      if (s.store[c] == Store::None) continue;
      row.names_.push_back(s.defs[c].name);
      // Old values are null for an insert, the current row when the record was never modified, and
      // the original row otherwise.
      row.old_.push_back(r.status == UpdateStatus::Inserted ? Variant(Null)
                         : r.orig.empty()                   ? r.cur.get(s, c)
                                                            : r.orig.get(s, c));
      row.new_.push_back(r.status == UpdateStatus::Deleted ? Variant(Null) : r.cur.get(s, c));
      Variant cur;
      for (const auto& [n, v] : err.currentValues)
        if (sameText(n, s.defs[c].name)) cur = v;
      row.cur_.push_back(cur);
    }
    UpdateKind kind = r.status == UpdateStatus::Inserted  ? UpdateKind::Insert
                      : r.status == UpdateStatus::Deleted ? UpdateKind::Delete
                                                          : UpdateKind::Modify;
    ReconcileAction action = ReconcileAction::Skip;
    // Cancelling or refreshing a row also undoes the lines nested in it.
    addNestedTables(r, touched);
    // The handler of the cursor that shows this table is used, falling back to this cursor.
    ClientDataSet* target = reconcileTarget(&t);
    if (!target) target = this;
    try {
      if (target->OnReconcileError) target->OnReconcileError(*target, row, err, kind, action);
    } catch (...) {
      // A throwing handler stops reconciling; the exception is raised again after the cursors are
      // resynced.
      failure = std::current_exception();
      break;
    }
    // Abort leaves this error row and every later one as they are.
    if (action == ReconcileAction::Abort) break;
    switch (action) {
      case ReconcileAction::Merge:
        t.mergeRecord(rec);
        break;
      case ReconcileAction::Cancel:
        t.cancelRecord(rec);
        break;
      case ReconcileAction::Correct:
        if (r.status != UpdateStatus::Deleted) {
          std::vector<Variant> vals;
          r.cur.decodeAll(s, vals);
          for (size_t i = 0; i < row.names_.size(); ++i)
            vals[s.column(row.names_[i])] = row.new_[i];
          r.cur = RowBuf::build(s, vals);
        }
        break;
      case ReconcileAction::Refresh: {
        // Refresh drops the change, then takes the server's current values for the columns it
        // sent.
        t.cancelRecord(rec);
        if (r.live && !err.currentValues.empty()) {
          std::vector<Variant> vals;
          r.cur.decodeAll(s, vals);
          for (const auto& [n, v] : err.currentValues) {
            int c = s.column(n);
            if (c >= 0) vals[c] = v;
          }
          r.cur = RowBuf::build(s, vals);
        }
        break;
      }
      default:
        break;
    }
  }
  std::set<Table*> seen;
  // Only the touched tables are rebuilt, and then the handler's failure, if any, is raised again.
  Table::resyncChanged(*table_, touched, seen);
  if (failure) std::rethrow_exception(failure);
  // Returns the provider's error count, not the number of rows reconciled.
  return res.errorCount;
}

std::vector<FieldDef> ClientDataSet::lendDeltaFields() {
  // A cached list is handed out only for the schema it was built for; otherwise a fresh list is
  // built.
  if (deltaFieldsOf_ == table_->schema) {
    deltaFieldsOf_.reset();
    return std::move(deltaFields_);
  }
  return table_->schema->packetDefs();
}

void ClientDataSet::returnDeltaFields(std::vector<FieldDef>&& fields,
                                      std::shared_ptr<const Schema> schema) {
  deltaFields_ = std::move(fields);
  deltaFieldsOf_ = std::move(schema);
}

void Table::resyncTree(Table& t, std::set<Table*>& seen) {
  // A table reached twice, through shared records or cursors, is resynced only once.
  if (!seen.insert(&t).second) return;
  t.rebuildNatural();
  for (auto& r : t.records)
    for (auto& n : r.nested) resyncTree(*n, seen);
  for (auto* c : std::vector<ClientDataSet*>(t.cursors)) c->resyncAllCursors(t);
}

void Table::resyncChanged(Table& t, const std::set<Table*>& changed, std::set<Table*>& seen) {
  // seen collects only changed tables, so the walk can stop as soon as all of them have been met.
  const bool redo = changed.count(&t) && seen.insert(&t).second;
  if (redo) t.rebuildNatural();
  // From the newest rows, where a save's own rows mostly are, and no further
  // once every changed table was met: the rest would be walked for nothing.
  for (auto r = t.records.rbegin(); r != t.records.rend() && seen.size() < changed.size(); ++r)
    for (auto& n : r->nested) resyncChanged(*n, changed, seen);
  if (redo)
    for (auto* c : std::vector<ClientDataSet*>(t.cursors)) c->resyncAllCursors(t);
}

// ================================================================ details and clones

void ClientDataSet::rebindToMaster() {
  if (!active() || !master_) return;
  auto t = masterNestedTable();
  if (!t) {
    const Schema& ms = *master_->table_->schema;
    int col = ms.column(dataSetFieldName_);
    t = std::make_shared<Table>(ms.nested.at(ms.nestedOrdinal.at(col)));
  }
  if (t == table_) {
    // Same lines (the master posted or its log changed): keep the position.
    rebuildIndex();
    settleAfterChange(curRec_);
    refreshCalc();
    for (auto* c : clones_)
      if (c->active()) {
        c->rebuildIndex();
        c->settleAfterChange(c->curRec_);
        c->refreshCalc();
      }
    for (auto* d : details_)
      if (d->active()) d->rebindToMaster();
    dataEvent(DataEvent::DataSetChange);
    return;
  }
  // On a different table, a pending edit is dropped without events, because its row belonged to
  // the previous master row.
  if (isEditState(state_)) {
    pending_.reset();
    buf_.clear();
    nestedBackup_.clear();
    modified_ = false;
    state_ = DataSetState::Browse;
  }
  detachFromTable();
  table_ = t;
  table_->cursors.push_back(this);
  // Clones move onto the new table as well.
  for (auto* c : clones_)
    if (c->active()) c->attachTo(t);
  rebuildIndex();
  // A new set of lines starts at its first row.
  pos_ = 0;
  bof_ = true;
  eof_ = order().empty();
  syncCurrent();
  refreshCalc();
  for (auto* d : details_)
    if (d->active()) d->rebindToMaster();
  dataEvent(DataEvent::DataSetChange);
  runEvent(AfterScroll);
}

// Moves a clone onto its source's new table; its own clones follow in turn.
void ClientDataSet::attachTo(std::shared_ptr<Table> table) {
  if (isEditState(state_)) {
    pending_.reset();
    buf_.clear();
    modified_ = false;
    state_ = DataSetState::Browse;
  }
  detachFromTable();
  table_ = std::move(table);
  table_->cursors.push_back(this);
  rebuildIndex();
  pos_ = 0;
  bof_ = true;
  eof_ = order().empty();
  syncCurrent();
  refreshCalc();
  for (auto* c : clones_)
    if (c->active()) c->attachTo(table_);
  dataEvent(DataEvent::DataSetChange);
}

void ClientDataSet::cloneCursor(ClientDataSet& source, bool reset, bool keepSettings) {
  if (&source == this) throw DataSetError(name_ + ": a dataset cannot clone itself");
  if (!source.active())
    throw DataSetError(name_ + ": cannot clone the closed dataset " + source.name());
  close();
  // A cursor is registered with one source at a time, and cloning the same source again does not
  // add it twice.
  if (cloneSource_ && cloneSource_ != &source) std::erase(cloneSource_->clones_, this);
  if (cloneSource_ != &source) source.clones_.push_back(this);
  cloneSource_ = &source;
  // reset drops the source's index settings; otherwise the clone sorts like the source.
  if (!reset) {
    indexDefs_ = source.indexDefs_;
    indexName_ = source.indexName_;
    indexFieldNames_ = source.indexFieldNames_;
  } else {
    indexName_.clear();
    indexFieldNames_.clear();
  }
  if (keepSettings) readOnly = source.readOnly;
  runEvent(BeforeOpen);
  // The clone shares the source's table, so a post through either cursor is seen by the other.
  openWith(source.table_, true);
}

}  // namespace kv
