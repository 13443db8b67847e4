/*
 * Writes one worksheet as a BIFF8 workbook inside an OLE compound file through libgsf. Cells
 * arrive through the write methods and are gathered in blocks of 32 rows, with each row's cells
 * sorted by column. Each finished block is encoded as ROW, cell and DBCELL records and spooled to
 * a temporary file, and the DBCELL positions are kept. Added styles register their fonts, number
 * formats and XF entries in step with the style ids. save() flushes the last block, builds the
 * global records and the sheet head whose INDEX points at the spooled DBCELLs, then streams
 * globals, head, spool and tail into an AtomicFile and commits it.
 */
#include "platform/xls/BiffWriter.h"

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/Variant.h"
#include "platform/xls/AtomicFile.h"

namespace kv::xls {

namespace {

// Record types.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kIndex = 0x020B, kDbCell = 0x00D7;
constexpr uint16_t kRow = 0x0208, kNumber = 0x0203, kRk = 0x027E, kLabelSst = 0x00FD;
constexpr uint16_t kBoolErr = 0x0205, kBlank = 0x0201;
constexpr uint16_t kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0, kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085, kColInfo = 0x007D, kDimensions = 0x0200;
constexpr uint16_t kWindow2 = 0x023E;

// XF 0–14 are the style XFs written by writeGlobals; xfs_[0] becomes XF 15, and a cell with style
// id s uses XF 15 + s.
constexpr uint16_t kDefaultCellXf = 15;  // after the 15 style records
constexpr uint16_t kFirstCustomFormat = 164;
constexpr uint16_t kTextFormat = 49;  // "@"
constexpr uint16_t kRowHeightTwips = 300;
constexpr uint32_t kRowsPerBlock = 32;
// A 4-byte record header plus 16 bytes of ROW data; the DBCELL cell offsets are counted from the
// end of a block's first ROW record.
constexpr size_t kRowRecordSize = 20;

void simpleRecord(ByteBuffer& out, uint16_t type, uint16_t value) {
  out.u16(type);
  out.u16(2);
  out.u16(value);
}

void emptyRecord(ByteBuffer& out, uint16_t type) {
  out.u16(type);
  out.u16(0);
}

void bof(ByteBuffer& out, uint16_t substream) {
  size_t at = out.begin(kBof);
  out.u16(0x0600);  // BIFF8
  out.u16(substream);
  out.u16(0x0DBB);  // build
  out.u16(0x07CC);  // year
  out.u32(0);
  out.u32(6);  // lowest version that can read the file
  out.end(at);
}

// True when every UTF-16 unit fits in a byte; such text is stored one byte per character with
// option flag 0, any other text two bytes per character with flag 1.
bool allNarrow(const std::u16string& w) {
  return std::all_of(w.begin(), w.end(), [](char16_t c) { return c <= 0xFF; });
}

void unicodeChars(ByteBuffer& out, const std::u16string& w, bool narrow) {
  out.u8(narrow ? 0 : 1);
  for (char16_t c : w) {
    if (narrow)
      out.u8(static_cast<uint8_t>(c));
    else
      out.u16(c);
  }
}

// Text with a 1-byte length (font and sheet names).
void shortString(ByteBuffer& out, std::string_view utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  // Lengths count UTF-16 units, so a 300-unit name keeps its first 255.
  w.resize(std::min<size_t>(w.size(), 255));
  out.u8(static_cast<uint8_t>(w.size()));
  unicodeChars(out, w, allNarrow(w));
}

// Text with a 2-byte length (number formats).
void longString(ByteBuffer& out, std::string_view utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  // The same 255-unit cut as shortString, although the length field here is 16 bits.
  w.resize(std::min<size_t>(w.size(), 255));
  out.u16(static_cast<uint16_t>(w.size()));
  unicodeChars(out, w, allNarrow(w));
}

// The 30-bit "RK" form of a number, when it holds the value exactly.
bool encodeRk(double d, uint32_t& rk) {
  auto asInt30 = [](double v, int32_t& i) {
    // The range of a signed 30-bit integer; NaN fails the comparison and fractions fail the floor
    // test.
    if (!(v >= -536870912.0 && v <= 536870911.0) || v != std::floor(v)) return false;
    i = static_cast<int32_t>(v);
    return true;
  };
  auto highBitsOnly = [](double v, uint32_t& hi) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Only the upper 30 bits of the double's high word survive, so the low 32 bits and the two
    // bits that become flags must all be zero; 1.5 (bits 0x3FF8000000000000) gives rk 0x3FF80000
    // with both flags clear.
    if (bits & 0x3FFFFFFFFull) return false;
    hi = static_cast<uint32_t>(bits >> 32);
    return true;
  };
  int32_t i;
  uint32_t hi;
  // An integer such as 5 becomes (5 << 2) | 2 = 22. Negative zero skips this form, which would
  // read back as +0; its bits 0x8000000000000000 pass highBitsOnly instead and give rk 0x80000000.
  if (!std::signbit(d) || d != 0) {
    if (asInt30(d, i)) {
      rk = (static_cast<uint32_t>(i) << 2) | 2;
      return true;
    }
  }
  if (highBitsOnly(d, hi)) {
    rk = hi;
    return true;
  }
  double h = d * 100;
  // The division check makes sure the reader's value / 100 reproduces d exactly, since d * 100 can
  // round to an integer that is not exactly 100 times d.
  if (asInt30(h, i) && static_cast<double>(i) / 100 == d) {
    rk = (static_cast<uint32_t>(i) << 2) | 3;
    return true;
  }
  if (highBitsOnly(h, hi)) {
    double back;
    uint64_t bits = static_cast<uint64_t>(hi) << 32;
    std::memcpy(&back, &bits, 8);
    // The same round-trip check for the truncated double that is divided by 100.
    if (back / 100 == d) {
      rk = hi | 1;
      return true;
    }
  }
  // The caller then stores the number as an 8-byte NUMBER record.
  return false;
}

// An empty name or a non-positive size takes the default, so a blank FontSpec and the explicit
// default font compare equal.
FontSpec normalised(FontSpec f) {
  if (f.name.empty()) f.name = kDefaultFontName;
  if (f.size <= 0) f.size = kDefaultFontSize;
  return f;
}

void fontRecord(ByteBuffer& out, const FontSpec& f) {
  size_t at = out.begin(kFont);
  // The height is in twentieths of a point with the size clamped to 1–409, so 10 pt is stored as
  // 200.
  out.u16(static_cast<uint16_t>(std::lround(std::clamp(f.size, 1.0, 409.0) * 20)));
  out.u16((f.bold ? 0x01 : 0) | (f.italic ? 0x02 : 0) | (f.strikeout ? 0x08 : 0));
  out.u16(f.rgb == kAutoColour ? 0x7FFF : static_cast<uint16_t>(nearestPaletteIndex(f.rgb) + 7));
  // The weight follows the bold flag, 700 or 400, alongside the option bit set above.
  out.u16(f.bold ? 700 : 400);
  out.u16(0);  // no super- or subscript
  out.u8(f.underline == Underline::Single ? 1 : f.underline == Underline::Double ? 2 : 0);
  out.u8(0);  // family
  out.u8(1);  // default character set
  out.u8(0);
  shortString(out, f.name);
  out.end(at);
}

void xfRecord(ByteBuffer& out, uint16_t font, uint16_t format, bool styleXf, uint8_t used) {
  size_t at = out.begin(kXf);
  out.u16(font);
  out.u16(format);
  out.u16(styleXf ? 0xFFF5 : 0x0001);  // locked; a style, or a cell of the Normal style
  out.u8(0x20);                        // bottom aligned
  out.u8(0);
  out.u8(0);
  // Cell XFs pass 0xFC, the style XFs 1–14 pass 0xF4 and XF 0 passes 0.
  out.u8(used);
  out.u32(0);  // no borders
  out.u32(0);
  out.u16(0x20C0);  // no fill: automatic pattern colours
  out.end(at);
}

// gsf_init runs once per process, even when several threads save at the same time.
void gsfInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Releases the GObject reference when the guard leaves scope, so a throw in save releases what was
// created so far.
template <typename T>
struct GUnref {
  T* p;
  ~GUnref() {
    if (p) g_object_unref(p);
  }
};

}  // namespace

