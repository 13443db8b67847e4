#pragma once
// A data-aware grid over a client dataset (DataSetTableModel: nothing is
// copied). Columns are the visible fields; the current row and column follow
// the dataset's current record both ways.
//
// Behaviour it adds to QTableView:
// - multi-select of rows (Ctrl+click toggles, Shift+click extends), kept as
//   bookmarks in the order they were selected;
// - title clicks sort (OnTitleButtonClick, by default ascending then
//   descending by the field) and the sorted column shows the sort mark of
//   the dataset's current order;
// - check-box columns (a field's two values, or the row selection itself),
//   toggled by a click or Space;
// - an editor per column: the field's edit mask, a pick list with shown and
//   stored values, or an edit whose button opens a dialog;
// - Enter moves to the next column (then to the next row, appending at the
//   end when inserting is allowed);
// - cellColors / OnCalcCellColors decide each cell's colours.
// Errors of the dataset (a refused value, a failed post) are shown through
// the dialog service and leave the typed text in the editor.

#include <QPointer>
#include <QTableView>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DBComboBox.h"

class QLineEdit;

namespace kv {

class DataSetTableModel;
class DataSource;
class Field;

class DBGrid : public QTableView {
  Q_OBJECT
  Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
  Q_PROPERTY(bool AllowInsert READ allowInsert WRITE setAllowInsert)
  Q_PROPERTY(bool MultiSelect READ multiSelect WRITE setMultiSelect)
  Q_PROPERTY(bool TitleButtons READ titleButtons WRITE setTitleButtons)
  Q_PROPERTY(bool EnterToTab READ enterToTab WRITE setEnterToTab)

 public:
  struct CellState {
    int row = -1;
    int column = -1;
    Field* field = nullptr;
    bool current = false;   // the dataset's current record
    bool selected = false;  // multi-selected
    bool focused = false;   // the grid's current cell, grid focused
  };
  using CellColorsEvent = std::function<void(DBGrid& grid, const CellState& cell,
                                             QColor& background, QColor& text, QFont& font)>;
  using DialogEvent = std::function<void(DBGrid& grid, Field& field, QLineEdit& editor)>;
  using TitleEvent = std::function<void(DBGrid& grid, Field& field)>;

  explicit DBGrid(QWidget* parent = nullptr);
  ~DBGrid() override;

  DataSource* dataSource() const;
  void setDataSource(DataSource* source);
  ClientDataSet* dataSet() const;
  DataSetTableModel& gridModel() const { return *model_; }

  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);
  bool allowInsert() const { return allowInsert_; }
  void setAllowInsert(bool on) { allowInsert_ = on; }
  bool multiSelect() const { return multiSelect_; }
  void setMultiSelect(bool on);
  bool titleButtons() const { return titleButtons_; }
  void setTitleButtons(bool on);
  bool enterToTab() const { return enterToTab_; }
  void setEnterToTab(bool on) { enterToTab_ = on; }

  // --- columns
  int columnOf(const std::string& fieldName) const;
  Field* fieldOfColumn(int column) const;
  Field* selectedField() const;
  bool setSelectedField(const std::string& fieldName);
  void setColumnTitle(const std::string& fieldName, const QString& title);
  QString columnTitle(int column) const;
  // Width in pixels of a field's column (kept when the layout changes); 0 resets it.
  void setFieldWidth(const std::string& fieldName, int pixels);
  void setCheckBoxField(const std::string& fieldName, const QString& checked = "Y",
                        const QString& unchecked = "N");
  // The field's check box shows and toggles the row selection instead of the value.
  void setSelectionField(const std::string& fieldName);
  const std::string& selectionField() const { return selectionField_; }
  bool isSelectionColumn(int column) const;
  void setPickList(const std::string& fieldName, ValueMap items, bool listOnly = true);
  void setDialogEditor(const std::string& fieldName, DialogEvent onDialog);

  // --- rows
  bool isRowSelected(int row) const;
  bool isSelected(const Bookmark& b) const;
  void setRowSelected(int row, bool on);
  void toggleRowSelected(int row);
  void selectAll() override;
  void unselectAll();
  const std::vector<Bookmark>& selectedBookmarks() const { return selected_; }

  // --- sorting
  TitleEvent OnTitleButtonClick;
  // Ascending by the field; descending when it is already ascending by it.
  void sortByField(Field& field);
  // The field the dataset's order starts with, and whether it is descending.
  std::pair<std::string, bool> sortState() const;
  void updateSortMarks();

  // --- painting
  CellColorsEvent OnCalcCellColors;
  // The colours of one data cell: multi-selected rows highlighted, then
  // OnCalcCellColors. Subclasses colour first and call this.
  virtual void cellColors(const CellState& cell, QColor& background, QColor& text,
                          QFont& font) const;
  virtual void paintCheckBox(QPainter* p, const QRect& cell, bool checked) const;

  // --- editing
  bool canEditGrid() const;
  bool canAppend() const;
  // Hides the editor, appends a record and makes the column current.
  bool appendRecord(int column);
  void moveToNextColumn();
  // Writes an open editor's text into its field; errors propagate.
  void commitEditor();
  // The field under the open editor was written meanwhile (a look-up): the
  // editor shows its value, as already written.
  void refreshEditor();
  void toggleCheck(int row, int column);

 signals:
  void titleClicked(const QString& fieldName);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  // The dataset moved: the view follows.
  virtual void syncCurrent();

 private:
  friend class DBGridDelegate;
  struct PickList {
    ValueMap items;
    bool listOnly = true;
  };
  DataSetTableModel* model_;
  class DBGridDelegate* delegate_;
  bool readOnly_ = false;
  bool allowInsert_ = true;
  bool multiSelect_ = false;
  bool titleButtons_ = true;
  bool enterToTab_ = true;
  bool syncing_ = false;
  bool commitFailed_ = false;
  int anchorRow_ = -1;
  std::string selectionField_;
  std::vector<Bookmark> selected_;
  std::map<std::string, PickList> pickLists_;
  std::map<std::string, DialogEvent> dialogs_;
  std::map<std::string, int> widths_;
  QPointer<QWidget> editor_;

  void applyColumnWidths();
  void titleClick(int column);
  Bookmark bookmarkOfRow(int row) const;
  void applyEditTriggers();
  static std::string key(const std::string& fieldName);
};

}  // namespace kv
