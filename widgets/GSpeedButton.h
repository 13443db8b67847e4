#pragma once
// A flat tool button that shows a numbered picture of the picture library.
// Setting GlyphIndex shows the number as text until the picture is loaded;
// 0 or a number above the library's highest clears the picture; a picture
// that fails to load shows the error "读取 BMP 发生错误".

#include <QToolButton>

namespace kv {

class TGSpeedButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(int GlyphIndex READ glyphIndex WRITE setGlyphIndex)
  Q_PROPERTY(int HintIndex READ hintIndex WRITE setHintIndex)
  Q_PROPERTY(int NumGlyphs READ numGlyphs)

 public:
  explicit TGSpeedButton(QWidget* parent = nullptr);

  int glyphIndex() const { return glyphIndex_; }
  void setGlyphIndex(int index);
  int hintIndex() const { return hintIndex_; }
  void setHintIndex(int index) { hintIndex_ = index; }
  int numGlyphs() const { return numGlyphs_; }
  bool hasGlyph() const { return !icon().isNull(); }

 private:
  int glyphIndex_ = -1;
  int hintIndex_ = 0;
  int numGlyphs_ = 0;
};

}  // namespace kv
