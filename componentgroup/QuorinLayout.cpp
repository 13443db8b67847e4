/*
 * Turns two static tables into live controls. kQuorinHeadControls drives BuildQuorinHeadControls,
 * which creates each head editor or mapped list on the page, binds it to the head data source,
 * places it and chains the tab order. kQuorinGridEditors drives InstallQuorinGridEditors, which
 * gives each grid column either the item-attribute pick list or a dialog editor that calls the
 * window's handler. QuorinGridEditorHint reads the same table to find status-bar hints.
 * QuorinItemAttributes builds the attribute map again on every call, for the combo box and for
 * both grids.
 */
#include "componentgroup/QuorinLayout.h"

#include <QLineEdit>
#include <QPalette>

#include "platform/qt/DBGrid.h"
#include "platform/qt/DataAware.h"
#include "widgets/LabelledEdits.h"

namespace kv {

using K = QuorinControlKind;

// Three columns of labelled edits in four rows of the 152-pixel page.
const QuorinHeadControl kQuorinHeadControls[8] = {
    {"edCC001", K::ButtonEdit, "CC001", "主件", "[F2]品号信息查询->[F3]BOM信息查询", "品号信息查询",
     68, false, 84, 14, 150},
    {"edCC001C1", K::Edit, "CC001C1", "品名", "", "", 0, true, 340, 14, 300},
    {"edCC001C2", K::Edit, "CC001C2", "规格", "", "", 0, true, 340, 46, 300},
    {"edCC002", K::Edit, "CC002", "元件群组", "", "", 0, false, 84, 46, 80},
    {"edCC001C3", K::Edit, "CC001C3", "单位", "", "", 0, true, 84, 78, 80},
    {"edCC001C4", K::Edit, "CC001C4", "小单位", "", "", 0, true, 340, 78, 80},
    {"cboCC001C4", K::MappedList, "CC001C5", "品号属性", "", "", 0, true, 520, 78, 120},
    {"edCC003", K::ButtonEdit, "CC003", "备注", "[F2]常用语查询", "常用语查询", 11, false, 84, 110,
     530},
};

namespace {

// One column editor. body picks the line grid (true) or the head grid, column is the field it
// attaches to, and hint is the status-bar text for a line column, empty for none.
struct QuorinGridEditor {
  const char* name;
  bool body;
  const char* column;
  const char* hint;
};

// Mapped lists need no hint; the dialog editors act as F2.
const QuorinGridEditor kQuorinGridEditors[] = {
    {"cboCC001C5G", false, "CC001C5", ""},
    {"cboCD003C5G", true, "CD003C5", ""},
    {"cboCD003G", true, "CD003", "[F2] 元件信息查询"},
    {"cboCD005G", true, "CD005", "[F2]日期快手"},
    {"cboCD006G", true, "CD006", "[F2]日期快手"},
    {"cboCD007G", true, "CD007", "[F2]常用语查询"},
};

// A column ending in C5 gets the attribute pick list instead of a dialog editor; for example
// "CD003C5" matches and "CD003" does not. The test is case-sensitive.
bool isAttributeColumn(const char* column) {
  return QString::fromLatin1(column).endsWith(QLatin1String("C5"));
}

// Display-only controls take no focus and paint their input area in the window colour, taken from
// the widget's own palette.
void makeDisplayOnly(QWidget& w) {
  w.setFocusPolicy(Qt::NoFocus);
  QPalette p = w.palette();
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  w.setPalette(p);
}

}  // namespace

// Five shown/stored pairs; each shown text starts with its stored code and a colon.
ValueMap QuorinItemAttributes() {
  ValueMap m;
  for (auto [shown, stored] : {std::pair{"P:采购件", "P"},
                               {"M:自制件", "M"},
                               {"S:委外加工件", "S"},
                               {"Y:虚设件", "Y"},
                               {"C:配置件", "C"}})
    m.add(QString::fromUtf8(shown), QString::fromUtf8(stored));
  return m;
}

std::map<QString, QWidget*> BuildQuorinHeadControls(QWidget& page, DataSource& head) {
  std::map<QString, QWidget*> made;
  ComponentLoading loading;
  // previous is the last focusable control made, so the tab chain links only controls that are not
  // display-only, in table order.
  QWidget* previous = nullptr;
  for (const QuorinHeadControl& c : kQuorinHeadControls) {
    QWidget* w = nullptr;
    const QString caption = QString::fromUtf8(c.caption);
    if (c.kind == K::MappedList) {
      auto* box = new TKvDBComboBox(&page);
      box->setMapList(true);
      box->setValueMap(QuorinItemAttributes());
      box->setDataSource(&head);
      box->setDataField(QString::fromLatin1(c.field));
      box->setCaption(caption);
      // Shows the attribute; the item decides it.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      w = box;
    } else {
      // Only ButtonEdit rows get the button subclass, so the qobject_cast below succeeds only for
      // them; glyph and button hint on other rows are never read.
      TKvDBEdit* edit = c.kind == K::ButtonEdit ? new TKvBtnDBEdit(&page) : new TKvDBEdit(&page);
      edit->setDataSource(&head);
      edit->setDataField(QString::fromLatin1(c.field));
      edit->setCaption(caption);
      if (c.displayOnly) edit->setReadOnly(true);
      if (auto* b = qobject_cast<TKvBtnDBEdit*>(edit)) {
        b->setGlyphIndex(c.glyph);
        b->setButtonHint(QString::fromUtf8(c.buttonHint));
      }
      w = edit;
    }
    w->setObjectName(QString::fromLatin1(c.name));
    if (*c.hint) w->setToolTip(QString::fromUtf8(c.hint));
    // Every control is 24 pixels high; left, top and width come from the table, for example
    // edCC001 at (84, 14) and 150 wide.
    w->setGeometry(c.left, c.top, c.width, 24);
    if (c.displayOnly) makeDisplayOnly(*w);
    // With this table the chain is edCC001, edCC002, edCC003; the five display-only rows are
    // skipped.
    if (previous && !c.displayOnly) QWidget::setTabOrder(previous, w);
    if (!c.displayOnly) previous = w;
    // Keyed by object name, which the window uses to fill its member pointers; a repeated name
    // would replace the earlier entry.
    made[w->objectName()] = w;
  }
  return made;
}

void InstallQuorinGridEditors(DBGrid& headGrid, DBGrid& bodyGrid, QuorinDialogHandler onDialog) {
  for (const QuorinGridEditor& e : kQuorinGridEditors) {
    DBGrid& grid = e.body ? bodyGrid : headGrid;
    if (isAttributeColumn(e.column))
      grid.setPickList(e.column, QuorinItemAttributes());
    else
      grid.setDialogEditor(e.column, onDialog);
  }
}

}  // namespace kv

namespace kv {

// Searches only the line-grid entries, comparing column names without case, and the first match
// wins. An entry with an empty hint returns empty, just as a missing column does; for example
// "cd005" gives CD005's hint.
QString QuorinGridEditorHint(const std::string& column) {
  for (const auto& e : kQuorinGridEditors)
    if (e.body && QString::fromLatin1(e.column).compare(QString::fromStdString(column),
                                                        Qt::CaseInsensitive) == 0)
      return QString::fromUtf8(e.hint);
  return {};
}

}  // namespace kv
