/*
 * Paints the grid cells and edit controls of a window from the colour rows the server evaluated.
 * LoadColorComponents turns a section's component definitions into components bound to the
 * window's child widgets. PaintCell, installed on a grid by HookColorGrid, looks up each cell's
 * attribute text by the row's key values; ColorControls does the same for non-grid controls from
 * the current colour record. Each component keeps its control's original look, which ColorControls
 * or SaveControlColors records and RestoreControlColors puts back.
 */
#include "query/ColorComponents.h"

#include <QApplication>
#include <QPalette>

#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DataSetTableModel.h"

namespace kv {

// The stored number keeps red in the low byte: 0x0000FF is QColor(255, 0, 0). BgrFromColor packs a
// colour back into the same order and ignores alpha.
QColor ColorFromBgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

uint32_t BgrFromColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

namespace {

// The colour-rows lookup receives the key field names separated by ';', so "ID,Line" becomes
// "ID;Line".
std::string semicolons(std::string keyFields) {
  for (char& c : keyFields)
    if (c == ',') c = ';';
  return keyFields;
}

// The attribute text of column in the colour record of the keys; empty
// when there is no such record or column.
std::string attributesOf(ClientDataSet& colors, const std::string& column, const Variant& keyValues,
                         const std::string& keyFields) {
  // A column missing from the colour rows means this component has no colours here; it is not an
  // error.
  if (!colors.active() || !colors.findField(column)) return {};
  Variant v = colors.lookup(semicolons(keyFields), keyValues, column);
  return v.isEmptyOrNull() ? std::string() : v.toString();
}

bool isGrid(const QWidget* w) { return qobject_cast<const DBGrid*>(w) != nullptr; }

// This only switches styles on. Callers that must clear bold or italic reset the font first.
void applyStyle(QFont& font, const TColorAttributes& a) {
  if (a.Bold) font.setBold(true);
  if (a.Italic) font.setItalic(true);
}

}  // namespace

std::unique_ptr<TColorComponents> TColorComponents::LoadColorComponents(QWidget* window,
                                                                        const std::string& section,
                                                                        const std::string& xml) {
  auto out = std::make_unique<TColorComponents>();
  out->owner_ = window;
  out->section_ = section;
  for (TColorComponentDef& def : ReadColorComponents(xml, section)) {
    auto c = std::make_unique<TColorComponent>();
    c->Name = def.Name;
    QString controlName = QString::fromStdString(def.Name);
    // Outside "head", every name other than gdBody1 is taken as a column. A body component "Qty"
    // binds to the child gdBody1 with FieldName "Qty".
    if (section != "head" && def.Name != "gdBody1") {
      controlName = "gdBody1";
      c->FieldName = def.Name;
    }
    // The control is the window's first child with that object name. It stays null when the window
    // has none or no window is given.
    if (window) c->Control = window->findChild<QWidget*>(controlName);
    c->Conditions = std::move(def.Conditions);
    out->items_.push_back(std::move(c));
  }
  return out;
}

TColorComponent* TColorComponents::FindComponent(const std::string& controlName,
                                                 const std::string& fieldName) const {
  for (const auto& c : items_) {
    // When the widget is gone (the QPointer reads null), the name is rebuilt from Name, or from
    // gdBody1 for a column component, so the component can still be found.
    const std::string name = c->Control ? c->Control->objectName().toStdString()
                                        : (c->FieldName.empty() ? c->Name : std::string("gdBody1"));
    if (name == controlName && c->FieldName == fieldName) return c.get();
  }
  return nullptr;
}

void TColorComponents::PaintCell(const DBGrid& grid, const std::string& fieldName, QColor& brush,
                                 QColor& fontColor, QFont& font, ClientDataSet& colors,
                                 const Variant& keyValues, const std::string& keyFields) const {
  try {
    const std::string gridName = grid.objectName().toStdString();
    // A column component for this field takes precedence, so whole-grid components are skipped for
    // this cell.
    const bool columnComponent = FindComponent(gridName, fieldName) != nullptr;
    for (const auto& c : items_) {
      // Items are applied in order, so a later matching component overrides colours set by an
      // earlier one.
      if (c->Control != &grid) continue;
      std::string column;
      if (c->FieldName.empty()) {
        // A whole-grid component reads the colour-rows column named after the grid itself, e.g.
        // "gdHead".
        if (columnComponent || !colors.findField(gridName)) continue;
        column = gridName;
      } else if (c->FieldName == fieldName) {
        column = c->FieldName;
      } else {
        continue;
      }
      const std::string text = attributesOf(colors, column, keyValues, keyFields);
      if (text.empty()) continue;
      TColorAttributes a = ParseColorAttributes(text);
      if (a.Back) brush = ColorFromBgr(*a.Back);
      if (a.Font) fontColor = ColorFromBgr(*a.Font);
      applyStyle(font, a);
      // This keeps the text visible. With bkcolor=255 and colorx=255 both are red; the font
      // becomes InvertColor(255) = 0xFFFF00, which ColorFromBgr paints as (0, 255, 255).
      if (brush.rgb() == fontColor.rgb())
        fontColor = ColorFromBgr(InvertColor(BgrFromColor(fontColor)));
    }
  } catch (const std::exception&) {
    // A cell keeps what was set so far.
  }
}

void TColorComponents::SaveControlColors() {
  for (const auto& c : items_) {
    QWidget* w = c->Control;
    if (!w || isGrid(w)) continue;
    c->SavedFont = w->font();
    c->SavedColor = w->palette().color(QPalette::Base);
    c->SavedFontColor = w->palette().color(QPalette::Text);
    c->Saved = true;
  }
}

void TColorComponents::RestoreControlColors() {
  for (const auto& c : items_) {
    QWidget* w = c->Control;
    if (!w || isGrid(w) || !c->Saved) continue;
    w->setFont(c->SavedFont);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c->SavedColor);
    p.setColor(QPalette::Text, c->SavedFontColor);
    w->setPalette(p);
  }
}

