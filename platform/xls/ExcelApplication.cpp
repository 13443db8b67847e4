/*
 * Emulates a spreadsheet application's automation objects (application, workbook list, workbook,
 * worksheet, cell range, font) on top of a SpreadsheetWriter that streams cells into a file.
 * Application makes one AppState that Workbooks and every Workbook share; Workbooks Add builds a
 * Workbook that owns its writer and its single Worksheet. Cells and Columns hand out Range objects
 * that keep only a position and a pointer back to the sheet, and Font hands out a FontObject the
 * same way. The sheet holds one row in memory and passes it to the writer when a later row is
 * written, so rows must be filled from the top down and only the held row can be read back. SaveAs
 * flushes that row, saves through the writer and, when Visible is set, opens the file with the
 * document opener.
 */
#include "platform/xls/ExcelApplication.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/xls/SpreadsheetWriter.h"

// Passed to posix_spawnp so the spawned opener inherits this process's environment.
extern char** environ;

namespace kv::excel {

using xls::CellStyle;
using xls::FileKind;
using xls::SpreadsheetWriter;
using xls::StyleId;
using xls::Underline;

namespace {

// Numbers the automation interface uses for underline styles and the automatic colour; FontObject
// reports them and accepts them on set.
constexpr int xlUnderlineStyleNone = -4142;
constexpr int xlUnderlineStyleSingle = 2;
constexpr int xlUnderlineStyleDouble = -4119;
constexpr int xlColorIndexAutomatic = -4105;

// Guards the default opener: setDocumentOpener replaces it and each Application constructor copies
// it, both under this lock.
std::mutex openerMu;
// A function-local static, so it is set to openWithDesktop on first use; both callers hold
// openerMu while touching it.
DocumentOpener& defaultOpener() {
  static DocumentOpener opener = openWithDesktop;
  return opener;
}

// Members answered by a switch on the name rather than a table: a cell
// object is made for every cell written.
class Member : public Dispatch {
 public:
  explicit Member(std::string cls) : cls_(std::move(cls)) {}
  std::string className() const override { return cls_; }
  // Scans names() with sameText; FontObject and Range setters call this first so an unknown name
  // is refused before any cell is touched.
  bool hasMember(std::string_view name) const override {
    for (const char* n : names())
      if (sameText(n, name)) return true;
    return false;
  }

 protected:
  virtual std::vector<const char*> names() const = 0;
  // Marked noreturn so invoke and getProperty can end on it without returning a value.
  [[noreturn]] void missing(std::string_view member) const {
    throw DispatchError("Method '" + std::string(member) +
                        "' not supported by automation object '" + cls_ + "'");
  }
  // Checks only a minimum count; extra arguments are ignored.
  static void needArgs(const Args& args, size_t n, std::string_view member) {
    if (args.size() < n)
      throw DispatchError(std::string(member) + " needs " + std::to_string(n) + " argument(s)");
  }

 private:
  std::string cls_;
};

// xlExcel8 and xlWorkbookNormal both give .xls and xlOpenXMLWorkbook gives .xlsx; any other number
// throws.
FileKind kindOfFormat(const Variant& v) {
  int64_t f = v.toInt();
  if (f == xlExcel8 || f == xlWorkbookNormal) return FileKind::Xls;
  if (f == xlOpenXMLWorkbook) return FileKind::Xlsx;
  throw DispatchError("File format " + std::to_string(f) + " is not supported (56 .xls, 51 .xlsx)");
}

// The reverse mapping, so an .xls workbook reports xlExcel8 even if it was asked for as
// xlWorkbookNormal.
int formatOfKind(FileKind k) { return k == FileKind::Xlsx ? xlOpenXMLWorkbook : xlExcel8; }

const char* kindName(FileKind k) { return k == FileKind::Xlsx ? ".xlsx" : ".xls"; }

// What the application objects share.
struct AppState {
  bool visible = false;
  FileKind newBookKind = FileKind::Xls;
  int sheetsInNewWorkbook = 1;
  bool displayAlerts = true;
  DocumentOpener opener;
  // Books in the order Add made them; Item counts from 1 into this list.
  std::vector<std::shared_ptr<Dispatch>> books;
  std::shared_ptr<Dispatch> activeBook;

