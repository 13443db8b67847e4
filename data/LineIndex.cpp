/*
 * Keeps, for the lines a cursor shows, a count of lines per key and each record's own key, so
 * hasOther answers from map look-ups instead of a walk. A key is the tab-joined values of the
 * "+"-separated index fields. ensure rebuilds the counts, keys and walk order in one pass when the
 * index is invalid or the recorded table or record count differs. posted patches a single record's
 * entry in place, and firstDuplicate forces a fresh pass. Each call must get a cursor over the
 * same lines, and a rebuild leaves that cursor at eof.
 */
#include "data/LineIndex.h"

#include "services/TextUtils.h"

namespace kv {

// The same text keeps the built index; new text is reparsed and marks the index stale. Blank parts
// are dropped, so "A++B" gives two names.
void LineIndex::setFields(std::string fields) {
  if (fields == fieldsText_) return;
  fieldsText_ = std::move(fields);
  names_.clear();
  size_t start = 0;
  while (start <= fieldsText_.size()) {
    size_t p = fieldsText_.find('+', start);
    std::string n = Trim(fieldsText_.substr(start, p == std::string::npos ? p : p - start));
    if (!n.empty()) names_.push_back(n);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  valid_ = false;
}

std::string LineIndex::keyOf(const ClientDataSet& ds) const {
  std::string key;
  for (size_t i = 0; i < names_.size(); ++i) {
    // The tab keeps values apart, so "A"+"BC" and "AB"+"C" differ. A field missing from ds still
    // adds its separator, with an empty value.
    if (i) key += '\t';
    if (Field* f = ds.findField(names_[i])) key += f->asString();
  }
  return key;
}

void LineIndex::ensure(ClientDataSet& lines) {
  // An empty body records table 0, so an index built over no lines stays valid while the body
  // stays empty.
  uint64_t table = lines.isEmpty() ? 0 : lines.bookmark().table;
  if (valid_ && table == table_ && count_ == lines.recordCount()) return;
  counts_.clear();
  keys_.clear();
  order_.clear();
  // The walk does not restore the cursor; it ends at eof.
  for (lines.first(); !lines.eof(); lines.next()) {
    Bookmark b = lines.bookmark();
    std::string k = keyOf(lines);
    ++counts_[k];
    keys_[b.record] = k;
    order_.emplace_back(b, std::move(k));
    table = b.table;
  }
  table_ = table;
  count_ = lines.recordCount();
  valid_ = true;
}

bool LineIndex::hasOther(ClientDataSet& lines, const std::string& key, const Bookmark& self) {
  ensure(lines);
  auto it = counts_.find(key);
  int n = it == counts_.end() ? 0 : it->second;
  // The caller's own line is subtracted only if its stored key is the key asked about. For
  // example, two lines with key K, one of them self, give 2-1=1, so another line exists.
  if (!self.isNull() && self.table == table_) {
    auto own = keys_.find(self.record);
    if (own != keys_.end() && own->second == key) --n;
  }
  return n > 0;
}

void LineIndex::posted(ClientDataSet& lines, const Bookmark& rec, const std::string& key) {
  // A stale index or a record of another table is not patched; the next ensure rebuilds
  // everything.
  if (!valid_ || rec.isNull() || rec.table != table_) {
    valid_ = false;
    return;
  }
  auto own = keys_.find(rec.record);
  if (own != keys_.end()) {
    // The old key's count drops and is erased at zero, so counts_ holds only keys in use.
    if (--counts_[own->second] == 0) counts_.erase(own->second);
    own->second = key;
  } else {
    keys_[rec.record] = key;
    // A record not yet indexed is a new line, so the expected count grows; a dataset count that
    // disagrees marks the index stale below.
    ++count_;
  }
  ++counts_[key];
  // The walk order of firstDuplicate is rebuilt next time it is needed.
  order_.clear();
  if (count_ != lines.recordCount()) valid_ = false;
}

Bookmark LineIndex::firstDuplicate(ClientDataSet& lines) {
  valid_ = false;  // one fresh pass: this is the check before a save
  ensure(lines);
  // order_ follows cursor order, so with keys A,B,A the first A line is returned.
  for (auto& [b, k] : order_)
    if (counts_[k] > 1) return b;
  return {};
}

}  // namespace kv
