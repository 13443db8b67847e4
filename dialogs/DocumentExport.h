#pragma once
// The export commands of a document window: its queried documents (with
// and without number formats) and, on a master-detail window, their lines,
// to a spreadsheet through "Excel.Application", with TfrmShowStatus as the
// progress window.
//
// The window calls these; the data module supplies display texts, decimals
// and the datasets, so neither has to know the other's side of the export.
// The window is disabled meanwhile; the status window's button stops it.

#include <QPointer>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/SpreadsheetExport.h"

class QWidget;

namespace kv {

class TCodeConverter;
class TdmSingle;
class TfrmShowStatus;

class TDocumentExport {
 public:
  TDocumentExport(QWidget* window, TdmSingle& dm, TCodeConverter* converter = nullptr);
  ~TDocumentExport();

  // miTable2Excel (formatted) / miTable2Excel2: the head dataset.
  TExportResult Table2Excel(bool formatted);
  // miBodyToExcel / miBodyToExcel2: every line of the queried documents
  // (a master-detail data module only; NothingToExport otherwise).
  TExportResult BodyToExcel(bool formatted);

  TOLEExcel& OLEExcel1() { return excel_; }
  const std::string& LastPath() const { return lastPath_; }

  // Where "c_data/<user>" goes; the client settings' folder by default.
  std::string SettingsFolder;
  std::function<std::time_t()> Now;
  // Made for each export; tests look at it.
  std::function<void(TfrmShowStatus&)> OnStatus;

 private:
  TExportOwner owner(TfrmShowStatus* status);
  TExportResult run(const std::function<TExportResult(TSpreadsheetExport&)>& fn);

  QPointer<QWidget> window_;
  TdmSingle& dm_;
  TCodeConverter* converter_;
  TOLEExcel excel_;
  std::string lastPath_;
};

}  // namespace kv
