/*
 * Maps picture numbers to theme icon names through a fixed table and loads each picture once from
 * the theme's legacy PNG folders. When no file is usable it falls back to a drawn 16 x 16 picture,
 * and it caches the result per number under a mutex. maxBmpId and iconName scan the same table, so
 * adding a row both raises the highest number and makes that number loadable. The check-box
 * pictures are drawn on each call and never cached.
 */
#include "widgets/PictureLibrary.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

namespace kv {

namespace {

// Number → icon of the theme. Numbers without a use of their own here keep
// a neutral picture so that every number up to the highest one loads.
struct Entry {
  int id;
  const char* icon;
};
// Lookups scan linearly, so ids need not be ordered; if an id repeated, iconName would return its
// first row.
constexpr Entry kTable[] = {
    {1, "document-new"},
    {2, "system-search"},
    {3, "accessories-text-editor"},
    {4, "edit-delete"},
    {5, "document-print"},
    {6, "document-save"},
    {7, "edit-undo"},
    {8, "edit-find"},
    {9, "go-first"},
    {10, "go-previous"},
    {11, "insert-text"},
    {12, "go-next"},
    {13, "go-last"},
    {14, "view-refresh"},
    {15, "application-exit"},
    {16, "help-browser"},
    {17, "accessories-calculator"},
    {18, "mail-attachment"},
    {19, "emblem-default"},
    {20, "edit-redo"},
    {21, "process-stop"},
    {22, "mail-send"},
    {23, "edit-copy"},
    {24, "document-print-preview"},
    {25, "document-save-as"},
    {26, "appointment-new"},
    {27, "accessories-character-map"},
    {28, "edit-find-replace"},
    {29, "document-properties"},
    {30, "view-sort-ascending"},
    {31, "view-sort-descending"},
    {32, "edit-select-all"},
    {33, "edit-clear"},
    {34, "list-add"},
    {35, "list-remove"},
    {36, "go-up"},
    {37, "go-down"},
    {38, "go-top"},
    {39, "go-bottom"},
    {40, "go-jump"},
    {41, "go-home"},
    {42, "document-open"},
    {43, "folder-new"},
    {44, "mail-message-new"},
    {45, "mail-forward"},
    {46, "edit-paste"},
    {47, "edit-cut"},
    {48, "zoom-in"},
    {49, "zoom-out"},
    {50, "zoom-fit-best"},
    {51, "view-fullscreen"},
    {52, "preferences-system"},
    {53, "preferences-desktop"},
    {54, "system-users"},
    {55, "user-info"},
    {56, "dialog-information"},
    {57, "dialog-warning"},
    {58, "dialog-error"},
    {59, "dialog-question"},
    {60, "security-high"},
    {61, "changes-prevent"},
    {62, "changes-allow"},
    {63, "emblem-important"},
    {64, "task-due"},
    {65, "appointment-soon"},
    {66, "document-open-recent"},
    {67, "emblem-documents"},
    {68, "emblem-package"},
    {69, "address-book-new"},
    {70, "insert-link"},
};

QString themeDir() {
  // An empty variable counts as unset and gives the default folder.
  QByteArray env = qgetenv("KEELSON_ICON_DIR");
  return env.isEmpty() ? QStringLiteral("/usr/share/icons/Adwaita") : QString::fromLocal8Bit(env);
}

// The picture drawn when the theme does not have the file: a magnifier for
// look-ups, a plain document otherwise.
QPixmap drawn(int id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Ids 2, 8 (kLookUpGlyph), 28 and 68 get the magnifier; every other number gets the document.
  if (id == PictureLibrary::kLookUpGlyph || id == 2 || id == 28 || id == 68) {
    p.setPen(QPen(QColor(40, 70, 120), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.drawLine(QPointF(9, 9), QPointF(14, 14));
  } else {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(250, 250, 250));
    // Half-pixel offsets put one-pixel lines on pixel centres, so antialiasing keeps them sharp.
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 5.5));
    p.drawLine(QPointF(5.5, 8.5), QPointF(10.5, 8.5));
  }
  return pm;
}

QPixmap checkPicture(bool checked) {
  QPixmap pm(13, 13);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(80, 90, 110));
  p.setBrush(Qt::white);
  // The 12 x 12 square at 0.5 keeps its one-pixel border inside the 13 x 13 pixmap.
  p.drawRect(QRectF(0.5, 0.5, 12, 12));
  if (checked) {
    QPainterPath tick;
    tick.moveTo(3, 6.5);
    tick.lineTo(5.5, 9);
    tick.lineTo(10, 3.5);
    p.setPen(QPen(QColor(20, 110, 40), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  return pm;
}

// Guards the whole find-load-insert in loadBmp, so two callers cannot load the same number at
// once.
std::mutex cacheMutex;
QHash<int, QPixmap>& cache() {
  static QHash<int, QPixmap> c;
  return c;
}

}  // namespace

int PictureLibrary::maxBmpId() {
  int m = 0;
  // Scans the whole table on each call; with the table above the result is 70.
  for (const auto& e : kTable) m = std::max(m, e.id);
  return m;
}

QString PictureLibrary::iconName(int id) {
  for (const auto& e : kTable)
    if (e.id == id) return QString::fromLatin1(e.icon);
  return {};
}

bool PictureLibrary::loadBmp(int id, QPixmap& out) {
  const QString name = iconName(id);
  // Numbers missing from the table fail before the cache is touched, so nothing is cached for
  // them.
  if (name.isEmpty()) return false;
  std::lock_guard lock(cacheMutex);
  auto it = cache().find(id);
  if (it == cache().end()) {
    QPixmap pm;
    // Sizes are tried smallest first; the first file that both exists and decodes wins.
    for (const char* size : {"16x16", "24x24", "32x32", "48x48"}) {
      const QString file = themeDir() + QLatin1Char('/') + QLatin1String(size) +
                           QStringLiteral("/legacy/") + name + QStringLiteral(".png");
      if (QFile::exists(file) && pm.load(file)) break;
    }
    // With no usable file the drawn picture is used, so a number in the table always yields a
    // non-null picture.
    if (pm.isNull()) pm = drawn(id);
    // Only pictures taller than 16 are shrunk: a 48 x 48 file becomes 16 x 16 and a 64 x 32 strip
    // 16 x 8, while a 24 x 16 picture stays as it is.
    if (pm.height() > 16) pm = pm.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    it = cache().insert(id, pm);
  }
  // QPixmap shares its data implicitly, so handing out the cached picture does not duplicate its
  // pixels.
  out = *it;
  return !out.isNull();
}

QPixmap PictureLibrary::named(const QString& name) {
  // Names compare ignoring case; any other name gives a null pixmap.
  if (name.compare(QLatin1String("CHECKED"), Qt::CaseInsensitive) == 0) return checkPicture(true);
  if (name.compare(QLatin1String("UNCHECKED"), Qt::CaseInsensitive) == 0)
    return checkPicture(false);
  return {};
}

}  // namespace kv
