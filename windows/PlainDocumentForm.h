#pragma once
// TfrmPlainDocument: a document window over the head rows only, one grid of
// the head fields (nested lines and audit columns hidden) with save and
// cancel. The module shows it until a window of its own document exists,
// so adding, editing, deleting, the required fields, the grid view and the
// rights run against the real data.

#include <memory>

#include "windows/BaseForm.h"

class QAction;
class QMenu;
class QToolButton;

namespace kv {

class TColorManager;
class TDocumentExport;
class TDocumentQuery;
class TFDBGrid;

class TfrmPlainDocument : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmPlainDocument(QWidget* parent = nullptr, TdmRadicalClass dataModuleClass = nullptr);
  ~TfrmPlainDocument() override;

  TFDBGrid* gdHead = nullptr;
  QAction *miOK = nullptr, *miCancel = nullptr;
  QToolButton *btnOK = nullptr, *btnCancel = nullptr;

  void UpdateActions() override;
  void SetMode(WindowMode mode) override;
  bool DoAdd() override;
  bool DoEdit() override;
  bool DoSave() override;
  bool DoCancel(bool ask) override;
  // F6: the query window; the query button's menu reruns a stored scheme.
  bool DoQuery() override;
  // The key fields of the main dataset first, then the required list.
  bool CheckRequired(ClientDataSet& dataSet) override;
  void OpenDocument() override;

  // Colour conditions of the program on the head grid and edits.
  bool ColourManaged() const override;
  void ResetColours() override;
  void ApplyColours(ClientDataSet& colourRows) override;
  TColorManager* Colours() const { return colours_; }

  // 工具 / 选项: the user's options, shown at once where they change the display.
  bool DoOptions();
  // 汇出: the queried documents to a spreadsheet, with or without formats.
  bool DoTable2Excel(bool formatted);
  QAction *miOptions = nullptr, *miTable2Excel = nullptr, *miTable2Excel2 = nullptr;

 private:
  void prepareColours();
  // The grid shows the head fields: no nested lines.
  void showHeadFields();
  // The query window follows the data after every opening.
  void prepareQuery();

  TDocumentQuery* query_ = nullptr;   // owned as a child of the window
  TColorManager* colours_ = nullptr;  // likewise
  std::unique_ptr<TDocumentExport> export_;
  QMenu* mnCondition_ = nullptr;
};

}  // namespace kv
