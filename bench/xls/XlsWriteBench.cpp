// Writing an export-sized sheet (65,535 rows x 10 cells, numbers and Chinese
// texts, as a document list exports them) to .xls with BiffWriter, against
// libxlsxwriter's constant-memory mode writing the same cells to .xlsx.
// Paired rounds, alternating which runs first; prints each round's ratio
// (ours / reference) and their minimum and median.
//
// usage: xls_bench [ROUNDS] [FOLDER]
//        xls_bench memory xls|xlsx [FOLDER]   peak resident memory of one writer
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xls/BiffWriter.h"

namespace {

// The title goes in row 0 and data in rows 1 through kRows, so the sheet fills row indices 0 to
// 65535.
constexpr uint32_t kRows = 65535;

// Item names cycle with r % 10 and group names with r % 5.
const char* kItemNames[] = {"不锈钢螺栓", "铝合金支架", "橡胶密封圈", "电源适配器", "液晶显示屏",
                            "塑料外壳",   "铜芯电缆",   "散热风扇",   "控制主板",   "包装纸箱"};
const char* kGroupNames[] = {"标准件组", "结构件组", "电子件组", "包材组", "外购件组"};

// One data row: code, name, group, group name, remark, creator (texts) and
// usage, base quantity, revision, cost (numbers).
struct Row {
  // Six text cells, written as columns 0 to 5.
  std::string code, name, group, groupName, remark, creator;
  // Four number cells, written as columns 6 to 9.
  double usage, base, flag, cost;
};

// Derives every cell from r alone, so both writers get identical content. For r = 123 the code is
// "A0000123", the remark is "第26批次替代料" (123 % 97 = 26), the creator is "李四" (123 % 3 = 0), usage
// is 30.75, flag is 4 and cost is 123 × 1.37 − 5000 = −4831.49.
Row makeRow(uint32_t r) {
  char code[16];
  std::snprintf(code, sizeof code, "A%07u", r);
  return {code,
          kItemNames[r % 10],
          "G" + std::to_string(r % 50),
          kGroupNames[r % 5],
          std::string("第") + std::to_string(r % 97) + "批次替代料",
          r % 3 ? "张三" : "李四",
          (r % 1000) * 0.25,
          1,
          double(r % 7),
          r * 1.37 - 5000};
}

const char* kTitles[] = {"母件品号", "品名",     "组件组别", "组别名称", "备注",
                         "建立者",   "组成用量", "底数",     "修改次数", "成本"};

// Times everything from writer construction through save, including makeRow. writeReference does
// the same, so row generation weighs equally on both sides of the ratio.
double writeOurs(const std::string& path) {
  auto t0 = std::chrono::steady_clock::now();
  kv::xls::BiffWriter w;
  w.setSheetName("BOMI21");
  // Styles are registered once and their handles reused on every row, just as the reference
  // creates two formats once.
  const auto amount = w.addStyle({"#,##0.00_ ", {}});
  const auto integer = w.addStyle({"0_ ", {}});
  for (int c = 0; c < 10; ++c) w.writeText(0, c, kTitles[c]);
  for (uint32_t r = 1; r <= kRows; ++r) {
    Row row = makeRow(r);
    w.writeText(r, 0, row.code);
    w.writeText(r, 1, row.name);
    w.writeText(r, 2, row.group);
    w.writeText(r, 3, row.groupName);
    w.writeText(r, 4, row.remark);
    w.writeText(r, 5, row.creator);
    w.writeNumber(r, 6, row.usage, amount);
    w.writeNumber(r, 7, row.base, integer);
    w.writeNumber(r, 8, row.flag, integer);
    w.writeNumber(r, 9, row.cost, amount);
  }
  w.save(path);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes the same cells with the same number formats through libxlsxwriter.
double writeReference(const std::string& path) {
  auto t0 = std::chrono::steady_clock::now();
  lxw_workbook_options options{};
  // In constant-memory mode libxlsxwriter flushes each row once a later row is started, so cells
  // must come in ascending row order, as the loop below writes them.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "BOMI21");
  lxw_format* amount = workbook_add_format(book);
  format_set_num_format(amount, "#,##0.00_ ");
  lxw_format* integer = workbook_add_format(book);
  format_set_num_format(integer, "0_ ");
  for (int c = 0; c < 10; ++c) worksheet_write_string(sheet, 0, c, kTitles[c], nullptr);
  for (uint32_t r = 1; r <= kRows; ++r) {
    Row row = makeRow(r);
    worksheet_write_string(sheet, r, 0, row.code.c_str(), nullptr);
    worksheet_write_string(sheet, r, 1, row.name.c_str(), nullptr);
    worksheet_write_string(sheet, r, 2, row.group.c_str(), nullptr);
    worksheet_write_string(sheet, r, 3, row.groupName.c_str(), nullptr);
    worksheet_write_string(sheet, r, 4, row.remark.c_str(), nullptr);
    worksheet_write_string(sheet, r, 5, row.creator.c_str(), nullptr);
    worksheet_write_number(sheet, r, 6, row.usage, amount);
    worksheet_write_number(sheet, r, 7, row.base, integer);
    worksheet_write_number(sheet, r, 8, row.flag, integer);
    worksheet_write_number(sheet, r, 9, row.cost, amount);
  }
  // The file is written on close. A failure is only reported, and the elapsed time is still
  // returned.
  if (workbook_close(book) != LXW_NO_ERROR) std::fprintf(stderr, "reference failed\n");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Memory mode runs one writer per process, because ru_maxrss is the process's lifetime peak and
  // a second writer would hide behind the first. Any argument other than "xls" selects the
  // reference.
  if (argc > 2 && std::string(argv[1]) == "memory") {
    std::string folder = argc > 3 ? argv[3] : "/tmp";
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    bool xls = std::string(argv[2]) == "xls";
    std::string path = folder + (xls ? "/xls_bench.xls" : "/xls_bench.xlsx");
    xls ? writeOurs(path) : writeReference(path);
    // The "before" value is also a peak, namely the resident size reached before writing started.
    getrusage(RUSAGE_SELF, &after);
    std::printf("%s: peak resident %ld KiB (%ld KiB at start)\n", argv[2], after.ru_maxrss,
                before.ru_maxrss);
    std::remove(path.c_str());
    return 0;
  }
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::string folder = argc > 2 ? argv[2] : "/tmp";
  const std::string ours = folder + "/xls_bench.xls", ref = folder + "/xls_bench.xlsx";
  std::vector<double> ratios;
  std::printf("round  .xls (s)  .xlsx constant memory (s)  ratio\n");
  for (int i = 0; i < rounds; ++i) {
    double a, b;
    // Even rounds run ours first and odd rounds the reference first, so warm-up and cache effects
    // are spread over both sides.
    if (i % 2 == 0) {
      a = writeOurs(ours);
      b = writeReference(ref);
    } else {
      b = writeReference(ref);
      a = writeOurs(ours);
    }
    // The ratio is ours over the reference, so below 1.0 means the .xls writer was faster.
    ratios.push_back(a / b);
    std::printf("%5d  %8.3f  %25.3f  %5.2f\n", i + 1, a, b, a / b);
  }
  // After sorting, the median is the element at size / 2. With 7 rounds that is index 3, the true
  // middle, and with an even count it is the upper of the two middle values.
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio min %.2f, median %.2f (target <= 1.0)\n", ratios.front(),
              ratios[ratios.size() / 2]);
  std::remove(ours.c_str());
  std::remove(ref.c_str());
  return 0;
}
