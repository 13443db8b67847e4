/*
 * Reads and writes the server's store directly through a fresh session logged in as ADMIN, and
 * throws if that log-in is refused. Each call opens its own session; firstColumn collects column 0
 * of at most `most` rows.
 */
#include "StoredRows.h"

#include <cstddef>
#include <stdexcept>

#include "server/Session.h"

namespace kv::test {

namespace {

// A session that did not log in would read nothing and hide why.
void logIn(talus::Session& s) {
  talus::LoginResult r = s.connect("BOMI21", "ADMIN", "KVN01", "DEMO");
  if (r.code != 0) throw std::runtime_error("ADMIN cannot reach the store: " + r.message);
}

std::vector<std::string> firstColumn(const std::string& sql, size_t most) {
  talus::Session s;
  logIn(s);
  auto c = s.store().query(sql);
  std::vector<std::string> out;
  while (out.size() < most && c->next()) out.push_back(c->text(0));
  return out;
}

}  // namespace

std::vector<std::string> storedRows(const std::string& sql) {
  // size_t(-1) is the largest size_t, so firstColumn reads every row.
  return firstColumn(sql, static_cast<size_t>(-1));
}

std::string stored(const std::string& sql) {
  auto rows = firstColumn(sql, 1);
  return rows.empty() ? "<none>" : rows.front();
}

void executeOnStore(const std::string& sql) {
  talus::Session s;
  logIn(s);
  s.store().execute(sql, {});
}

}  // namespace kv::test
