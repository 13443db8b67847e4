#pragma once
// TfrmSingle: the window of one document table. The head page control
// pgHead shows the head fields on its data pages (tbsHead1, the user-defined
// page tbsUDF) and, on its last page tbsBrowse, the grid gdHead of the
// queried documents. It adds saving and cancelling, querying, printing with
// preview and per-computer voucher formats, multi-select with batch
// printing, the calculator, link columns that open related documents, the
// host's open modes (one document added or edited, documents imported from
// XML) and the user-defined fields.
//
// Guarantees: what the user typed survives every failure. A save the server
// refuses keeps the document in the window, in edit state, for correction;
// when someone else changed the document meanwhile the user is told who
// (the server's reason) and may reload it; only an explicit cancel
// discards.

#include <QPointer>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/DocumentServerCalls.h"
#include "dialogs/KvDialog.h"
#include "windows/BaseForm.h"
#include "windows/UserFieldLookup.h"

class QMenu;
class QTabWidget;

namespace kv {

class TColorManager;
class TDocumentExport;
class TDocumentQuery;
class TdmSingle;
class TFDBGrid;
class TKvBtnDBEdit;
class TKvDBComboBox;
struct ImportedDocument;

class TfrmSingle : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmSingle(QWidget* parent = nullptr, TdmRadicalClass dataModuleClass = nullptr);
  ~TfrmSingle() override;

  TdmSingle* DmSingle();

  // --- components
  QWidget* pnlHead = nullptr;
  QTabWidget* pgHead = nullptr;
  QWidget *tbsHead1 = nullptr, *tbsUDF = nullptr, *tbsBrowse = nullptr;
  TFDBGrid* gdHead = nullptr;
  QToolButton *btnOK = nullptr, *btnCancel = nullptr;
  QToolButton* btnCalculator = nullptr;
  QAction *miOK = nullptr, *miCancel = nullptr;
  QAction *miPreview = nullptr, *miPriewPrint = nullptr, *miPrint = nullptr,
          *miDirectPrint = nullptr;
  QMenu *popPrint = nullptr, *miVoucherFormats = nullptr, *miVoucherFormatsPrint = nullptr;
  QMenu *miExport = nullptr, *P1 = nullptr, *miTools = nullptr, *mnCondition = nullptr;
  QAction *miTable2Excel = nullptr, *miTable2Excel2 = nullptr;
  QAction *miBBPrint = nullptr, *miBBSelectAll = nullptr, *miBBUnSelectAll = nullptr;
  QAction *miCacl = nullptr, *miOptions = nullptr;
  std::vector<TKvBtnDBEdit*> UserFieldEdits;  // edUDF01..12, edUDF51..62
  // cboUDF01..12: lists the company's screen settings may put in place of
  // the edits of the same fields; bound with them and kept off-screen.
  std::vector<TKvDBComboBox*> UserFieldLists;

  // Controls a new document and an edited one start in (set by the module).
  QPointer<QWidget> AddFocusControl, EditFocusControl;

  // --- settings
  bool IsColorManage = false;
  bool FastInputEnabled = true;
  // Opened by the host for one document (open modes 7 and 8): the window
  // closes after the first successful save.
  bool SingleDocument = false;

  // --- data pages
  // The head pages that hold fields (all but the browse page).
  int DataPageCount() const;
  bool BrowsePageShown() const;
  void ShowPage(int index);

  // --- operations
  void SetMode(WindowMode mode) override;
  void UpdateActions() override;
  bool DoAdd() override { return DoAdd(true); }
  virtual bool DoAdd(bool clear);
  bool DoEdit() override;
  bool DoDelete(bool ask) override;
  bool DoQuery() override;
  bool DoSave() override;
  bool DoCancel(bool ask) override;
  bool CheckRequired(ClientDataSet& dataSet) override;
  void SetCondition(ClientDataSet& dataSet, const std::string& where,
                    const std::string& order) override;
  bool KeepChanges() const override { return true; }

  // The query-by-example step: where, order and the row limit chosen; false
  // when the user cancelled.
  virtual bool QueryByExample(std::string& where, std::string& order, int& topRows);
  // The query window and stored schemes of this window.
  TDocumentQuery* DocumentQuery() const { return query_.get(); }
  // A subclass's rewrite of the query's condition before it is applied.
  virtual std::string RewriteQueryCondition(const std::string& where) { return where; }
  // Runs the query the user chose.
  virtual bool RunQuery(const std::string& where, const std::string& order, int topRows);
  // The saved conditions' menu under the query button.
  virtual void BuildConditionMenu(QMenu* menu);

  // --- printing
  void DoPrint() override { Print(false); }
  void Print(bool preview);
  // The host's print call for the current document.
  virtual bool PrintDocument(bool preview);
  bool CanPrintNow() const;
  void ShowVoucherFormats(QMenu* menu, bool reload);
  // Flips the computer's default format after the user's confirmation.
  void ChooseVoucherFormat(QAction* item);
  void BatchPrint();
  void SelectAllRows(bool on);

  // --- attachments bookkeeping (the master-detail window shows them)
  std::string DocumentKeyText();
  void LoadAttachmentKeys();
  bool HasAttachment();
  virtual void OpenAttachments() {}

  // --- calculator: the host's calculator primed with the control's value
  void Calculator(QWidget* control);

