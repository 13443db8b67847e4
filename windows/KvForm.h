#pragma once
// TKvForm: the base of every window and dialog of the framework. It owns the
// window's code converter ("KvConverter") and language controller
// ("LangController") and adapts its controls once, when first shown: on an
// English screen every control gets a font that can still show Chinese
// data, and, unless a subclass switched it off, the window is translated
// with the language package of each class of its chain, the outermost first.
//
// Classes of the chain are the Qt meta-object classes between QWidget and
// the window's own class, so every window class declares Q_OBJECT.

#include <QWidget>
#include <string>
#include <vector>

#include "services/CodeConverter.h"
#include "services/LanguageController.h"

namespace kv {

class TKvForm : public QWidget {
  Q_OBJECT

 public:
  explicit TKvForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
  ~TKvForm() override;

  TCodeConverter& KvConverter() const { return *converter_; }
  TKvLangController& LangController() const { return *langController_; }

  // Whether the first show translates the window (the document windows
  // translate while opening instead).
  bool TranslateOnShow = true;

  // Class names of the window's chain without namespace, the outermost
  // first ("TKvForm", "TfrmRadical", ...).
  static std::vector<std::string> ClassChain(const QObject* object);
  // Applies the language packages of the class chain; how many were found.
  int TranslateByClassChain();

 protected:
  void showEvent(QShowEvent* e) override;
  // Fonts for an English screen; run once before the first show.
  void AdaptControls();

 private:
  TCodeConverter* converter_;
  TKvLangController* langController_;
  bool adapted_ = false;
};

}  // namespace kv
