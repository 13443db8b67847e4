#pragma once
// TQBEForm: the query window of a document window ("设置查询条件").
//
// The user describes the documents to fetch on one of three tabs: a grid
// of rows (field, operator, value, AND/OR), an Advanced memo of head
// conditions with sort fields, or a Body memo of line conditions. The
// window turns that into a condition, an order and a row limit for the
// document window (TConditionBuilder makes the texts), and keeps the
// user's stored schemes in a list on its left (TQuerySchemes).
//
// A description that cannot be turned into a sound condition is refused
// with a message and the window stays open; nothing unparsed reaches the
// server.

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query/ConditionBuilder.h"
#include "query/QuerySchemes.h"
#include "query/SchemeText.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kv {

class ClientDataSet;
class TBrokers;
class TCodeConverter;
class TdmRadical;
class MaskedLineEdit;

// How the document window edits a field: the query window's value editors
// behave the same.
struct QueryFieldEditor {
  bool checkBox = false;
  std::string checked = "Y", unchecked = "N";
  std::vector<std::string> pickList;  // "shown<TAB>stored" lines
};

class TQBEForm : public QDialog {
 public:
  // dm and broker give the schemes (user, program, server); converter the
  // code-page conversions. Each may be missing: no schemes, no conversion.
  TQBEForm(QWidget* owner, TdmRadical* dm = nullptr, TBrokers* broker = nullptr,
           TCodeConverter* converter = nullptr);
  ~TQBEForm() override;

  // --- operations of the document window
  void SetDateRules(const DateRules& rules) { dates_ = rules; }
  void SetDatabaseName(const std::string& name) { context_.database = name; }
  void SetSqlType(int type) { context_.sqlType = type; }
  void SetFieldEditors(std::map<std::string, QueryFieldEditor> editors) {
    editors_ = std::move(editors);
  }
  void PrepareHead(ClientDataSet& head, const std::string& table, bool hideLimit,
                   const std::string& joined, const std::string& keyList);
  void PrepareBody(ClientDataSet& body, const std::string& table, const std::string& join,
                   const std::string& joined, const std::string& keyList);
  // Shows the window modally; on OK the condition (for the database) and
  // the order (the key list when no sort field is chosen).
  bool Execute(std::string& condition, std::string& order);
  std::string CurrentCondition() const;
  // The condition and order of what the window holds now; false (after the
  // message) when it cannot be turned into a condition.
  bool ConditionAndOrder(std::string& condition, std::string& order);
  int TopRowLimit() const;
  void SetTopRowLimit(int n);
  std::string OrderText() const { return order_; }

  // --- stored schemes
  bool RefreshSchemes();
  void SaveScheme();
  // Restores the scheme; false when there is none of that name or it cannot
  // be restored (the message is shown when it was opened from the list).
  bool ApplyScheme(const std::string& name, bool fromList = false);
  void DeleteScheme();
  bool RenameScheme(const std::string& oldName, const std::string& newName);
  std::vector<std::string> SchemeNames() const;
  // The list's view: 0 large icons, 1 small icons, 2 list, 3 details.
  void SetSchemeViewStyle(int style);
  int SchemeViewStyle() const { return viewStyle_; }
  // The document window rebuilds its scheme menu after a save or delete,
  // and renames its item after a rename.
  std::function<void()> OnSchemesChanged;
  std::function<void(const std::string&, const std::string&)> OnSchemeRenamed;

  // --- what the window holds (tests and schemes)
  QuerySchemeContent Content() const;
  void Restore(const QuerySchemeContent& content);
  std::vector<GridRow> GridRows() const;
  void SetGridRow(int row, const GridRow& values);
  // The message of a slot (language package lines, else built in).
  std::string Message(int slot) const;

