#pragma once
// XlsxWriter: one worksheet as an ".xlsx" file through libxlsxwriter, for
// sheets beyond the 65,536 rows of the binary format.
//
// libxlsxwriter runs in its constant-memory mode: each finished row goes to
// its temporary files, texts are written inline instead of into a shared
// table. The workbook is written to a temporary file and moved into place on
// save(). The sheet takes its name when its first cell is written (the
// library names a sheet only when creating it), so the name must be set
// before the first cell.

#include <string>
#include <vector>

#include "platform/xls/WriterBase.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kv::xls {

class XlsxWriter : public WriterBase {
 public:
  XlsxWriter();
  ~XlsxWriter() override;

  FileKind kind() const override { return FileKind::Xlsx; }
  uint32_t maxRows() const override { return 1048576; }
  uint32_t maxColumns() const override { return 16384; }

  void setSheetName(std::string_view name) override;
  void setColumnWidth(uint32_t col, double width) override;
  void writeNumber(uint32_t row, uint32_t col, double value, StyleId style = 0) override;
  void writeText(uint32_t row, uint32_t col, std::string_view text, StyleId style = 0) override;
  void writeBoolean(uint32_t row, uint32_t col, bool value, StyleId style = 0) override;
  void writeBlank(uint32_t row, uint32_t col, StyleId style = 0) override;
  void save(const std::string& path) override;

 private:
  lxw_worksheet* sheet();
  lxw_format* format(StyleId id);
  void check(int error, const char* what) const;

  std::string workPath_;  // the workbook's temporary file
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::string sheetName_ = "Sheet1";
  std::vector<lxw_format*> formats_;  // by StyleId, made on first use
};

}  // namespace kv::xls
