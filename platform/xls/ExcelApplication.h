#pragma once
// "Excel.Application": the spreadsheet application as the export drives it
// by late binding, answered by this program's own spreadsheet writers.
//
// Object model (names compared without case, rows and columns from 1):
//   Application  Visible, DefaultSaveFormat, SheetsInNewWorkbook,
//                DisplayAlerts, Workbooks, ActiveWorkbook, ActiveSheet, Quit
//   Workbooks    Add, Count, Item(i)
//   Workbook     ActiveSheet, Worksheets(i) / Sheets(i), SaveAs(path [, format]),
//                Close, Saved, FullName, Name
//   Worksheet    Name, Cells(row, col), Columns(col)
//   Range        Value / Value2, Select, NumberFormat / NumberFormatLocal,
//                Font, ColumnWidth, Row, Column
//   Font         Name, Size, Bold, Italic, FontStyle, Underline,
//                Strikethrough, Color (blue-green-red), ColorIndex (1..56)
//
// A workbook has one sheet and is written as it is filled: the row being
// filled stays in memory, rows above it are handed to the writer and can no
// longer change (a DispatchError says so). DefaultSaveFormat chooses the
// file kind when a workbook is added: 56 (the default) a BIFF8 ".xls",
// 51 an ".xlsx"; SaveAs must name the same kind. A cell beyond the rows of
// the kind raises at once. Texts stay texts: unlike the real application,
// a value "123" is not turned into a number.
//
// Visible := true opens every saved workbook with the desktop's default
// program (and so does a later SaveAs while visible). What opens the file is
// replaceable, so tests never start a program.

#include <functional>
#include <memory>
#include <string>

#include "platform/ClassRegistry.h"
#include "platform/Dispatch.h"

namespace kv::excel {

inline constexpr const char* kProgId = "Excel.Application";

// File format numbers as the application counts them.
inline constexpr int xlExcel8 = 56;
inline constexpr int xlWorkbookNormal = -4143;
inline constexpr int xlOpenXMLWorkbook = 51;

using DocumentOpener = std::function<void(const std::string& path)>;

// Opens a file with the desktop's default program (xdg-open), without
// waiting for it; raises DispatchError when that program cannot start.
void openWithDesktop(const std::string& path);

// The opener new application objects use; openWithDesktop unless replaced.
void setDocumentOpener(DocumentOpener opener);

std::shared_ptr<Dispatch> createExcelApplication();
void registerExcelApplication(ClassRegistry& registry = ClassRegistry::instance());

}  // namespace kv::excel
