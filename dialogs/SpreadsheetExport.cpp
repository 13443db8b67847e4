/*
 * Exports a ClientDataSet to a spreadsheet, either through the automated spreadsheet application
 * (TOLEExcel) or by writing the file itself (TXLSExport). Each export first fetches all packets.
 * It then chooses .xls or .xlsx from the row count and writes a header of visible field labels
 * followed by one row per record. The file is saved under Folder as ProgramCode_timestamp, and the
 * user is asked whether to open it. ExportScope brackets each pass over the data, restoring the
 * record position, controls and progress window. Progress->Cancelled() is polled for every row.
 * ExportBody repeats the head's key fields beside every body line.
 */
#include "dialogs/SpreadsheetExport.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "dialogs/XLSExport.h"
#include "platform/MessageService.h"
#include "platform/dataset/Field.h"
#include "platform/xls/ExcelApplication.h"

namespace kv {

namespace {

// The .xls sheet row limit. The header uses one row, leaving 65535 for data.
constexpr int kXlsRows = 65536;
constexpr int kXlsxFormat = 51;

// Only the first match is replaced; text without the match comes back unchanged.
std::string replaceFirst(std::string s, const std::string& what, const std::string& with) {
  auto at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
  return s;
}

// Restores the dataset and closes the status on every way out.
class ExportScope {
 public:
  ExportScope(ClientDataSet& ds, TExportProgress* progress)
      : ds_(ds), progress_(progress), mark_(ds.bookmark()) {
    ds_.disableControls();
  }
  // Errors while returning to the bookmark are swallowed so the destructor cannot throw during
  // unwinding.
  ~ExportScope() {
    try {
      if (ds_.bookmarkValid(mark_)) ds_.gotoBookmark(mark_);
    } catch (...) {
    }
    ds_.enableControls();
    if (progress_) progress_->CloseStatus();
  }

 private:
  ClientDataSet& ds_;
  TExportProgress* progress_;
  Bookmark mark_;
};

// Without a progress window an export can never be cancelled.
bool cancelled(const TExportProgress* p) { return p && p->Cancelled(); }

}  // namespace

TSpreadsheetExport::TSpreadsheetExport(TOLEExcel& excel, TExportOwner owner)
    : excel_(excel), owner_(std::move(owner)) {}

// The stamp is local time as 14 digits, year down to seconds, so names differ only from second to
// second.
std::string TSpreadsheetExport::FileName(const std::string& programCode, std::time_t when,
                                         const std::string& extension) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  return programCode + "_" + stamp + extension;
}

std::string TSpreadsheetExport::ExportFolder(const std::string& settingsFolder,
                                             const std::string& userId) {
  // Throws std::invalid_argument for an empty ID, "." or "..", or an ID containing '/', '\\' or
  // NUL. Otherwise "s" and "u1" give "s/c_data/u1".
  if (userId.empty() || userId == "." || userId == ".." ||
      userId.find_first_of("/\\") != std::string::npos || userId.find('\0') != std::string::npos)
    throw std::invalid_argument("User ID '" + userId + "' cannot name a folder");
  std::string base = settingsFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + "c_data/" + userId;
}

std::string TSpreadsheetExport::text(const char* id, const char* def) const {
  // Without a Text hook the built-in default text is used.
  return owner_.Text ? owner_.Text(id, def) : def;
}

std::string TSpreadsheetExport::displayText(Field& f) const {
  return owner_.DisplayText ? owner_.DisplayText(f) : f.displayText();
}

void TSpreadsheetExport::warn(const std::string& message) const {
  MessageBoxSpec spec;
  spec.text = message;
  spec.kind = DialogKind::Warning;
  spec.buttons = dbOK;
  MessageService::instance().showMessage(spec);
}

bool TSpreadsheetExport::askYes(const std::string& message) const {
  MessageBoxSpec spec;
  spec.text = message;
  spec.kind = DialogKind::Confirmation;
  spec.buttons = dbYes | dbNo;
  return MessageService::instance().showMessage(spec) == mrYes;
}

