#pragma once
// The colour conditions of a window: which of its controls (the head grid,
// the body grid, single body columns, edit controls) are coloured, and the
// painting of grid cells and edits from the colour rows the server
// evaluated (one attribute text per component and record).
//
// A component names a control of the window; in the "body" section a name
// that is no grid is a body field, meaning that column of gdBody1. A column
// component takes precedence over the whole-grid component for its column.
// Painting never fails: a colour that cannot be read leaves the cell as it
// was. Colours are converted from the stored blue-green-red numbers here,
// and only here (ColorFromBgr).

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Variant.h"
#include "query/ColorConditions.h"

namespace kv {

class ClientDataSet;
class DBGrid;

QColor ColorFromBgr(uint32_t bgr);
uint32_t BgrFromColor(const QColor& c);

class TColorComponent {
 public:
  std::string Name;
  QPointer<QWidget> Control;
  std::string FieldName;  // a single body column; empty for a whole control
  TColorConditions Conditions;
  QFont SavedFont;
  QColor SavedColor;  // background
  QColor SavedFontColor;
  bool Saved = false;
};

class TColorComponents {
 public:
  // The window's components of a section ("head" or "body") from the
  // colour-management document. Raises ColorXmlError for a text that is
  // not XML.
  static std::unique_ptr<TColorComponents> LoadColorComponents(QWidget* window,
                                                               const std::string& section,
                                                               const std::string& xml);

  QWidget* Owner() const { return owner_; }
  const std::string& Section() const { return section_; }
  std::vector<std::unique_ptr<TColorComponent>>& Items() { return items_; }
  const std::vector<std::unique_ptr<TColorComponent>>& Items() const { return items_; }

  // The first component on a control of that name with that field name.
  TColorComponent* FindComponent(const std::string& controlName,
                                 const std::string& fieldName = {}) const;

  // Colours one cell of grid from the colour rows: the record whose
  // keyFields (comma list) hold keyValues.
  void PaintCell(const DBGrid& grid, const std::string& fieldName, QColor& brush, QColor& fontColor,
                 QFont& font, ClientDataSet& colors, const Variant& keyValues,
                 const std::string& keyFields) const;

  // Applies the current colour record to every component that is no grid.
  void ColorControls(ClientDataSet& colors);
  // Remember / put back the look of every component that is no grid.
  void SaveControlColors();
  void RestoreControlColors();

  // The message of the first condition whose colours the record shows for
  // control (the hint over a coloured row); empty when none.
  std::string MessageFor(const std::string& controlName, ClientDataSet& colors,
                         const Variant& keyValues, const std::string& keyFields) const;

 private:
  QWidget* owner_ = nullptr;
  std::string section_;
  std::vector<std::unique_ptr<TColorComponent>> items_;
};

// The key values of a grid row, read without moving the dataset.
Variant GridRowKeys(const DBGrid& grid, int row, const std::string& keyFields);

// Makes grid paint its cells from components while active() says so: the
// grid's earlier cell-colour handler runs first.
void HookColorGrid(DBGrid& grid, const TColorComponents& components, ClientDataSet& colors,
                   std::string keyFields, std::function<bool()> active);

}  // namespace kv