// The entry for style id 0: font 0 and built-in format 0.
BiffWriter::BiffWriter() { xfs_.push_back({0, 0}); }

BiffWriter::~BiffWriter() {
  // The spool is still open here only when save did not finish; a successful save closes it
  // itself.
  if (spool_) std::fclose(spool_);
}

void BiffWriter::setSheetName(std::string_view name) {
  checkOpen();
  checkSheetName(name);
  sheetName_ = std::string(name);
}

void BiffWriter::setColumnWidth(uint32_t col, double width) {
  checkOpen();
  checkColumn(col);
  // Widths are clamped to 0–255, and a later call for the same column replaces the earlier width.
  columnWidths_[static_cast<uint16_t>(col)] = std::clamp(width, 0.0, 255.0);
}

uint16_t BiffWriter::fontIndex(const FontSpec& font) const {
  FontSpec f = normalised(font);
  // The default font is font 0; any other font is numbered by its position in fonts_ plus 5,
  // because writeGlobals writes four default font records (0–3) before fonts_, e.g. fonts_[2]
  // gives 7.
  if (f == normalised(FontSpec{})) return 0;
  auto it = std::find(fonts_.begin(), fonts_.end(), f);
  // Font number 4 does not exist in this format: the list skips it.
  return static_cast<uint16_t>(5 + (it - fonts_.begin()));
}

