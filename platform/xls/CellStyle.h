#pragma once
// How a cell looks: its number format and its font. Writers turn each
// distinct style into whatever their format keeps (an XF record, a format
// object) once, and cells refer to it by StyleId.

#include <cstdint>
#include <string>

namespace kv::xls {

// Index of a style added to a writer; 0 is the workbook's default style.
using StyleId = uint32_t;

inline constexpr uint32_t kAutoColour = 0xFFFFFFFFu;

enum class Underline : uint8_t { None, Single, Double };

struct FontSpec {
  std::string name;  // empty: the workbook's default font
  double size = 0;   // points; 0: the default size
  bool bold = false;
  bool italic = false;
  bool strikeout = false;
  Underline underline = Underline::None;
  uint32_t rgb = kAutoColour;  // 0xRRGGBB

  bool operator==(const FontSpec&) const = default;
  bool isDefault() const { return *this == FontSpec{}; }
};

struct CellStyle {
  // Spreadsheet number format text; empty or "General" is the general
  // format, "@" keeps the cell as text.
  std::string numberFormat;
  FontSpec font;

  bool operator==(const CellStyle&) const = default;
};

// The workbook default font.
inline constexpr const char* kDefaultFontName = "宋体";
inline constexpr double kDefaultFontSize = 12;
// The date format given to date values whose cell has no format of its own.
inline constexpr const char* kDefaultDateFormat = "yyyy-mm-dd";
inline constexpr const char* kDefaultDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

// The 56 colours of the default palette, numbered 1 to 56 as a cell font's
// colour index counts them; 0 for a number outside that range.
uint32_t paletteColour(int colourIndex);
// The palette entry (1 to 56) nearest to a colour.
int nearestPaletteIndex(uint32_t rgb);

}  // namespace kv::xls
