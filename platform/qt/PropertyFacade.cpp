/*
 * Reads and writes named properties of Qt objects by text path, with values as Variant. Each
 * PropertyFacade call first asks the registered handlers, the last registered first. Otherwise
 * resolve looks in order at a ComponentAdapter's own properties, the built-in table (matched by
 * name and object class) and then Qt's static and dynamic properties. Paths take the forms Name,
 * Name_N (one line of a string list or one element of a collection), Name.Member (a font member)
 * and Name_N.Member (a member of an element). Every written value first passes through coerce,
 * which checks text against the property's identifiers and shapes it for the setter.
 */
#include "platform/qt/PropertyFacade.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "platform/IniFile.h"

namespace kv {

namespace {

// ASCII lower-casing; the cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Converts through UTF-8 in both directions. The size is passed along so that a view which is not
// null-terminated converts correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string ss(const QString& s) { return s.toStdString(); }

// "Font.Size" gives ["Font", "Size"], each part trimmed; an empty path gives one empty part, and
// "a..b" gives an empty middle part.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t dot = path.find('.', pos);
    parts.push_back(trimCopy(path.substr(pos, dot == std::string_view::npos ? dot : dot - pos)));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts;
}

// ---------------------------------------------------------------- colours

constexpr int64_t kSystemColor = 0xFF000000;

struct ColorId {
  const char* name;
  int64_t value;
};
// Colour identifiers and their values. Plain colours hold red in the low byte, green in the next
// and blue in the third, as toQColor reads them. Values with all of kSystemColor's bits set name a
// palette role through their low byte (see systemRole).
const ColorId kColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clMenu", kSystemColor | 4},
    {"clWindow", kSystemColor | 5},
    {"clMenuText", kSystemColor | 7},
    {"clWindowText", kSystemColor | 8},
    {"clHighlight", kSystemColor | 13},
    {"clHighlightText", kSystemColor | 14},
    {"clBtnFace", kSystemColor | 15},
    {"clGrayText", kSystemColor | 17},
    {"clBtnText", kSystemColor | 18},
    {"clInfoText", kSystemColor | 23},
    {"clInfoBk", kSystemColor | 24},
};

// Every identifier in table order; Color properties and font colour members offer these to coerce.
std::vector<std::string> colorIds() {
  std::vector<std::string> ids;
  for (const auto& c : kColors) ids.emplace_back(c.name);
  return ids;
}

// Maps the low byte of a system colour to a palette role; indices not listed fall back to Window.
QPalette::ColorRole systemRole(int index) {
  switch (index) {
    case 4:
      return QPalette::Window;
    case 5:
      return QPalette::Base;
    case 7:
      return QPalette::WindowText;
    case 8:
      return QPalette::Text;
    case 13:
      return QPalette::Highlight;
    case 14:
      return QPalette::HighlightedText;
    case 15:
      return QPalette::Button;
    case 17:
      return QPalette::PlaceholderText;
    case 18:
      return QPalette::ButtonText;
    case 23:
      return QPalette::ToolTipText;
    case 24:
      return QPalette::ToolTipBase;
    default:
      return QPalette::Window;
  }
}

// nullopt: "no colour of its own" (clNone, clDefault).
std::optional<QColor> toQColor(int64_t v) {
  // These are the values kColors gives clNone and clDefault.
  if (v == 0x1FFFFFFF || v == 0x20000000) return std::nullopt;
  // System colours are read from the application palette at the time of the call.
  if ((v & kSystemColor) == kSystemColor)
    return QApplication::palette().color(systemRole(static_cast<int>(v & 0xFF)));
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

// The inverse of the plain-colour case: a palette colour reads back as its red, green and blue,
// not as an identifier.
int64_t fromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// ---------------------------------------------------------------- values

std::optional<int64_t> parseInteger(std::string_view text) {
  // Accepts an optional sign, then decimal digits, '$' hex or 0x hex: "$1F" gives 31 and "-0x10"
  // gives -16. The prefixes are removed because std::from_chars accepts none.
  std::string t = trimCopy(text);
  int base = 10;
  std::string_view digits = t;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits[0] == '$') {
    base = 16;
    digits.remove_prefix(1);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // "0x" alone is not removed (the size must exceed 2), so it fails below as decimal with trailing
  // text.
  if (digits.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // Text after the digits, or a number beyond int64_t, gives nullopt.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return neg ? -v : v;
}

// Returns the stored identifier, so the result keeps the table's spelling rather than the
// caller's; nullptr when none matches under sameText.
const std::string* findId(const std::vector<std::string>& ids, std::string_view name) {
  for (const auto& id : ids)
    if (sameText(id, name)) return &id;
  return nullptr;
}

// Brings a value into the form a property of the kind takes.
Variant coerce(const PropertyInfo& info, const Variant& v, std::string_view path) {
  // Every failure, including a VariantError from a conversion, becomes a PropertyError naming the
  // path.
  auto fail = [&](const std::string& why) -> PropertyError {
    return PropertyError("Invalid value for property " + std::string(path) + ": " + why);
  };
  try {
    switch (info.kind) {
      case PropKind::Text:
        return v.toString();
      case PropKind::Integer: {
        // Text may be a colour identifier that the property offers or an integer in one of
        // parseInteger's forms, and values that are not text convert directly. An identifier that
        // is listed but is not a colour falls through to parseInteger.
        if (!v.isText()) return v.toInt();
        std::string t = trimCopy(v.toString());
        if (findId(info.identifiers, t)) {
          if (auto c = PropertyFacade::colorValue(t)) return *c;
        }
        if (auto n = parseInteger(t)) return *n;
        throw fail("'" + t + "' is not an integer");
      }
      case PropKind::Float:
        return v.toFloat();
      case PropKind::Bool: {
        if (!v.isText()) return v.toBool();
        std::string t = trimCopy(v.toString());
        // Text accepts True or False under sameText, or any integer with nonzero meaning true: "2"
        // gives true, and "yes" throws.
        if (sameText(t, "True")) return true;
        if (sameText(t, "False")) return false;
        if (auto n = parseInteger(t)) return *n != 0;
        throw fail("'" + t + "' is not a boolean");
      }
      case PropKind::Enum: {
        // A number is an ordinal into the identifiers, so 1 picks the second; text must match an
        // identifier and yields its stored spelling.
        if (!v.isText()) {
          int64_t n = v.toInt();
          if (n < 0 || n >= static_cast<int64_t>(info.identifiers.size()))
            throw fail("ordinal out of range");
          return info.identifiers[static_cast<size_t>(n)];
        }
        std::string t = trimCopy(v.toString());
        if (auto id = findId(info.identifiers, t)) return *id;
        throw fail("'" + t + "' is not one of its identifiers");
      }
      case PropKind::Set: {
        // Brackets are optional on input. The output is always bracketed and comma-separated
        // without spaces, in the order given: " [fsBold, fsItalic ] " gives "[fsBold,fsItalic]",
        // and empty text gives "[]".
        std::string t = trimCopy(v.toString());
        if (!t.empty() && t.front() == '[') t.erase(0, 1);
        if (!t.empty() && t.back() == ']') t.pop_back();
        std::string out = "[";
        size_t pos = 0;
        // The loop runs while pos <= size so that the item after the last comma is read; a
        // trailing comma yields one empty item, which is skipped.
        while (pos <= t.size()) {
          size_t comma = t.find(',', pos);
          std::string item = trimCopy(
              std::string_view(t).substr(pos, comma == std::string::npos ? comma : comma - pos));
          if (!item.empty()) {
            auto id = findId(info.identifiers, item);
            if (!id) throw fail("'" + item + "' is not one of its identifiers");
            if (out.size() > 1) out += ",";
            out += *id;
          }
          if (comma == std::string::npos) break;
          pos = comma + 1;
        }
        return out + "]";
      }
      case PropKind::StringList: {
        // A one-dimensional array becomes its elements, from the low bound to the high bound,
        // joined with newlines; anything else is taken as text.
        if (v.isArray() && v.dimCount() == 1) {
          std::vector<std::string> ls;
          for (int i = v.lowBound(); i <= v.highBound(); ++i) ls.push_back(v[i].toString());
          return joinLines(ls);
        }
        return v.toString();
      }
      default:
        // Other kinds, Font among them, pass through unconverted.
        return v;
    }
  } catch (const VariantError& e) {
    throw fail(e.what());
  }
}

// ---------------------------------------------------------------- widgets

QTabWidget* tabOwner(QObject* obj, int* index = nullptr) {
  // A page of a QTabWidget sits in the tab widget's internal QStackedWidget, so the grandparent is
  // checked; index receives the page's tab position.
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w) return nullptr;
  auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
  if (!stack) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return nullptr;
  int i = tabs->indexOf(w);
  if (i < 0) return nullptr;
  if (index) *index = i;
  return tabs;
}

// A QTreeWidget without root decoration stands for a list view and one with it for a tree view;
// other classes are neither.
bool isListView(QObject* obj) {
  auto* t = qobject_cast<QTreeWidget*>(obj);
  return t && !t->rootIsDecorated();
}
bool isTreeView(QObject* obj) {
  auto* t = qobject_cast<QTreeWidget*>(obj);
  return t && t->rootIsDecorated();
}

// Nodes of a tree in the order the platform's flat node list has them.
void collectNodes(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  // Pre-order, so for A with children B (whose child is D) and C the order is A, B, D, C.
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) collectNodes(item->child(i), out);
}
std::vector<QTreeWidgetItem*> treeNodes(QTreeWidget* t) {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < t->topLevelItemCount(); ++i) collectNodes(t->topLevelItem(i), out);
  return out;
}