// Runs for each new style: it registers the style's font and number format, then appends its XF,
// so xfs_[k] holds style id k as the cell XF 15 + k expects.
void BiffWriter::styleAdded(StyleId id) {
  const CellStyle& s = style(id);
  FontSpec f = normalised(s.font);
  // Each distinct font is stored once; the default is never added because it is font 0.
  if (!(f == normalised(FontSpec{})) && std::find(fonts_.begin(), fonts_.end(), f) == fonts_.end())
    fonts_.push_back(f);
  uint16_t format = 0;
  const std::string& nf = s.numberFormat;
  // "@" maps to the built-in text format 49, while an empty format, "General" or "general" keeps
  // the built-in format 0.
  if (nf == "@") {
    format = kTextFormat;
  } else if (!nf.empty() && nf != "General" && nf != "general") {
    auto it = std::find(formats_.begin(), formats_.end(), nf);
    // Each distinct custom format is stored once, numbered from 164 in order of first use, so the
    // second new format gets 165.
    if (it == formats_.end()) it = formats_.insert(formats_.end(), nf);
    format = static_cast<uint16_t>(kFirstCustomFormat + (it - formats_.begin()));
  }
  // The test runs before the push, so xfs_ holds at most 4000 entries, i.e. cell XF indices up to
  // 4014.
  if (xfs_.size() >= 4000) throw WriteError("Too many distinct cell styles for an .xls file");
  xfs_.push_back({fontIndex(s.font), format});
}

void BiffWriter::putCell(uint32_t row, const Cell& cell) {
  // Rows are grouped by row / 32 (rows 0–31, 32–63, ...); a cell in another block first flushes
  // the current one, so row 40 arriving after row 31 flushes block 0.
  if (!block_.empty() && row / kRowsPerBlock != blockIndex_) flushBlock();
  blockIndex_ = row / kRowsPerBlock;
  // Only the block's last Row is compared, so a cell joins an existing Row only while no other row
  // has been started since.
  if (block_.empty() || block_.back().row != row)
    block_.push_back({static_cast<uint16_t>(row), {}});
  auto& cells = block_.back().cells;
  // Cells in increasing column order are appended; otherwise a binary search keeps the row sorted,
  // and a repeated column replaces the earlier cell.
  if (cells.empty() || cells.back().col < cell.col) {
    cells.push_back(cell);
  } else {
    auto it = std::lower_bound(cells.begin(), cells.end(), cell.col,
                               [](const Cell& c, uint16_t col) { return c.col < col; });
    if (it != cells.end() && it->col == cell.col)
      *it = cell;
    else
      cells.insert(it, cell);
  }
  // firstRow_ is the row of the first cell and lastRow_ that of the latest; INDEX and DIMENSIONS
  // take the sheet's row range from them.
  if (!haveCells_) firstRow_ = row;
  haveCells_ = true;
  lastRow_ = row;
  firstCol_ = std::min(firstCol_, cell.col);
  lastCol_ = std::max(lastCol_, cell.col);
}

