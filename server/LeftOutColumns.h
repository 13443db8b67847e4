#pragma once
// Columns a new row's INSERT leaves out when it stores NULL in them. Without
// a default (nullable, outside the key) leaving a column out stores the same
// NULL, and a document's rows are mostly NULL: a statement naming only the
// columns that hold something is far cheaper for the store to run.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kv::talus {

class Store;

class LeftOutColumns {
 public:
  // Distinct column lists one table's inserts may take on one connection;
  // past it an insert names every column. Each list is a statement text per
  // row count of a multi-row insert (up to 50), each kept prepared by the
  // store: no client may flood the caches with them.
  static constexpr size_t kListsPerTable = 8;

  // The database the tables are of: another one is read again.
  void useAccount(const std::string& account);
  // For each of `names` (columns of `table`), whether an insert may leave
  // it out when storing NULL there. Read from the store's catalogue once
  // per table; a catalogue that cannot be read leaves nothing out.
  std::vector<bool> of(Store& s, const std::string& table, const std::vector<std::string>& names);
  // Changes whenever what `of` answers may have changed.
  uint64_t generation() const { return generation_; }

  // Whether an insert into `table` may name just `columnList` (one of the
  // lists that leave columns out); false once the table has its lists.
  bool admit(const std::string& table, const std::string& columnList);

 private:
  struct Table {
    std::unordered_set<std::string> leftOut;  // upper case
    std::unordered_set<std::string> lists;
  };
  std::string account_;
  std::unordered_map<std::string, Table> tables_;
  uint64_t generation_ = 1;
};

}  // namespace kv::talus
