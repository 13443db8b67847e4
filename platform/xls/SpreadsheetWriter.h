#pragma once
// SpreadsheetWriter: one worksheet written cell by cell, then saved once.
//
// Rows go to disk as they are finished, so memory stays bounded by the
// distinct texts and styles, not by the number of rows. The price is the
// order: cells are written row by row from the top; within the current row
// any column order is fine and writing a cell again replaces it, but a row
// above the current one can no longer be changed (WriteError).
//
// save() writes the whole file under a temporary name beside the target and
// renames it into place, so a failed save leaves no partial file behind.
// Every failure raises WriteError with a text naming what went wrong.
// Rows and columns count from 0.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/xls/CellStyle.h"

namespace kv::xls {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FileKind : uint8_t {
  Xls,   // BIFF8 in a compound file: 65,536 rows, 256 columns
  Xlsx,  // Office Open XML: 1,048,576 rows, 16,384 columns
};

class SpreadsheetWriter {
 public:
  virtual ~SpreadsheetWriter() = default;

  virtual FileKind kind() const = 0;
  virtual uint32_t maxRows() const = 0;
  virtual uint32_t maxColumns() const = 0;

  // Returns the id of a style, adding it the first time it is seen.
  virtual StyleId addStyle(const CellStyle& style) = 0;
  // The style of an id (the default style for an unknown one).
  virtual const CellStyle& style(StyleId id) const = 0;

  // At most 31 characters, none of : \ / ? * [ ].
  virtual void setSheetName(std::string_view name) = 0;
  // Width in characters of the default font's digits.
  virtual void setColumnWidth(uint32_t col, double width) = 0;

  virtual void writeNumber(uint32_t row, uint32_t col, double value, StyleId style = 0) = 0;
  // UTF-8 text of at most 32,767 characters.
  virtual void writeText(uint32_t row, uint32_t col, std::string_view text, StyleId style = 0) = 0;
  virtual void writeBoolean(uint32_t row, uint32_t col, bool value, StyleId style = 0) = 0;
  // An empty cell that keeps its style.
  virtual void writeBlank(uint32_t row, uint32_t col, StyleId style = 0) = 0;

  // Writes the file. Once saved, the writer takes no more cells.
  virtual void save(const std::string& path) = 0;
};

std::unique_ptr<SpreadsheetWriter> makeSpreadsheetWriter(FileKind kind);

// The kind a file name asks for: ".xlsx" (any case) is Xlsx, anything else Xls.
FileKind fileKindOf(std::string_view path);

// Sheet names as the spreadsheet programs accept them; raises WriteError.
void checkSheetName(std::string_view name);

}  // namespace kv::xls