void BiffWriter::writeNumber(uint32_t row, uint32_t col, double value, StyleId style) {
  enterCell(row, col, style);
  Cell c{static_cast<uint16_t>(col),
         CellKind::Number,
         static_cast<uint16_t>(kDefaultCellXf + style),
         {}};
  c.number = value;
  putCell(row, c);
}

void BiffWriter::writeText(uint32_t row, uint32_t col, std::string_view text, StyleId style) {
  checkedTextLength(text);
  // An empty text is a formatted blank cell, as the spreadsheet programs
  // store it; an empty shared string makes some readers (FreeXL) refuse the
  // whole file.
  if (text.empty()) return writeBlank(row, col, style);
  enterCell(row, col, style);
  Cell c{static_cast<uint16_t>(col),
         CellKind::Text,
         static_cast<uint16_t>(kDefaultCellXf + style),
         {}};
  // The index returned by strings_.add is what the LABELSST record stores.
  c.sst = strings_.add(text);
  putCell(row, c);
}

void BiffWriter::writeBoolean(uint32_t row, uint32_t col, bool value, StyleId style) {
  enterCell(row, col, style);
  Cell c{static_cast<uint16_t>(col),
         CellKind::Boolean,
         static_cast<uint16_t>(kDefaultCellXf + style),
         {}};
  c.boolean = value;
  putCell(row, c);
}

void BiffWriter::writeBlank(uint32_t row, uint32_t col, StyleId style) {
  enterCell(row, col, style);
  Cell c{static_cast<uint16_t>(col),
         CellKind::Blank,
         static_cast<uint16_t>(kDefaultCellXf + style),
         {}};
  putCell(row, c);
}

void BiffWriter::flushBlock() {
  if (block_.empty()) return;
  // out is cleared so each block is encoded from offset 0, which the DBCELL back-offset below
  // relies on.
  ByteBuffer& out = scratch_;
  out.clear();
  // The ROW records of the whole block come first, then all cell records, then one DBCELL.
  for (const Row& r : block_) {
    size_t at = out.begin(kRow);
    out.u16(r.row);
    out.u16(r.cells.front().col);
    // The column span runs from the first column to one past the last; the cell list is not empty,
    // because putCell adds a cell with every Row it creates.
    out.u16(r.cells.back().col + 1);
    out.u16(kRowHeightTwips);
    out.u16(0);
    out.u16(0);
    // The row's default XF index sits in the upper 16 bits.
    out.u32(0x0100 | (static_cast<uint32_t>(kDefaultCellXf) << 16));
    out.end(at);
  }
  std::vector<size_t> firstCell;
  firstCell.reserve(block_.size());
  for (const Row& r : block_) {
    // Where this row's first cell record starts, for the DBCELL offsets.
    firstCell.push_back(out.size());
    for (const Cell& c : r.cells) {
      uint32_t rk;
      switch (c.kind) {
        case CellKind::Number:
          // RK-encodable numbers take a 10-byte body (row, column, XF and 4 bytes); the rest take
          // a 14-byte NUMBER with the full 8-byte double.
          if (encodeRk(c.number, rk)) {
            out.u16(kRk);
            out.u16(10);
            out.u16(r.row);
            out.u16(c.col);
            out.u16(c.xf);
            out.u32(rk);
          } else {
            out.u16(kNumber);
            out.u16(14);
            out.u16(r.row);
            out.u16(c.col);
            out.u16(c.xf);
            out.f64(c.number);
          }
          break;
        case CellKind::Text:
          out.u16(kLabelSst);
          out.u16(10);
          out.u16(r.row);
          out.u16(c.col);
          out.u16(c.xf);
          out.u32(c.sst);
          // Counts every LABELSST written; writeGlobals hands the total to the shared-string
          // table, so every block must be flushed before the globals are built.
          ++stringRefs_;
          break;
        case CellKind::Boolean:
          out.u16(kBoolErr);
          out.u16(8);
          out.u16(r.row);
          out.u16(c.col);
          out.u16(c.xf);
          out.u8(c.boolean ? 1 : 0);
          out.u8(0);
          break;
        case CellKind::Blank:
          out.u16(kBlank);
          out.u16(6);
          out.u16(r.row);
          out.u16(c.col);
          out.u16(c.xf);
          break;
      }
    }
  }
  // The block's index: back to its first row record, then from row to row.
  size_t dbCell = out.size();
  size_t at = out.begin(kDbCell);
  // The distance back to the first ROW record, which starts at offset 0 of out, so it equals
  // dbCell.
  out.u32(static_cast<uint32_t>(dbCell));
  // The first offset is measured from the end of the first ROW record, each later one from the
  // previous row's first cell: with ROW records at 0 and 20, cells from 40 and the second row's
  // cells at 70, the offsets are 20 and 30.
  size_t prev = kRowRecordSize;
  for (size_t pos : firstCell) {
    out.u16(static_cast<uint16_t>(pos - prev));
    prev = pos;
  }
  out.end(at);
  // Positions are relative to the start of the spool; writeSheetHead turns them into stream
  // positions.
  dbCells_.push_back(static_cast<uint32_t>(spooled_ + dbCell));
  spool(out);
  block_.clear();
}