std::string TSpreadsheetExport::path(bool xlsx) const {
  std::time_t now = owner_.Now ? owner_.Now() : std::time(nullptr);
  std::string name = FileName(owner_.ProgramCode, now, xlsx ? ".xlsx" : ".xls");
  std::string folder = owner_.Folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

bool TSpreadsheetExport::fetchEverything(ClientDataSet& ds) {
  // A dataset without a provider, or one already complete, needs no fetching and no status window.
  if (ds.allFetched() || !ds.provider()) return true;
  // Bounds 0,0 ask for a busy bar, since the total is not known yet.
  if (owner_.Progress) owner_.Progress->ShowStatus("正在读取全部查询结果", 0, 0);
  while (!ds.allFetched()) {
    if (cancelled(owner_.Progress)) return false;
    // An empty packet ends the loop even if the dataset does not report itself complete.
    if (ds.getNextPacket() == 0) break;
    if (owner_.Progress) owner_.Progress->Step();
  }
  // A cancel pressed during the last packet still counts.
  return !cancelled(owner_.Progress);
}

bool TSpreadsheetExport::chooseKind(ClientDataSet& ds, bool& xlsx) {
  return chooseKind(ds.recordCount(), xlsx);
}

bool TSpreadsheetExport::chooseKind(int rows, bool& xlsx) {
  xlsx = false;
  // With 65535 records, 65535+1 rows fit, so .xls is chosen. With 65536, the user is asked, and No
  // makes the whole export Cancelled.
  if (rows + 1 <= kXlsRows) return true;
  char message[256];
  std::snprintf(message, sizeof message,
                "查询结果共 %d 行, 超过 .xls 文件 %d 行的上限。\r是否改为导出 .xlsx 文件?", rows,
                kXlsRows - 1);
  if (!askYes(message)) return false;
  xlsx = true;
  return true;
}

bool TSpreadsheetExport::makeFolder(bool direct) {
  std::error_code ec;
  if (std::filesystem::is_directory(owner_.Folder, ec)) return true;
  std::filesystem::create_directories(owner_.Folder, ec);
  // Checked again because create_directories can succeed while the path is still not a directory.
  if (!ec && std::filesystem::is_directory(owner_.Folder, ec)) return true;
  // direct chooses fixed messages; otherwise the message comes from the Text hook with the folder
  // put in for "%s".
  if (direct)
    warn("创建目录：" + owner_.Folder + " 失败!");
  else
    warn(replaceFirst(text("sCreateDirError", "创建目录%s失败!"), "%s", owner_.Folder));
  return false;
}

std::vector<Field*> TSpreadsheetExport::VisibleFields(ClientDataSet& ds) {
  std::vector<Field*> out;
  for (Field* f : ds.fields())
    if (f->visible()) out.push_back(f);
  return out;
}

void TSpreadsheetExport::writeRow(ClientDataSet& ds, int row, Form form) {
  writeCells(VisibleFields(ds), row, 1, form);
}

// Columns are counted from firstColumn. A field that throws gets PutError, and the rest of the row
// is still written.
void TSpreadsheetExport::writeCells(const std::vector<Field*>& fields, int row, int firstColumn,
                                    Form form) {
  int col = firstColumn - 1;
  for (Field* f : fields) {
    ++col;
    try {
      const FieldType t = f->dataType();
      if (t == FieldType::Boolean) {
        excel_.PutText(row, col, nullptr, true, f->isNull() ? "" : f->asBoolean() ? "Y" : "N");
      } else if (t == FieldType::String || t == FieldType::WideString ||
                 t == FieldType::FixedChar) {
        excel_.PutText(row, col, nullptr, true, displayText(*f));
      } else if (isIntegerType(t) || isFloatType(t)) {
        // A float whose edit mask is PercentMask goes out as its display text in every form, so
        // the cell keeps the percentage as shown.
        const bool percent =
            isFloatType(t) && !owner_.PercentMask.empty() && f->editMask() == owner_.PercentMask;
        if (form == Form::Text || percent) {
          excel_.PutText(row, col, nullptr, true, displayText(*f));
        } else if (f->isNull()) {
          // A missing number stays an empty cell, not a zero.
        } else if (isIntegerType(t)) {
          // Decimals is shared state on excel_, so it is set before every numeric put.
          excel_.Decimals = 0;
          excel_.PutInteger(row, col, true, f->asInteger());
        } else if (form == Form::Numbers) {
          // No hook, or a result below zero, writes the value with the fourth argument false and
          // Decimals left unchanged.
          int d = owner_.Decimals ? owner_.Decimals(*f) : -1;
          if (d < 0) {
            excel_.PutFloat(row, col, nullptr, false, f->asFloat());
          } else {
            excel_.Decimals = d;
            excel_.PutFloat(row, col, nullptr, true, f->asFloat());
          }
        } else {
          // Form::Typed writes float fields as their text().
          excel_.PutText(row, col, nullptr, true, f->text());
        }
      }
      // Other types leave the cell empty.
    } catch (const std::exception&) {
      excel_.PutError(row, col);
    }
  }
}

TExportResult TSpreadsheetExport::throughApplication(ClientDataSet& ds, Form form) {
  lastPath_.clear();
  if (!ds.active() || ds.isEmpty()) return TExportResult::NothingToExport;
  bool xlsx = false;
  {
    ExportScope scope(ds, owner_.Progress);
    if (!fetchEverything(ds)) return TExportResult::Cancelled;
  }
  if (!chooseKind(ds, xlsx)) return TExportResult::Cancelled;

  if (!startWorkbook(xlsx)) return TExportResult::Failed;

  {
    ExportScope scope(ds, owner_.Progress);
    try {
      if (owner_.Progress)
        owner_.Progress->ShowStatus(text("sConvertStat", "查询结果转 Excel 文件进度"), 0,
                                    ds.recordCount());
      // Runs after the status window is shown and before the header is written, so its changes
      // apply to every exported row.
      if (owner_.PrepareDataSet) owner_.PrepareDataSet(ds);
      int col = 0;
      // Row 1 holds the labels and data starts at row 2, with columns counted from 1.
      for (Field* f : ds.fields())
        if (f->visible()) excel_.PutText(1, ++col, nullptr, true, f->displayLabel());
      int row = 2;
      for (ds.first(); !ds.eof(); ds.next()) {
        if (cancelled(owner_.Progress)) {
          // Cancelling disconnects from the application before returning, so the book is never
          // saved.
          excel_.ConnectApplication(false);
          return TExportResult::Cancelled;
        }
        writeRow(ds, row++, form);
        if (owner_.Progress) owner_.Progress->Step();
      }
    } catch (const std::exception& e) {
      excel_.ConnectApplication(false);
      warn(e.what());
      return TExportResult::Failed;
    }
  }

  // Text exports use the fixed messages and the others use the Text hook's templates.
  return saveWorkbook(xlsx, form == Form::Text);
}

// The application stays hidden while the book is filled. FileFormat is set before NewBook().
bool TSpreadsheetExport::startWorkbook(bool xlsx) {
  try {
    excel_.ConnectApplication(true);
    excel_.SetVisible(false);
    excel_.FileFormat = xlsx ? kXlsxFormat : excel::xlExcel8;
    excel_.NewBook();
    excel_.SetSheetName(owner_.ProgramCode);
    return true;
  } catch (const std::exception&) {
    excel_.ConnectApplication(false);
    warn(text("sFailedCreateExcell", "创建新的 EXCEL 文件"));
    return false;
  }
}

TExportResult TSpreadsheetExport::saveWorkbook(bool xlsx, bool direct) {
  if (!makeFolder(direct)) {
    excel_.ConnectApplication(false);
    return TExportResult::Failed;
  }
  const std::string file = path(xlsx);
  try {
    excel_.SaveAs(file);
  } catch (const std::exception&) {
    excel_.ConnectApplication(false);
    warn(direct ? "保存为---->  " + file + " 失败!"
                : replaceFirst(text("sSaveAsError", "保存为----> %s 失败!"), "%s", file));
    return TExportResult::Failed;
  }
  // lastPath_ is set only after SaveAs succeeded, so it stays empty for every failed or cancelled
  // export.
  lastPath_ = file;
  const std::string ask =
      direct ? "转出文档: \r" + file + "\r\r" + "是否打开文档?"
             : replaceFirst(text("sOpenDoc", "转出文档: \r%s\r\r是否打开文档?"), "%s", file);
  // Yes leaves the application connected and shows the saved book; No disconnects.
  if (askYes(ask))
    excel_.SetVisible(true);
  else
    excel_.ConnectApplication(false);
  return TExportResult::Done;
}

TExportResult TSpreadsheetExport::ExportToExcel(ClientDataSet& ds, bool numeric) {
  return throughApplication(ds, numeric ? Form::Numbers : Form::Typed);
}

TExportResult TSpreadsheetExport::ExportToExcelAsText(ClientDataSet& ds) {
  return throughApplication(ds, Form::Text);
}

TExportResult TSpreadsheetExport::ExportToFile(ClientDataSet& ds) {
  lastPath_.clear();
  if (!ds.active() || ds.isEmpty()) return TExportResult::NothingToExport;
  bool xlsx = false;
  {
    ExportScope scope(ds, owner_.Progress);
    if (!fetchEverything(ds)) return TExportResult::Cancelled;
  }
  if (!chooseKind(ds, xlsx)) return TExportResult::Cancelled;
  // The file is written directly, so only the fixed messages are used.
  if (!makeFolder(true)) return TExportResult::Failed;
  const std::string file = path(xlsx);
  // TXLSExport counts rows and columns from 0: header row 0, data from row 1.
  TXLSExport out;
  try {
    out.CreateStream(file);
  } catch (const std::exception&) {
    warn("create file: " + file + "  failed!");
    return TExportResult::Failed;
  }
  {
    ExportScope scope(ds, owner_.Progress);
    try {
      if (owner_.Progress)
        owner_.Progress->ShowStatus(text("sConvertStat", "查询结果转 Excel 文件进度"), 0,
                                    ds.recordCount());
      int col = 0;
      for (Field* f : ds.fields())
        if (f->visible()) out.WriteText(0, col++, f->displayLabel());
      int row = 1;
      for (ds.first(); !ds.eof(); ds.next(), ++row) {
        if (cancelled(owner_.Progress)) return TExportResult::Cancelled;
        col = 0;
        for (Field* f : ds.fields()) {
          if (!f->visible()) continue;
          const FieldType t = f->dataType();
          try {
            // Only SmallInt, Integer and Float are written as numbers. Other numeric types go out
            // as their display text.
            if (t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Float) {
              if (f->isNull())
                out.WriteBlank(row, col);
              else
                out.WriteNumber(row, col, f->asFloat());
            } else if (t == FieldType::Boolean) {
              out.WriteText(row, col, f->isNull() ? "" : f->asBoolean() ? "Y" : "N");
            } else {
              out.WriteText(row, col, displayText(*f));
            }
          } catch (const std::exception&) {
            // A field that throws writes "Error!" in its cell and the row carries on.
            out.WriteText(row, col, "Error!");
          }
          ++col;
        }
        if (owner_.Progress) owner_.Progress->Step();
      }
      // The page is stored before the stream is closed. An error from either reports the file as
      // failed.
      out.StorePage();
      out.CloseStream();
    } catch (const std::exception&) {
      warn("create file: " + file + "  failed!");
      return TExportResult::Failed;
    }
  }
  lastPath_ = file;
  // The OpenFile hook, when set, replaces the desktop opener.
  if (askYes("转出文档: \r" + file + "\r\r" + "是否打开文档?")) {
    if (owner_.OpenFile)
      owner_.OpenFile(file);
    else
      excel::openWithDesktop(file);
  }
  return TExportResult::Done;
}

}  // namespace kv

