#pragma once
// LineIndex: the body lines of one document by the values of some fields, so
// that "is there another line with these values" is answered without walking
// every line. Lines are told apart by their record, not their position, so a
// sorted body cannot match a line with itself.
//
// The index is rebuilt (one pass over the lines) whenever it may be stale:
// another document's lines, a different line count, or after invalidate().
// A posted line updates its own entry.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/ClientDataSet.h"

namespace kv {

class LineIndex {
 public:
  // fields: names separated by "+".
  void setFields(std::string fields);
  const std::string& fields() const { return fieldsText_; }
  void invalidate() { valid_ = false; }

  // The tab-joined values of the index fields in the current record of ds.
  std::string keyOf(const ClientDataSet& ds) const;

  // Whether a line other than `self` (null bookmark: none) of the lines the
  // cursor shows has this key. lines is a cursor over the same lines
  // (it is moved when the index is rebuilt).
  bool hasOther(ClientDataSet& lines, const std::string& key, const Bookmark& self);
  // The current record of ds was posted with these values.
  void posted(ClientDataSet& lines, const Bookmark& rec, const std::string& key);
  // The bookmark of a line whose key another line has too; null when none.
  Bookmark firstDuplicate(ClientDataSet& lines);

 private:
  void ensure(ClientDataSet& lines);
  std::vector<std::string> names_;
  std::string fieldsText_;
  bool valid_ = false;
  uint64_t table_ = 0;
  int count_ = -1;
  std::unordered_map<std::string, int> counts_;
  std::unordered_map<uint32_t, std::string> keys_;
  std::vector<std::pair<Bookmark, std::string>> order_;
};

}  // namespace kv
