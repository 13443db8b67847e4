#include "dialogs/XLSExport.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace kv {

void TXLSExport::CreateStream(const std::string& path) {
  std::filesystem::path p(path);
  std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
  // The file itself is written on CloseStream; a folder that takes no file
  // is reported now, before any row is converted.
  if (p.filename().empty() || ::access(folder.c_str(), W_OK) != 0)
    throw xls::WriteError("Cannot write '" + path +
                          "': " + (p.filename().empty() ? "no file name" : std::strerror(errno)));
  writer_ = xls::makeSpreadsheetWriter(xls::fileKindOf(path));
  path_ = path;
}

void TXLSExport::WriteData(int kind, int row, const std::string& text, int col) {
  if (kind == kNumber) {
    double v;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec == std::errc() && ptr == end) {
      WriteNumber(row, col, v);
      return;
    }
  }
  WriteText(row, col, text);
}

void TXLSExport::WriteNumber(int row, int col, double value) {
  if (!writer_) throw xls::WriteError("No export file is open");
  writer_->writeNumber(row, col, value);
}

void TXLSExport::WriteText(int row, int col, const std::string& text) {
  if (!writer_) throw xls::WriteError("No export file is open");
  writer_->writeText(row, col, text);
}

void TXLSExport::WriteBlank(int, int) {
  if (!writer_) throw xls::WriteError("No export file is open");
  // An unstyled empty cell is no cell at all.
}

void TXLSExport::CloseStream() {
  if (!writer_) return;
  auto writer = std::move(writer_);
  writer->save(path_);
}

}  // namespace kv