void TColorComponents::ColorControls(ClientDataSet& colors) {
  const QPalette standard = QApplication::palette();
  for (const auto& c : items_) {
    QWidget* w = c->Control;
    if (!w || isGrid(w)) continue;
    // The first call records the look before any condition has touched it, so later calls always
    // start from the control's own colours.
    if (!c->Saved) {
      c->SavedFont = w->font();
      c->SavedColor = w->palette().color(QPalette::Base);
      c->SavedFontColor = w->palette().color(QPalette::Text);
      c->Saved = true;
    }
    QPalette p = w->palette();
    QFont font = w->font();
    // Bold and italic go back to the saved style on every call, so a record that no longer asks
    // for bold clears it again.
    font.setBold(c->SavedFont.bold());
    font.setItalic(c->SavedFont.italic());
    try {
      std::string text;
      const std::string column = w->objectName().toStdString();
      // The control's text is read from the column named after it in the current record. An
      // inactive or empty dataset, or a missing column, gives an empty text and so the saved look.
      if (colors.active() && !colors.isEmpty() && colors.findField(column))
        text = colors.fieldByName(column).asString();
      TColorAttributes a = ParseColorAttributes(text);
      // Only a control in a plain colour takes the condition's background:
      // a read-only or required one keeps the colour that tells so.
      const QColor saved = c->SavedColor;
      if (a.Back && (saved == QColor(Qt::white) || saved == standard.color(QPalette::Base) ||
                     saved == standard.color(QPalette::Button)))
        p.setColor(QPalette::Base, ColorFromBgr(*a.Back));
      else
        p.setColor(QPalette::Base, saved);
      QColor fontColor = c->SavedFontColor;
      if (a.Font) {
        fontColor = ColorFromBgr(*a.Font);
        // The font is compared with the background actually set above, whether kept or taken from
        // the condition.
        if (fontColor.rgb() == p.color(QPalette::Base).rgb())
          fontColor = ColorFromBgr(InvertColor(*a.Font));
      }
      p.setColor(QPalette::Text, fontColor);
      applyStyle(font, a);
    } catch (const std::exception&) {
      // The control's own look, so its text stays readable.
      p.setColor(QPalette::Base, c->SavedColor);
      p.setColor(QPalette::Text, c->SavedFontColor);
      font.setBold(c->SavedFont.bold());
      font.setItalic(c->SavedFont.italic());
    }
    w->setPalette(p);
    w->setFont(font);
  }
}

std::string TColorComponents::MessageFor(const std::string& controlName, ClientDataSet& colors,
                                         const Variant& keyValues,
                                         const std::string& keyFields) const {
  try {
    // Only a whole-control component of that name counts. Its attribute text comes from the
    // colour-rows column of the same name.
    TColorComponent* c = FindComponent(controlName);
    if (!c) return {};
    const std::string text = attributesOf(colors, controlName, keyValues, keyFields);
    if (text.empty()) return {};
    TColorAttributes a = ParseColorAttributes(text);
    // Both sides go through ParseColorNumber, so a condition with no bkcolor matches a record with
    // no background, because two empty optionals compare equal.
    for (const TColorCondition& k : c->Conditions)
      if (ParseColorNumber(k.BackColor) == a.Back && ParseColorNumber(k.FontColor) == a.Font)
        return k.Message;
  } catch (const std::exception&) {
  }
  return {};
}

Variant GridRowKeys(const DBGrid& grid, int row, const std::string& keyFields) {
  std::vector<Variant> values;
  ClientDataSet* ds = grid.dataSet();
  if (!ds) return {};
  grid.gridModel().withRow(row, [&] {
    size_t start = 0;
    // Splits keyFields at ',' or ';' and skips empty names, such as the one after a trailing
    // comma. A name the dataset lacks adds an Empty value, so positions still follow the key list.
    while (start <= keyFields.size()) {
      size_t end = keyFields.find_first_of(",;", start);
      std::string name = keyFields.substr(start, end == std::string::npos ? end : end - start);
      if (!name.empty()) {
        Field* f = ds->findField(name);
        values.push_back(f ? f->value() : Variant());
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  });
  // A single key is returned as its own value. Two or more keys give an array in list order.
  if (values.size() == 1) return values.front();
  return Variant::arrayOf(std::move(values));
}

void HookColorGrid(DBGrid& grid, const TColorComponents& components, ClientDataSet& colors,
                   std::string keyFields, std::function<bool()> active) {
  // The handler already set on the grid is kept and runs first, so this hook adds to it instead of
  // replacing it.
  auto previous = grid.OnCalcCellColors;
  // components and colors are captured by reference and must outlive the grid's handler; keyFields
  // and active are copied in.
  grid.OnCalcCellColors = [previous, &components, &colors, keyFields = std::move(keyFields),
                           active = std::move(active)](DBGrid& g, const DBGrid::CellState& cell,
                                                       QColor& bg, QColor& fg, QFont& font) {
    if (previous) previous(g, cell, bg, fg, font);
    // A cell with no field keeps what the earlier handler set, as do all cells while active is
    // false or the colour dataset is closed.
    if (!cell.field || (active && !active()) || !colors.active()) return;
    components.PaintCell(g, cell.field->fieldName(), bg, fg, font, colors,
                         GridRowKeys(g, cell.row, keyFields), keyFields);
  };
}

}  // namespace kv