namespace kv {

TExportResult TSpreadsheetExport::ExportBody(ClientDataSet& head, ClientDataSet& body,
                                             const std::string& headKeyFields, bool numeric) {
  lastPath_.clear();
  if (!head.active() || head.isEmpty() || !body.active()) return TExportResult::NothingToExport;
  const Form form = numeric ? Form::Numbers : Form::Typed;
  std::vector<Field*> keys;
  for (Field* f : head.fields())
    if (headKeyFields.find(f->fieldName()) != std::string::npos) keys.push_back(f);
  const std::vector<Field*> lines = VisibleFields(body);

  // The first pass only counts rows: it moves through the head and adds the body's record count
  // after each move, so the size question uses the total number of lines.
  int total = 0;
  {
    ExportScope scope(head, owner_.Progress);
    // Body controls are disabled here and enabled again by Enable's destructor on every return.
    body.disableControls();
    struct Enable {
      ClientDataSet& ds;
      ~Enable() { ds.enableControls(); }
    } enable{body};
    if (!fetchEverything(head)) return TExportResult::Cancelled;
    for (head.first(); !head.eof(); head.next()) {
      if (cancelled(owner_.Progress)) return TExportResult::Cancelled;
      total += body.recordCount();
    }
  }
  bool xlsx = false;
  if (!chooseKind(total, xlsx)) return TExportResult::Cancelled;
  if (!startWorkbook(xlsx)) return TExportResult::Failed;
  {
    ExportScope scope(head, owner_.Progress);
    body.disableControls();
    struct Enable {
      ClientDataSet& ds;
      ~Enable() { ds.enableControls(); }
    } enable{body};
    try {
      if (owner_.Progress)
        owner_.Progress->ShowStatus(text("sConvertStat", "查询结果转 Excel 文件进度"), 0, total);
      int col = 0;
      for (Field* f : keys) excel_.PutText(1, ++col, nullptr, true, f->displayLabel());
      // Key labels come first, then line labels. For example, with 2 keys the line columns start
      // at column 3.
      for (Field* f : lines) excel_.PutText(1, ++col, nullptr, true, f->displayLabel());
      int row = 2;
      for (head.first(); !head.eof(); head.next()) {
        for (body.first(); !body.eof(); body.next()) {
          if (cancelled(owner_.Progress)) {
            excel_.ConnectApplication(false);
            return TExportResult::Cancelled;
          }
          // The current head row's key values are repeated on every body line, followed by that
          // line's own cells.
          writeCells(keys, row, 1, form);
          writeCells(lines, row, static_cast<int>(keys.size()) + 1, form);
          ++row;
          if (owner_.Progress) owner_.Progress->Step();
        }
      }
    } catch (const std::exception& e) {
      excel_.ConnectApplication(false);
      warn(e.what());
      return TExportResult::Failed;
    }
  }
  // Passes false, so the messages come from the Text hook's templates.
  return saveWorkbook(xlsx, false);
}

}  // namespace kv