  // --- link columns
  bool IsLinkColumn(const std::string& fieldName) const;
  // Opens the program a link column names for the current record of grid.
  bool FollowLink(ClientDataSet& dataSet, const std::string& fieldName);

  // --- host open mode 11
  // Enters and saves the documents of the XML text one by one; the number
  // saved. A text that is no such document shows its reason, saves nothing.
  int ImportDocuments(const std::string& xml);
  // Stores one imported document's lines (the master-detail window).
  virtual void ImportLines(const ImportedDocument& doc) { (void)doc; }

  // --- user-defined fields (UDF01.., bound when the dataset has them)
  void BindUserFields();
  // Hints of the bound head fields: their look-up, or the common phrases.
  void SetUserFieldHints();
  // Head derivation rules ("Z01") loaded at opening.
  std::vector<UserDefinedField> UserDefinedFields(std::string_view group,
                                                  std::string_view flag) const override;

  // Colour conditions of the program on the grids and edits.
  bool ColourManaged() const override;
  void ResetColours() override;
  void ApplyColours(ClientDataSet& colourRows) override;
  TColorManager* Colours() const { return colours_; }

  // Whether gdHead shows record recNo (1-based) selected.
  bool HeadRowSelected(int recNo) const override;
  // The number a new document shows while the server numbers documents.
  std::string NewNumber() const override;
  // Attachments are shown by the master-detail window.
  bool AttachmentsOn = false;

  // --- after a refused save
  // Whether the last refused save met a document someone else changed or
  // deleted; the window offers to reload it.
  bool LastSaveConflicted() const { return saveConflict_; }
  // Whether that document was deleted meanwhile (no reload is offered).
  bool LastSaveFoundDeleted() const { return documentDeleted_; }
  // Whether a line of it was deleted meanwhile (the rest of it still exists).
  bool LastSaveFoundLineDeleted() const { return lineDeleted_; }
  // Discards the user's changes and reads the document again from the server.
  bool ReloadCurrentDocument();

  // --- opening steps
  void LoadClientSettings() override;
  void LoadRights() override;
  void OpenDocument() override;
  void FirstShow() override;
  // Runs the host's open mode; called once by the first show.
  virtual void RunOpenMode();
  bool FirstShowDone() const { return openModeRun_; }

  TDocumentServerCalls& ServerCalls() { return serverCalls_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

  // The save's failure path: message, document back in edit state, the
  // offer to reload after a conflict.
  void SaveFailed();
  // Watches the reconcile errors of the main dataset, or of its lines, for
  // conflicts.
  void WatchConflicts(ClientDataSet& dataSet, bool lines = false);
  void ResetConflict() { saveConflict_ = documentDeleted_ = lineDeleted_ = applyRejected_ = false; }
  // Whether the server rejected rows of the last apply.
  bool ApplyRejected() const { return applyRejected_; }
  // A line the server rejected, as it was sent.
  virtual void LineRejected(const ReconcileRow& row, const UpdateError& error) {
    (void)row;
    (void)error;
  }
  // Enter while editing: true when the key was used.
  virtual bool EnterWhileEditing(QWidget* focus);
  // The last focusable control of a page in tab order.
  QWidget* LastControlOf(QWidget* page) const;
  bool IsNumericControl(QWidget* control, Field** field) const;
  void ApplyPageRights();
  void FocusWhenPossible(QWidget* w);
  // Success of a save: next document, browse, or close for one document.
  virtual void AfterSaved(WindowMode mode);
  // Asks the server for a new document's number; false after E 000033.
  bool PrepareNewNumber();
  virtual void UpdateBatchActions(bool printEnabled);
  // Export of the head list, and of the lines of a master-detail module.
  void ExportHead(bool asText);
  void ExportBody(bool asText);
  std::unique_ptr<TDocumentExport> exporter_;
  // The options dialog.
  virtual void Options();
  // What the framework's dialogs take from this window.
  TKvDialogContext DialogContext();
  // The first key value of the document: the voucher default's document type.
  std::string VoucherDocType();
  // F2 on a user-defined field: its look-up (the condition values are read
  // from the field's record, then from the head) or the common phrases.
  void PickUserField(QWidget* control, Field& field, const UserFieldLookup& lookup);
  void DoF2(int& key, QWidget* control) override;
  void HookDerivationRules();
  std::string newNumber_;

 private:
  void buildPages();
  void buildActions();
  void buildUserFieldPage();
  void headGridDoubleClicked(const QModelIndex& index);
  bool linkHover(QObject* viewport, QEvent* e);

  TDocumentServerCalls serverCalls_;
  std::unique_ptr<TDocumentQuery> query_;
  TColorManager* colours_ = nullptr;  // owned by the window as a QObject
  void prepareColours();
  void hideNestedFields();
  std::string linkColumns_;
  std::vector<std::string> attachmentKeys_;
  std::vector<UserDefinedField> headRules_;
  std::string changedField_;  // the field whose derivation rules run
  std::set<Field*> hooked_;
  bool saveConflict_ = false;
  bool documentDeleted_ = false;  // the conflict was a delete: nothing to reload
  bool lineDeleted_ = false;      // a line of it was deleted: reloading loses typing
  bool applyRejected_ = false;
  bool linkArmed_ = false;
  bool closeWhenShown_ = false;
  bool openModeRun_ = false;
  int previousPage_ = 0;
};

}  // namespace kv
