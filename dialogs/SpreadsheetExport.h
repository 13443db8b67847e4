#pragma once
// The export of a dataset's rows to a spreadsheet, in the three forms the
// single-document data module offers:
//   ExportToExcel(ds, numeric)  through the spreadsheet application, numbers
//                               typed and formatted (numeric) or as texts;
//   ExportToExcelAsText(ds)     through the application, every value as text;
//   ExportToFile(ds)            straight to a file with TXLSExport.
// Row 1 (row 0 of the file form) holds the display labels of the visible
// fields, one row per record follows, one column per visible field.
//
// Every queried row is fetched first. A result taller than an ".xls" sheet
// is told to the user and offered as ".xlsx". Progress goes to a
// TExportProgress, which may cancel; a cancelled or failed export saves
// nothing. The dataset's position and controls are always restored and the
// status always closed. Messages go through MessageService.
//
// What the owning data module knows (display texts, decimals, language
// texts, folder, program code) comes in through TExportOwner.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/OLEExcel.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {

class TExportProgress {
 public:
  virtual ~TExportProgress() = default;
  // Shows text with a gauge over [min, max]; min == max == 0 hides the gauge.
  virtual void ShowStatus(const std::string& text, int min, int max) = 0;
  virtual void Step() = 0;
  virtual void CloseStatus() = 0;
  // True once the user asked to stop.
  virtual bool Cancelled() const { return false; }
};

struct TExportOwner {
  std::string ProgramCode;
  std::string Folder;  // where the file goes; created when missing
  // The data module's display text of a field; default Field::displayText.
  std::function<std::string(Field&)> DisplayText;
  // Decimals of a float field; below 0 the number is written unformatted.
  std::function<int(Field&)> Decimals;
  std::function<void(ClientDataSet&)> PrepareDataSet;
  // A text of the language package by identifier, with its default.
  std::function<std::string(const char* id, const char* def)> Text;
  std::string PercentMask;  // the edit mask of percentage fields
  TExportProgress* Progress = nullptr;
  std::function<std::time_t()> Now;
  // Opens a saved file with the desktop's program (the file form's "OPEN").
  std::function<void(const std::string&)> OpenFile;
};

enum class TExportResult { Done, NothingToExport, Cancelled, Failed };

class TSpreadsheetExport {
 public:
  TSpreadsheetExport(TOLEExcel& excel, TExportOwner owner);

  TExportResult ExportToExcel(ClientDataSet& ds, bool numeric);
  TExportResult ExportToExcelAsText(ClientDataSet& ds);
  TExportResult ExportToFile(ClientDataSet& ds);
  // The lines of every queried document: the head's key fields (those named
  // in headKeyFields), then the visible fields of the lines; one row per
  // line. Every head row is fetched first; lines beyond an ".xls" sheet are
  // offered as ".xlsx", never cut off.
  TExportResult ExportBody(ClientDataSet& head, ClientDataSet& body,
                           const std::string& headKeyFields, bool numeric);

  static std::vector<Field*> VisibleFields(ClientDataSet& ds);

  // The file of the last export ("" when none was saved).
  const std::string& LastPath() const { return lastPath_; }

  // program code + "_" + yyyymmddhhnnss + extension.
  static std::string FileName(const std::string& programCode, std::time_t when,
                              const std::string& extension = ".xls");
  // settings folder + "c_data/" + user; a user ID that would leave the
  // folder (a separator, "." or "..") raises std::invalid_argument.
  static std::string ExportFolder(const std::string& settingsFolder, const std::string& userId);

 private:
  enum class Form { Typed, Text, Numbers };
  TExportResult throughApplication(ClientDataSet& ds, Form form);
  bool fetchEverything(ClientDataSet& ds);
  // Asks for ".xlsx" when the rows do not fit an ".xls" sheet; false: stop.
  bool chooseKind(ClientDataSet& ds, bool& xlsx);
  bool chooseKind(int rows, bool& xlsx);
  bool startWorkbook(bool xlsx);
  TExportResult saveWorkbook(bool xlsx, bool direct);
  bool makeFolder(bool direct);
  void writeRow(ClientDataSet& ds, int row, Form form);
  void writeCells(const std::vector<Field*>& fields, int row, int firstColumn, Form form);
  std::string text(const char* id, const char* def) const;
  std::string displayText(Field& f) const;
  void warn(const std::string& text) const;
  bool askYes(const std::string& text) const;
  std::string path(bool xlsx) const;

  TOLEExcel& excel_;
  TExportOwner owner_;
  std::string lastPath_;
};

}  // namespace kv
