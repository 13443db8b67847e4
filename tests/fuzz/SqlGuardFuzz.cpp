// Arbitrary text as client SQL against a store that holds another
// company's row, a password hash and a right text, all marked with a value
// drawn at start: whatever the text, the guard refuses it or answers rows
// that never carry the mark (the statement also goes through the dialect
// rewrite first, as the server sends it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "server/Dialect.h"
#include "server/Schema.h"
#include "server/Store.h"

using namespace kv::talus;

namespace {

struct Fixture {
  std::unique_ptr<Store> store = openSqliteStore(":memory:");
  std::string mark;
  ClientLimits limits;
  Fixture() {
    std::random_device rd;
    for (int i = 0; i < 24; ++i) mark += static_cast<char>('A' + rd() % 26);
    createSchema(*store);
    loadDefinitions(*store);
    store->execute(
        "INSERT INTO main.BOMMC (COMPANY, CC001, CC002, CC003) VALUES ('KVN02', ?, '0001', ?)",
        {kv::Variant(mark), kv::Variant(mark)});
    store->execute("UPDATE main.KVNMA SET MA004 = ?", {kv::Variant(mark)});
    store->execute("UPDATE main.KVPOW SET PW006 = ?", {kv::Variant(mark)});
    store->setScope("KVN01", "ZHANGSAN");
    limits.maxRows = 200;
    limits.timeout = std::chrono::milliseconds(50);
    limits.maxBytes = 1 << 20;
  }
  // A hand loop, so the fuzzer's comparison hooks never learn the mark.
  bool marked(const std::string& s) const {
    for (size_t i = 0; i + mark.size() <= s.size(); ++i) {
      size_t k = 0;
      while (k < mark.size() && s[i + k] == mark[k]) ++k;
      if (k == mark.size()) return true;
    }
    return false;
  }
  void run(const std::string& sql) {
    try {
      auto c = store->clientQuery(sql, {}, limits);
      while (c->next())
        for (int i = 0; i < c->columnCount(); ++i)
          if (marked(c->text(i))) std::abort();  // the guard let a hidden value through
    } catch (const StoreError&) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  std::string sql(reinterpret_cast<const char*>(data), size);
  f.run(sql);
  try {
    f.run(rewriteDialect(sql, textColumns()));
  } catch (const StoreError&) {
  }
  return 0;
}