  // --- controls
  QTabWidget* pgCondition() const { return pg_; }
  QTableWidget* sg1() const { return sg1_; }
  QComboBox* cbTopRow() const { return cbTopRow_; }
  QComboBox* cboField() const { return side_[0].field; }
  QComboBox* CbOperator() const { return side_[0].op; }
  QComboBox* cboField2() const { return side_[1].field; }
  QComboBox* CbOperator2() const { return side_[1].op; }
  QPlainTextEdit* Memo1() const { return side_[0].memo; }
  QPlainTextEdit* Memo2() const { return side_[1].memo; }
  QCheckBox* chkBody() const { return chkBody_; }
  QListWidget* ListBox1() const { return listBox1_; }
  QListWidget* ListBox2() const { return listBox2_; }
  QPushButton* BBOK() const { return bbOk_; }
  QPushButton* BBCancel() const { return bbCancel_; }
  QTreeWidget* lstCondition() const { return lstCondition_; }
  QPushButton* BbAssign() const { return side_[0].add; }
  QPushButton* BbAssign2() const { return side_[1].add; }
  QRadioButton* rgLogicOr(int side) const { return side_[side].orButton; }
  // The value editor of a side (0 Advanced, 1 Body) set to a value.
  void SetPickerValue(int side, const std::string& value);
  void SelectPickerField(int side, const std::string& fieldName);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Side {  // the Advanced (0) or Body (1) tab
    QComboBox* field = nullptr;
    QComboBox* op = nullptr;
    QStackedWidget* valueStack = nullptr;
    QLineEdit* valueText = nullptr;
    MaskedLineEdit* valueMasked = nullptr;
    QComboBox* valueList = nullptr;
    QCheckBox* valueCheck = nullptr;
    QRadioButton* andButton = nullptr;
    QRadioButton* orButton = nullptr;
    QWidget* logic = nullptr;
    QPushButton* add = nullptr;
    QPushButton* clear = nullptr;
    QPlainTextEdit* memo = nullptr;
    std::vector<std::string> names;  // field names parallel to the items
    std::vector<FieldType> types;
    std::vector<std::string> masks;
    const QueryFieldEditor* editor = nullptr;
  };

  void BuildControls();
  QWidget* BuildSide(int index);
  void FillPickers(int side, ClientDataSet& ds, const std::string& joined);
  void PickerFieldChanged(int side);
  std::string PickerValue(int side) const;
  void AddClick(int side);
  void RebuildGrid(ClientDataSet& head, const std::string& joined);
  void PrepareValueCell(int row);
  void CellEdited(int row, int column);
  void CellEntered(int row, int column);
  void DeleteEmptyRows(bool& removed);
  bool DoCondition();
  void OkClick();
  TConditionBuilder Builder() const;
  void ShowError(const std::string& text) const;
  std::string ToDatabase(const std::string& s) const;
  std::string FromDisplay(const std::string& s) const;
  std::string LangText(const char* id, const std::string& fallback) const;
  void FillSchemeList(const std::vector<TQuerySchemes::Entry>& entries);
  void SchemeItemChanged(QTreeWidgetItem* item, int column);
  void BodyTicked(bool on);

  TdmRadical* dm_;
  TBrokers* broker_;
  TCodeConverter* converter_;
  std::unique_ptr<TQuerySchemes> schemes_;
  QueryContext context_;
  DateRules dates_;
  OperatorTable operators_;
  TRecordInfoList records_;
  std::map<std::string, QueryFieldEditor> editors_;
  std::vector<std::string> messages_;
  std::string headCondition_, bodyCondition_, combined_, order_;
  std::string lastCaption_;
  bool prepared_ = false, shownOnce_ = false, hideLimit_ = false, fillingList_ = false;
  bool hasBody_ = false, editingGrid_ = false;
  int labelWidth_ = 14;

  QTabWidget* pg_ = nullptr;
  QWidget* tbsGeneral_ = nullptr;
  QWidget* tbsAdvanced_ = nullptr;
  QWidget* tbsBody_ = nullptr;
  QTableWidget* sg1_ = nullptr;
  Side side_[2];
  QCheckBox* chkBody_ = nullptr;
  QListWidget* listBox1_ = nullptr;
  QListWidget* listBox2_ = nullptr;
  QWidget* pnlTopRow_ = nullptr;
  QComboBox* cbTopRow_ = nullptr;
  QPushButton* bbOk_ = nullptr;
  QPushButton* bbCancel_ = nullptr;
  QTreeWidget* lstCondition_ = nullptr;
  QToolButton* btnInsert_ = nullptr;
  QToolButton* btnOpen_ = nullptr;
  QToolButton* btnDelete_ = nullptr;
  QToolButton* toolButton1_ = nullptr;
  int viewStyle_ = 3;
};

}  // namespace kv
