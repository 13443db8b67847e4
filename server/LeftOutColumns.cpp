/*
 * Caches two things per upper-cased table name on one connection: the columns an insert may leave
 * out, read from the catalogue, and the column lists already admitted. generation_ is raised
 * whenever either cache is dropped or newly filled. Switching to another account drops both.
 */
#include "server/LeftOutColumns.h"

#include "platform/Dispatch.h"
#include "server/Schema.h"
#include "server/Store.h"

namespace kv::talus {
namespace {

// ASCII-only upper case; other bytes are kept as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void LeftOutColumns::useAccount(const std::string& account) {
  if (sameText(account, account_)) return;
  // Another database: its tables may be made otherwise.
  account_ = account;
  tables_.clear();
  // The cache of the old account is gone, so earlier answers of `of` no longer hold.
  ++generation_;
}

std::vector<bool> LeftOutColumns::of(Store& s, const std::string& table,
                                     const std::vector<std::string>& names) {
  auto [it, fresh] = tables_.try_emplace(upper(table));
  if (fresh) {
    ++generation_;
    try {
      // Only the first call for a table reads the catalogue. A StoreError leaves the set empty, so
      // every column is written.
      for (auto& n : columnsNullWhenLeftOut(s, table)) it->second.leftOut.insert(upper(n));
    } catch (const StoreError&) {
      // Unknown: every column keeps being written.
      it->second.leftOut.clear();
    }
  }
  std::vector<bool> out(names.size());
  // Names are compared in upper case: "ma001" and "MA001" get the same answer.
  for (size_t i = 0; i < names.size(); ++i) out[i] = it->second.leftOut.count(upper(names[i])) > 0;
  return out;
}

bool LeftOutColumns::admit(const std::string& table, const std::string& columnList) {
  // The list text is compared exactly as given, so the same columns in another order count as a
  // new list.
  auto& lists = tables_[upper(table)].lists;
  if (lists.count(columnList)) return true;
  // With 8 lists kept, a new list is refused while the 8 known ones are still admitted.
  if (lists.size() >= kListsPerTable) return false;
  lists.insert(columnList);
  return true;
}

}  // namespace kv::talus