  // Opens a file only when Visible is on, an opener is set and the path is non-empty; unsaved
  // books have an empty path and are skipped.
  void show(const std::string& path) {
    if (visible && opener && !path.empty()) opener(path);
  }
};

// FontObject and Range hold the sheet by pointer before Worksheet is defined; their methods are
// defined after it.
class Worksheet;

class FontObject final : public Member {
 public:
  // Names a cell by position rather than holding a copy: reads look at the sheet's held row,
  // writes go through cellForWrite.
  FontObject(std::shared_ptr<Worksheet> sheet, uint32_t row, uint32_t col)
      : Member("Font"), sheet_(std::move(sheet)), row_(row), col_(col) {}
  Variant invoke(std::string_view name, Args& args) override;
  Variant getProperty(std::string_view name) override;
  void setProperty(std::string_view name, const Variant& value) override;

 protected:
  std::vector<const char*> names() const override {
    return {"Name",      "Size",          "Bold",  "Italic",    "FontStyle",
            "Underline", "Strikethrough", "Color", "ColorIndex"};
  }

 private:
  std::shared_ptr<Worksheet> sheet_;
  uint32_t row_, col_;
};

class Range final : public Member {
 public:
  // col 0: the whole column set by Columns(col) uses wholeColumn.
  Range(std::shared_ptr<Worksheet> sheet, uint32_t row, uint32_t col, bool wholeColumn)
      : Member("Range"),
        sheet_(std::move(sheet)),
        row_(row),
        col_(col),
        wholeColumn_(wholeColumn) {}
  Variant invoke(std::string_view name, Args& args) override;
  Variant getProperty(std::string_view name) override;
  void setProperty(std::string_view name, const Variant& value) override;

 protected:
  std::vector<const char*> names() const override {
    return {"Value", "Value2",      "Select", "NumberFormat", "NumberFormatLocal",
            "Font",  "ColumnWidth", "Row",    "Column"};
  }

 private:
  // Each Range shares the sheet, so two Ranges for the same cell see the same data.
  std::shared_ptr<Worksheet> sheet_;
  uint32_t row_, col_;
  // Set by Columns; such a Range accepts only ColumnWidth on set.
  bool wholeColumn_;
};

// The sheet keeps the row being filled; rows above it are in the writer.
class Worksheet final : public Member {
 public:
  // A value and style as set so far; neither reaches the writer until the row is flushed.
  struct Cell {
    Variant value;
    CellStyle style;
  };

  // The writer is not owned here; the Workbook owns both it and this sheet.
  explicit Worksheet(SpreadsheetWriter* writer) : Member("Worksheet"), writer_(writer) {}

  Variant invoke(std::string_view name, Args& args) override {
    if (sameText(name, "Cells")) {
      needArgs(args, 2, name);
      // A new Range per call; it carries no state beyond its position.
      auto [r, c] = position(args[0], args[1]);
      return Variant(
          std::static_pointer_cast<Dispatch>(std::make_shared<Range>(self(), r, c, false)));
    }
    if (sameText(name, "Columns")) {
      needArgs(args, 1, name);
      // A column Range sits at row 1 of that column, so its Row property reads 1.
      auto [r, c] = position(Variant(1), args[0]);
      return Variant(
          std::static_pointer_cast<Dispatch>(std::make_shared<Range>(self(), r, c, true)));
    }
    if (sameText(name, "Name") && args.empty()) return getProperty(name);
    missing(name);
  }
  Variant getProperty(std::string_view name) override {
    if (sameText(name, "Name")) return Variant(name_);
    missing(name);
  }
  void setProperty(std::string_view name, const Variant& value) override {
    if (!sameText(name, "Name")) missing(name);
    // The writer sees the name first; name_ changes only if it did not throw.
    std::string n = value.toString();
    guarded([&] { writer_->setSheetName(n); });
    name_ = n;
  }

