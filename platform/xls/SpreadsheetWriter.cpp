/*
 * Holds what every writer shares: conversion between palette indexes and RGB values, the file kind
 * chosen by a path's extension, sheet name checks, the factory that picks BiffWriter or
 * XlsxWriter, and WriterBase's checks. WriterBase keeps a style table whose id 0 is the default
 * style, and a row cursor that only enterCell moves. The concrete writers call enterCell before
 * each cell, so limits, style ids, row order and the saved state are checked in one place before
 * any bytes reach a format.
 */
#include "platform/xls/SpreadsheetWriter.h"

#include <algorithm>
#include <cmath>

#include "platform/Variant.h"
#include "platform/xls/BiffWriter.h"
#include "platform/xls/WriterBase.h"
#include "platform/xls/XlsxWriter.h"

namespace kv::xls {

namespace {
// The default palette of the binary format, colour indexes 1 to 56.
constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};
}  // namespace

// Indexes outside 1..56, such as 0 or 57, give 0 rather than raising.
uint32_t paletteColour(int colourIndex) {
  return colourIndex >= 1 && colourIndex <= 56 ? kPalette[colourIndex - 1] : 0;
}

// Picks the palette entry with the smallest squared distance over the three 8-bit channels. The
// strict comparison keeps the first of equally near entries, so ties go to the lower index; an
// exact match has distance 0.
int nearestPaletteIndex(uint32_t rgb) {
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  int best = 1;
  long bestDist = -1;
  for (int i = 0; i < 56; ++i) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      long diff = channel(rgb, shift) - channel(kPalette[i], shift);
      d += diff * diff;
    }
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i + 1;
    }
  }
  return best;
}

FileKind fileKindOf(std::string_view path) {
  // Only the last five characters are compared, after lowering their case: "Report.XLSX" gives
  // Xlsx, while "a.xls" and any name shorter than five characters give Xls.
  if (path.size() >= 5) {
    std::string ext(path.substr(path.size() - 5));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".xlsx") return FileKind::Xlsx;
  }
  return FileKind::Xls;
}

void checkSheetName(std::string_view name) {
  // The length limit counts UTF-16 units. The forbidden characters and apostrophes are single
  // bytes, which never occur inside a multi-byte UTF-8 sequence, so they can be searched for in
  // the UTF-8 text.
  std::u16string w = utf8ToUtf16(name);
  if (w.empty()) throw WriteError("A sheet name cannot be empty");
  if (w.size() > 31)
    throw WriteError("Sheet name '" + std::string(name) + "' is longer than 31 characters");
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
    throw WriteError("Sheet name '" + std::string(name) + "' contains one of : \\ / ? * [ ]");
  if (name.front() == '\'' || name.back() == '\'')
    throw WriteError("Sheet name '" + std::string(name) + "' starts or ends with an apostrophe");
}

std::unique_ptr<SpreadsheetWriter> makeSpreadsheetWriter(FileKind kind) {
  if (kind == FileKind::Xlsx) return std::make_unique<XlsxWriter>();
  return std::make_unique<BiffWriter>();
}

// Style id 0, the default style, exists from the start, so lastFound_ = 0 always indexes a valid
// entry. Only adding a new style is refused after save; a known style can still be looked up.
WriterBase::WriterBase() { styles_.emplace_back(); }

StyleId WriterBase::addStyle(const CellStyle& s) {
  // Cells usually repeat the style of the cell before.
  if (styles_[lastFound_] == s) return lastFound_;
  for (StyleId i = 0; i < styles_.size(); ++i)
    if (styles_[i] == s) return lastFound_ = i;
  checkOpen();
  styles_.push_back(s);
  lastFound_ = static_cast<StyleId>(styles_.size() - 1);
  styleAdded(lastFound_);
  return lastFound_;
}

const CellStyle& WriterBase::style(StyleId id) const {
  return id < styles_.size() ? styles_[id] : styles_[0];
}

void WriterBase::checkOpen() const {
  if (saved_) throw WriteError("The workbook is already saved; it takes no more changes");
}

void WriterBase::checkColumn(uint32_t col) const {
  if (col >= maxColumns())
    throw WriteError("Column " + std::to_string(col + 1) + " is beyond the " +
                     std::to_string(maxColumns()) + " columns of a sheet in this file format");
}

bool WriterBase::enterCell(uint32_t row, uint32_t col, StyleId style) {
  checkOpen();
  if (row >= maxRows())
    throw WriteError("Row " + std::to_string(row + 1) + " is beyond the " +
                     std::to_string(maxRows()) + " rows of a sheet in this file format");
  checkColumn(col);
  if (style >= styles_.size()) throw WriteError("Unknown cell style " + std::to_string(style));
  // anyCell_ tells the first cell apart from the initial currentRow_ of 0. Cells at rows 2, 2 and
  // 3 return true, false and true, and a row 1 written after them raises.
  if (anyCell_ && row < currentRow_)
    throw WriteError("Row " + std::to_string(row + 1) + " is above row " +
                     std::to_string(currentRow_ + 1) +
                     ", which is already written: rows are written from top to bottom");
  bool newRow = !anyCell_ || row != currentRow_;
  anyCell_ = true;
  currentRow_ = row;
  return newRow;
}

// Each byte that is not a UTF-8 continuation byte starts a character. A lead byte of 0xF0 or more
// starts a four-byte character, which needs a surrogate pair. So "é😀" (C3 A9, F0 9F 98 80) counts
// 3.
size_t WriterBase::checkedTextLength(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;  // a surrogate pair
  }
  if (units > 32767)
    throw WriteError("A cell text of " + std::to_string(units) +
                     " characters is longer than the 32,767 a cell holds");
  return units;
}

}  // namespace kv::xls
