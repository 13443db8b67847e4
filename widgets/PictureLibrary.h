#pragma once
// The numbered pictures of toolbars and look-up buttons, and the named
// pictures of the grids (check boxes). Numbers are looked up in one small
// table of icon names of the freely licensed Adwaita theme (its "legacy"
// full-colour icons); a picture whose file is missing is drawn with Qt.
//
// The theme folder is KEELSON_ICON_DIR when set, else
// /usr/share/icons/Adwaita.

#include <QPixmap>
#include <QString>

namespace kv {

class PictureLibrary {
 public:
  // The look-up glyph of every look-up button.
  static constexpr int kLookUpGlyph = 8;

  // Highest picture number.
  static int maxBmpId();
  // Fills `out` with picture number id; false when there is no such number.
  static bool loadBmp(int id, QPixmap& out);
  // The icon name of a number (empty when none).
  static QString iconName(int id);
  // Pictures by name: "CHECKED", "UNCHECKED" (13 x 13).
  static QPixmap named(const QString& name);
};

}  // namespace kv