// Panels are the status bar's direct QLabel children, in its child order; other children are
// skipped.
std::vector<QLabel*> statusPanels(QStatusBar* bar) {
  std::vector<QLabel*> out;
  for (QObject* c : bar->children())
    if (auto* l = qobject_cast<QLabel*>(c)) out.push_back(l);
  return out;
}

// Lines of combo items, list rows, tab texts or an editor's plain text; any other object gives
// none.
std::vector<std::string> stringListOf(QObject* obj) {
  std::vector<std::string> out;
  if (auto* c = qobject_cast<QComboBox*>(obj)) {
    for (int i = 0; i < c->count(); ++i) out.push_back(ss(c->itemText(i)));
  } else if (auto* l = qobject_cast<QListWidget*>(obj)) {
    for (int i = 0; i < l->count(); ++i) out.push_back(ss(l->item(i)->text()));
  } else if (auto* b = qobject_cast<QTabBar*>(obj)) {
    for (int i = 0; i < b->count(); ++i) out.push_back(ss(b->tabText(i)));
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(obj)) {
    out = splitLines(ss(p->toPlainText()));
  } else if (auto* t = qobject_cast<QTextEdit*>(obj)) {
    out = splitLines(ss(t->toPlainText()));
  }
  return out;
}

// Replaces the lines; a list keeps its selected index when it still exists.
void setStringListOf(QObject* obj, const std::vector<std::string>& ls) {
  if (auto* c = qobject_cast<QComboBox*>(obj)) {
    // Signals are blocked while rebuilding. The old index is restored if it still exists,
    // otherwise nothing is selected, and an editable combo with no selection gets its typed text
    // back.
    int sel = c->currentIndex();
    QString edit = c->isEditable() ? c->currentText() : QString();
    QSignalBlocker block(c);
    c->clear();
    for (const auto& s : ls) c->addItem(qs(s));
    c->setCurrentIndex(sel < c->count() ? sel : -1);
    if (c->isEditable() && sel < 0) c->setEditText(edit);
  } else if (auto* l = qobject_cast<QListWidget*>(obj)) {
    int sel = l->currentRow();
    QSignalBlocker block(l);
    l->clear();
    for (const auto& s : ls) l->addItem(qs(s));
    if (sel < l->count()) l->setCurrentRow(sel);
  } else if (auto* b = qobject_cast<QTabBar*>(obj)) {
    // Tabs are reused in place: extra ones are removed from the end, existing ones renamed and
    // missing ones appended.
    int sel = b->currentIndex();
    QSignalBlocker block(b);
    while (b->count() > static_cast<int>(ls.size())) b->removeTab(b->count() - 1);
    for (size_t i = 0; i < ls.size(); ++i) {
      if (static_cast<int>(i) < b->count())
        b->setTabText(static_cast<int>(i), qs(ls[i]));
      else
        b->addTab(qs(ls[i]));
    }
    if (sel < b->count()) b->setCurrentIndex(sel);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(obj)) {
    p->setPlainText(qs(joinLines(ls)));
  } else if (auto* t = qobject_cast<QTextEdit*>(obj)) {
    t->setPlainText(qs(joinLines(ls)));
  }
}

// ---------------------------------------------------------------- fonts

QWidget* titleHost(QObject* obj) {
  // The header carries the title font of a table or tree view; other objects have none, which
  // hasFont reports.
  if (auto* t = qobject_cast<QTableView*>(obj)) return t->horizontalHeader();
  if (auto* t = qobject_cast<QTreeView*>(obj)) return t->header();
  return nullptr;
}

// "font" applies to any widget or action, "titlefont" only to table and tree views, and any other
// name to nothing.
bool hasFont(QObject* obj, const std::string& which) {
  if (which == "font") return qobject_cast<QWidget*>(obj) || qobject_cast<QAction*>(obj);
  if (which == "titlefont") return titleHost(obj) != nullptr;
  return false;
}

// Callers check hasFont first: the title font needs a header, and any object other than an action
// is taken to be a QWidget.
QFont fontOf(QObject* obj, const std::string& which) {
  if (which == "titlefont") return titleHost(obj)->font();
  if (auto* a = qobject_cast<QAction*>(obj)) return a->font();
  return static_cast<QWidget*>(obj)->font();
}

void setFontOf(QObject* obj, const std::string& which, const QFont& f) {
  if (which == "titlefont") {
    titleHost(obj)->setFont(f);
  } else if (auto* a = qobject_cast<QAction*>(obj)) {
    a->setFont(f);
  } else {
    static_cast<QWidget*>(obj)->setFont(f);
  }
}

// Font colour lives in the palette of the widget or header, so a QAction has no color member.
QWidget* fontColorHost(QObject* obj, const std::string& which) {
  if (which == "titlefont") return titleHost(obj);
  return qobject_cast<QWidget*>(obj);
}

const std::vector<std::string> kFontStyles = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// An unknown member gives an empty info, which resolve treats as no property.
PropertyInfo fontMemberInfo(QObject* obj, const std::string& which, const std::string& m) {
  if (m == "name") return {PropKind::Text, {}};
  // charset is an Integer without identifiers, style a Set over the four fs names, and color an
  // Integer that offers the colour identifiers.
  if (m == "size" || m == "height" || m == "charset") return {PropKind::Integer, {}};
  if (m == "style") return {PropKind::Set, kFontStyles};
  if (m == "color" && fontColorHost(obj, which)) return {PropKind::Integer, colorIds()};
  return {};
}

// Charsets are kept as dynamic properties on the object, separately for Font and TitleFont.
const char* charsetKey(const std::string& which) {
  return which == "titlefont" ? "kvTitleCharset" : "kvCharset";
}

Variant fontMemberGet(QObject* obj, const std::string& which, const std::string& m) {
  QFont f = fontOf(obj, which);
  if (m == "name") return ss(f.family());
  // size is the rounded point size; height is the pixel height at 96 per inch, negated. 12 pt
  // gives size 12 and height -16.
  if (m == "size") return static_cast<int64_t>(std::lround(f.pointSizeF()));
  if (m == "height") return static_cast<int64_t>(-std::lround(f.pointSizeF() * 96.0 / 72.0));
  if (m == "charset")
    return PropertyFacade::fontCharset(obj, which == "titlefont" ? "TitleFont" : "Font");
  // style lists the attributes that are on in a fixed order, for example "[fsBold,fsUnderline]";
  // none gives "[]".
  if (m == "style") {
    std::string s = "[";
    auto add = [&](bool on, const char* id) {
      if (!on) return;
      if (s.size() > 1) s += ",";
      s += id;
    };
    add(f.bold(), "fsBold");
    add(f.italic(), "fsItalic");
    add(f.underline(), "fsUnderline");
    add(f.strikeOut(), "fsStrikeOut");
    return s + "]";
  }
  // Only color is left here, since fontMemberInfo admits no other member; it is the foreground
  // colour of the widget or header.
  QWidget* host = fontColorHost(obj, which);
  return fromQColor(host->palette().color(host->foregroundRole()));
}

