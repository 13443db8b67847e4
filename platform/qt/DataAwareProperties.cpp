// What the property facade cannot read from the data-aware classes' own Qt
// properties: a combo's mapped item lines and a grid's columns.

#include <QHeaderView>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DataAware.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/PropertyFacade.h"

namespace kv {

namespace {

// Lower-cases ASCII through unsigned char, so bytes above 127 never reach tolower as negative
// values; grid member names are matched this way regardless of case.
std::string lowerCopy(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Splits the Variant's text into one QString per line, which is the form DBComboBox takes its item
// lines in.
QStringList qLines(const Variant& v) {
  QStringList out;
  for (const auto& l : splitLines(v.toString())) out << QString::fromStdString(l);
  return out;
}

// Joins the combo's item lines back into one text, the facade's value for a StringList property.
std::string joinQ(const QStringList& ls) {
  std::vector<std::string> v;
  for (const auto& l : ls) v.push_back(l.toStdString());
  return joinLines(v);
}

// Answers only the path "Items" (in any case); every other path gets a default PropertyInfo.
class ComboItemsHandler : public PropertyHandler {
 public:
  PropertyInfo info(QObject*, std::string_view path) const override {
    return sameText(path, "Items") ? PropertyInfo{PropKind::StringList, {}} : PropertyInfo{};
  }
  Variant get(QObject* obj, std::string_view) const override {
    return joinQ(static_cast<DBComboBox*>(obj)->itemLines());
  }
  void set(QObject* obj, std::string_view, const Variant& v) const override {
    static_cast<DBComboBox*>(obj)->setItemLines(qLines(v));
  }
  int count(QObject* obj, std::string_view) const override {
    return static_cast<int>(static_cast<DBComboBox*>(obj)->itemLines().size());
  }
};

// Columns_N.Caption, .Width, .Visible, .FieldName of a data grid.
class GridColumnsHandler : public PropertyHandler {
 public:
  // Traced cases: "Columns" gives Collection, "Columns_1" gives Object when column 1 exists,
  // "Columns_1.Width" gives Integer, and "Columns.Width" or an unknown member gives a default
  // PropertyInfo; a negative index is accepted only without a member.
  PropertyInfo info(QObject* obj, std::string_view path) const override {
    auto* g = static_cast<DBGrid*>(obj);
    size_t dot = path.find('.');
    auto [name, index] = splitIndexedName(path.substr(0, dot));
    if (!sameText(name, "Columns") || index == -2) return {};
    if (index < 0)
      return dot == std::string_view::npos ? PropertyInfo{PropKind::Collection, {}}
                                           : PropertyInfo{};
    if (index >= g->gridModel().columnCount()) return {};
    if (dot == std::string_view::npos) return {PropKind::Object, {}};
    // "title" is an alias of "caption"; both, like fieldname, are text.
    std::string m = lowerCopy(path.substr(dot + 1));
    if (m == "caption" || m == "title" || m == "fieldname") return {PropKind::Text, {}};
    if (m == "width") return {PropKind::Integer, {}};
    if (m == "visible") return {PropKind::Bool, {}};
    return {};
  }
  Variant get(QObject* obj, std::string_view path) const override {
    auto* g = static_cast<DBGrid*>(obj);
    size_t dot = path.find('.');
    auto [name, index] = splitIndexedName(path.substr(0, dot));
    // A path without an index reads the whole collection as an array of the column titles.
    if (index < 0) {
      std::vector<Variant> titles;
      for (int c = 0; c < g->gridModel().columnCount(); ++c)
        titles.push_back(g->columnTitle(c).toStdString());
      return Variant::arrayOf(std::move(titles));
    }
    if (dot == std::string_view::npos) return Variant();
    std::string m = lowerCopy(path.substr(dot + 1));
    if (m == "caption" || m == "title") return g->columnTitle(index).toStdString();
    if (m == "fieldname") return g->fieldOfColumn(index)->fieldName();
    if (m == "width") return g->columnWidth(index);
    // Any other member falls through to visibility, which info() admits only as "visible".
    return !g->isColumnHidden(index);
  }
  void set(QObject* obj, std::string_view path, const Variant& v) const override {
    auto* g = static_cast<DBGrid*>(obj);
    size_t dot = path.find('.');
    auto [name, index] = splitIndexedName(path.substr(0, dot));
    // The collection and a column object as a whole cannot be assigned; only their members can.
    if (index < 0 || dot == std::string_view::npos)
      throw PropertyError("Property " + std::string(path) + " is read-only");
    std::string m = lowerCopy(path.substr(dot + 1));
    // Caption and width are stored under the column's field name, while visibility is stored by
    // column index.
    Field* f = g->fieldOfColumn(index);
    if (m == "caption" || m == "title")
      g->setColumnTitle(f->fieldName(), QString::fromStdString(v.toString()));
    else if (m == "width")
      g->setFieldWidth(f->fieldName(), static_cast<int>(std::max<int64_t>(0, v.toInt())));
    else if (m == "visible")
      g->setColumnHidden(index, !v.toBool());
    else
      throw PropertyError("Property " + std::string(path) + " is read-only");
  }
  int count(QObject* obj, std::string_view) const override {
    return static_cast<DBGrid*>(obj)->gridModel().columnCount();
  }
};

}  // namespace

// call_once registers both handlers a single time per process, even when many controls call this
// as they are created, from any thread.
void registerDataAwareProperties() {
  static std::once_flag once;
  std::call_once(once, [] {
    PropertyFacade::registerHandler("kv::DBComboBox", std::make_shared<ComboItemsHandler>());
    PropertyFacade::registerHandler("kv::DBGrid", std::make_shared<GridColumnsHandler>());
  });
}

}  // namespace kv
