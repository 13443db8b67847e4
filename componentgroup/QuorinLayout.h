#pragma once
// The controls of the component-group window as tables: the head controls
// on the first head page, and the column editors of the head and line
// grids. The builders make the controls from the tables and bind them to
// the data module's data sources; the window adds only behaviour.

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "platform/qt/DBComboBox.h"

class QWidget;
class QLineEdit;

namespace kv {

class DataSource;
class DBGrid;
class Field;

enum class QuorinControlKind { Edit, ButtonEdit, MappedList };

struct QuorinHeadControl {
  const char* name;
  QuorinControlKind kind;
  const char* field;
  const char* caption;
  const char* hint;
  const char* buttonHint;
  int glyph;         // look-up button picture; 0 without a button
  bool displayOnly;  // no tab stop, the page's colour, never typed into
  int left, top, width;
};

// The head controls in tab order.
extern const QuorinHeadControl kQuorinHeadControls[8];

// The head pages' height.
constexpr int kQuorinHeadHeight = 152;

// The item attribute as shown ("P:采购件") and stored ("P").
ValueMap QuorinItemAttributes();

// Creates the head controls on page, bound to the head data source; they
// take their captions from the table. Returns them by name.
std::map<QString, QWidget*> BuildQuorinHeadControls(QWidget& page, DataSource& head);

// Column editors: the item attribute lists of both grids, and the dialog
// editors of the line grid, whose button calls onDialog with the editor.
using QuorinDialogHandler = std::function<void(DBGrid& grid, Field& field, QLineEdit& editor)>;
void InstallQuorinGridEditors(DBGrid& headGrid, DBGrid& bodyGrid, QuorinDialogHandler onDialog);

}  // namespace kv

namespace kv {
// The hint of a line-grid column's editor ("[F2]日期快手"); empty for none.
QString QuorinGridEditorHint(const std::string& column);
}  // namespace kv