void fontMemberSet(QObject* obj, const std::string& which, const std::string& m, const Variant& v) {
  if (m == "charset") {
    // The charset is only recorded on the object; the QFont is left as it was.
    PropertyFacade::setFontCharset(obj, which == "titlefont" ? "TitleFont" : "Font",
                                   static_cast<int>(v.toInt()));
    return;
  }
  if (m == "color") {
    QWidget* host = fontColorHost(obj, which);
    QPalette p = host->palette();
    auto c = toQColor(v.toInt());
    // clNone and clDefault restore the application palette's foreground colour.
    p.setColor(host->foregroundRole(),
               c ? *c : QApplication::palette().color(host->foregroundRole()));
    host->setPalette(p);
    return;
  }
  QFont f = fontOf(obj, which);
  if (m == "name") {
    f.setFamily(qs(v.toString()));
  } else if (m == "size") {
    int64_t n = v.toInt();
    // Point sizes outside 1..1000 are refused before the font is touched.
    if (n <= 0 || n > 1000) throw PropertyError("Invalid font size " + std::to_string(n));
    f.setPointSize(static_cast<int>(n));
  } else if (m == "height") {
    int64_t n = v.toInt();
    int px = static_cast<int>(std::llabs(n));
    if (px == 0 || px > 1000) throw PropertyError("Invalid font height " + std::to_string(n));
    // A negative height is points at 96 per inch (-16 gives 12 pt), a positive one is pixels (16
    // gives a 16-pixel font), and zero or more than 1000 either way is refused.
    if (n < 0)
      f.setPointSizeF(px * 72.0 / 96.0);
    else
      f.setPixelSize(px);
  } else if (m == "style") {
    // Every style is set: those found in the text turn on and all others off, so "[]" clears them.
    // Matching is by lower-case substring, and none of the four names contains another.
    std::string s = lower(v.toString());
    auto on = [&](const char* id) { return s.find(lower(id)) != std::string::npos; };
    f.setBold(on("fsBold"));
    f.setItalic(on("fsItalic"));
    f.setUnderline(on("fsUnderline"));
    f.setStrikeOut(on("fsStrikeOut"));
  }
  // Name, size, height and style are written back through the same host that fontOf read.
  setFontOf(obj, which, f);
}

// ---------------------------------------------------------------- table

struct Entry {
  // One built-in property. applies selects the objects it serves, get reads, set writes a value
  // that coerce has already converted, and ids lists the identifiers coerce checks against. A null
  // set makes the property read-only.
  Entry(const char* n, PropKind k, std::function<bool(QObject*)> a,
        std::function<Variant(QObject*)> g, std::function<void(QObject*, const Variant&)> s,
        std::vector<std::string> i = {})
      : name(n),
        kind(k),
        applies(std::move(a)),
        get(std::move(g)),
        set(std::move(s)),
        ids(std::move(i)) {}
  const char* name;
  PropKind kind;
  std::function<bool(QObject*)> applies;
  std::function<Variant(QObject*)> get;
  std::function<void(QObject*, const Variant&)> set;  // value already coerced
  std::vector<std::string> ids;
};

template <class T>
bool is(QObject* o) {
  return qobject_cast<T*>(o) != nullptr;
}
// as is used only after the entry's applies has checked the class, so the cast here checks
// nothing.
template <class T>
T* as(QObject* o) {
  return static_cast<T*>(o);
}

bool isWindowWidget(QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  return w && w->isWindow();
}

const std::vector<std::string> kComboStyles = {"csDropDown", "csSimple", "csDropDownList",
                                               "csOwnerDrawFixed", "csOwnerDrawVariable"};
const std::vector<std::string> kListStyles = {"lbStandard", "lbOwnerDrawFixed",
                                              "lbOwnerDrawVariable"};
const std::vector<std::string> kAlignments = {"taLeftJustify", "taRightJustify", "taCenter"};

// Vertical centring is always added; any id but the two named ones is left-justified.
Qt::Alignment toQtAlign(const std::string& id) {
  if (id == "taRightJustify") return Qt::AlignRight | Qt::AlignVCenter;
  if (id == "taCenter") return Qt::AlignHCenter | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}
// Right wins over centre; anything else reads as left-justified.
std::string fromQtAlign(Qt::Alignment a) {
  if (a & Qt::AlignRight) return "taRightJustify";
  if (a & Qt::AlignHCenter) return "taCenter";
  return "taLeftJustify";
}

