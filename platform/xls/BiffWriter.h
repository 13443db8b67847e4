#pragma once
// BiffWriter: one worksheet as a BIFF8 ".xls" file (the binary format of
// spreadsheet programs up to 2003), which every spreadsheet program reads.
//
// Cells are collected a block of 32 rows at a time, the unit the format
// indexes rows in, and each finished block goes to an anonymous temporary
// file. Only the shared string table, the styles and the column widths stay
// in memory. save() then writes the workbook globals (fonts, formats, cell
// formats, sheet entry, string table), the sheet's head, the spooled blocks
// and the sheet's tail as the "Workbook" stream of a compound file.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/xls/ByteBuffer.h"
#include "platform/xls/SharedStrings.h"
#include "platform/xls/WriterBase.h"

namespace kv::xls {

class BiffWriter : public WriterBase {
 public:
  static constexpr uint32_t kMaxRows = 65536;
  static constexpr uint32_t kMaxColumns = 256;

  BiffWriter();
  ~BiffWriter() override;

  FileKind kind() const override { return FileKind::Xls; }
  uint32_t maxRows() const override { return kMaxRows; }
  uint32_t maxColumns() const override { return kMaxColumns; }

  void setSheetName(std::string_view name) override;
  void setColumnWidth(uint32_t col, double width) override;
  void writeNumber(uint32_t row, uint32_t col, double value, StyleId style = 0) override;
  void writeText(uint32_t row, uint32_t col, std::string_view text, StyleId style = 0) override;
  void writeBoolean(uint32_t row, uint32_t col, bool value, StyleId style = 0) override;
  void writeBlank(uint32_t row, uint32_t col, StyleId style = 0) override;
  void save(const std::string& path) override;

 private:
  enum class CellKind : uint8_t { Number, Text, Boolean, Blank };
  struct Cell {
    uint16_t col;
    CellKind kind;
    uint16_t xf;
    union {
      double number;
      uint32_t sst;
      bool boolean;
    };
  };
  struct Row {
    uint16_t row;
    std::vector<Cell> cells;  // by column
  };

  void putCell(uint32_t row, const Cell& cell);
  void flushBlock();
  void spool(const ByteBuffer& bytes);
  void styleAdded(StyleId id) override;
  void writeGlobals(ByteBuffer& out, uint32_t& sheetOffsetAt) const;
  void writeSheetHead(ByteBuffer& out, uint32_t streamPos) const;
  void writeSheetTail(ByteBuffer& out) const;
  uint16_t fontIndex(const FontSpec& font) const;

  std::string sheetName_ = "Sheet1";
  std::map<uint16_t, double> columnWidths_;
  SharedStrings strings_;
  uint32_t stringRefs_ = 0;

  // Per style: its font record and format number.
  std::vector<FontSpec> fonts_;       // distinct fonts after the default one
  std::vector<std::string> formats_;  // custom number formats, numbered from 164
  struct Xf {
    uint16_t font;
    uint16_t format;
  };
  std::vector<Xf> xfs_;  // by StyleId

  // The open block and what is already spooled.
  std::vector<Row> block_;
  uint32_t blockIndex_ = 0;
  std::FILE* spool_ = nullptr;
  uint64_t spooled_ = 0;
  std::vector<uint32_t> dbCells_;  // spool positions of the blocks' DBCELL records
  ByteBuffer scratch_;
  bool haveCells_ = false;
  uint32_t firstRow_ = 0, lastRow_ = 0;
  uint16_t firstCol_ = 0xFFFF, lastCol_ = 0;
};

}  // namespace kv::xls
