/*
 * Wraps the search dialog for one grid of a document window. The constructor sets the dialog's
 * texts and options once and binds its four callbacks, and Run points the dialog at a grid and
 * executes it. The callbacks give the dialog the window's font and caption, refuse a blank search,
 * report a miss through the broker's coded messages, and move the grid's selected column to the
 * field the dialog picks.
 */
#include "windows/QuickSearch.h"

#include <QComboBox>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSetTypes.h"
#include "platform/qt/DBGrid.h"
#include "widgets/SearchDlgForm.h"
#include "windows/RadicalForm.h"

namespace kv {

TQuickSearch::TQuickSearch(TfrmRadical& window, QWidget* fontSource)
    : QObject(&window), kvSearchDialog1(this), window_(window), fontSource_(fontSource) {
  TKvUserMessages& m = KvUserIntl1.UserMessages;
  m.SearchedTextBlank = "查找的值不可为空。";
  m.SearchedTextNotFound = "\"%s\"没有找到";
  TKvUserDialogInfo& t = KvUserIntl1.UserDialogInfo;
  t.BtnClose = "关闭(&O)";
  t.BtnNext = "下一个(&N)";
  t.ChkCaseSentitive = "区分大小写(&C)";
  t.ChkWholeWords = "全字匹配(&W)";
  t.GrpDirection = "方向";
  t.GrpFields = "字段(&S)";
  t.GrpOptions = "选项";
  t.GrpOrigin = "区域";
  t.LblSearchText = "查找的值(&T)";
  t.RbBackward = "向上(&B)";
  t.RbForward = "向下(&D)";
  t.RbFromCursor = "从当前位置查找(&F)";
  t.RbFromBeginning = "从头开始查找(&E)";
  KvUserIntl1.DialogFont = window.font();

  TkvSearchDialog& d = kvSearchDialog1;
  d.Caption = QStringLiteral("快速定位");
  d.CaseSensitive = false;
  d.Direction = TSearchDirection::sdForward;
  d.ShowMessages = false;
  d.SortFields = TSearchSortFields::sfSortByFieldName;
  d.Origin = TSearchOrigin::soFromCursor;
  d.WholeWordsOnly = false;
  d.UserIntl = &KvUserIntl1;
  // Each callback captures this, so the dialog must not outlive this object; it is kept as a
  // member so the two live and die together.
  d.OnInitDialog = [this](TfrmSearchDlg& dlg) { InitDialog(dlg); };
  d.BeforeSearch = [this](TfrmSearchDlg& dlg) { BeforeSearch(dlg); };
  d.AfterSearch = [this](TfrmSearchDlg& dlg, bool& found) { AfterSearch(dlg, found); };
  d.OnSelectField = [this](TfrmSearchDlg&, const std::string& name, const QString&) {
    SelectField(name);
  };
}

void TQuickSearch::Run(DBGrid& grid) {
  kvSearchDialog1.SearchGrid = &grid;
  kvSearchDialog1.Execute();
}

void TQuickSearch::InitDialog(TfrmSearchDlg& dialog) {
  dialog.setFont(fontSource_ ? fontSource_->font() : window_.font());
  dialog.setWindowTitle(QString::fromStdString(window_.ToDisplay("快速定位")));
  window_.KvConverter().ConvertForm(&dialog, false, true);
  try {
    DBGrid* grid = kvSearchDialog1.SearchGrid;
    // The grid's current column is found in the dialog by its display label. SelectField then
    // writes back whichever field the dialog resolved it to, so the grid and the dialog start on
    // the same column.
    if (Field* f = grid ? grid->selectedField() : nullptr) {
      dialog.SelectLabel(QString::fromStdString(f->displayLabel()));
      SelectField(dialog.FieldName());
    }
  } catch (const std::exception&) {
    // Preselecting the column is a convenience only.
  }
}

void TQuickSearch::BeforeSearch(TfrmSearchDlg& dialog) {
  if (!dialog.Text().isEmpty()) return;
  window_.Brokers().ShowMessageByCode(
      "E", "000032", dbOK, false,
      {Variant(window_.ToDisplay(KvUserIntl1.UserMessages.SearchedTextBlank))});
  Abort();
}

void TQuickSearch::AfterSearch(TfrmSearchDlg& dialog, bool& found) {
  if (found) return;
  QString text =
      QString::fromStdString(window_.ToDisplay(KvUserIntl1.UserMessages.SearchedTextNotFound));
  // With the search text A12, the message reads "A12" followed by the not-found text.
  text.replace(QStringLiteral("%s"), dialog.Text());
  window_.Brokers().ShowMessageByCode("E", "000032", dbOK, false, {Variant(text.toStdString())});
}

void TQuickSearch::SelectField(const std::string& fieldName) {
  DBGrid* grid = kvSearchDialog1.SearchGrid;
  ClientDataSet* ds = grid ? grid->dataSet() : nullptr;
  // A name the grid's dataset lacks leaves the selected column as it was.
  if (ds && ds->findField(fieldName)) grid->setSelectedField(fieldName);
}

}  // namespace kv
