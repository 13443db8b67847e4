#pragma once
// TfrmBase: the first document window. It owns the window mode (Browse,
// Edit, Insert), the main menu and toolbar of record actions and their
// enabling from the user's rights and the host's permitted actions, the
// close and Esc rules, the required-field check, the record counter in the
// status bar, the per-user grid view and the quick-search hook. It shows no
// document fields itself: subclasses put their pages and grids into
// ClientArea() and extend the operations below, calling this behaviour first.
//
// Guarantees: the mode changes only through SetMode; every action is
// enabled only when its right flag and its permitted-actions bit are both
// present (then the EX_POWER overrides win); a failed delete leaves the
// document where it was and the window browsing; a failed SetCondition
// leaves the dataset closed.

#include <QPointer>
#include <array>
#include <string>
#include <vector>

#include "windows/RadicalForm.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace kv {

class DBGrid;
class TdmBase;
class TQuickSearch;

class TfrmBase : public TfrmRadical {
  Q_OBJECT

 public:
  explicit TfrmBase(QWidget* parent = nullptr, TdmRadicalClass dataModuleClass = nullptr);
  ~TfrmBase() override;

  // The data module as a document module; null while there is none.
  TdmBase* Dm();

  // --- mode
  WindowMode Mode() const override { return mode_; }
  virtual void SetMode(WindowMode mode);
  // The status-bar word of a mode for a language code ("936", "950", other).
  static std::string ModeWord(WindowMode mode, const std::string& languageCode);

  // --- rights
  bool CanAdd = false, CanQuery = false, CanEdit = false, CanDelete = false;
  bool CanConfirm = false, CanUnconfirm = false, CanPrint = false;
  bool CanSendSignOff = false, CanInvalidate = false;
  void UpdateActions() override;
  virtual void ApplyRights();
  // Per-record rights (record-ownership switch, element 31) and the counter.
  virtual void RefreshRecordRights(ClientDataSet& dataSet);
  void RefreshRecordRights() override;

  // --- record operations
  virtual bool DoAdd();
  virtual bool DoEdit();
  virtual bool DoDelete(bool ask);
  virtual bool DoQuery() { return true; }
  virtual bool DoSave() { return true; }
  virtual bool DoCancel(bool ask);
  virtual bool DoExit();
  // Print and refresh buttons belong to the single-document window.
  virtual void DoPrint() {}
  virtual void DoRefresh() {}
  void GoFirst();
  void GoPrior();
  void GoNext();
  void GoLast();

  // --- required fields ("cdsMain:CC001,CC002;cdsBody1:CD003")
  virtual bool CheckRequired(ClientDataSet& dataSet);
  const std::string& RequiredFields() const { return requiredFields_; }
  void MergeFieldList(const std::string& text);
  // The list text rebuilt by the merge rules (entries per dataset merged,
  // duplicates and empty entries dropped).
  static std::string MergedFieldList(const std::string& text);
  virtual void LoadRequiredFields();
  // Fields of cdsMain the screen settings mark required: the field of each
  // required control (edCC003 → CC003).
  virtual std::vector<std::string> RequiredComponents();

  // --- conditions
  virtual void SetCondition(ClientDataSet& dataSet, const std::string& where,
                            const std::string& order);
  // Where and order chosen in the query-by-example window.
  virtual void ApplyQueryCondition(const std::string& where, const std::string& order);
  virtual bool RefreshCurrentByKey();
  const std::string& LastWhere() const { return lastWhere_; }
  const std::string& LastOrder() const { return lastOrder_; }

  // --- grid view per user
  virtual void SaveView();
  virtual void LoadView();
  void TakeGridWidths();
  // <view folder>/<user>/<program>C.ugs, and the shared file of the same name.
  std::string ViewFile(bool shared);

  // --- date drop-down editors: leaving one whose text holds nothing but
  // separators and blanks clears its date field.
  void DateFieldDBComboDlgExit(QWidget* control);

  // --- closing
  virtual bool CloseQuery();

  // --- quick search: the grid with the focus (or holding it) is searched;
  // the search dialog itself comes from RunSearchDialog.
  virtual void QuickSearch();
  virtual void RunSearchDialog(DBGrid& grid);
  DBGrid* FocusedGrid() const;

