/*
 * Runs one spreadsheet export for a document window. The shared run step builds a TExportOwner
 * from the data module and the settings, disables the window, hands a TSpreadsheetExport to the
 * chosen export, then restores the window and keeps the written file's path. The constructor
 * registers the spreadsheet application class and configures the owned TOLEExcel, which every
 * export then reuses. A program code or user ID that cannot name a file ends the export with a
 * warning and a Failed result, before the window is touched.
 */
#include "dialogs/DocumentExport.h"

#include <QWidget>
#include <stdexcept>

#include "data/DoubleCD.h"
#include "dialogs/ShowStatus.h"
#include "platform/MessageService.h"
#include "platform/xls/ExcelApplication.h"
#include "services/Brokers.h"
#include "services/KeelsonIni.h"

namespace kv {

// Registers the application class before any connection is made, so the TOLEExcel owned here can
// create it at export time.
TDocumentExport::TDocumentExport(QWidget* window, TdmSingle& dm, TCodeConverter* converter)
    : window_(window), dm_(dm), converter_(converter) {
  excel::registerExcelApplication();
  excel_.ThousandsSign = ",";
  excel_.CodePage = "950";
}

TDocumentExport::~TDocumentExport() = default;

// Gathers what the exporter needs from the data module as callbacks; throws std::invalid_argument
// for a name that cannot be used in the path, which run turns into a warning.
TExportOwner TDocumentExport::owner(TfrmShowStatus* status) {
  TExportOwner o;
  o.ProgramCode = dm_.Broker().ProgramCode;
  // The program code starts the file's name: it must stay one name.
  if (o.ProgramCode.empty() || o.ProgramCode == "." || o.ProgramCode == ".." ||
      o.ProgramCode.find_first_of("/\\") != std::string::npos ||
      o.ProgramCode.find('\0') != std::string::npos)
    throw std::invalid_argument("Program code '" + o.ProgramCode + "' cannot name a file");
  // The folder is chosen in order: SettingsFolder when set, else the ini's settings path, else its
  // install path when the settings path is empty.
  std::string folder = SettingsFolder;
  if (folder.empty()) {
    TKeelsonIniC ini;
    folder = ini.settingsPath.empty() ? ini.installPath : ini.settingsPath;
  }
  // Refuses a user ID that would leave the folder.
  o.Folder = TSpreadsheetExport::ExportFolder(folder, dm_.Broker().UserID);
  o.DisplayText = [](Field& f) { return f.displayText(); };
  // These callbacks capture this and dm_, so the owner must not be used after this object or its
  // data module is gone.
  o.Decimals = [this](Field& f) { return dm_.FieldDecimals(f.fieldName()); };
  o.Text = [this](const char* id, const char* def) {
    return dm_.Window().Translate("TdmSingle", id, def);
  };
  o.PercentMask = TdmRadical::PercentFieldEditMask();
  o.Progress = status;
  o.Now = Now;
  return o;
}

TExportResult TDocumentExport::run(const std::function<TExportResult(TSpreadsheetExport&)>& fn) {
  // Cleared first, so a failed or thrown export leaves LastPath empty.
  lastPath_.clear();
  // The status window lives only for this call; OnStatus sees it before owner runs, even when the
  // export then fails.
  TfrmShowStatus status(window_, converter_);
  if (OnStatus) OnStatus(status);
  TExportOwner o;
  try {
    o = owner(&status);
  } catch (const std::invalid_argument& e) {
    MessageBoxSpec spec;
    spec.text = e.what();
    spec.kind = DialogKind::Warning;
    MessageService::instance().showMessage(spec);
    return TExportResult::Failed;
  }
  // No other command of the window runs while the rows are written.
  const bool wasEnabled = window_ && window_->isEnabled();
  if (window_) window_->setEnabled(false);
  TSpreadsheetExport exporter(excel_, std::move(o));
  TExportResult r = TExportResult::Failed;
  try {
    r = fn(exporter);
  } catch (...) {
    // Re-enables the window and rethrows; lastPath_ stays empty.
    if (window_) window_->setEnabled(wasEnabled);
    throw;
  }
  if (window_) window_->setEnabled(wasEnabled);
  lastPath_ = exporter.LastPath();
  return r;
}

TExportResult TDocumentExport::Table2Excel(bool formatted) {
  return run([&](TSpreadsheetExport& e) { return e.ExportToExcel(dm_.cdsMain, formatted); });
}

// Only a TdmDouble has lines; any other data module returns NothingToExport without creating a
// status window or calling OnStatus.
TExportResult TDocumentExport::BodyToExcel(bool formatted) {
  auto* dbl = dynamic_cast<TdmDouble*>(&dm_);
  if (!dbl) return TExportResult::NothingToExport;
  return run([&](TSpreadsheetExport& e) {
    return e.ExportBody(dbl->cdsMain, dbl->cdsBody1, dbl->KeyFields(), formatted);
  });
}

}  // namespace kv