void BiffWriter::spool(const ByteBuffer& bytes) {
  if (!spool_) {
    // The spool is created when the first block is flushed; a std::tmpfile file is removed when it
    // is closed.
    spool_ = std::tmpfile();
    if (!spool_)
      throw WriteError(std::string("Cannot create a temporary file for the rows: ") +
                       std::strerror(errno));
  }
  if (std::fwrite(bytes.bytes().data(), 1, bytes.size(), spool_) != bytes.size())
    throw WriteError(std::string("Cannot write the rows to a temporary file: ") +
                     std::strerror(errno));
  spooled_ += bytes.size();
  // DBCELL positions and INDEX offsets are stored as 32-bit values, so the spooled size must stay
  // below 0xF0000000.
  if (spooled_ > 0xF0000000ull) throw WriteError("The sheet is too large for an .xls file");
}

// sheetOffsetAt receives the position of the BOUNDSHEET offset field, which save patches once the
// size of the globals is known.
void BiffWriter::writeGlobals(ByteBuffer& out, uint32_t& sheetOffsetAt) const {
  bof(out, 0x0005);
  simpleRecord(out, 0x00E1, 1200);  // interface header: code page
  size_t at = out.begin(0x00C1);    // MMS
  out.u16(0);
  out.end(at);
  emptyRecord(out, 0x00E2);  // interface end
  at = out.begin(0x005C);    // write access: the user name, blank-padded
  size_t start = out.size();
  longString(out, "Keelson");
  // Pads the record data to 112 bytes: a 7-character name takes 2 + 1 + 7 = 10 bytes, leaving 102
  // spaces.
  out.raw(std::string(112 - (out.size() - start), ' '));
  out.end(at);
  simpleRecord(out, 0x0042, 1200);  // code page: UTF-16
  simpleRecord(out, 0x0161, 0);     // single stream
  simpleRecord(out, 0x013D, 1);     // sheet ids
  simpleRecord(out, 0x009C, 14);    // built-in function groups
  simpleRecord(out, 0x0019, 0);     // no window protection
  simpleRecord(out, 0x0012, 0);     // no protection
  simpleRecord(out, 0x0013, 0);     // no password
  simpleRecord(out, 0x01AF, 0);
  simpleRecord(out, 0x01BC, 0);
  simpleRecord(out, 0x0040, 0);  // no backup
  simpleRecord(out, 0x008D, 0);  // objects shown
  at = out.begin(0x003D);        // WINDOW1
  for (uint16_t v : {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258}) out.u16(v);
  out.end(at);
  simpleRecord(out, 0x0022, 0);  // dates count from 1900
  simpleRecord(out, 0x000E, 1);  // full precision
  simpleRecord(out, 0x01B7, 0);
  simpleRecord(out, 0x00DA, 0);

  const FontSpec def = normalised(FontSpec{});
  // These fill font indices 0–3; fonts_ follows in the reader's numbering from 5.
  for (int i = 0; i < 4; ++i) fontRecord(out, def);
  for (const FontSpec& f : fonts_) fontRecord(out, f);
  for (size_t i = 0; i < formats_.size(); ++i) {
    at = out.begin(kFormat);
    out.u16(static_cast<uint16_t>(kFirstCustomFormat + i));
    longString(out, formats_[i]);
    out.end(at);
  }
  // XF 0 and XFs 1–14 are style XFs, and the cell XFs from xfs_ follow from 15, matching
  // kDefaultCellXf.
  xfRecord(out, 0, 0, true, 0);
  for (int i = 1; i < 15; ++i) xfRecord(out, 0, 0, true, 0xF4);
  for (const Xf& xf : xfs_) xfRecord(out, xf.font, xf.format, false, 0xFC);
  at = out.begin(kStyle);  // the built-in Normal style
  out.u16(0x8000);
  out.u8(0);
  out.u8(0xFF);
  out.end(at);
  simpleRecord(out, 0x0160, 1);  // natural-language formulas off

  at = out.begin(kBoundSheet);
  // The position of the 32-bit sheet stream offset, returned so that save can patch it.
  sheetOffsetAt = static_cast<uint32_t>(out.size());
  out.u32(0);  // filled in once the globals' size is known
  out.u8(0);   // visible
  out.u8(0);   // worksheet
  shortString(out, sheetName_);
  out.end(at);

  // The shared-string table needs stringRefs_, the count of text cells, which is complete only
  // after save's final flushBlock.
  strings_.write(out, stringRefs_);
  emptyRecord(out, kEof);
}

