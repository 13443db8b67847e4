#pragma once
// TfrmDouble: the window of a document with a head and body lines. The head
// pages sit on top, the body grid gdBody1 below a splitter; the body is
// edited together with the head and saved with it in one apply. It adds the
// body's keys and required fields, the empty-body rule, refreshing the list
// from the current document, attachments, the body export hooks, and the
// document status actions with the message centre.
//
// Guarantees: entering the body of a document being edited gives it a line
// at once; a save that stops (a rule, the empty-body rule) or that the
// server refuses keeps the head and every line as typed, the head editable;
// the status actions stay disabled for a document without a status field.

#include <map>
#include <set>

#include "windows/SingleForm.h"
#include "windows/StatusActions.h"

class QLabel;
class QSplitter;

namespace kv {

class TdmDouble;
class TDocumentCopy;
class TKvConfirmDateForm;
struct TCopyValues;

class TfrmDouble : public TfrmSingle {
  Q_OBJECT

 public:
  explicit TfrmDouble(QWidget* parent = nullptr, TdmRadicalClass dataModuleClass = nullptr);
  ~TfrmDouble() override;

  TdmDouble* DmDouble();

  // --- components
  QSplitter* sprBody = nullptr;
  QTabWidget* pgBody = nullptr;
  QWidget* tbsBody1 = nullptr;
  TFDBGrid* gdBody1 = nullptr;
  QWidget* pnlFoot = nullptr;
  QLabel* ImgConfirm = nullptr;
  QToolButton *btnAttach = nullptr, *btnFlow = nullptr;
  QMenu *DropDownPopupMenu = nullptr, *popOpenF2Window = nullptr;
  QAction *KvPager = nullptr, *Attach = nullptr, *mnuCopy = nullptr;
  QAction *miOpenF2Window = nullptr, *miOpenF3Window = nullptr, *miOpenF4Window = nullptr;
  QAction *miBodyToExcel = nullptr, *miBodyToExcel2 = nullptr;
  // Status actions.
  QToolButton *btnConfirm = nullptr, *btnUnConfirm = nullptr, *btnInvalid = nullptr;
  QToolButton* btnSluice = nullptr;
  QAction* btnSepSluice = nullptr;
  QMenu* popSluice = nullptr;
  QAction *miConfirm = nullptr, *miUnConfirm = nullptr, *miInvalid = nullptr;
  QAction *miBBConfirm = nullptr, *miBBCancelConfirm = nullptr;
  QAction *miGoConfirm = nullptr, *miGoUnConfirm = nullptr, *miGoInvalid = nullptr;

  // 0 a document may have no lines, 1 the user is warned, 2 it is refused.
  uint8_t BodyRequiredMode = 0;
  // Set: refresh lists from the current document on; clear: only it.
  bool Requery = true;

  // The document's status field and sign-off form; none in this framework.
  virtual std::string StatusField() const { return {}; }
  virtual std::string SignOffForm() const { return {}; }
  // The field a confirmation stores its date in; none: no date is asked.
  virtual std::string ConfirmDateField() const { return {}; }
  // Whether the copy command shows; a module that copies documents says so.
  virtual bool CopyShown() const { return false; }
  // Whether sending for sign-off asks urgency and person first; otherwise
  // the document goes as normal, with the user as its person.
  bool AskSignOffDetails = true;
  bool DocumentLocked();

  // --- operations
  void SetMode(WindowMode mode) override;
  void UpdateActions() override;
  // The counters follow the page shown: heads on the browse page, else lines.
  void RefreshRecordRights(ClientDataSet& dataSet) override;
  using TfrmSingle::RefreshRecordRights;
  bool DoAdd(bool clear) override;
  bool DoEdit() override;
  bool DoDelete(bool ask) override;
  bool DoSave() override;
  bool DoCancel(bool ask) override;
  bool CheckRequired(ClientDataSet& dataSet) override;
  bool RunQuery(const std::string& where, const std::string& order, int topRows) override;
  // Reopening the heads reopens their lines.
  void SetCondition(ClientDataSet& dataSet, const std::string& where,
                    const std::string& order) override;
  // Refresh: the current document again, or the list from it onward.
  void DoRefresh() override;
  void OpenAttachments() override;
  void ImportLines(const ImportedDocument& doc) override;

  // Head pages above, or the browse page alone; the counters follow.
  void Layout();
  void ShowBody();
  // The body grid gets the focus with its first column selected.
  void FocusBody();