  // The cell being written; moves the filled row on when a later row starts.
  Cell& cellForWrite(uint32_t row, uint32_t col) {
    // All limits are checked before the held row can move on, so a refused write leaves that row
    // in memory.
    if (row >= writer_->maxRows())
      throw DispatchError("Row " + std::to_string(row) + " is beyond the " +
                          std::to_string(writer_->maxRows()) + " rows of a " +
                          kindName(writer_->kind()) + " sheet");
    if (col > writer_->maxColumns())
      throw DispatchError("Column " + std::to_string(col) + " is beyond the " +
                          std::to_string(writer_->maxColumns()) + " columns of a " +
                          kindName(writer_->kind()) + " sheet");
    // A flushed row cannot be revisited, while the held row may be written any number of times and
    // in any column order.
    if (hasRow_ && row < row_)
      throw DispatchError("Row " + std::to_string(row) + " is already written: cells are filled " +
                          "from the top row down");
    // Writing row 3 while row 2 is held writes row 2's cells to the writer, clears them and makes
    // 3 the held row.
    if (!hasRow_ || row != row_) {
      flush();
      row_ = row;
      hasRow_ = true;
    }
    // operator[] adds a default-constructed Cell when absent; the reference stays valid until the
    // next flush because map nodes do not move.
    return cells_[col];
  }
  // The cell when it is still in memory, for reading.
  const Cell* cellForRead(uint32_t row, uint32_t col) const {
    // Any row but the held one gives nullptr, so values in flushed rows read back as empty.
    if (!hasRow_ || row != row_) return nullptr;
    auto it = cells_.find(col);
    return it == cells_.end() ? nullptr : &it->second;
  }

  void setColumnWidth(uint32_t col, double width) {
    // The writer takes a 0-based column; widths_ keeps the 1-based one, and only after the writer
    // accepted it.
    guarded([&] { writer_->setColumnWidth(col - 1, width); });
    widths_[col] = width;
  }
  double columnWidth(uint32_t col) const {
    auto it = widths_.find(col);
    // Columns never set report 8.43.
    return it == widths_.end() ? 8.43 : it->second;
  }

  // Hands the filled row to the writer.
  void flush() {
    // Cells go out in ascending column order, converted to 0-based; cells_ is cleared only if
    // every write succeeded, and hasRow_ stays true so row_ still bars earlier rows.
    if (!hasRow_) return;
    guarded([&] {
      for (auto& [col, cell] : cells_) writeCell(row_ - 1, col - 1, cell);
    });
    cells_.clear();
  }

  template <typename F>
  static void guarded(F&& f) {
    // Turns the writer's WriteError into DispatchError so callers see one error type; other
    // exceptions pass through unchanged.
    try {
      f();
    } catch (const xls::WriteError& e) {
      throw DispatchError(e.what());
    }
  }

  // shared_from_this needs the sheet to be held by a shared_ptr, as Workbook::start makes it.
  std::shared_ptr<Worksheet> self() {
    return std::static_pointer_cast<Worksheet>(shared_from_this());
  }

 protected:
  std::vector<const char*> names() const override { return {"Name", "Cells", "Columns"}; }

 private:
  static std::pair<uint32_t, uint32_t> position(const Variant& r, const Variant& c) {
    int64_t row = r.toInt(), col = c.toInt();
    // Refuses values below 1 or above the caps before narrowing to uint32_t; the real sheet limits
    // are checked later in cellForWrite.
    if (row < 1 || col < 1 || row > 0x7FFFFFFF || col > 0xFFFF)
      throw DispatchError("Cell (" + std::to_string(row) + ", " + std::to_string(col) +
                          ") does not exist: rows and columns count from 1");
    return {static_cast<uint32_t>(row), static_cast<uint32_t>(col)};
  }

