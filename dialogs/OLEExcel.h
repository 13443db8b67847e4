#pragma once
// TOLEExcel: drives the spreadsheet application ("Excel.Application") by
// late binding: one workbook, one active sheet, typed cells with number
// formats and fonts, SaveAs, visible or quit. The number format for floats
// comes from NumberType, Decimals and the thousands sign.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Variant.h"

namespace kv {

enum TDateType {
  tpDate_1,
  tpDate_2,
  tpDate_3,
  tpDate_4,
  tpDate_5,
  tpDate_6,
  tpDate_7,
  tpDate_8,
  tpDate_9,
  tpDate_10,
  tpDate_11,
};
enum TTimeType { tp_Time1, tp_Time2, tp_Time3, tp_Time4, tp_Time5, tp_Time6, tp_Time7, tp_Time8 };
enum TDateTimeType { tp_DateTime1, tp_DateTime2 };
enum TNumberType { tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5 };

// The font a cell is written with.
struct TExportFont {
  std::string Name = "宋体";
  double Size = 12;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

class TOLEExcel {
 public:
  TOLEExcel();
  ~TOLEExcel();
  TOLEExcel(const TOLEExcel&) = delete;
  TOLEExcel& operator=(const TOLEExcel&) = delete;

  std::function<void()> AfterConnect;
  bool AutoCloseExcel = true;
  std::function<void()> BeforeConnect;
  std::function<void()> OnOpenBook;
  std::function<void()> OnCloseBook;
  int Decimals = 0;
  char DecimalSeparator = '.';
  bool ExceptRaise = true;
  TDateType DateType = tpDate_8;
  TTimeType TimeType = tp_Time1;
  TDateTimeType DateTimeType = tp_DateTime1;
  TNumberType NumberType = tp_Number4;
  std::string ThousandsSign = ",";
  std::string CodePage;  // kept for the owner; the export does not use it
  // The file kind of the next book: 56 ".xls" (default), 51 ".xlsx".
  int FileFormat = 56;

  // On: creates the application object; off: quits it (AutoCloseExcel) and
  // releases application, book and sheet. Creation errors propagate.
  void ConnectApplication(bool on);
  bool Connected() const { return connected_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  void NewBook();
  void SetSheetName(const std::string& name);
  void SaveAs(const std::string& path);
  void SelectCell(int row, int col);
  void PutText(int row, int col, const TExportFont* font, bool asText, const std::string& text);
  void PutInteger(int row, int col, bool formatted, int64_t value);
  void PutFloat(int row, int col, const TExportFont* font, bool formatted, double value);
  // A cell whose value could not be written: red "Error!".
  void PutError(int row, int col);

  std::string NumberFormatText() const;

 private:
  std::shared_ptr<Dispatch> cell(int row, int col) const;
  void setFont(const std::shared_ptr<Dispatch>& cell, const TExportFont& font) const;
  std::shared_ptr<Dispatch> application_, workbook_, sheet_;
  bool connected_ = false;
  bool visible_ = false;
};

}  // namespace kv
