// The export of 100,000 queried heads (the demo head layout, fetched in
// packets of 100) through Excel.Application: when progress first shows, how
// long the whole export takes, and the heap it needs beside the dataset
// (target: everything under 2x the dataset's own memory).
//
// usage: export_bench [ROWS] [FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/common/BenchSupport.h"
#include "dialogs/SpreadsheetExport.h"
#include "platform/MessageService.h"
#include "platform/dataset/Provider.h"
#include "platform/xls/ExcelApplication.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves the packet in slices the way a remote provider would. open rewinds the cursor, and each
// getNextPacket copies the field list and the next maxRows rows, marking the packet complete once
// the cursor reaches the end. For example, 250 rows with maxRows 100 come back as 100, 100 and
// then 50, and only the third packet is complete.
class PacketProvider : public kv::Provider {
 public:
  explicit PacketProvider(kv::DataPacket data) : data_(std::move(data)) {}
  void open(const kv::ParamList&) override { next_ = 0; }
  kv::DataPacket getNextPacket(int maxRows) override {
    kv::DataPacket pk;
    pk.fields = data_.fields;
    // These are the rows still to send. Once every row has gone, n is 0 and the packet is empty
    // but still complete.
    size_t n = data_.rows.size() - next_;
    // A negative maxRows sets no limit, so every remaining row goes into one packet.
    if (maxRows >= 0 && static_cast<size_t>(maxRows) < n) n = maxRows;
    pk.rows.assign(data_.rows.begin() + next_, data_.rows.begin() + next_ + n);
    next_ += n;
    pk.complete = next_ >= data_.rows.size();
    return pk;
  }
  // Returns a default result without applying anything, because the export only reads.
  kv::ApplyResult applyUpdates(const kv::DataPacket&, int) override { return {}; }

 private:
  kv::DataPacket data_;
  size_t next_ = 0;
};

// Builds ten columns whose values repeat in cycles. Name and group name follow r % 5, the group
// code r % 40, and FLAG r % 3. Only rows where r % 4 is 0 get a remark, and all other rows hold
// Null. For r = 42 the code is "A0000042", the group code "G2" and FLAG 0.
kv::DataPacket heads(int rows) {
  const char* items[] = {"不锈钢六角螺栓 M8×30", "铝合金安装支架", "丁腈橡胶密封圈",
                         "开关电源适配器 12V", "液晶显示模组 7 寸"};
  const char* groups[] = {"标准件", "结构件", "电子件", "包材", "外购件"};
  auto def = [](const char* name, kv::FieldType t, int size = 0) {
    kv::FieldDef d;
    d.name = name;
    d.type = t;
    d.size = size;
    return d;
  };
  kv::DataPacket p;
  p.fields = {
      def("CC001", kv::FieldType::String, 20),       def("CC001C1", kv::FieldType::String, 60),
      def("CC002", kv::FieldType::String, 10),       def("CC002C1", kv::FieldType::String, 40),
      def("CC003", kv::FieldType::String, 255),      def("CREATOR", kv::FieldType::String, 10),
      def("CREATE_DATE", kv::FieldType::String, 17), def("MODIFIER", kv::FieldType::String, 10),
      def("MODI_DATE", kv::FieldType::String, 17),   def("FLAG", kv::FieldType::Integer)};
  // Reserving up front keeps vector growth out of the rows count.
  p.rows.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    char code[16];
    std::snprintf(code, sizeof code, "A%07d", r);
    kv::PacketRow row;
    row.values = {kv::Variant(code),
                  kv::Variant(items[r % 5]),
                  kv::Variant("G" + std::to_string(r % 40)),
                  kv::Variant(groups[r % 5]),
                  r % 4 ? kv::Variant(kv::Null) : kv::Variant("按工程变更单替换"),
                  kv::Variant("DS"),
                  kv::Variant("20240301090507000"),
                  kv::Variant("DS"),
                  kv::Variant("20240302101010000"),
                  kv::Variant(r % 3)};
    p.rows.push_back(std::move(row));
  }
  return p;
}

class Answers : public kv::MessageService {
 public:
  int showMessage(const kv::MessageBoxSpec& spec) override {
    // Yes to ".xlsx", No to opening the file.
    return spec.text.find(".xlsx") != std::string::npos ? kv::mrYes : kv::mrNo;
  }
};

// Times and memory are measured from the start point given to the constructor. A value of -1 in
// firstShown or firstStep means that call never came. main reads the public fields once the export
// returns.
class Progress : public kv::TExportProgress {
 public:
  explicit Progress(Clock::time_point start) : start_(start) {}
  void ShowStatus(const std::string&, int, int) override {
    if (firstShown < 0) firstShown = seconds();
  }
  void Step() override {
    if (firstStep < 0) firstStep = seconds();
    // The heap is sampled only on every 2000th step, so the probe stays off the per-step path.
    // CloseStatus takes one final sample.
    if (++steps % 2000 == 0) peak = std::max(peak, kv::bench::heapInUse());
  }
  void CloseStatus() override { peak = std::max(peak, kv::bench::heapInUse()); }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  double firstShown = -1, firstStep = -1;
  long steps = 0;
  size_t peak = 0;

 private:
  Clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/export_bench";
  // No workbook is opened afterwards and no question waits for a user, so the run needs no one at
  // the keyboard.
  kv::excel::registerExcelApplication();
  kv::excel::setDocumentOpener([](const std::string&) {});
  kv::MessageService::setInstance(std::make_shared<Answers>());

  auto provider = std::make_shared<PacketProvider>(heads(rows));
  // Taken before the dataset opens, so end minus base counts the dataset's own memory.
  const size_t base = kv::bench::heapInUse();
  kv::ClientDataSet ds;
  ds.setProvider(provider);
  // The dataset fetches 100 rows per getNextPacket call.
  ds.packetRecords = 100;
  ds.open();

  kv::TOLEExcel excel;
  // The clock starts after open, so the progress times and the total cover the export only.
  auto start = Clock::now();
  Progress progress(start);
  kv::TExportOwner owner;
  owner.ProgramCode = "BOMI21";
  owner.Folder = folder;
  owner.Progress = &progress;
  kv::TSpreadsheetExport exp(excel, owner);
  auto result = exp.ExportToExcel(ds, true);
  const double total = progress.seconds();
  const size_t end = kv::bench::heapInUse();  // the whole dataset, the export gone

  const double mb = 1024.0 * 1024.0;
  // Heap growth is measured from base. For example, with base 50 MB, end 80 MB and a sampled peak
  // of 110 MB, the dataset is 30 MB, the peak 60 MB and the ratio 2.00x. Taking the larger of peak
  // and end covers exports with too few steps to sample.
  const double dataset = (end - base) / mb, peak = (std::max(progress.peak, end) - base) / mb;
  std::printf("rows %d, result %s, file %s\n", rows,
              result == kv::TExportResult::Done ? "done" : "not done", exp.LastPath().c_str());
  std::printf("progress first shown after %.3f s, first row after %.3f s, whole export %.2f s\n",
              progress.firstShown, progress.firstStep, total);
  std::printf("dataset %.1f MB, peak during the export %.1f MB: %.2fx the dataset (target < 2)\n",
              dataset, peak, peak / dataset);
  // Removes the written files, so repeated runs start from an empty folder.
  std::filesystem::remove_all(folder);
  return 0;
}
