/*
 * Drives the spreadsheet application by late-bound calls through Dispatch objects for the
 * application, one workbook and its active sheet. ConnectApplication(true) must come first and
 * NewBook before any sheet or cell call; cell, SetSheetName and SaveAs throw DispatchError without
 * a book. The Put methods write one cell each, optionally setting a number format, a font or red
 * colour first. Disconnecting releases all three objects, runs OnCloseBook when a book was open,
 * and quits the application when AutoCloseExcel is set; the destructor does this and swallows
 * errors.
 */
#include "dialogs/OLEExcel.h"

#include "platform/ClassRegistry.h"
#include "platform/Dispatch.h"

namespace kv {

namespace {
constexpr int kUnderlineSingle = 2;
constexpr int kUnderlineNone = -4142;
constexpr int kRed = 255;  // blue-green-red
constexpr int kRedIndex = 3;
}  // namespace

TOLEExcel::TOLEExcel() = default;

// Disconnects, which also quits the application when AutoCloseExcel is set.
TOLEExcel::~TOLEExcel() {
  try {
    ConnectApplication(false);
  } catch (...) {
    // A failing quit must not escape a destructor.
  }
}

// Connecting twice does nothing; BeforeConnect runs even when creation then fails, while
// AfterConnect and the visibility only follow success.
void TOLEExcel::ConnectApplication(bool on) {
  if (on) {
    if (connected_) return;
    if (BeforeConnect) BeforeConnect();
    application_ = createObject("Excel.Application");
    connected_ = application_ != nullptr;
    if (connected_) application_->setProperty("Visible", visible_);
    if (connected_ && AfterConnect) AfterConnect();
    return;
  }
  if (!application_) return;
  // State is cleared before OnCloseBook and Quit, so the handler sees a disconnected object and a
  // throwing Quit leaves nothing half released.
  auto app = std::move(application_);
  application_.reset();
  sheet_.reset();
  bool hadBook = workbook_ != nullptr;
  workbook_.reset();
  connected_ = false;
  if (hadBook && OnCloseBook) OnCloseBook();
  if (AutoCloseExcel) app->call("Quit");
}

// Remembered when disconnected and applied on the next connect.
void TOLEExcel::SetVisible(bool visible) {
  visible_ = visible;
  if (connected_) application_->setProperty("Visible", visible);
}

void TOLEExcel::NewBook() {
  if (!connected_) throw DispatchError("The spreadsheet application is not connected");
  // One sheet per new book, saved by default in FileFormat; both are set before the book is added.
  application_->setProperty("SheetsInNewWorkbook", 1);
  application_->setProperty("DefaultSaveFormat", FileFormat);
  // Replaces the held book and sheet with the new book and its active sheet.
  workbook_ = lateCall(application_->getProperty("WorkBooks"), "Add").toObject();
  sheet_ = workbook_->getProperty("ActiveSheet").toObject();
  if (OnOpenBook) OnOpenBook();
}

void TOLEExcel::SetSheetName(const std::string& name) {
  if (!sheet_) throw DispatchError("No workbook is open");
  sheet_->setProperty("Name", name);
}

void TOLEExcel::SaveAs(const std::string& path) {
  if (!workbook_) throw DispatchError("No workbook is open");
  workbook_->call("SaveAs", {path});
}

// Cells uses the application's indexes, starting at 1 for row and column.
std::shared_ptr<Dispatch> TOLEExcel::cell(int row, int col) const {
  if (!sheet_) throw DispatchError("No workbook is open");
  return sheet_->call("Cells", {row, col}).toObject();
}

void TOLEExcel::SelectCell(int row, int col) { cell(row, col)->call("Select"); }

void TOLEExcel::setFont(const std::shared_ptr<Dispatch>& c, const TExportFont& font) const {
  auto f = c->getProperty("Font").toObject();
  f->setProperty("Name", font.Name);
  f->setProperty("FontStyle", font.Bold && font.Italic ? "Bold Italic"
                              : font.Bold              ? "Bold"
                              : font.Italic            ? "Italic"
                                                       : "Regular");
  f->setProperty("Underline", font.Underline ? kUnderlineSingle : kUnderlineNone);
  f->setProperty("Strikethrough", font.StrikeOut);
  f->setProperty("Size", font.Size);
}

// "@" makes the cell text, so the value is stored as written rather than read as a number or date;
// font may be null.
void TOLEExcel::PutText(int row, int col, const TExportFont* font, bool asText,
                        const std::string& text) {
  auto c = cell(row, col);
  if (asText) {
    // Each formatting writer selects the first cell before setting the format.
    SelectCell(1, 1);
    c->setProperty("NumberFormatLocal", "@");
  }
  if (font) setFont(c, *font);
  c->setProperty("Value", text);
}

void TOLEExcel::PutInteger(int row, int col, bool formatted, int64_t value) {
  auto c = cell(row, col);
  if (formatted) {
    SelectCell(1, 1);
    c->setProperty("NumberFormatLocal", "0_ ");
  }
  c->setProperty("Value", static_cast<long long>(value));
}

// Only when a font is given are values below -1e-8 coloured red; -1e-9 stays black. setFont leaves
// the colour as set.
void TOLEExcel::PutFloat(int row, int col, const TExportFont* font, bool formatted, double value) {
  auto c = cell(row, col);
  if (formatted) {
    SelectCell(1, 1);
    c->setProperty("NumberFormatLocal", NumberFormatText());
  }
  if (font) {
    if (value < -1e-8) c->getProperty("Font").toObject()->setProperty("color", kRed);
    setFont(c, *font);
  }
  c->setProperty("Value", value);
}

void TOLEExcel::PutError(int row, int col) {
  auto c = cell(row, col);
  c->getProperty("Font").toObject()->setProperty("ColorIndex", kRedIndex);
  c->setProperty("Value", "Error!");
}

// With Decimals 2 and "," the base is "#,##0.00", and tp_Number4 gives "#,##0.00_ ". Decimals 0
// with no sign gives "0".
std::string TOLEExcel::NumberFormatText() const {
  const std::string d = Decimals <= 0 ? "0" : "0." + std::string(Decimals, '0');
  const std::string i = ThousandsSign.empty() ? "" : "#" + ThousandsSign + "##";
  const std::string n = i + d;
  switch (NumberType) {
    case tp_Number1:
      return n + "_);" + "(" + n + ")";
    case tp_Number2:
      return n + "_);(" + n + ")";
    case tp_Number3:
      return n + ";" + n;
    case tp_Number4:
      return n + "_ ";
    case tp_Number5:
      return n + "_ ;" + "-" + n + " ";
  }
  // A NumberType outside the enumerators gives the bare pattern.
  return n;
}

}  // namespace kv
