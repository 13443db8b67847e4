/*
 * Loads a numbered library picture into a flat 16 x 16 tool button and counts its square frames.
 */
#include "widgets/GSpeedButton.h"

#include "platform/qt/DialogService.h"
#include "widgets/PictureLibrary.h"
#include "widgets/WidgetProperties.h"

namespace kv {

TGSpeedButton::TGSpeedButton(QWidget* parent) : QToolButton(parent) {
  registerWidgetProperties();
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(16, 16));
}

void TGSpeedButton::setGlyphIndex(int index) {
  // Repeating the current index does nothing, so a picture that failed to load does not raise its
  // error again.
  if (index == glyphIndex_) return;
  glyphIndex_ = index;
  setText(QString::number(index));
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  // 0 and out-of-range numbers keep the number shown as text, without an icon.
  if (index <= 0 || index > PictureLibrary::maxBmpId()) {
    setIcon(QIcon());
    numGlyphs_ = 0;
    return;
  }
  QPixmap pm;
  if (!PictureLibrary::loadBmp(index, pm) || pm.isNull() || pm.height() == 0) {
    setIcon(QIcon());
    numGlyphs_ = 0;
    MessageRequest r;
    r.text = "读取 BMP 发生错误";
    r.kind = DialogKind::Error;
    r.buttons = dbOK;
    r.owner = this;
    DialogService::instance().messageBox(r);
    return;
  }
  setIcon(QIcon(pm));
  setText(QString());
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  // A 64 x 16 strip gives 4 frames; a picture no wider than it is high gives 1.
  numGlyphs_ = std::max(1, pm.width() / pm.height());
}

}  // namespace kv