  // --- opening steps
  void LoadClientSettings() override;
  void LoadRights() override;
  void OpenDocument() override;
  void FirstShow() override;
  // Empty hook for subclasses at the end of FirstShow.
  virtual void AfterFirstShow() {}

  // --- status bar
  void SetStatusPanel(int panel, const std::string& text) override;
  QString StatusPanel(int panel) const;

  // --- flags
  bool ForcedDiscard = false;  // the last DoSave failed
  bool PrintPreview = false;
  bool IsFocusPageOne = true;
  bool IsKeepOnAdd = true;
  // Whether a failed save keeps its changes when a cancel is refused.
  virtual bool KeepChanges() const { return false; }
  // Reads a Boolean of the user's settings stored on the server.
  bool ReadUserInputSetting(const std::string& setting, const std::string& item, bool def);

  // --- components
  QWidget* ClientArea() const { return clientArea_; }
  QVBoxLayout* ClientLayout() const { return clientLayout_; }
  QMenuBar* MainMenu = nullptr;
  QMenu *mnData = nullptr, *mnFunction = nullptr, *mnExitMenu = nullptr;
  QAction *miAdd = nullptr, *miQuery = nullptr, *miEdit = nullptr, *miDelete = nullptr;
  QAction *miViewItem = nullptr, *miFirst = nullptr, *miPrior = nullptr, *miNext = nullptr;
  QAction *miLast = nullptr, *NG = nullptr, *miToolBar = nullptr, *miManager = nullptr;
  QAction *mnSearch = nullptr, *miExit = nullptr;
  QAction* dataNavSeparator = nullptr;  // subclasses insert before it
  QToolBar* ToolBar1 = nullptr;
  QToolButton *btnAdd = nullptr, *btnQuery = nullptr, *btnEdit = nullptr, *btnDelete = nullptr;
  QToolButton *btnPrint = nullptr, *btnFirst = nullptr, *btnPrior = nullptr, *btnNext = nullptr;
  QToolButton *btnLast = nullptr, *btnReFresh = nullptr;
  QStatusBar* Status = nullptr;

 protected:
  // A menu of the main menu placed before "退出(&X)", which stays last.
  QMenu* AddMenu(const char* name, const QString& caption);
  // A toolbar button with a numbered picture and a hint.
  QToolButton* AddToolButton(const char* name, int picture, const QString& hint);
  // Shows or hides a button of ToolBar1 (a toolbar hides its widgets
  // through their actions).
  void SetToolButtonVisible(QToolButton* button, bool visible);
  // Finds the required entry of a dataset in a list text and returns the
  // first empty field that counts; nullptr when all are filled.
  static Field* FirstMissing(ClientDataSet& dataSet, const std::string& list);
  // Reports a missing required field and moves the focus to it.
  void ReportMissing(ClientDataSet& dataSet, Field& field);
  // Runs fn; an AbortException (a message was shown) ends it quietly.
  static bool Guarded(const std::function<bool()>& fn);
  ClientDataSet* MainDataSet();
  bool DataSetEditing(ClientDataSet* ds) const;
  bool DataSetEmpty(ClientDataSet* ds) const;
  // Whether the user changed the record being edited or added.
  static bool UserChanged(ClientDataSet& ds);
  // The data module's check before a document is changed or deleted.
  virtual bool CanChangeDocument();

  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void DoF2(int& key, QWidget* control) override;
  void DoF3(int& key, QWidget* control) override;
  void DoF4(int& key, QWidget* control) override;

 private:
  void buildMenus();
  void buildToolBar();
  void buildStatusBar();
  static bool readOnlyControl(QWidget* control);

  WindowMode mode_ = WindowMode::Browse;
  std::string requiredFields_;
  std::string lastWhere_, lastOrder_;
  QWidget* clientArea_ = nullptr;
  QVBoxLayout* clientLayout_ = nullptr;
  std::array<QLabel*, 5> panels_{};
  std::unique_ptr<TQuickSearch> kvSearch_;
  bool inputSettingsRead_ = false;
};

}  // namespace kv