  // --- copying a document (mnuCopy)
  // The copy dialog over the current document; true when a new document
  // holds the copy (in Insert, not saved yet).
  bool CopyDocument();
  // The copy dialog's Next: loads the source, captures it, starts the new
  // document; false when the source is missing or a document is being added.
  bool LoadCopySource(TDocumentCopy& copy, const std::vector<std::string>& keyValues,
                      TCopyValues& values);

  // --- status actions and the message centre
  // Confirm (asking the date when the module keeps one), unconfirm, and
  // invalidate (or revoke it); each saves the head at once. False when the
  // action is not possible now, the user cancelled or the server refused.
  bool ConfirmDocument();
  bool UnconfirmDocument();
  bool InvalidateDocument();
  // The confirm-date dialog, made on first use and kept.
  TKvConfirmDateForm* ConfirmDateForm() const { return confirmDate_; }
  // Sends the document to the sign-off work flow for an action (1 confirm,
  // 2 unconfirm, 3 invalidate); false when cancelled or refused.
  bool SendForSignOff(int action);
  // The document's sign-off history as the work flow keeps it (one array
  // of values per step); none here.
  virtual Variant SignOffHistory() { return {}; }
  void ViewSignOffStatus();
  void RefreshStatusDisplay();
  // The link to the current document for the message centre; empty when
  // the document is not being browsed.
  std::string MessageCentreMessage();
  void KvPagerClick();

  // --- what the data module asks
  bool HeadPageShown() const override;
  bool BodyGridFocused() const override;
  void BodyGridToFirstColumn() override;
  void BodyDataChanged() override { Layout(); }
  std::vector<UserDefinedField> UserDefinedFields(std::string_view group,
                                                  std::string_view flag) const override;
  // A head field some line rule reads changed since: once the head is
  // posted the user is asked whether to derive the lines again.
  void AfterHeadPost() override;
  // The user-defined columns of the lines (visible UDF fields): a list of
  // the settings' items for a "Combo" column, else a look-up on F2.
  void BindBodyUserFields();
  // What F2 does in a user-defined column of the lines; empty for others.
  QString BodyUserFieldHint(const std::string& fieldName) const;

  // --- opening
  void LoadClientSettings() override;
  void LoadRights() override;
  void OpenDocument() override;
  void FirstShow() override;

 protected:
  void DoF2(int& key, QWidget* control) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool EnterWhileEditing(QWidget* focus) override;
  void AfterSaved(WindowMode mode) override;
  void UpdateBatchActions(bool printEnabled) override;
  // The user moved into or out of the body grid.
  void EnterBody();
  void LeaveBody();
  // Ctrl+Delete on a line while editing.
  void DeleteLine();
  // Remembers a line someone else deleted, to show it after the save.
  void LineRejected(const ReconcileRow& row, const UpdateError& error) override;

 private:
  void buildBody();
  void buildActions();
  void buildStatusActions();
  void focusChanged(QWidget* old, QWidget* now);
  bool inBody(QWidget* w) const;
  void showStamp(StatusStamp stamp);
  void setAttachmentImage();
  // Goes to the line the last save found deleted.
  void showDeletedLine();

  StatusEnabling statusEnabling();
  bool setStatus(const std::string& status, const std::string* confirmDate);

  TKvConfirmDateForm* confirmDate_ = nullptr;  // owned by the window
  QAction* miViewSluice_ = nullptr;
  std::string remembered_;  // the number shown before the save
  std::string numberChangedTo_;
  std::string queryWhere_, queryOrder_;
  std::vector<UserDefinedField> bodyRules_;
  // Whether related field i of a line rule is a head field.
  bool HeadRelated(const UserDefinedField& rule, size_t i) const;
  void HookBodyDerivation();
  // Derives the noted rules' fields again on every line.
  void DeriveLinesAgain(const std::vector<size_t>& rules);
  std::string bodyChanged_;    // the line field whose rules run now
  std::vector<size_t> noted_;  // line rules a head change touched
  std::set<Field*> bodyHooked_;
  std::map<std::string, UserFieldLookup> bodyLookups_;  // UDF column → its F2
  bool applyRefused_ = false;
  // The own key values of the line the last save found deleted.
  std::vector<std::pair<std::string, Variant>> deletedLine_;
};

}  // namespace kv