  void writeCell(uint32_t row, uint32_t col, Cell& cell) {
    const Variant& v = cell.value;
    CellStyle style = cell.style;
    // Works on a copy so the stored style is untouched: a whole day number such as 45000.0 gets
    // the date format, while 45000.25 gets the date-time one.
    if (v.type() == VarType::DateTime && style.numberFormat.empty()) {
      double d = v.toDateTime();
      style.numberFormat =
          d == std::floor(d) ? xls::kDefaultDateFormat : xls::kDefaultDateTimeFormat;
    }
    // Called for every cell, even one that ends up unwritten; id 0 is the default style.
    StyleId id = writer_->addStyle(style);
    switch (v.type()) {
      case VarType::Empty:
      case VarType::Null:
        // An empty cell is written only when it carries a non-default style, so plain empty cells
        // leave nothing in the file.
        if (id != 0) writer_->writeBlank(row, col, id);
        break;
      case VarType::Bool:
        writer_->writeBoolean(row, col, v.toBool(), id);
        break;
      case VarType::Int:
      case VarType::Float:
        writer_->writeNumber(row, col, v.toFloat(), id);
        break;
      case VarType::DateTime:
        writer_->writeNumber(row, col, v.toDateTime(), id);
        break;
      case VarType::Text:
      case VarType::WideText:
        writer_->writeText(row, col, v.toString(), id);
        break;
      default:
        throw DispatchError("A cell cannot hold a value of type " +
                            std::string(varTypeName(v.type())));
    }
  }