// streamPos is where the sheet's BOF starts in the Workbook stream, i.e. the size of the globals.
void BiffWriter::writeSheetHead(ByteBuffer& out, uint32_t streamPos) const {
  bof(out, 0x0010);
  size_t at = out.begin(kIndex);
  out.u32(0);
  // The row range runs from the first row to one past the last, so rows 3 to 9 give 3 and 10; an
  // empty sheet writes 0 and 0.
  out.u32(haveCells_ ? firstRow_ : 0);
  out.u32(haveCells_ ? lastRow_ + 1 : 0);
  out.u32(0);
  size_t offsetsAt = out.size();
  // One 4-byte slot per DBCELL, filled in at the end once the head's size is known.
  out.zeros(4 * dbCells_.size());
  out.end(at);
  simpleRecord(out, 0x000D, 1);    // calculate automatically
  simpleRecord(out, 0x000C, 100);  // iterations
  simpleRecord(out, 0x000F, 1);    // A1 references
  simpleRecord(out, 0x0011, 0);    // no iteration
  at = out.begin(0x0010);          // delta
  out.f64(0.001);
  out.end(at);
  simpleRecord(out, 0x005F, 1);  // recalculate before saving
  simpleRecord(out, 0x002A, 0);  // no print headers
  simpleRecord(out, 0x002B, 0);  // no printed grid
  simpleRecord(out, 0x0082, 1);
  at = out.begin(0x0080);  // no outline
  out.zeros(8);
  out.end(at);
  at = out.begin(0x0225);  // default row height
  out.u16(0);
  out.u16(kRowHeightTwips);
  out.end(at);
  simpleRecord(out, 0x0081, 0x04C1);
  simpleRecord(out, 0x0055, 8);  // default column width
  for (const auto& [col, width] : columnWidths_) {
    at = out.begin(kColInfo);
    out.u16(col);
    out.u16(col);
    // Width in 1/256 of a character, so 8.5 is stored as 2176.
    out.u16(static_cast<uint16_t>(std::lround(width * 256)));
    out.u16(kDefaultCellXf);
    out.u16(0);
    out.u16(0);
    out.end(at);
  }
  at = out.begin(kDimensions);
  out.u32(haveCells_ ? firstRow_ : 0);
  out.u32(haveCells_ ? lastRow_ + 1 : 0);
  out.u16(haveCells_ ? firstCol_ : 0);
  out.u16(haveCells_ ? lastCol_ + 1 : 0);
  out.u16(0);
  out.end(at);
  // The spooled blocks follow this head directly.
  const uint32_t blocksAt = streamPos + static_cast<uint32_t>(out.size());
  // Stream position = sheet start + head size + the DBCELL's position in the spool; this holds
  // only because save writes the spooled blocks directly after the head.
  for (size_t i = 0; i < dbCells_.size(); ++i)
    out.patch32(offsetsAt + 4 * i, blocksAt + dbCells_[i]);
}

