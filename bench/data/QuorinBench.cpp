// The component-group data module against the bare dataset, side by side,
// in process on a SQLite store of 100,000 component groups (5 lines each):
//   fetch:    every group through TdmQuorin (packets while scrolling, the
//             module's scroll events) vs a bare ClientDataSet on pvdMain;
//   save N:   the save step of an entered N-line document (post, required
//             fields, lines completed from the head, the duplicate check,
//             one apply) vs the bare apply of the same rows, N = 200, 2000.
// Times are CPU times of the process; each round prints both and their
// ratio, then the minimum and median ratio.
//   quorin_bench [--rounds N] [--data FOLDER]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DemoServer.h"
#include "QuorinModule.h"
#include "componentgroup/QuorinCD.h"
#include "connection/ConnectArgs.h"
#include "host/lib/HostAutomation.h"
#include "server/Session.h"
#include "server/Store.h"
#include "server/Talus.h"
#include "services/Brokers.h"

using namespace kv;
using namespace kv::talus;

namespace {

// Reads the CPU time of the whole process, every thread counted, so work done by the in-process
// server for a request is charged to the side that made it, while time spent waiting is not.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns the CPU seconds spent while fn runs; anything set up before the call stays outside the
// measurement.
double timed(const std::function<void()>& fn) {
  double t0 = cpuSeconds();
  fn();
  return cpuSeconds() - t0;
}

// No messages on a console that nobody reads: they are counted.
class CountingMessages : public MessageService {
 public:
  int shown = 0;
  std::string last;
  // Answers every message with the unattended reply so a save or fetch never stops on a dialog;
  // the last text is kept so a failed save can be reported at exit.
  int showMessage(const MessageBoxSpec& spec) override {
    ++shown;
    last = spec.text;
    return unattendedAnswer(spec);
  }
};

// A window that always reports Insert mode, so the data module, given it through SetWindow,
// handles the document as newly entered.
class InsertWindow : public DocumentWindow {
 public:
  WindowMode Mode() const override { return WindowMode::Insert; }
};

// Each pair is (reference, module), so a ratio above 1 means the module was slower. The median is
// the element at size/2 of the sorted ratios: with 5 rounds the third; with an even count the
// upper of the two middle ones.
void report(const char* name, std::vector<std::pair<double, double>>& rounds) {
  std::vector<double> ratios;
  for (size_t i = 0; i < rounds.size(); ++i) {
    double r = rounds[i].second / rounds[i].first;
    ratios.push_back(r);
    std::printf("%-10s round %zu: reference %8.1f ms  module %8.1f ms  ratio %.3f\n", name, i + 1,
                rounds[i].first * 1e3, rounds[i].second * 1e3, r);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-10s ratio min %.3f  median %.3f\n\n", name, ratios.front(),
              ratios[ratios.size() / 2]);
}

// Selects exactly one document by its parent item and group; both are pasted in as quoted text.
std::string where(const std::string& parent, const std::string& group) {
  return "BOMMC.CC001 = '" + parent + "' AND BOMMC.CC002 = '" + group + "'";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::filesystem::path data = std::filesystem::temp_directory_path() / "quorin-bench-100k";
  // Options are read in pairs, so a trailing option without a value is ignored; rounds is at least
  // 1, which keeps ratios.front() in report valid.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
  }
  talus::DemoSize size;
  size.items = 30000;
  size.groups = 100000;
  size.linesPerGroup = 5;
  test::writeDemoStoreOnce(data / "DEMO.db", size);
  test::DemoServer server(test::ExistingFolder{data});
  auto messages = std::make_shared<CountingMessages>();
  MessageService::setInstance(messages);

  // One host session; every module gets a host object of its own on it.
  const HostLogin login = test::demoLogin("ZHANGSAN");
  auto session = std::make_shared<HostSession>(login);
  session->open();
  using Module = test::ConnectedQuorin;
  auto newHost = [&] { return std::make_shared<HostAutomation>(session); };

  // --- fetching every group
  {
    std::vector<std::pair<double, double>> r;
    int64_t groups = 0;
    for (int i = 0; i < rounds; ++i) {
      SocketConnection conn;
      conn.address = "127.0.0.1";
      conn.open();
      conn.appServer()->call("Connect", {connectArgs("BOMI21", "ZHANGSAN", "KVN01", "DEMO")});
      ClientDataSet bare("cdsMain");
      bare.setProvider(conn.provider("pvdMain"));
      // Rows come in packets of 40; the empty loop walking to eof is what makes the dataset fetch
      // every following packet.
      bare.packetRecords = 40;
      double ref = timed([&] {
        bare.params() = {{"where", Variant("")}, {"order", Variant("")}};
        bare.open();
        for (; !bare.eof(); bare.next()) {
        }
      });
      // The bare count is the expected total; the module must fetch exactly as many groups or the
      // program exits with 1.
      groups = bare.recordCount();
      bare.close();
      // The module is built outside the timed block, so only its opening and scrolling are
      // measured.
      Module m(newHost(), login);
      double mod = timed([&] {
        m.dm.OpenMain("");
        for (; !m.dm.cdsMain.eof(); m.dm.cdsMain.next()) {
        }
      });
      if (m.dm.cdsMain.recordCount() != groups) {
        std::fprintf(stderr, "fetched %d groups, expected %lld\n", m.dm.cdsMain.recordCount(),
                     static_cast<long long>(groups));
        return 1;
      }
      r.emplace_back(ref, mod);
    }
    std::printf("fetch: %lld groups\n", static_cast<long long>(groups));
    report("fetch", r);
  }