const std::vector<Entry>& table() {
  // Built once on first use; a function-local static is initialised only once even when callers
  // race.
  static const std::vector<Entry> t = [] {
    // findEntry takes the first entry whose name matches and whose applies accepts the object, so
    // order matters. A tab page's Caption is its tab text, and a QMenu, itself a window, reports
    // its title rather than its window title.
    std::vector<Entry> e;
    auto text = [](const QString& s) { return Variant(ss(s)); };
    // Caption
    e.push_back({"Caption", PropKind::Text, [](QObject* o) { return tabOwner(o) != nullptr; },
                 [=](QObject* o) {
                   int i = 0;
                   return text(tabOwner(o, &i)->tabText(i));
                 },
                 [](QObject* o, const Variant& v) {
                   int i = 0;
                   tabOwner(o, &i)->setTabText(i, qs(v.toString()));
                 }});
    e.push_back({"Caption", PropKind::Text, is<QAction>,
                 [=](QObject* o) { return text(as<QAction>(o)->text()); },
                 [](QObject* o, const Variant& v) { as<QAction>(o)->setText(qs(v.toString())); }});
    e.push_back(
        {"Caption", PropKind::Text, is<QAbstractButton>,
         [=](QObject* o) { return text(as<QAbstractButton>(o)->text()); },
         [](QObject* o, const Variant& v) { as<QAbstractButton>(o)->setText(qs(v.toString())); }});
    e.push_back({"Caption", PropKind::Text, is<QLabel>,
                 [=](QObject* o) { return text(as<QLabel>(o)->text()); },
                 [](QObject* o, const Variant& v) { as<QLabel>(o)->setText(qs(v.toString())); }});
    e.push_back(
        {"Caption", PropKind::Text, is<QGroupBox>,
         [=](QObject* o) { return text(as<QGroupBox>(o)->title()); },
         [](QObject* o, const Variant& v) { as<QGroupBox>(o)->setTitle(qs(v.toString())); }});
    e.push_back({"Caption", PropKind::Text, is<QMenu>,
                 [=](QObject* o) { return text(as<QMenu>(o)->title()); },
                 [](QObject* o, const Variant& v) { as<QMenu>(o)->setTitle(qs(v.toString())); }});
    // Windows and dock widgets use their window title; other plain widgets have no Caption.
    e.push_back(
        {"Caption", PropKind::Text,
         [](QObject* o) { return is<QDockWidget>(o) || isWindowWidget(o); },
         [=](QObject* o) { return text(as<QWidget>(o)->windowTitle()); },
         [](QObject* o, const Variant& v) { as<QWidget>(o)->setWindowTitle(qs(v.toString())); }});
    // Hint
    e.push_back(
        {"Hint", PropKind::Text, is<QAction>,
         [=](QObject* o) { return text(as<QAction>(o)->toolTip()); },
         [](QObject* o, const Variant& v) { as<QAction>(o)->setToolTip(qs(v.toString())); }});
    e.push_back(
        {"Hint", PropKind::Text, is<QWidget>,
         [=](QObject* o) { return text(as<QWidget>(o)->toolTip()); },
         [](QObject* o, const Variant& v) { as<QWidget>(o)->setToolTip(qs(v.toString())); }});
    // Text
    e.push_back(
        {"Text", PropKind::Text, is<QLineEdit>,
         [=](QObject* o) { return text(as<QLineEdit>(o)->text()); },
         [](QObject* o, const Variant& v) { as<QLineEdit>(o)->setText(qs(v.toString())); }});
    e.push_back({"Text", PropKind::Text, is<QComboBox>,
                 [=](QObject* o) { return text(as<QComboBox>(o)->currentText()); },
                 [](QObject* o, const Variant& v) {
                   auto* c = as<QComboBox>(o);
                   // An editable combo takes any text; a non-editable one selects a matching item
                   // and ignores text it does not hold.
                   if (c->isEditable()) {
                     c->setEditText(qs(v.toString()));
                   } else {
                     int i = c->findText(qs(v.toString()));
                     if (i >= 0) c->setCurrentIndex(i);
                   }
                 }});
    e.push_back({"Text", PropKind::Text, is<QPlainTextEdit>,
                 [=](QObject* o) { return text(as<QPlainTextEdit>(o)->toPlainText()); },
                 [](QObject* o, const Variant& v) {
                   as<QPlainTextEdit>(o)->setPlainText(qs(v.toString()));
                 }});
    e.push_back(
        {"Text", PropKind::Text, is<QTextEdit>,
         [=](QObject* o) { return text(as<QTextEdit>(o)->toPlainText()); },
         [](QObject* o, const Variant& v) { as<QTextEdit>(o)->setPlainText(qs(v.toString())); }});
    // String lists
    auto list = [](QObject* o) { return Variant(joinLines(stringListOf(o))); };
    auto setList = [](QObject* o, const Variant& v) {
      setStringListOf(o, splitLines(v.toString()));
    };
    // Items, Tabs and Lines share the line-based getter and setter, so their values are item texts
    // joined with newlines.
    e.push_back({"Items", PropKind::StringList,
                 [](QObject* o) { return is<QComboBox>(o) || is<QListWidget>(o); }, list, setList});
    e.push_back({"Tabs", PropKind::StringList, is<QTabBar>, list, setList});
    e.push_back({"Lines", PropKind::StringList,
                 [](QObject* o) { return is<QPlainTextEdit>(o) || is<QTextEdit>(o); }, list,
                 setList});
    // Collections
    e.push_back({"Items", PropKind::Collection, is<QTreeWidget>,
                 [](QObject* o) {
                   // In a tree view Items lists every node in pre-order (see treeNodes); in a list
                   // view it lists only the top-level rows. Only the first column's text is given,
                   // and with no setter the array is read-only.
                   auto* t = as<QTreeWidget>(o);
                   std::vector<Variant> v;
                   if (isListView(o)) {
                     for (int i = 0; i < t->topLevelItemCount(); ++i)
                       v.push_back(ss(t->topLevelItem(i)->text(0)));
                   } else {
                     for (auto* n : treeNodes(t)) v.push_back(ss(n->text(0)));
                   }
                   return Variant::arrayOf(std::move(v));
                 },
                 nullptr});
    // Column captions come from the tree's header item or the table's horizontal header items,
    // with an empty string where a table column has none.
    e.push_back({"Columns", PropKind::Collection,
                 [](QObject* o) { return is<QTreeWidget>(o) || is<QTableWidget>(o); },
                 [](QObject* o) {
                   std::vector<Variant> v;
                   if (auto* t = qobject_cast<QTreeWidget*>(o)) {
                     for (int i = 0; i < t->columnCount(); ++i)
                       v.push_back(ss(t->headerItem()->text(i)));
                   } else {
                     auto* g = as<QTableWidget>(o);
                     for (int i = 0; i < g->columnCount(); ++i) {
                       auto* h = g->horizontalHeaderItem(i);
                       v.push_back(h ? ss(h->text()) : std::string());
                     }
                   }
                   return Variant::arrayOf(std::move(v));
                 },
                 nullptr});
    e.push_back({"Panels", PropKind::Collection, is<QStatusBar>,
                 [](QObject* o) {
                   std::vector<Variant> v;
                   for (auto* l : statusPanels(as<QStatusBar>(o))) v.push_back(ss(l->text()));
                   return Variant::arrayOf(std::move(v));
                 },
                 [](QObject* o, const Variant& v) {
                   auto panels = statusPanels(as<QStatusBar>(o));
                   // Texts go to panels by position from the array's low bound. Extra texts are
                   // ignored, and panels left without a text keep theirs.
                   if (!v.isArray()) throw PropertyError("Panels takes an array of texts");
                   for (int i = v.lowBound(); i <= v.highBound(); ++i) {
                     size_t k = static_cast<size_t>(i - v.lowBound());
                     if (k < panels.size()) panels[k]->setText(qs(v[i].toString()));
                   }
                 }});
    // Fonts
    e.push_back({"Font", PropKind::Font, [](QObject* o) { return hasFont(o, "font"); },
                 [](QObject* o) { return Variant(ss(fontOf(o, "font").toString())); },
                 [](QObject* o, const Variant& v) {
                   // Font and TitleFont as a whole use QFont's string form; text that QFont cannot
                   // parse is refused.
                   QFont f;
                   if (!f.fromString(qs(v.toString()))) throw PropertyError("Invalid font text");
                   setFontOf(o, "font", f);
                 }});
    e.push_back({"TitleFont", PropKind::Font, [](QObject* o) { return hasFont(o, "titlefont"); },
                 [](QObject* o) { return Variant(ss(fontOf(o, "titlefont").toString())); },
                 [](QObject* o, const Variant& v) {
                   QFont f;
                   if (!f.fromString(qs(v.toString()))) throw PropertyError("Invalid font text");
                   setFontOf(o, "titlefont", f);
                 }});
    // ParentFont reads true while the widget has not set a font of its own.
    e.push_back({"ParentFont", PropKind::Bool, is<QWidget>,
                 [](QObject* o) { return Variant(!as<QWidget>(o)->testAttribute(Qt::WA_SetFont)); },
                 [](QObject* o, const Variant& v) {
                   auto* w = as<QWidget>(o);
                   if (v.toBool()) {
                     w->setFont(QFont());  // an unresolved font follows the parent again
                   } else if (!w->testAttribute(Qt::WA_SetFont)) {
                     // Setting family and size again from the resolved font marks them as set, so
                     // the widget keeps its current look but stops following the parent.
                     QFont f = w->font();
                     f.setFamily(f.family());
                     f.setPointSizeF(f.pointSizeF());
                     w->setFont(f);
                   }
                 }});
    // State
    e.push_back({"Visible", PropKind::Bool, is<QAction>,
                 [](QObject* o) { return Variant(as<QAction>(o)->isVisible()); },
                 [](QObject* o, const Variant& v) { as<QAction>(o)->setVisible(v.toBool()); }});
    // Visible reads the widget's own hidden flag, so a widget inside a hidden parent still reads
    // true.
    e.push_back({"Visible", PropKind::Bool, is<QWidget>,
                 [](QObject* o) { return Variant(!as<QWidget>(o)->isHidden()); },
                 [](QObject* o, const Variant& v) { as<QWidget>(o)->setVisible(v.toBool()); }});
    e.push_back({"Enabled", PropKind::Bool, is<QAction>,
                 [](QObject* o) { return Variant(as<QAction>(o)->isEnabled()); },
                 [](QObject* o, const Variant& v) { as<QAction>(o)->setEnabled(v.toBool()); }});
    e.push_back(
        {"Enabled", PropKind::Bool, is<QWidget>,
         [](QObject* o) { return Variant(!as<QWidget>(o)->testAttribute(Qt::WA_Disabled)); },
         [](QObject* o, const Variant& v) { as<QWidget>(o)->setEnabled(v.toBool()); }});
    e.push_back({"TabVisible", PropKind::Bool, [](QObject* o) { return tabOwner(o) != nullptr; },
                 [](QObject* o) {
                   int i = 0;
                   return Variant(tabOwner(o, &i)->isTabVisible(i));
                 },
                 [](QObject* o, const Variant& v) {
                   int i = 0;
                   tabOwner(o, &i)->setTabVisible(i, v.toBool());
                 }});
    // PageIndex is the page's position among the tabs, and setting it moves the tab within the
    // clamped range: with 3 tabs, 7 moves it to the end.
    e.push_back({"PageIndex", PropKind::Integer, [](QObject* o) { return tabOwner(o) != nullptr; },
                 [](QObject* o) {
                   int i = 0;
                   tabOwner(o, &i);
                   return Variant(i);
                 },
                 [](QObject* o, const Variant& v) {
                   int i = 0;
                   QTabWidget* t = tabOwner(o, &i);
                   int to = static_cast<int>(std::clamp<int64_t>(v.toInt(), 0, t->count() - 1));
                   t->tabBar()->moveTab(i, to);
                 }});
    e.push_back({"Checked", PropKind::Bool, is<QAction>,
                 [](QObject* o) { return Variant(as<QAction>(o)->isChecked()); },
                 [](QObject* o, const Variant& v) {
                   // Made checkable first, since Qt ignores setChecked on an action or button that
                   // is not checkable.
                   as<QAction>(o)->setCheckable(true);
                   as<QAction>(o)->setChecked(v.toBool());
                 }});
    e.push_back({"Checked", PropKind::Bool, is<QAbstractButton>,
                 [](QObject* o) { return Variant(as<QAbstractButton>(o)->isChecked()); },
                 [](QObject* o, const Variant& v) {
                   as<QAbstractButton>(o)->setCheckable(true);
                   as<QAbstractButton>(o)->setChecked(v.toBool());
                 }});
    auto roGet = [](QObject* o) -> Variant {
      if (auto* l = qobject_cast<QLineEdit*>(o)) return l->isReadOnly();
      if (auto* p = qobject_cast<QPlainTextEdit*>(o)) return p->isReadOnly();
      if (auto* t = qobject_cast<QTextEdit*>(o)) return t->isReadOnly();
      // applies guarantees a spin box when none of the three editor classes matches.
      return as<QAbstractSpinBox>(o)->isReadOnly();
    };
    e.push_back({"ReadOnly", PropKind::Bool,
                 [](QObject* o) {
                   return is<QLineEdit>(o) || is<QPlainTextEdit>(o) || is<QTextEdit>(o) ||
                          is<QAbstractSpinBox>(o);
                 },
                 roGet,
                 [](QObject* o, const Variant& v) {
                   bool b = v.toBool();
                   if (auto* l = qobject_cast<QLineEdit*>(o))
                     l->setReadOnly(b);
                   else if (auto* p = qobject_cast<QPlainTextEdit*>(o))
                     p->setReadOnly(b);
                   else if (auto* t = qobject_cast<QTextEdit*>(o))
                     t->setReadOnly(b);
                   else
                     as<QAbstractSpinBox>(o)->setReadOnly(b);
                 }});
    e.push_back({"ItemIndex", PropKind::Integer,
                 [](QObject* o) {
                   return is<QComboBox>(o) || is<QListWidget>(o) || is<QTabBar>(o) ||
                          is<QTabWidget>(o);
                 },
                 [](QObject* o) -> Variant {
                   if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentIndex();
                   if (auto* l = qobject_cast<QListWidget*>(o)) return l->currentRow();
                   if (auto* b = qobject_cast<QTabBar*>(o)) return b->currentIndex();
                   return as<QTabWidget>(o)->currentIndex();
                 },
                 [](QObject* o, const Variant& v) {
                   int i = static_cast<int>(v.toInt());
                   if (auto* c = qobject_cast<QComboBox*>(o))
                     c->setCurrentIndex(i);
                   else if (auto* l = qobject_cast<QListWidget*>(o))
                     l->setCurrentRow(i);
                   else if (auto* b = qobject_cast<QTabBar*>(o))
                     b->setCurrentIndex(i);
                   else
                     as<QTabWidget>(o)->setCurrentIndex(i);
                 }});
    e.push_back({"MaxLength", PropKind::Integer, is<QLineEdit>,
                 [](QObject* o) { return Variant(as<QLineEdit>(o)->maxLength()); },
                 [](QObject* o, const Variant& v) {
                   int64_t n = v.toInt();
                   // Zero or less restores QLineEdit's default of 32767.
                   as<QLineEdit>(o)->setMaxLength(n <= 0 ? 32767 : static_cast<int>(n));
                 }});
    // Style: Qt draws every list itself, so the owner-draw styles only record
    // the choice; the drop-down styles decide whether the text is editable.
    e.push_back({"Style", PropKind::Enum, is<QComboBox>,
                 [](QObject* o) -> Variant {
                   // kvStyle is a dynamic property holding the last identifier set; until one is
                   // set, the style is derived from editability.
                   QVariant s = o->property("kvStyle");
                   if (s.isValid()) return ss(s.toString());
                   return as<QComboBox>(o)->isEditable() ? "csDropDown" : "csDropDownList";
                 },
                 [](QObject* o, const Variant& v) {
                   std::string id = v.toString();
                   auto* c = as<QComboBox>(o);
                   // The current index is taken first and selected again once editability has
                   // changed.
                   int sel = c->currentIndex();
                   if (id == "csDropDown" || id == "csSimple") c->setEditable(true);
                   if (id == "csDropDownList") c->setEditable(false);
                   if (sel < c->count()) c->setCurrentIndex(sel);
                   o->setProperty("kvStyle", qs(id));
                 },
                 kComboStyles});
    e.push_back({"Style", PropKind::Enum, is<QListWidget>,
                 [](QObject* o) -> Variant {
                   QVariant s = o->property("kvStyle");
                   // List styles are only recorded in kvStyle, and read lbStandard until one is
                   // set.
                   return s.isValid() ? ss(s.toString()) : std::string("lbStandard");
                 },
                 [](QObject* o, const Variant& v) { o->setProperty("kvStyle", qs(v.toString())); },
                 kListStyles});
    e.push_back({"Alignment", PropKind::Enum,
                 [](QObject* o) { return is<QLabel>(o) || is<QLineEdit>(o); },
                 [](QObject* o) -> Variant {
                   if (auto* l = qobject_cast<QLabel*>(o)) return fromQtAlign(l->alignment());
                   return fromQtAlign(as<QLineEdit>(o)->alignment());
                 },
                 [](QObject* o, const Variant& v) {
                   auto a = toQtAlign(v.toString());
                   if (auto* l = qobject_cast<QLabel*>(o))
                     l->setAlignment(a);
                   else
                     as<QLineEdit>(o)->setAlignment(a);
                 },
                 kAlignments});
    // Colour and geometry
    e.push_back({"Color", PropKind::Integer, is<QWidget>,
                 [](QObject* o) {
                   auto* w = as<QWidget>(o);
                   // Reads the current background as a plain colour value, so a system or default
                   // colour reads back as its red, green and blue.
                   return Variant(fromQColor(w->palette().color(w->backgroundRole())));
                 },
                 [](QObject* o, const Variant& v) {
                   auto* w = as<QWidget>(o);
                   // clNone and clDefault restore the application background and turn autofill
                   // off; any other colour is painted with autofill on.
                   auto c = toQColor(v.toInt());
                   QPalette p = w->palette();
                   p.setColor(w->backgroundRole(),
                              c ? *c : QApplication::palette().color(w->backgroundRole()));
                   w->setPalette(p);
                   w->setAutoFillBackground(c.has_value());
                 },
                 colorIds()});
    // Left, Top, Width and Height share one reader and one writer, and which picks x, y, width or
    // height. Writes are clamped to plus or minus 100000, sizes to at least 0, and the other
    // coordinate is kept.
    auto geo = [&e](const char* name, int which) {
      e.push_back({name, PropKind::Integer, is<QWidget>,
                   [which](QObject* o) {
                     QRect r = as<QWidget>(o)->geometry();
                     int vals[] = {r.x(), r.y(), r.width(), r.height()};
                     return Variant(vals[which]);
                   },
                   [which](QObject* o, const Variant& v) {
                     auto* w = as<QWidget>(o);
                     QRect r = w->geometry();
                     int n = static_cast<int>(std::clamp<int64_t>(v.toInt(), -100000, 100000));
                     if (which == 0) w->move(n, r.y());
                     if (which == 1) w->move(r.x(), n);
                     if (which == 2) w->resize(std::max(0, n), r.height());
                     if (which == 3) w->resize(r.width(), std::max(0, n));
                   }});
    };
    geo("Left", 0);
    geo("Top", 1);
    geo("Width", 2);
    geo("Height", 3);
    // Identity
    e.push_back({"Name", PropKind::Text, [](QObject*) { return true; },
                 [=](QObject* o) { return text(o->objectName()); },
                 [](QObject* o, const Variant& v) { o->setObjectName(qs(v.toString())); }});
    // Name and Tag apply to every object; Tag is a dynamic property that reads 0 until it is set.
    e.push_back(
        {"Tag", PropKind::Integer, [](QObject*) { return true; },
         [](QObject* o) { return Variant(static_cast<int64_t>(o->property("Tag").toLongLong())); },
         [](QObject* o, const Variant& v) {
           o->setProperty("Tag", static_cast<qlonglong>(v.toInt()));
         }});
    return e;
  }();
  return t;
}

