#pragma once
// What the server holds now, read beside the module as the demo ADMIN of
// KVN01 (trusted statements on the store the server in process uses, or on
// the folder a test's daemon serves): tests check what a save left behind
// and set up the rows a case needs.

#include <string>
#include <vector>

namespace kv::test {

// The first column of every row.
std::vector<std::string> storedRows(const std::string& sql);
// The first row's first column; "<none>" when there is no row.
std::string stored(const std::string& sql);
// A statement of the test's own on the store.
void executeOnStore(const std::string& sql);

}  // namespace kv::test
