/*
 * Writes a screen-settings document onto a window's Qt objects. ApplyToWindow looks up each listed
 * component by object name and passes every name/value pair to SetProperty. SetProperty first
 * tries a generic property write typed by the property's kind, then handles a few names itself:
 * reparenting, visibility, caption and combo items. moveTo resolves a place to the head panel, the
 * foot panel or a page of pgHead. ApplyDefaultTexts is a separate step that writes into bound
 * fields, so their dataset must already be open.
 */
#include "windows/ScreenSettingsApplier.h"

#include <QComboBox>
#include <QTabWidget>
#include <QWidget>
#include <cctype>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/PropertyFacade.h"
#include "services/ScreenSettings.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The tab widget and index of a page, when the control is one.
std::pair<QTabWidget*, int> pageOf(QWidget* control) {
  // Walks up to the first tab-widget ancestor, passing the tab widget's internal page stack on the
  // way; the control counts as a page only when indexOf finds it, otherwise the pair is null and
  // -1.
  for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
      int i = tabs->indexOf(control);
      return {i >= 0 ? tabs : nullptr, i};
    }
  return {nullptr, -1};
}

}  // namespace

QObject* TScreenSettingsApplier::component(const std::string& id) const {
  if (id.empty()) return nullptr;
  if (window_->objectName() == qs(id)) return window_;
  // findChild searches the whole object tree recursively and returns one match when several
  // objects share the name.
  return window_->findChild<QObject*>(qs(id));
}

void TScreenSettingsApplier::ApplyToWindow() {
  for (const TMT_Doc::Entry& c : doc_.Components())
    if (QObject* target = component(c.id))
      for (const TMT_Doc::Setting& s : c.settings) SetProperty(target, s.name, s.value);
}

void TScreenSettingsApplier::SetProperty(QObject* target, const std::string& name,
                                         const std::string& value) {
  // Failures from the property layer or from stoll (text that is not a number, or out of range)
  // are dropped here, so the name-based handling below still runs.
  try {
    PropertyInfo info = PropertyFacade::info(target, name);
    switch (info.kind) {
      case PropKind::Integer:
        PropertyFacade::set(target, name, Variant(static_cast<int64_t>(std::stoll(value))));
        break;
      case PropKind::Text:
      case PropKind::StringList:
        PropertyFacade::set(target, name, Variant(value));
        break;
      case PropKind::Bool:
        PropertyFacade::set(target, name, Variant(!TMT_Doc::IsFalseText(value)));
        break;
      default:
        break;  // not published, or not settable from one text
    }
  } catch (const std::exception&) {
    // A value the property cannot take leaves it as it was.
  }
  // Names are compared upper-cased, so they match in any case; these branches run after the
  // generic write, whether or not it succeeded.
  const std::string p = upper(name);
  auto* control = qobject_cast<QWidget*>(target);
  if (p == "PARENT" && control) {
    moveTo(control, value);
  } else if (p == "DCVISIBLE" && control) {
    bool on = !TMT_Doc::IsFalseText(value);
    // A control that is a tab page is hidden by hiding its tab, since hiding the page widget alone
    // would leave its tab in the bar.
    if (auto [tabs, index] = pageOf(control); tabs)
      tabs->setTabVisible(index, on);
    else
      control->setVisible(on);
  } else if (p == "DISPLAYLABEL") {
    try {
      if (PropertyFacade::has(target, "Caption"))
        PropertyFacade::set(target, "Caption", Variant(value));
    } catch (const std::exception&) {
    }
  } else if (p == "ITEMS" && qobject_cast<QComboBox*>(target) &&
             target->objectName().contains("UDF")) {
    // One choice per line, as the lines' user-defined lists take them;
    // joining the lines with tabs would leave a single choice.
    std::string items;
    size_t start = 0;
    // Splits at CR or LF and drops blank lines, so "A\r\n B \r\n" gives "A\nB"; an empty value
    // ends after one pass with no items.
    while (start <= value.size()) {
      size_t end = value.find_first_of("\r\n", start);
      if (end == std::string::npos) end = value.size();
      std::string item = Trim(value.substr(start, end - start));
      if (!item.empty()) items += (items.empty() ? "" : "\n") + item;
      start = end + 1;
    }
    try {
      PropertyFacade::set(target, "Items", Variant(items));
    } catch (const std::exception&) {
    }
  }
}

void TScreenSettingsApplier::moveTo(QWidget* control, const std::string& place) {
  auto reparent = [control](QWidget* to) {
    if (!to || to == control->parentWidget()) return;
    // setParent hides a widget, so a control that was shown is shown again under its new parent.
    bool shown = !control->isHidden();
    control->setParent(to);
    if (shown) control->show();
  };
  // The place matches the display form of the header name or the literal "Header" (likewise for
  // the tail); any other text names a page of pgHead by object name or tab caption.
  if (place == doc_.ToDisplay("单头") || place == "Header") {
    reparent(window_->findChild<QWidget*>("pnlHead"));
  } else if (place == doc_.ToDisplay("单尾") || place == "Tail") {
    reparent(window_->findChild<QWidget*>("pnlFoot"));
  } else if (auto* pages = window_->findChild<QTabWidget*>("pgHead")) {
    for (int i = 0; i < pages->count(); ++i) {
      QWidget* page = pages->widget(i);
      if (page->objectName() == qs(place) || pages->tabText(i) == qs(place)) reparent(page);
    }
  }
}

void TScreenSettingsApplier::ApplyDefaultTexts() {
  for (const TMT_Doc::Entry& c : doc_.Components()) {
    // Only data-aware combos bound to an open dataset and a field take a default; with several
    // DefaultText settings, the last one written stays.
    auto* combo = qobject_cast<DBComboBox*>(component(c.id));
    if (!combo || !combo->dataSource()) continue;
    ClientDataSet* ds = combo->dataSource()->dataSet();
    Field* f = combo->field();
    if (!ds || !ds->active() || !f) continue;
    for (const TMT_Doc::Setting& s : c.settings)
      if (upper(s.name) == "DEFAULTTEXT") f->setAsString(s.value);
  }
}

}  // namespace kv