// The name is matched with sameText, and the first entry that also applies to the object wins.
const Entry* findEntry(QObject* obj, std::string_view name) {
  for (const auto& e : table())
    if (sameText(e.name, name) && e.applies(obj)) return &e;
  return nullptr;
}

// Qt's own properties, static or dynamic, by name without case.
// The system's own property names mean something else than Qt's properties
// of the same name (a button's "text" is its Caption), so Qt's classes do not
// answer for them; widgets of this project that declare them still do.
bool reservedName(std::string_view name) {
  // Every name the table serves; metaIndex hides Qt-class properties that have one of these names.
  static const char* kReserved[] = {
      "Caption", "Hint",      "Text",    "Items",      "Lines",      "Font",     "TitleFont",
      "Visible", "Enabled",   "Color",   "Left",       "Top",        "Width",    "Height",
      "Style",   "Panels",    "Columns", "ParentFont", "TabVisible", "ReadOnly", "ItemIndex",
      "Checked", "Alignment", "Name",    "MaxLength",  "Tabs"};
  for (const char* r : kReserved)
    if (sameText(r, name)) return true;
  return false;
}

// Searches static properties, inherited ones included, by sameText. A match declared by a class
// whose name starts with 'Q' and named like a built-in property is hidden: a button's Qt property
// "text" is not reachable as Text.
int metaIndex(QObject* obj, std::string_view name) {
  const QMetaObject* mo = obj->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    QMetaProperty p = mo->property(i);
    if (!sameText(p.name(), name)) continue;
    const QMetaObject* owner = p.enclosingMetaObject();
    if (owner && owner->className()[0] == 'Q' && reservedName(name)) return -1;
    return i;
  }
  return -1;
}
// Returns the stored spelling of a dynamic property so that reads and writes use the same name;
// empty when none matches.
QByteArray dynamicName(QObject* obj, std::string_view name) {
  for (const QByteArray& n : obj->dynamicPropertyNames())
    if (sameText(std::string_view(n.constData(), static_cast<size_t>(n.size())), name)) return n;
  return {};
}

