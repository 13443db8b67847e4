// A query with a body filter over 100,000 component groups (5 lines each),
// in process on SQLite, side by side with the same condition run by the
// sqlite3 shell:
//   module:    the query window's texts (TConditionBuilder: head memo, body
//              memo as a count sub-query, sort) opened on the head dataset
//              through TdmQuorin, every matching group fetched with its lines;
//   reference: sqlite3 running the same condition as one plain statement
//              (heads, their items, their lines) into /dev/null.
// Two queries: the groups that use one component (few rows, the sub-query
// runs for every head) and the groups with a remark and a large quantity
// (thousands of rows). Wall-clock times; each round prints both and their
// ratio, then the minimum and median ratio.
//   query_bench [--rounds N] [--data FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DemoServer.h"
#include "QuorinModule.h"
#include "componentgroup/QuorinCD.h"
#include "query/ConditionBuilder.h"
#include "query/QueryContextSource.h"
#include "server/Session.h"
#include "server/Store.h"
#include "server/Talus.h"
#include "services/Brokers.h"

using namespace kv;
using namespace kv::talus;

namespace {

double wallSeconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class QuietMessages : public MessageService {
 public:
  int showMessage(const MessageBoxSpec& spec) override {
    std::fprintf(stderr, "message: %s\n", spec.text.c_str());
    return unattendedAnswer(spec);
  }
};

struct Query {
  const char* name;
  std::string headMemo, bodyMemo;  // what the user typed on the tabs
  std::string headSql, lineSql;    // the same condition in plain SQL
  std::vector<SortItem> sort;
  std::string orderSql;
};

std::string referenceSql(const Query& q) {
  return "SELECT H.*, I.MB002, I.MB003, I.MB004, I.MB008, I.MB025, D.*, J.MB002 FROM BOMMC H "
         "LEFT JOIN INVMB I ON I.COMPANY = H.COMPANY AND I.MB001 = H.CC001 LEFT JOIN BOMMD D ON "
         "D.COMPANY = H.COMPANY AND D.CD001 = H.CC001 AND D.CD002 = H.CC002 LEFT JOIN INVMB J ON "
         "J.COMPANY = D.COMPANY AND J.MB001 = D.CD003 WHERE H.COMPANY = 'KVN01'" +
         (q.headSql.empty() ? std::string() : " AND " + q.headSql) +
         " AND (SELECT COUNT(*) FROM BOMMD B WHERE B.COMPANY = H.COMPANY AND B.CD001 = H.CC001 "
         "AND B.CD002 = H.CC002 AND " +
         q.lineSql + ") > 0 ORDER BY " + q.orderSql + ", D.CD003";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::filesystem::path data = std::filesystem::temp_directory_path() / "query-bench-100k";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
  }
  talus::DemoSize size;
  size.items = 30000;
  size.groups = 100000;
  size.linesPerGroup = 5;
  const std::filesystem::path db = data / "DEMO.db";
  test::writeDemoStoreOnce(db, size);
  test::DemoServer server(test::ExistingFolder{data});
  MessageService::setInstance(std::make_shared<QuietMessages>());

  test::ConnectedQuorin module;
  TBrokers& broker = module.broker;
  TdmQuorin& dm = module.dm;
  TConditionBuilder builder(
      QueryContextOf(broker),
      DateRules{dm.DateMode, dm.DateSeparator, dm.DateFieldEditMask(), dm.YMFieldEditMask()});

  const Query queries[] = {
      {"component",
       "",
       "(BOMMD.CD003 = 'C012345')",
       "",
       "B.CD003 = 'C012345'",
       {},
       "H.CC001, H.CC002"},
      {"remark+qty",
       "(BOMMC.CC003 = '标准配置')",
       "(BOMMD.CD004 >= 10.5)",
       "H.CC003 = '标准配置'",
       "B.CD004 >= 10.5",
       {{"元件群组\tCC002", true}, {"主件\tCC001", false}},
       "H.CC002 DESC, H.CC001"},
  };
  for (const auto& q : queries) {
    std::string where = builder.MemoCondition(q.headMemo, true, q.bodyMemo).combined;
    std::string order = builder.SortOrder(q.sort);
    if (order.empty()) order = "BOMMC.CC001,BOMMC.CC002";
    std::string cmd = "sqlite3 " + db.string() + " \"" + referenceSql(q) + "\" > /dev/null";
    std::vector<double> ratios;
    int64_t heads = 0;
    for (int r = 0; r < rounds; ++r) {
      double module = 0, reference = 0;
      auto runModule = [&] {
        module = wallSeconds([&] {
          dm.OpenMain(where, order);
          dm.FetchAll(dm.cdsMain);
        });
        heads = dm.cdsMain.recordCount();
        dm.cdsMain.close();
      };
      auto runReference = [&] {
        reference = wallSeconds([&] {
          if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
        });
      };
      // Alternate which side runs first: the page cache favours the second.
      if (r % 2) {
        runReference();
        runModule();
      } else {
        runModule();
        runReference();
      }
      ratios.push_back(module / reference);
      std::printf("%-11s round %d: sqlite3 %8.1f ms  module %8.1f ms (%lld groups)  ratio %.3f\n",
                  q.name, r + 1, reference * 1e3, module * 1e3, static_cast<long long>(heads),
                  ratios.back());
      std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-11s ratio min %.3f  median %.3f\n\n", q.name, ratios.front(),
                ratios[ratios.size() / 2]);
  }
  return 0;
}