  SpreadsheetWriter* writer_;
  std::string name_ = "Sheet1";
  bool hasRow_ = false;
  uint32_t row_ = 0;
  std::map<uint32_t, Cell> cells_;
  std::map<uint32_t, double> widths_;
};

// Swaps the low and high bytes of the low 24 bits, e.g. 0x0000FF becomes 0xFF0000; the swap is its
// own inverse, so Color uses it both ways.
uint32_t bgrToRgb(int64_t c) {
  uint32_t v = static_cast<uint32_t>(c) & 0xFFFFFF;
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

Variant FontObject::invoke(std::string_view name, Args& args) {
  if (args.empty()) return getProperty(name);
  missing(name);
}

Variant FontObject::getProperty(std::string_view name) {
  // A cell not held in memory reads as the default font, hence the default name and size below.
  const Worksheet::Cell* cell = sheet_->cellForRead(row_, col_);
  const xls::FontSpec f = cell ? cell->style.font : xls::FontSpec{};
  if (sameText(name, "Name")) return Variant(f.name.empty() ? xls::kDefaultFontName : f.name);
  if (sameText(name, "Size")) return Variant(f.size > 0 ? f.size : xls::kDefaultFontSize);
  if (sameText(name, "Bold")) return Variant(f.bold);
  if (sameText(name, "Italic")) return Variant(f.italic);
  if (sameText(name, "Strikethrough")) return Variant(f.strikeout);
  if (sameText(name, "FontStyle")) {
    if (f.bold && f.italic) return Variant("Bold Italic");
    return Variant(f.bold ? "Bold" : f.italic ? "Italic" : "Regular");
  }
  if (sameText(name, "Underline"))
    return Variant(f.underline == Underline::Single   ? xlUnderlineStyleSingle
                   : f.underline == Underline::Double ? xlUnderlineStyleDouble
                                                      : xlUnderlineStyleNone);
  if (sameText(name, "Color")) {
    // Automatic colour reads as 0.
    uint32_t rgb = f.rgb == xls::kAutoColour ? 0 : f.rgb;
    return Variant(static_cast<int64_t>(bgrToRgb(rgb)));
  }
  if (sameText(name, "ColorIndex"))
    return Variant(f.rgb == xls::kAutoColour ? xlColorIndexAutomatic
                                             : xls::nearestPaletteIndex(f.rgb));
  missing(name);
}

void FontObject::setProperty(std::string_view name, const Variant& value) {
  // Checked before cellForWrite so an unknown name neither creates a cell nor flushes the held
  // row.
  if (!hasMember(name)) missing(name);
  xls::FontSpec& f = sheet_->cellForWrite(row_, col_).style.font;
  if (sameText(name, "Name")) {
    f.name = value.toString();
  } else if (sameText(name, "Size")) {
    double s = value.toFloat();
    // The negated test also refuses NaN.
    if (!(s >= 1 && s <= 409)) throw DispatchError("A font size lies between 1 and 409 points");
    f.size = s;
  } else if (sameText(name, "Bold")) {
    f.bold = value.toBool();
  } else if (sameText(name, "Italic")) {
    f.italic = value.toBool();
  } else if (sameText(name, "Strikethrough")) {
    f.strikeout = value.toBool();
  } else if (sameText(name, "FontStyle")) {
    std::string s = value.toString();
    // Lower-cased, then searched: "Bold Italic" sets both flags, and text holding neither word
    // clears both.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    f.bold = s.find("bold") != std::string::npos;
    f.italic = s.find("italic") != std::string::npos;
  } else if (sameText(name, "Underline")) {
    // A boolean means single or none; numbers accept 4 and 5 alongside the two constants, and
    // anything else gives no underline.
    if (value.type() == VarType::Bool) {
      f.underline = value.toBool() ? Underline::Single : Underline::None;
    } else {
      int64_t u = value.toInt();
      f.underline = (u == xlUnderlineStyleSingle || u == 4)   ? Underline::Single
                    : (u == xlUnderlineStyleDouble || u == 5) ? Underline::Double
                                                              : Underline::None;
    }
  } else if (sameText(name, "Color")) {
    // Color arrives in the interface's BGR order and is kept as 0xRRGGBB.
    f.rgb = bgrToRgb(value.toInt());
  } else if (sameText(name, "ColorIndex")) {
    int64_t i = value.toInt();
    // 1 to 56 pick a palette colour; the automatic index and xlUnderlineStyleNone both mean
    // automatic.
    if (i >= 1 && i <= 56)
      f.rgb = xls::paletteColour(static_cast<int>(i));
    else if (i == xlColorIndexAutomatic || i == xlUnderlineStyleNone)
      f.rgb = xls::kAutoColour;
    else
      throw DispatchError("ColorIndex " + std::to_string(i) + " is not one of 1 to 56");
  }
}

Variant Range::invoke(std::string_view name, Args& args) {
  // Select succeeds with or without arguments.
  if (sameText(name, "Select")) return Variant(true);  // the selection is not kept
  if (args.empty()) return getProperty(name);
  missing(name);
}

Variant Range::getProperty(std::string_view name) {
  // A fresh FontObject on the same position; for a column Range that is row 1.
  if (sameText(name, "Font"))
    return Variant(
        std::static_pointer_cast<Dispatch>(std::make_shared<FontObject>(sheet_, row_, col_)));
  if (sameText(name, "Row")) return Variant(static_cast<int64_t>(row_));
  if (sameText(name, "Column")) return Variant(static_cast<int64_t>(col_));
  // Answered before the cell lookup, so it works for any column whether or not a cell is held.
  if (sameText(name, "ColumnWidth")) return Variant(sheet_->columnWidth(col_));
  const Worksheet::Cell* cell = sheet_->cellForRead(row_, col_);
  if (sameText(name, "Value") || sameText(name, "Value2")) return cell ? cell->value : Variant();
  if (sameText(name, "NumberFormat") || sameText(name, "NumberFormatLocal")) {
    std::string nf = cell ? cell->style.numberFormat : std::string();
    // An empty stored format reports as "General".
    return Variant(nf.empty() ? std::string("General") : nf);
  }
  if (sameText(name, "Select")) return Variant(true);
  missing(name);
}

void Range::setProperty(std::string_view name, const Variant& value) {
  // Accepted for both kinds of Range, ahead of the whole-column refusal below.
  if (sameText(name, "ColumnWidth")) {
    double w = value.toFloat();
    if (!(w >= 0 && w <= 255)) throw DispatchError("A column width lies between 0 and 255");
    sheet_->setColumnWidth(col_, w);
    return;
  }
  // A column Range refuses every other set.
  if (wholeColumn_ || !hasMember(name)) missing(name);
  if (sameText(name, "Value") || sameText(name, "Value2")) {
    // All checks run before cellForWrite, so a refused value does not move the held row; the
    // length is counted in UTF-16 units.
    if (value.isArray() || value.isObject())
      throw DispatchError("A cell cannot hold a value of type " +
                          std::string(varTypeName(value.type())));
    if (value.isText() && utf8ToUtf16(value.toString()).size() > 32767)
      throw DispatchError("A cell text is longer than the 32,767 characters a cell holds");
    if (value.isNumeric() && !std::isfinite(value.toFloat()))
      throw DispatchError("A cell cannot hold an infinite or undefined number");
    sheet_->cellForWrite(row_, col_).value = value;
  } else if (sameText(name, "NumberFormat") || sameText(name, "NumberFormatLocal")) {
    std::string nf = value.toString();
    // "General" is kept as empty so writeCell can still give a date its default format.
    if (sameText(nf, "General")) nf.clear();
    sheet_->cellForWrite(row_, col_).style.numberFormat = nf;
  } else {
    missing(name);
  }
}

class Workbook final : public Member {
 public:
  // The writer's kind is fixed here; Workbooks Add calls start right after, and sheet_ is null
  // until then.
  Workbook(std::shared_ptr<AppState> app, FileKind kind, int index)
      : Member("Workbook"),
        app_(std::move(app)),
        writer_(xls::makeSpreadsheetWriter(kind)),
        name_("Book" + std::to_string(index)) {}

  void start() { sheet_ = std::make_shared<Worksheet>(writer_.get()); }

  Variant invoke(std::string_view name, Args& args) override {
    if (sameText(name, "SaveAs")) {
      needArgs(args, 1, name);
      // A second argument that is present and not empty or null is read as a file format number.
      saveAs(args[0].toString(), args.size() > 1 && !args[1].isEmptyOrNull()
                                     ? std::optional<FileKind>(kindOfFormat(args[1]))
                                     : std::nullopt);
      return Variant();
    }
    if (sameText(name, "Worksheets") || sameText(name, "Sheets")) {
      if (args.empty()) missing(name);
      const Variant& which = args[0];
      // The only sheet answers to its current name or to index 1.
      if (which.isText() ? which.toString() != sheet_->getProperty("Name").toString()
                         : which.toInt() != 1)
        throw DispatchError("The workbook has one sheet");
      return Variant(std::static_pointer_cast<Dispatch>(sheet_));
    }
    if (sameText(name, "Close")) {
      // Removes the book from the application without saving.
      close();
      return Variant(true);
    }
    if (args.empty()) return getProperty(name);
    missing(name);
  }
  Variant getProperty(std::string_view name) override {
    if (sameText(name, "ActiveSheet")) return Variant(std::static_pointer_cast<Dispatch>(sheet_));
    if (sameText(name, "Saved")) return Variant(saved_);
    // The saved path once saved, otherwise the BookN name.
    if (sameText(name, "FullName")) return Variant(path_.empty() ? name_ : path_);
    if (sameText(name, "Name")) return Variant(name_);
    if (sameText(name, "FileFormat")) return Variant(formatOfKind(writer_->kind()));
    missing(name);
  }
  void setProperty(std::string_view name, const Variant& value) override {
    if (sameText(name, "Saved")) {
      saved_ = value.toBool();
      return;
    }
    missing(name);
  }

  const std::string& path() const { return path_; }

  void close() {
    auto& books = app_->books;
    // Matched by pointer identity; if this was active, the last remaining book becomes active.
    std::erase_if(books, [this](const std::shared_ptr<Dispatch>& b) { return b.get() == this; });
    if (app_->activeBook.get() == this) app_->activeBook = books.empty() ? nullptr : books.back();
  }

 protected:
  std::vector<const char*> names() const override {
    return {"SaveAs", "Worksheets", "Sheets", "Close",     "ActiveSheet",
            "Saved",  "FullName",   "Name",   "FileFormat"};
  }

 private:
  void saveAs(const std::string& path, std::optional<FileKind> asked) {
    if (path.empty()) throw DispatchError("SaveAs needs a file name");
    FileKind kind = writer_->kind();
    // With no format, an .xls or .xlsx ending decides the kind; any other ending keeps the
    // writer's kind.
    if (!asked) {
      std::string lower = path;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (lower.ends_with(".xls") || lower.ends_with(".xlsx")) asked = xls::fileKindOf(lower);
    }
    // Refused before anything is flushed, so a mismatch leaves the sheet as it was.
    if (asked && *asked != kind)
      throw DispatchError(std::string("This workbook was started as ") + kindName(kind) +
                          " and cannot be saved as " + kindName(*asked));
    // The held row must reach the writer before saving; hasRow_ stays set, so rows above it still
    // cannot be written afterwards.
    sheet_->flush();
    Worksheet::guarded([&] { writer_->save(path); });
    // Path and Saved change only after the writer saved without throwing.
    path_ = path;
    saved_ = true;
    app_->show(path_);
  }

  std::shared_ptr<AppState> app_;
  std::unique_ptr<SpreadsheetWriter> writer_;
  std::shared_ptr<Worksheet> sheet_;
  std::string name_;
  std::string path_;
  bool saved_ = false;
};

class Workbooks final : public Member {
 public:
  explicit Workbooks(std::shared_ptr<AppState> app) : Member("Workbooks"), app_(std::move(app)) {}

  Variant invoke(std::string_view name, Args& args) override {
    if (sameText(name, "Add")) {
      // The kind is DefaultSaveFormat as of this call; names run Book1, Book2 and so on, and
      // numbers are not reused after Close.
      auto book = std::make_shared<Workbook>(app_, app_->newBookKind, ++added_);
      book->start();
      app_->books.push_back(book);
      app_->activeBook = book;
      return Variant(std::static_pointer_cast<Dispatch>(book));
    }
    if (sameText(name, "Item")) {
      needArgs(args, 1, name);
      int64_t i = args[0].toInt();
      if (i < 1 || i > static_cast<int64_t>(app_->books.size()))
        throw DispatchError("There is no workbook " + std::to_string(i));
      // Counts from 1.
      return Variant(app_->books[i - 1]);
    }
    if (sameText(name, "Close")) {
      // Drops every book without saving.
      app_->books.clear();
      app_->activeBook = nullptr;
      return Variant();
    }
    if (args.empty()) return getProperty(name);
    missing(name);
  }
  Variant getProperty(std::string_view name) override {
    if (sameText(name, "Count")) return Variant(static_cast<int64_t>(app_->books.size()));
    missing(name);
  }
  void setProperty(std::string_view name, const Variant&) override { missing(name); }

 protected:
  std::vector<const char*> names() const override { return {"Add", "Item", "Close", "Count"}; }

 private:
  std::shared_ptr<AppState> app_;
  int added_ = 0;
};

class Application final : public Member {
 public:
  // Copies the default opener under its lock; a later setDocumentOpener does not affect this
  // Application.
  Application() : Member(kProgId), app_(std::make_shared<AppState>()) {
    std::lock_guard lock(openerMu);
    app_->opener = defaultOpener();
    books_ = std::make_shared<Workbooks>(app_);
  }

  Variant invoke(std::string_view name, Args& args) override {
    if (sameText(name, "Quit")) {
      // Unsaved workbooks are dropped, as with alerts turned off.
      app_->books.clear();
      app_->activeBook = nullptr;
      return Variant();
    }
    if (args.empty()) return getProperty(name);
    missing(name);
  }
  Variant getProperty(std::string_view name) override {
    if (sameText(name, "Visible")) return Variant(app_->visible);
    if (sameText(name, "Workbooks")) return Variant(std::static_pointer_cast<Dispatch>(books_));
    if (sameText(name, "ActiveWorkbook")) return Variant(app_->activeBook);
    // Empty when no workbook is active.
    if (sameText(name, "ActiveSheet"))
      return app_->activeBook ? app_->activeBook->getProperty("ActiveSheet") : Variant();
    if (sameText(name, "SheetsInNewWorkbook")) return Variant(app_->sheetsInNewWorkbook);
    if (sameText(name, "DefaultSaveFormat")) return Variant(formatOfKind(app_->newBookKind));
    if (sameText(name, "DisplayAlerts")) return Variant(app_->displayAlerts);
    if (sameText(name, "Name")) return Variant("Microsoft Excel");
    missing(name);
  }
  void setProperty(std::string_view name, const Variant& value) override {
    if (sameText(name, "Visible")) {
      bool was = app_->visible;
      app_->visible = value.toBool();
      // Turning Visible on opens each saved book; only Workbooks Add fills books, so every entry
      // is a Workbook.
      if (app_->visible && !was)
        for (auto& b : app_->books) app_->show(static_cast<Workbook&>(*b).path());
    } else if (sameText(name, "SheetsInNewWorkbook")) {
      int64_t n = value.toInt();
      // Any count but 1 is refused.
      if (n != 1) throw DispatchError("A new workbook here has exactly one sheet");
      app_->sheetsInNewWorkbook = 1;
    } else if (sameText(name, "DefaultSaveFormat")) {
      app_->newBookKind = kindOfFormat(value);
    } else if (sameText(name, "DisplayAlerts")) {
      app_->displayAlerts = value.toBool();
    } else {
      missing(name);
    }
  }

 protected:
  std::vector<const char*> names() const override {
    return {"Quit",
            "Visible",
            "Workbooks",
            "ActiveWorkbook",
            "ActiveSheet",
            "SheetsInNewWorkbook",
            "DefaultSaveFormat",
            "DisplayAlerts",
            "Name"};
  }

 private:
  std::shared_ptr<AppState> app_;
  std::shared_ptr<Workbooks> books_;
};

}  // namespace

void openWithDesktop(const std::string& path) {
  // posix_spawnp finds xdg-open through PATH, and its standard input is /dev/null.
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number, which strerror turns into text.
  if (rc != 0)
    throw DispatchError("Cannot open '" + path +
                        "' with the desktop's default program: " + std::strerror(rc));
  // Reaped in the background: the viewer runs on after the export.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

void setDocumentOpener(DocumentOpener opener) {
  std::lock_guard lock(openerMu);
  // A null opener restores openWithDesktop; only Applications made afterwards see the change.
  defaultOpener() = opener ? std::move(opener) : DocumentOpener(openWithDesktop);
}

// Each call gives a new Application with its own AppState and no books.
std::shared_ptr<Dispatch> createExcelApplication() { return std::make_shared<Application>(); }

void registerExcelApplication(ClassRegistry& registry) {
  // Registers a factory under kProgId; each creation makes a separate Application.
  registry.registerClass(kProgId, [] { return createExcelApplication(); });
}

}  // namespace kv::excel
