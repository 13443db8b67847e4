#pragma once
// TXLSExport: writes an export straight to a spreadsheet file, without the
// spreadsheet application: a ".xls" file, or ".xlsx" when the path says so.
// Cells arrive row by row through WriteData (kind 2 number, 3 text).

#include <memory>
#include <string>

#include "platform/xls/SpreadsheetWriter.h"

namespace kv {

class TXLSExport {
 public:
  static constexpr int kNumber = 2;
  static constexpr int kText = 3;

  // Starts the file; raises xls::WriteError when its folder takes no file.
  void CreateStream(const std::string& path);
  // A number (kind 2: the text is read as a number; a text that is none is
  // written as text) or a text (kind 3). Rows and columns count from 0.
  void WriteData(int kind, int row, const std::string& text, int col);
  void WriteNumber(int row, int col, double value);
  void WriteText(int row, int col, const std::string& text);
  void WriteBlank(int row, int col);
  // Rows are handed to the file as they are written; nothing waits here.
  void StorePage() {}
  // Writes the file; raises xls::WriteError. Without it nothing is written.
  void CloseStream();

  uint32_t MaxRows() const { return writer_ ? writer_->maxRows() : 0; }
  const std::string& Path() const { return path_; }

 private:
  std::unique_ptr<xls::SpreadsheetWriter> writer_;
  std::string path_;
};

}  // namespace kv