// WINDOW2 and EOF close the sheet substream after the spooled blocks.
void BiffWriter::writeSheetTail(ByteBuffer& out) const {
  size_t at = out.begin(kWindow2);
  out.u16(0x06B6);  // grid shown, selected, active
  out.u16(0);
  out.u16(0);
  out.u16(0x40);
  out.u16(0);
  out.u16(0);
  out.u16(0);
  out.u32(0);
  out.end(at);
  emptyRecord(out, kEof);
}

void BiffWriter::save(const std::string& path) {
  checkOpen();
  // Spools the last block first, so dbCells_ and stringRefs_ are complete before the globals and
  // the head are built.
  flushBlock();
  ByteBuffer globals;
  uint32_t sheetOffsetAt = 0;
  writeGlobals(globals, sheetOffsetAt);
  // The sheet substream starts right after the globals, so their size is its offset.
  const uint32_t sheetPos = static_cast<uint32_t>(globals.size());
  globals.patch32(sheetOffsetAt, sheetPos);
  ByteBuffer head, tail;
  writeSheetHead(head, sheetPos);
  writeSheetTail(tail);

  gsfInitOnce();
  // If anything below throws, AtomicFile's destructor removes the temporary file and the target
  // keeps its earlier content; the GUnref guards, declared later, are released before it.
  AtomicFile file(path);
  // errno is read when the error is built, so it holds the value left by the last failing call.
  auto failed = [&](const char* what) {
    return WriteError("Cannot write '" + path + "': " + what + " (" + std::strerror(errno) + ")");
  };
  GUnref<GsfOutput> sink{gsf_output_stdio_new_FILE(file.tempPath().c_str(), file.file(), TRUE)};
  if (!sink.p) throw failed("cannot open the file");
  GUnref<GsfOutfile> ole{gsf_outfile_msole_new(sink.p)};
  if (!ole.p) throw failed("cannot start the compound file");
  // All BIFF records go into one child stream named "Workbook" of the compound file.
  GUnref<GsfOutput> stream{gsf_outfile_new_child(ole.p, "Workbook", FALSE)};
  if (!stream.p) throw failed("cannot start the workbook stream");
  auto put = [&](const std::string& bytes) {
    if (!bytes.empty() &&
        !gsf_output_write(stream.p, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())))
      throw failed("write failed");
  };
  put(globals.bytes());
  put(head.bytes());
  // The spool is copied in 64 KiB chunks, so the rows are never held in memory all at once.
  if (spool_) {
    std::fflush(spool_);
    if (std::fseek(spool_, 0, SEEK_SET) != 0) throw failed("cannot read back the rows");
    std::string buf(1 << 16, '\0');
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), spool_)) > 0) {
      if (!gsf_output_write(stream.p, n, reinterpret_cast<const guint8*>(buf.data())))
        throw failed("write failed");
    }
    if (std::ferror(spool_)) throw failed("cannot read back the rows");
  }
  put(tail.bytes());
  // The workbook stream is closed before the compound file that contains it.
  if (!gsf_output_close(stream.p)) throw failed("cannot finish the workbook stream");
  // Closing the compound file closes its sink as well.
  if (!gsf_output_close(GSF_OUTPUT(ole.p))) throw failed("cannot finish the compound file");
  // The temporary file is renamed over the target only after the compound file has been completed.
  file.commit();
  saved_ = true;
  // The spool is closed only after a successful commit; when save fails it stays open for the
  // destructor.
  if (spool_) {
    std::fclose(spool_);
    spool_ = nullptr;
  }
}

}  // namespace kv::xls
