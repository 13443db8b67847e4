#pragma once
// The quick search of a document window: the search dialog with the
// window's texts ("快速定位"), its messages shown as coded messages through
// the broker, and the grid's selected column kept in step with the field
// chosen in the dialog. The base document window runs it for the grid with
// the focus (while the data module does not fetch on scrolling).

#include <QObject>

#include "widgets/SearchDialog.h"
#include "widgets/UserIntl.h"

class QWidget;

namespace kv {

class DBGrid;
class TfrmRadical;

class TQuickSearch : public QObject {
  Q_OBJECT

 public:
  // fontSource: the control whose font the dialog takes (the toolbar).
  explicit TQuickSearch(TfrmRadical& window, QWidget* fontSource = nullptr);

  TkvSearchDialog kvSearchDialog1;
  TKvUserIntl KvUserIntl1;

  void Run(DBGrid& grid);

 private:
  void InitDialog(TfrmSearchDlg& dialog);
  void BeforeSearch(TfrmSearchDlg& dialog);
  void AfterSearch(TfrmSearchDlg& dialog, bool& found);
  void SelectField(const std::string& fieldName);

  TfrmRadical& window_;
  QWidget* fontSource_;
};

}  // namespace kv