  // --- saving an entered document
  Session reader;
  reader.connect("BOMI21", "ADMIN", "KVN01", "DEMO");
  std::vector<std::string> components;
  {
    // Components that are not yet lines of P000014, at most 2000, so every entered line is a new
    // component and the save's duplicate check does not refuse it.
    auto c = reader.store().query(
        "SELECT MB001 FROM INVMB WHERE COMPANY='KVN01' AND MB001 LIKE 'C%' AND MB109='Y' AND "
        "MB001 NOT IN (SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='P000014') "
        "ORDER BY MB001 LIMIT 2000");
    while (c->next()) components.push_back(c->text(0));
  }
  std::map<int, double> medianModule;
  for (int lines : {200, 2000}) {
    if (static_cast<int>(components.size()) < lines) {
      std::fprintf(stderr, "only %zu free components\n", components.size());
      return 1;
    }
    std::vector<std::pair<double, double>> r;
    const std::string parent = "P000014", group = "9999";
    // Deletes the document's lines before its head, both in one transaction.
    auto removeDocument = [&] {
      inTransaction(reader.store(), [&] {
        reader.store().execute(
            "DELETE FROM main.BOMMD WHERE COMPANY='KVN01' AND CD001=? AND CD002=?",
            {Variant(parent), Variant(group)});
        reader.store().execute(
            "DELETE FROM main.BOMMC WHERE COMPANY='KVN01' AND CC001=? AND CC002=?",
            {Variant(parent), Variant(group)});
      });
    };
    for (int i = 0; i < rounds; ++i) {
      // Removing first lets each round insert the same keys again without colliding with the
      // previous round's save.
      removeDocument();
      // The module: a document entered through the window's steps.
      InsertWindow window;
      Module m(newHost(), login);
      m.dm.SetWindow(&window);
      m.dm.OpenMain(where(parent, group));
      m.dm.cdsMain.append();
      m.dm.cdsMain.fieldByName("CC001").setAsString(parent);
      m.dm.cdsMain.fieldByName("CC002").setAsString(group);
      // The head is posted and put back in edit so the lines are appended under a head row in edit
      // state, as in the window.
      m.dm.cdsMain.post();
      m.dm.cdsMain.edit();
      for (int l = 0; l < lines; ++l) {
        m.dm.cdsBody1.append();
        m.dm.cdsBody1.fieldByName("CD003").setAsString(components[l]);
        m.dm.cdsBody1.fieldByName("CD004").setAsFloat(1 + l % 7);
        m.dm.cdsBody1.post();
      }
      bool ok = false;
      // Only the save step is timed; entering the lines above is not.
      double mod = timed([&] { ok = m.dm.SaveDocument(); });
      if (!ok) {
        std::fprintf(stderr, "save failed: %s\n", messages->last.c_str());
        return 1;
      }
      // The reference: the same rows applied by a bare dataset.
      ClientDataSet head("bare"), body("bareBody");
      head.setProvider(m.dm.MIDAS.provider("pvdMain"));
      // The condition 1=0 opens an empty head on the module's own connection; the lines come
      // through its nested field qryBody.
      head.params() = {{"where", Variant("1=0")}, {"order", Variant("")}};
      head.open();
      body.setDataSetField(&head.fieldByName("qryBody"));
      body.open();
      auto copyRow = [](ClientDataSet& from, ClientDataSet& to) {
        for (Field* f : from.fields()) {
          Field* t = to.findField(f->fieldName());
          // Copies only stored, non-nested, non-null values, taken after the save, so the bare
          // side applies the rows as completed by the module.
          if (t && !f->isNested() && f->columnIndex() >= 0 && !f->isNull()) t->setValue(f->value());
        }
      };
      m.dm.cdsMain.first();
      head.append();
      copyRow(m.dm.cdsMain, head);
      head.post();
      for (m.dm.cdsBody1.first(); !m.dm.cdsBody1.eof(); m.dm.cdsBody1.next()) {
        body.append();
        copyRow(m.dm.cdsBody1, body);
        body.post();
      }
      // The module's saved document is removed so the bare apply inserts the same keys into an
      // empty slot.
      removeDocument();
      int errors = 0;
      double ref = timed([&] { errors = head.applyUpdates(0); });
      if (errors) {
        std::fprintf(stderr, "bare apply failed\n");
        return 1;
      }
      r.emplace_back(ref, mod);
    }
    // Leaves the store without the test document once the last round is done.
    removeDocument();
    std::vector<double> mods;
    for (auto& p : r) mods.push_back(p.second);
    std::sort(mods.begin(), mods.end());
    medianModule[lines] = mods[mods.size() / 2];
    std::string name = "save " + std::to_string(lines);
    report(name.c_str(), r);
  }
  // Compares median module save times: for example 0.05 s for 200 lines and 0.60 s for 2000 prints
  // 12.00x, where growth in step with the lines would give about 10x.
  std::printf("growth: 2000 lines take %.2fx the time of 200 (median)\n",
              medianModule[2000] / medianModule[200]);
  return 0;
}
