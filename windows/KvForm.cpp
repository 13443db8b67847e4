/*
 * A base window that owns a code converter and a language controller and, on its first show, sets
 * fonts and translates by its class chain.
 */
#include "windows/KvForm.h"

#include <QApplication>
#include <QMetaObject>

namespace kv {

TKvForm::TKvForm(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      converter_(new TCodeConverter(this)),
      langController_(new TKvLangController(this)) {
  langController_->setObjectName(QStringLiteral("LangController"));
}

TKvForm::~TKvForm() = default;

std::vector<std::string> TKvForm::ClassChain(const QObject* object) {
  std::vector<std::string> chain;
  // Walks from the most derived meta-object upward, stopping before QWidget, and inserts each name
  // at the front so the outermost comes first.
  for (const QMetaObject* m = object->metaObject(); m && m != &QWidget::staticMetaObject;
       m = m->superClass()) {
    std::string name = m->className();
    if (auto colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
    chain.insert(chain.begin(), name);
  }
  return chain;
}

int TKvForm::TranslateByClassChain() {
  return langController_->TranslateByClasses(this, ClassChain(this));
}

void TKvForm::AdaptControls() {
  if (adapted_) return;
  // The flag is set before the code page test, so the font step runs at most once, whatever the
  // screen's code page.
  adapted_ = true;
  // An English screen still shows the Chinese data: a font that has both.
  if (converter_->uiCodePage() != "437") return;
  QFont f = font();
  f.setFamilies(
      {QStringLiteral("Tahoma"), QString::fromStdString(TCodeConverter::cjkFontFamily())});
  setFont(f);
}

void TKvForm::showEvent(QShowEvent* e) {
  // Read before AdaptControls sets the flag, so translation happens only at the first show.
  bool first = !adapted_;
  AdaptControls();
  if (first && TranslateOnShow) TranslateByClassChain();
  QWidget::showEvent(e);
}

}  // namespace kv
