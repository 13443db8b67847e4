// Arbitrary SQL text through the dialect rewriter and the fragment checks:
// each must return or refuse cleanly, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "server/Dialect.h"
#include "server/Store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sql(reinterpret_cast<const char*>(data), size);
  static const std::set<std::string> textColumns = {"CC001", "CC002", "CC003", "MB002"};
  for (auto backend : {kv::talus::Backend::Sqlite, kv::talus::Backend::Postgres}) {
    try {
      std::string out = kv::talus::rewriteDialect(sql, textColumns, backend);
      (void)out;
    } catch (const kv::talus::StoreError&) {
    }
  }
  try {
    kv::talus::checkFragment(sql, "condition");
  } catch (const kv::talus::StoreError&) {
  }
  try {
    kv::talus::refuseSchemaNames(sql);
  } catch (const kv::talus::StoreError&) {
  }
  return 0;
}