// Kinds for plain Qt value types; any other type gives an empty info, which means unsupported.
PropertyInfo kindOfQVariant(const QMetaType& t) {
  switch (t.id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
      return {PropKind::Text, {}};
    case QMetaType::Bool:
      return {PropKind::Bool, {}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      return {PropKind::Integer, {}};
    case QMetaType::Double:
    case QMetaType::Float:
      return {PropKind::Float, {}};
    case QMetaType::QStringList:
      return {PropKind::StringList, {}};
    default:
      return {};
  }
}

// Qt enums become Enum and flags become Set, with the enumerator's keys as identifiers. A dynamic
// property of an unsupported type is still offered as Text.
PropertyInfo metaInfo(QObject* obj, std::string_view name) {
  int i = metaIndex(obj, name);
  if (i >= 0) {
    QMetaProperty p = obj->metaObject()->property(i);
    if (p.isEnumType()) {
      QMetaEnum me = p.enumerator();
      PropertyInfo info{me.isFlag() ? PropKind::Set : PropKind::Enum, {}};
      for (int k = 0; k < me.keyCount(); ++k) info.identifiers.emplace_back(me.key(k));
      return info;
    }
    return kindOfQVariant(p.metaType());
  }
  QByteArray dn = dynamicName(obj, name);
  if (!dn.isEmpty()) {
    PropertyInfo info = kindOfQVariant(obj->property(dn).metaType());
    if (!info) info.kind = PropKind::Text;
    return info;
  }
  return {};
}

// String lists come back as newline-joined text, and types without a case here go through
// QVariant::toString.
Variant fromQVariant(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::UnknownType:
      return Variant();
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      // All integer types widen to int64_t, and both float types become double.
      return static_cast<int64_t>(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return v.toDouble();
    case QMetaType::QStringList: {
      std::vector<std::string> ls;
      for (const auto& s : v.toStringList()) ls.push_back(ss(s));
      return joinLines(ls);
    }
    default:
      return ss(v.toString());
  }
}

// The counterpart of fromQVariant for a value coerce has already shaped; Text and every other kind
// are written as a QString.
QVariant toQVariant(const PropertyInfo& info, const Variant& v) {
  switch (info.kind) {
    case PropKind::Bool:
      return v.toBool();
    case PropKind::Integer:
      return static_cast<qlonglong>(v.toInt());
    case PropKind::Float:
      return v.toFloat();
    case PropKind::StringList: {
      QStringList l;
      for (const auto& s : splitLines(v.toString())) l << qs(s);
      return l;
    }
    default:
      return qs(v.toString());
  }
}

Variant metaGet(QObject* obj, std::string_view name) {
  int i = metaIndex(obj, name);
  if (i >= 0) {
    QMetaProperty p = obj->metaObject()->property(i);
    if (p.isEnumType()) {
      QMetaEnum me = p.enumerator();
      int value = p.read(obj).toInt();
      // Flags read as "[A,B]" from Qt's "A|B"; an enum value without a key reads as its number.
      if (me.isFlag()) return "[" + me.valueToKeys(value).replace('|', ',').toStdString() + "]";
      const char* key = me.valueToKey(value);
      return key ? std::string(key) : std::to_string(value);
    }
    return fromQVariant(p.read(obj));
  }
  return fromQVariant(obj->property(dynamicName(obj, name)));
}

void metaSet(QObject* obj, std::string_view name, const PropertyInfo& info, const Variant& v) {
  int i = metaIndex(obj, name);
  if (i >= 0) {
    QMetaProperty p = obj->metaObject()->property(i);
    // A read-only Qt property is refused before any conversion.
    if (!p.isWritable()) throw PropertyError("Property " + std::string(name) + " is read-only");
    bool ok = false;
    if (p.isEnumType()) {
      QMetaEnum me = p.enumerator();
      std::string t = v.toString();
      if (me.isFlag()) {
        // coerce has already produced "[A,B]" for a Set, so the brackets are cut off and the
        // commas turned into Qt's '|'; "[]" writes 0.
        std::string keys = t.substr(1, t.size() - 2);
        std::replace(keys.begin(), keys.end(), ',', '|');
        int value = keys.empty() ? 0 : me.keysToValue(keys.c_str(), &ok);
        if (keys.empty()) ok = true;
        if (ok) ok = p.write(obj, value);
      } else {
        int value = me.keyToValue(t.c_str(), &ok);
        if (ok) ok = p.write(obj, value);
      }
    } else {
      ok = p.write(obj, toQVariant(info, v));
    }
    // Unknown keys and writes that Qt refuses both end here.
    if (!ok) throw PropertyError("Cannot set property " + std::string(name));
    return;
  }
  obj->setProperty(dynamicName(obj, name), toQVariant(info, v));
}

// ---------------------------------------------------------------- elements

struct ElementRef {
  // A collection element: the owner plus either the tree item or the column or panel index. kind
  // stays None when the index was out of range.
  enum Kind { None, ListItem, TreeNode, TreeColumn, GridColumn, Panel } kind = None;
  QObject* owner = nullptr;
  QTreeWidgetItem* item = nullptr;
  int index = -1;
};

// lname is the lower-cased collection name; a collection the object does not have counts 0.
int collectionCount(QObject* obj, const std::string& lname) {
  if (lname == "items") {
    if (isListView(obj)) return as<QTreeWidget>(obj)->topLevelItemCount();
    if (isTreeView(obj)) return static_cast<int>(treeNodes(as<QTreeWidget>(obj)).size());
  } else if (lname == "columns") {
    if (auto* t = qobject_cast<QTreeWidget*>(obj)) return t->columnCount();
    if (auto* g = qobject_cast<QTableWidget*>(obj)) return g->columnCount();
  } else if (lname == "panels") {
    if (auto* b = qobject_cast<QStatusBar*>(obj)) return static_cast<int>(statusPanels(b).size());
  }
  return 0;
}

ElementRef element(QObject* obj, const std::string& lname, int index) {
  ElementRef r;
  r.owner = obj;
  r.index = index;
  // An out-of-range index leaves kind None, which resolve treats as no property.
  if (index < 0 || index >= collectionCount(obj, lname)) return r;
  if (lname == "items") {
    auto* t = as<QTreeWidget>(obj);
    if (isListView(obj)) {
      r.kind = ElementRef::ListItem;
      r.item = t->topLevelItem(index);
    } else {
      r.kind = ElementRef::TreeNode;
      // Tree nodes are indexed in the flat pre-order of treeNodes.
      r.item = treeNodes(t)[static_cast<size_t>(index)];
    }
  } else if (lname == "columns") {
    // A positive column count means the owner is a QTreeWidget or a QTableWidget.
    r.kind = is<QTreeWidget>(obj) ? ElementRef::TreeColumn : ElementRef::GridColumn;
  } else if (lname == "panels") {
    r.kind = ElementRef::Panel;
  }
  return r;
}

// The members each element kind offers; any other member gives an empty info.
PropertyInfo elementInfo(const ElementRef& r, const std::string& m) {
  switch (r.kind) {
    case ElementRef::ListItem:
      if (m == "caption") return {PropKind::Text, {}};
      if (m == "subitems") return {PropKind::StringList, {}};
      break;
    case ElementRef::TreeNode:
      if (m == "text") return {PropKind::Text, {}};
      break;
    case ElementRef::TreeColumn:
    case ElementRef::GridColumn:
      if (m == "caption") return {PropKind::Text, {}};
      if (m == "width") return {PropKind::Integer, {}};
      if (m == "visible") return {PropKind::Bool, {}};
      break;
    case ElementRef::Panel:
      if (m == "text") return {PropKind::Text, {}};
      if (m == "width") return {PropKind::Integer, {}};
      break;
    default:
      break;
  }
  return {};
}

Variant elementGet(const ElementRef& r, const std::string& m) {
  switch (r.kind) {
    case ElementRef::ListItem:
      // elementInfo has already restricted the members, so for a list item anything but caption is
      // subitems: the columns after the first, joined with newlines.
      if (m == "caption") return ss(r.item->text(0));
      {
        std::vector<std::string> subs;
        for (int c = 1; c < r.item->columnCount(); ++c) subs.push_back(ss(r.item->text(c)));
        return joinLines(subs);
      }
    case ElementRef::TreeNode:
      return ss(r.item->text(0));
    case ElementRef::TreeColumn: {
      auto* t = as<QTreeWidget>(r.owner);
      if (m == "caption") return ss(t->headerItem()->text(r.index));
      // Width is in pixels; visible is the inverse of the column's hidden flag.
      if (m == "width") return t->columnWidth(r.index);
      return !t->isColumnHidden(r.index);
    }
    case ElementRef::GridColumn: {
      auto* g = as<QTableWidget>(r.owner);
      if (m == "caption") {
        auto* h = g->horizontalHeaderItem(r.index);
        return h ? ss(h->text()) : std::string();
      }
      if (m == "width") return g->columnWidth(r.index);
      return !g->isColumnHidden(r.index);
    }
    case ElementRef::Panel: {
      // The panel is looked up again by position on each access.
      QLabel* l = statusPanels(as<QStatusBar>(r.owner))[static_cast<size_t>(r.index)];
      if (m == "text") return ss(l->text());
      return l->width();
    }
    default:
      return Variant();
  }
}

void elementSet(const ElementRef& r, const std::string& m, const Variant& v) {
  switch (r.kind) {
    case ElementRef::ListItem:
      if (m == "caption") {
        r.item->setText(0, qs(v.toString()));
      } else {
        // Lines go to column 1 onward; columns past the last line keep their text.
        auto subs = splitLines(v.toString());
        for (size_t c = 0; c < subs.size(); ++c)
          r.item->setText(static_cast<int>(c + 1), qs(subs[c]));
      }
      break;
    case ElementRef::TreeNode:
      r.item->setText(0, qs(v.toString()));
      break;
    case ElementRef::TreeColumn: {
      auto* t = as<QTreeWidget>(r.owner);
      // Caption goes to the header item, widths are at least 0, and any other member is visible,
      // written as the inverse of the hidden flag.
      if (m == "caption")
        t->headerItem()->setText(r.index, qs(v.toString()));
      else if (m == "width")
        t->setColumnWidth(r.index, static_cast<int>(std::max<int64_t>(0, v.toInt())));
      else
        t->setColumnHidden(r.index, !v.toBool());
      break;
    }
    case ElementRef::GridColumn: {
      auto* g = as<QTableWidget>(r.owner);
      if (m == "caption") {
        auto* h = g->horizontalHeaderItem(r.index);
        // A table column without a header item gets one created for the caption.
        if (!h) g->setHorizontalHeaderItem(r.index, h = new QTableWidgetItem);
        h->setText(qs(v.toString()));
      } else if (m == "width") {
        g->setColumnWidth(r.index, static_cast<int>(std::max<int64_t>(0, v.toInt())));
      } else {
        g->setColumnHidden(r.index, !v.toBool());
      }
      break;
    }
    case ElementRef::Panel: {
      QLabel* l = statusPanels(as<QStatusBar>(r.owner))[static_cast<size_t>(r.index)];
      // A panel's width is written as the label's minimum width.
      if (m == "text")
        l->setText(qs(v.toString()));
      else
        l->setMinimumWidth(static_cast<int>(std::max<int64_t>(0, v.toInt())));
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- built-in

// A resolved path: what it names and how to read and write it.
struct Resolved {
  // An empty info means the path names nothing, and a missing set means read-only. count is filled
  // only for built-in collections and string lists.
  PropertyInfo info;
  std::function<Variant()> get;
  std::function<void(const Variant&)> set;  // takes a coerced value
  std::function<int()> count;
};

Resolved resolve(QObject* obj, std::string_view path) {
  Resolved r;
  if (!obj) return r;
  auto parts = splitPath(path);
  // At most two parts: Name or Name_N, optionally followed by one member.
  if (parts.empty() || parts.size() > 2) return r;
  auto [name, index] = splitIndexedName(parts[0]);
  // -2 marks a last '_' followed by something other than 1 to 9 digits, and such a name names
  // nothing.
  if (index == -2 || name.empty()) return r;
  // The lower-cased name selects collections and font hosts further down.
  std::string lname = lower(name);

  // Adapters publish plain properties.
  if (auto* ad = dynamic_cast<ComponentAdapter*>(obj); ad && index < 0 && parts.size() == 1) {
    // A ComponentAdapter's own properties are checked first, for plain single-part names only, and
    // shadow the table and Qt's properties; without a setter they stay read-only.
    if (const auto* p = ad->find(name)) {
      r.info = {p->kind, p->identifiers};
      r.get = p->get;
      if (p->set) r.set = p->set;
      return r;
    }
  }

  // Qt's properties are consulted only for plain single-part names that have no table entry.
  const Entry* e = findEntry(obj, name);
  PropertyInfo base;
  if (e)
    base = {e->kind, e->ids};
  else if (index < 0 && parts.size() == 1)
    base = metaInfo(obj, name);

  if (!base) return r;

  // With an index, base can only come from a table entry: a string list yields one line, a
  // collection one element.
  if (index >= 0) {
    if (base.kind == PropKind::StringList && parts.size() == 1) {
      // One line of a string list.
      r.info = {PropKind::Text, {}};
      // Line by line, so that empty lines at the end survive.
      r.get = [obj, index]() -> Variant {
        auto ls = stringListOf(obj);
        return static_cast<size_t>(index) < ls.size() ? ls[static_cast<size_t>(index)]
                                                      : std::string();
      };
      r.set = [obj, index](const Variant& v) {
        auto ls = stringListOf(obj);
        if (ls.size() <= static_cast<size_t>(index)) ls.resize(static_cast<size_t>(index) + 1);
        ls[static_cast<size_t>(index)] = v.toString();
        setStringListOf(obj, ls);
      };
      return r;
    }
    // Only collections take an index past this point.
    if (base.kind != PropKind::Collection) return r;
    ElementRef el = element(obj, lname, index);
    if (el.kind == ElementRef::None) return r;
    // A bare element such as Items_2 names an object with no value and no setter.
    if (parts.size() == 1) {
      r.info = {PropKind::Object, {}};
      r.get = [] { return Variant(); };
      return r;
    }
    std::string m = lower(parts[1]);
    // Member names are lower-cased here, so Columns_1.WIDTH reaches width.
    r.info = elementInfo(el, m);
    if (!r.info) return r;
    r.get = [el, m] { return elementGet(el, m); };
    r.set = [el, m](const Variant& v) { elementSet(el, m, v); };
    return r;
  }

  // Two parts without an index can only be font members, such as Font.Size or TitleFont.Style.
  if (parts.size() == 2) {
    if (base.kind != PropKind::Font) return r;
    std::string m = lower(parts[1]);
    r.info = fontMemberInfo(obj, lname, m);
    if (!r.info) return r;
    r.get = [obj, lname, m] { return fontMemberGet(obj, lname, m); };
    r.set = [obj, lname, m](const Variant& v) { fontMemberSet(obj, lname, m, v); };
    return r;
  }

  r.info = base;
  if (e) {
    // The entry pointer points into the static table, so capturing it stays valid.
    r.get = [obj, e] { return e->get(obj); };
    if (e->set) r.set = [obj, e](const Variant& v) { e->set(obj, v); };
    if (e->kind == PropKind::Collection)
      r.count = [obj, lname] { return collectionCount(obj, lname); };
    if (e->kind == PropKind::StringList)
      r.count = [obj] { return static_cast<int>(stringListOf(obj).size()); };
  } else {
    // The name and info are copied into the closures so that they do not depend on path.
    std::string n = name;
    PropertyInfo info = base;
    r.get = [obj, n] { return metaGet(obj, n); };
    r.set = [obj, n, info](const Variant& v) { metaSet(obj, n, info, v); };
  }
  return r;
}

struct Registered {
  // A handler together with the test that decides which objects it may serve.
  std::function<bool(QObject*)> matches;
  std::shared_ptr<PropertyHandler> handler;
};

// Function-local statics, so the registry exists before any registration whatever the order of
// static initialisation.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<Registered>& registry() {
  static std::vector<Registered> r;
  return r;
}

// The registry is copied under the lock and searched without it, so a handler may register others.
// Later registrations are tried first, and a handler is chosen only for paths whose info it
// reports.
std::shared_ptr<PropertyHandler> handlerFor(QObject* obj, std::string_view path) {
  std::vector<Registered> copy;
  {
    std::lock_guard lock(registryMutex());
    copy = registry();
  }
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (it->matches(obj) && it->handler->info(obj, path)) return it->handler;
  return nullptr;
}

// The object's name for messages, or its class name when it has none.
std::string objectLabel(QObject* obj) {
  if (!obj) return "(none)";
  std::string n = ss(obj->objectName());
  return n.empty() ? std::string(obj->metaObject()->className()) : n;
}

}  // namespace

// ------------------------------------------------------------------ public

ComponentAdapter::ComponentAdapter(const QString& name, QObject* parent) : QObject(parent) {
  setObjectName(name);
}

void ComponentAdapter::addProperty(std::string name, PropKind kind, Getter get, Setter set,
                                   std::vector<std::string> identifiers) {
  props_[std::move(name)] = Prop{kind, std::move(get), std::move(set), std::move(identifiers)};
}

const ComponentAdapter::Prop* ComponentAdapter::find(std::string_view name) const {
  auto it = props_.find(name);
  return it == props_.end() ? nullptr : &it->second;
}

PropertyInfo PropertyFacade::info(QObject* obj, std::string_view path) {
  if (!obj) return {};
  // A handler that claims the path overrides everything resolve would find.
  if (auto h = handlerFor(obj, path)) return h->info(obj, path);
  return resolve(obj, path).info;
}

Variant PropertyFacade::get(QObject* obj, std::string_view path) {
  // Without a handler, a path that names nothing or has no getter throws.
  if (auto h = obj ? handlerFor(obj, path) : nullptr) return h->get(obj, path);
  Resolved r = resolve(obj, path);
  if (!r.info || !r.get)
    throw PropertyError(objectLabel(obj) + " has no property " + std::string(path));
  return r.get();
}

void PropertyFacade::set(QObject* obj, std::string_view path, const Variant& value) {
  if (auto h = obj ? handlerFor(obj, path) : nullptr) {
    // Values for a handler are coerced by the handler's own info, so it receives the same shaped
    // values a built-in setter does.
    h->set(obj, path, coerce(h->info(obj, path), value, path));
    return;
  }
  Resolved r = resolve(obj, path);
  if (!r.info) throw PropertyError(objectLabel(obj) + " has no property " + std::string(path));
  if (!r.set) throw PropertyError("Property " + std::string(path) + " is read-only");
  r.set(coerce(r.info, value, path));
}

int PropertyFacade::count(QObject* obj, std::string_view path) {
  // A claiming handler counts; otherwise the built-in count is used, or 0 when the path has none.
  if (auto h = obj ? handlerFor(obj, path) : nullptr) return h->count(obj, path);
  Resolved r = resolve(obj, path);
  return r.count ? r.count() : 0;
}

// Built-in string lists go line by line; others through their text.
static bool builtinList(QObject* obj, std::string_view path) {
  // Qualifies only when the whole path is the name of a table entry, so Lines does, while Lines_2
  // or a path a handler serves goes through get and set.
  if (!obj || handlerFor(obj, path)) return false;
  const Entry* e = findEntry(obj, path);
  return e && e->kind == PropKind::StringList;
}

std::vector<std::string> PropertyFacade::lines(QObject* obj, std::string_view path) {
  // Going line by line keeps a trailing empty line that joining and splitting the text would lose.
  if (builtinList(obj, path)) return stringListOf(obj);
  return splitLines(get(obj, path).toString());
}

void PropertyFacade::setLines(QObject* obj, std::string_view path,
                              const std::vector<std::string>& ls) {
  // Other lists are written as one newline-joined text through set, which coerces it.
  if (builtinList(obj, path)) return setStringListOf(obj, ls);
  set(obj, path, joinLines(ls));
}

void PropertyFacade::registerHandler(const char* className,
                                     std::shared_ptr<PropertyHandler> handler) {
  // Matches by QObject::inherits, so subclasses of the class are served too.
  std::string cls = className;
  registerHandler([cls](QObject* o) { return o->inherits(cls.c_str()); }, std::move(handler));
}

void PropertyFacade::registerHandler(std::function<bool(QObject*)> matches,
                                     std::shared_ptr<PropertyHandler> handler) {
  // Registration holds the same lock that handlerFor takes while copying.
  std::lock_guard lock(registryMutex());
  registry().push_back({std::move(matches), std::move(handler)});
}

int PropertyFacade::fontCharset(QObject* obj, std::string_view fontProperty) {
  // 1 when no charset was set or when there is no object.
  if (!obj) return 1;
  QVariant v = obj->property(charsetKey(lower(fontProperty)));
  return v.isValid() ? v.toInt() : 1;
}

void PropertyFacade::setFontCharset(QObject* obj, std::string_view fontProperty, int charset) {
  // Stored under the same key that fontCharset reads; nothing happens without an object.
  if (obj) obj->setProperty(charsetKey(lower(fontProperty)), charset);
}

std::optional<int64_t> PropertyFacade::colorValue(std::string_view identifier) {
  for (const auto& c : kColors)
    if (sameText(c.name, identifier)) return c.value;
  return std::nullopt;
}

namespace {
// Walks every descendant. A child with no name, or with a name starting with "qt_", is left out,
// but its own children are still searched.
void collectOwned(QObject* obj, std::vector<QObject*>& out) {
  for (QObject* c : obj->children()) {
    const QString name = c->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) out.push_back(c);
    collectOwned(c, out);
  }
}
}  // namespace

// Descendants in depth-first order, each one before its own children.
std::vector<QObject*> ownedComponents(QObject* owner) {
  std::vector<QObject*> out;
  if (owner) collectOwned(owner, out);
  return out;
}

// "Items_2" gives ("Items", 2), and a name with no '_' gives index -1. Anything other than 1 to 9
// digits after the last '_' gives -2 with the whole name; the 9-digit limit keeps std::stoi within
// int.
std::pair<std::string, int> splitIndexedName(std::string_view part) {
  std::string p = trimCopy(part);
  size_t us = p.rfind('_');
  if (us == std::string::npos) return {p, -1};
  std::string digits = p.substr(us + 1);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {p, -2};
  return {p.substr(0, us), std::stoi(digits)};
}

// Splits on '\n' and drops one '\r' before it. Empty text gives no lines and a final newline adds
// none, so "a\n" gives ["a"] while "\n" gives [""].
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t len = end - pos;
    if (len > 0 && text[pos + len - 1] == '\r') --len;
    out.emplace_back(text.substr(pos, len));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Joins with '\n' and adds no final newline, so joining and then splitting loses only a trailing
// empty line.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace kv
