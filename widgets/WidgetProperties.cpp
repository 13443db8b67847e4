/*
 * Registers, once per process, a property handler for the record-coloured grid class. The handler
 * exposes the three GridColors members to the property facade as integer properties that offer a
 * fixed list of colour identifiers. The data-aware registration runs on every call, before the
 * once-only part.
 */
#include "widgets/WidgetProperties.h"

#include <mutex>

#include "platform/Dispatch.h"
#include "platform/qt/DataAware.h"
#include "platform/qt/PropertyFacade.h"
#include "widgets/FDBGrid.h"

namespace kv {

namespace {

// Choices offered for each colour member; info hands them back together with the Integer kind.
const std::vector<std::string> kColorIds = {
    "clBlack", "clMaroon", "clGreen",      "clOlive",   "clNavy",   "clPurple", "clTeal",
    "clGray",  "clSilver", "clRed",        "clLime",    "clYellow", "clBlue",   "clFuchsia",
    "clAqua",  "clWhite",  "clMoneyGreen", "clSkyBlue", "clCream",  "clMedGray"};

// GridColors.EvenRecColor, .OddRecColor, .FocusRecColor of the record-coloured grid.
class GridColorsHandler : public PropertyHandler {
 public:
  // Matches only a two-part path whose head is GridColors (in any case) and whose tail names one
  // of the three members. Anything else, such as "GridColors" alone or "Font.Size", returns an
  // empty info.
  PropertyInfo info(QObject*, std::string_view path) const override {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos || !sameText(path.substr(0, dot), "GridColors")) return {};
    std::string_view m = path.substr(dot + 1);
    if (sameText(m, "EvenRecColor") || sameText(m, "OddRecColor") || sameText(m, "FocusRecColor"))
      return {PropKind::Integer, kColorIds};
    return {};
  }
  // Assumes info accepted the path and the object is a TFDBGrid. Any tail other than the first two
  // falls through to the focus colour.
  Variant get(QObject* obj, std::string_view path) const override {
    auto* c = static_cast<TFDBGrid*>(obj)->gridColors();
    std::string_view m = path.substr(path.find('.') + 1);
    if (sameText(m, "EvenRecColor")) return static_cast<int64_t>(c->evenRecColor());
    if (sameText(m, "OddRecColor")) return static_cast<int64_t>(c->oddRecColor());
    return static_cast<int64_t>(c->focusRecColor());
  }
  void set(QObject* obj, std::string_view path, const Variant& v) const override {
    auto* c = static_cast<TFDBGrid*>(obj)->gridColors();
    std::string_view m = path.substr(path.find('.') + 1);
    // Only the low 24 bits are kept: 0x1FF0000 is stored as 0xFF0000, and -1 as 0xFFFFFF.
    qlonglong value = static_cast<qlonglong>(v.toInt() & 0xFFFFFF);
    if (sameText(m, "EvenRecColor"))
      c->setEvenRecColor(value);
    else if (sameText(m, "OddRecColor"))
      c->setOddRecColor(value);
    else
      c->setFocusRecColor(value);
  }
};

}  // namespace

void registerWidgetProperties() {
  registerDataAwareProperties();
  // call_once keeps the handler from being registered twice when several widgets call this
  // function.
  static std::once_flag once;
  std::call_once(once, [] {
    PropertyFacade::registerHandler("kv::TFDBGrid", std::make_shared<GridColorsHandler>());
  });
}

}  // namespace kv
