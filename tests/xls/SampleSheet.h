/*
 * Describes every cell of the sample in expected() as a pure function of row and column, and
 * write() puts the same cells through any SpreadsheetWriter. A reader test therefore only has to
 * compare what it reads with expected(r, c). Row 0 holds the bold titles, and data rows follow
 * down to dataRows. The styles are registered once, before any cell is written, and their ids are
 * reused for every row.
 */
#pragma once
// A sheet of known content that the read-back tests (FreeXL here, xlrd in
// readback.py) check cell by cell: typed numbers with formats, red negatives,
// Chinese, long and supplementary-plane texts, dates, booleans, styled blanks.

#include <string>

#include "platform/xls/SpreadsheetWriter.h"

namespace kv::xls::sample {

inline constexpr const char* kSheetName = "BOMI21";
inline constexpr const char* kTitles[] = {"序号", "金额", "品名", "日期",
                                          "备注", "标记", "编码", "扩展"};
inline constexpr int kColumns = 8;

// None writes no cell at all, while Blank writes an empty cell that carries only the text style.
// Readers see both as empty.
enum class Kind { None, Number, Text, Date, Blank, Boolean };

struct Expected {
  Kind kind = Kind::None;
  double number = 0;
  std::string text;
};

// 2000 repeats of a three-character piece give 6000 characters plus the row number, under the
// 32,767 a cell holds.
inline std::string longText(uint32_t r) {
  std::string s;
  for (int i = 0; i < 2000; ++i) s += "长文本";
  return s + std::to_string(r);
}

// Data rows count from 1; row 0 holds the titles.
inline Expected expected(uint32_t r, int col) {
  if (r == 0) return {Kind::Text, 0, kTitles[col]};
  switch (col) {
    case 0:
      return {Kind::Number, double(r), {}};
    case 1:
      // Negative up to r = 799 (r = 1 gives -998.75), zero at 800, and positive after that.
      return {Kind::Number, r * 1.25 - 1000, {}};
    case 2:
      return {Kind::Text, 0, "物料" + std::to_string(r)};
    case 3:
      return {Kind::Date, double(45000 + r % 1000), {}};
    case 4:
      // For r = 1000 the long text wins, for r = 998 the cell is a styled blank, and for odd r
      // nothing is written.
      if (r % 1000 == 0) return {Kind::Text, 0, longText(r)};
      if (r % 2 == 0) return {Kind::Blank, 0, {}};
      return {};
    case 5:
      // Every third row holds a boolean, true on even rows: r = 6 gives 1 and r = 3 gives 0.
      if (r % 3 == 0) return {Kind::Boolean, double(r % 2 == 0), {}};
      return {};
    case 6:
      return {Kind::Text, 0, "ITEM-" + std::to_string(r % 500)};
    case 7:
      if (r % 7 == 0) return {Kind::Text, 0, "\xF0\xA0\x80\x80" + std::to_string(r)};
      return {};
  }
  return {};
}

inline void write(SpreadsheetWriter& w, uint32_t dataRows) {
  w.setSheetName(kSheetName);
  w.setColumnWidth(2, 20);
  w.setColumnWidth(4, 40);
  CellStyle bold;
  bold.font.bold = true;
  const StyleId title = w.addStyle(bold);
  const StyleId integer = w.addStyle({"0_ ", {}});
  const StyleId amount = w.addStyle({"#,##0.00_ ", {}});
  CellStyle redAmount{"#,##0.00_ ", {}};
  redAmount.font.rgb = 0xFF0000;
  const StyleId negative = w.addStyle(redAmount);
  const StyleId date = w.addStyle({"yyyy-mm-dd", {}});
  const StyleId text = w.addStyle({"@", {}});
  for (int c = 0; c < kColumns; ++c) w.writeText(0, c, kTitles[c], title);
  for (uint32_t r = 1; r <= dataRows; ++r) {
    // Written right to left: the column order within a row is free.
    for (int c = kColumns - 1; c >= 0; --c) {
      Expected e = expected(r, c);
      switch (e.kind) {
        case Kind::None:
          break;
        case Kind::Number:
          // Column 0 uses the integer format. Amounts below zero take the red style, so r = 1 is
          // red and r = 800 (value 0) is not.
          w.writeNumber(r, c, e.number, c == 0 ? integer : e.number < 0 ? negative : amount);
          break;
        case Kind::Text:
          w.writeText(r, c, e.text);
          break;
        case Kind::Date:
          w.writeNumber(r, c, e.number, date);
          break;
        case Kind::Blank:
          w.writeBlank(r, c, text);
          break;
        case Kind::Boolean:
          w.writeBoolean(r, c, e.number != 0);
          break;
      }
    }
  }
}

}  // namespace kv::xls::sample
