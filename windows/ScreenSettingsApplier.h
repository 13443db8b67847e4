#pragma once
// Applies a company's screen settings (TMT_Doc) to a window's controls:
// published properties by name, the page or panel a control sits on, its
// visibility and caption, user-defined combo items and default texts.
// Controls the document names but the window lacks are skipped, and so are
// properties a control does not publish.

#include <string>

class QObject;
class QWidget;

namespace kv {

class TMT_Doc;

class TScreenSettingsApplier {
 public:
  TScreenSettingsApplier(const TMT_Doc& doc, QWidget* window) : doc_(doc), window_(window) {}

  // Every Component's settings in document order; the ID equal to the
  // window's name means the window itself.
  void ApplyToWindow();
  // Data-aware combo boxes bound to an open dataset take their DefaultText.
  void ApplyDefaultTexts();
  // One setting on one control.
  void SetProperty(QObject* target, const std::string& name, const std::string& value);

 private:
  QObject* component(const std::string& id) const;
  void moveTo(QWidget* control, const std::string& place);

  const TMT_Doc& doc_;
  QWidget* window_;
};

}  // namespace kv
