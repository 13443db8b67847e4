#pragma once
// What every writer shares: the style table, the limits and the row order.

#include <string>
#include <vector>

#include "platform/xls/SpreadsheetWriter.h"

namespace kv::xls {

class WriterBase : public SpreadsheetWriter {
 public:
  WriterBase();

  StyleId addStyle(const CellStyle& style) override;
  const CellStyle& style(StyleId id) const override;

 protected:
  // Checks the cell against the limits, the row order and the saved state;
  // returns true when the cell starts a new row.
  bool enterCell(uint32_t row, uint32_t col, StyleId style);
  void checkColumn(uint32_t col) const;
  void checkOpen() const;
  // Text length in UTF-16 units, checked against the cell limit.
  static size_t checkedTextLength(std::string_view text);

  const std::vector<CellStyle>& styles() const { return styles_; }
  // Called once per new style, after it is added.
  virtual void styleAdded(StyleId) {}

  bool saved_ = false;
  bool anyCell_ = false;
  uint32_t currentRow_ = 0;

 private:
  std::vector<CellStyle> styles_;
  StyleId lastFound_ = 0;
};

}  // namespace kv::xls
