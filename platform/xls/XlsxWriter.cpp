/*
 * Adapts libxlsxwriter to the SpreadsheetWriter interface for one sheet. The constructor reserves
 * a unique temporary file and opens a constant-memory workbook on it. sheet() creates the
 * worksheet lazily on the first cell, column width or save, which fixes its name, and format()
 * makes cell formats lazily, one per style id. save() closes the workbook into the temporary file,
 * copies that file into an AtomicFile for the target and commits it. The destructor removes the
 * temporary file.
 */
#include "platform/xls/XlsxWriter.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/xls/AtomicFile.h"

namespace kv::xls {

namespace {
std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}
}  // namespace

XlsxWriter::XlsxWriter() {
  std::string pattern = tempFolder() + "/kvxlsx-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp only reserves a unique name. The descriptor is closed at once because the library
  // writes the path itself when the workbook is closed.
  int fd = ::mkstemp(name.data());
  if (fd < 0)
    throw WriteError(std::string("Cannot create a temporary file for the workbook: ") +
                     std::strerror(errno));
  ::close(fd);
  workPath_ = name.data();
  std::string tmp = tempFolder();
  lxw_workbook_options options{};
  // In constant-memory mode a row is flushed once a later row starts, which matches WriterBase's
  // top-to-bottom order. zip64 lets the archive grow past the 4 GB limit of plain zip.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmp.data();
  options.use_zip64 = LXW_TRUE;
  book_ = workbook_new_opt(workPath_.c_str(), &options);
  if (!book_) {
    ::unlink(workPath_.c_str());
    throw WriteError("Cannot start an .xlsx workbook");
  }
}

XlsxWriter::~XlsxWriter() {
  if (book_) {
    // The library has no way to drop a workbook unwritten: close it into the
    // temporary file and remove that.
    workbook_close(book_);
  }
  if (!workPath_.empty()) ::unlink(workPath_.c_str());
}

void XlsxWriter::check(int error, const char* what) const {
  if (error != LXW_NO_ERROR)
    throw WriteError(std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

void XlsxWriter::setSheetName(std::string_view name) {
  checkOpen();
  checkSheetName(name);
  // Once the sheet exists, only the same name is accepted again. Calling setColumnWidth first also
  // creates the sheet, which leaves it named Sheet1.
  if (sheet_ && name != sheetName_)
    throw WriteError("An .xlsx sheet is named before its first cell is written");
  sheetName_ = std::string(name);
}

lxw_worksheet* XlsxWriter::sheet() {
  if (!sheet_) {
    sheet_ = workbook_add_worksheet(book_, sheetName_.c_str());
    if (!sheet_) throw WriteError("Cannot add the sheet '" + sheetName_ + "'");
  }
  return sheet_;
}

lxw_format* XlsxWriter::format(StyleId id) {
  // Style 0 maps to no format, which is the library default. Formats are cached by id: the first
  // use of id 3 with a cache of size 1 grows the cache to 4 entries and creates the format, and
  // later uses return the cached one.
  if (id == 0) return nullptr;
  if (formats_.size() <= id) formats_.resize(id + 1, nullptr);
  if (formats_[id]) return formats_[id];
  const CellStyle& s = style(id);
  lxw_format* f = workbook_add_format(book_);
  if (!f) throw WriteError("Cannot add a cell format");
  if (!s.numberFormat.empty()) format_set_num_format(f, s.numberFormat.c_str());
  const FontSpec& font = s.font;
  if (!font.name.empty()) format_set_font_name(f, font.name.c_str());
  if (font.size > 0) format_set_font_size(f, font.size);
  if (font.bold) format_set_bold(f);
  if (font.italic) format_set_italic(f);
  if (font.strikeout) format_set_font_strikeout(f);
  if (font.underline != Underline::None)
    format_set_underline(
        f, font.underline == Underline::Double ? LXW_UNDERLINE_DOUBLE : LXW_UNDERLINE_SINGLE);
  if (font.rgb != kAutoColour) format_set_font_color(f, font.rgb);
  return formats_[id] = f;
}

void XlsxWriter::setColumnWidth(uint32_t col, double width) {
  checkOpen();
  checkColumn(col);
  // Widths are clamped to 0..255, so 300 becomes 255 and -1 becomes 0.
  check(worksheet_set_column(sheet(), static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                             std::clamp(width, 0.0, 255.0), nullptr),
        "Cannot set a column width");
}

void XlsxWriter::writeNumber(uint32_t row, uint32_t col, double value, StyleId style) {
  enterCell(row, col, style);
  if (!std::isfinite(value)) throw WriteError("A cell cannot hold an infinite or undefined number");
  check(worksheet_write_number(sheet(), row, static_cast<lxw_col_t>(col), value, format(style)),
        "Cannot write a number");
}

void XlsxWriter::writeText(uint32_t row, uint32_t col, std::string_view text, StyleId style) {
  // The length check runs before enterCell, so an overlong text raises without moving the row
  // cursor.
  checkedTextLength(text);
  enterCell(row, col, style);
  std::string s(text);
  check(worksheet_write_string(sheet(), row, static_cast<lxw_col_t>(col), s.c_str(), format(style)),
        "Cannot write a text");
}

void XlsxWriter::writeBoolean(uint32_t row, uint32_t col, bool value, StyleId style) {
  enterCell(row, col, style);
  check(worksheet_write_boolean(sheet(), row, static_cast<lxw_col_t>(col), value, format(style)),
        "Cannot write a boolean");
}

void XlsxWriter::writeBlank(uint32_t row, uint32_t col, StyleId style) {
  enterCell(row, col, style);
  // Without a format the library writes nothing: an empty cell is no cell.
  check(worksheet_write_blank(sheet(), row, static_cast<lxw_col_t>(col), format(style)),
        "Cannot write an empty cell");
}

void XlsxWriter::save(const std::string& path) {
  checkOpen();
  AtomicFile file(path);  // fails early when the target folder takes no file
  // Creates the sheet if no cell was written, so the file holds one sheet even when it is empty.
  sheet();
  lxw_workbook* book = book_;
  // book_ and saved_ change before the close, so even when the close fails the destructor does not
  // close the workbook again and the writer takes no more changes.
  book_ = nullptr;
  saved_ = true;
  check(workbook_close(book), ("Cannot write '" + path + "'").c_str());
  std::FILE* in = std::fopen(workPath_.c_str(), "rb");
  if (!in) throw WriteError("Cannot read back the workbook written to '" + workPath_ + "'");
  try {
    // The temporary workbook is copied into the target's file. The input handle is closed on both
    // the success and the failure path, before commit moves the result into place.
    file.append(in);
  } catch (...) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
  file.commit();
}

}  // namespace kv::xls
