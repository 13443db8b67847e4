/*
 * Converts a window's texts and the data values passing between window, user and database between
 * the GB and Big5 scripts, using a translator that exists only when the user-interface mode is not
 * 0. The settings come either from the client or server configuration file (LoadSettings) or from
 * the caller, and the translator is created after them. ConvertForm converts the window's caption
 * and hints and sets the hint and menu fonts. It then walks the window's components, converting
 * the generic properties that no instruction excludes, then class-specific texts, then any hooks
 * registered for the component's class.
 */
#include "services/CodeConverter.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>
#include <map>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/qt/PropertyFacade.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

// One registered hook and the class name it applies to, matched later with QObject::inherits, so
// subclasses match too.
struct ClassHookEntry {
  std::string className;
  TCodeConverter::ClassTexts hook;
};
// Guards the process-wide hook list shared by every converter, for both registration and reading.
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::vector<ClassHookEntry>& hooks() {
  static std::vector<ClassHookEntry> h;
  return h;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Always yields at least one field, so f[0] in ConvertForm is valid. An empty instruction gives
// one empty field, and two adjacent separators give an empty field between them.
std::vector<std::string> splitFields(const std::string& instruction) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    size_t sep = instruction.find(kInstructionSeparator, pos);
    // When no separator is left, a length of npos takes the rest of the string.
    fields.push_back(instruction.substr(pos, sep == std::string::npos ? sep : sep - pos));
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  return fields;
}

// A tree that draws no root decoration is treated as a flat list: its header and top-level rows
// are converted, but not their children.
bool isListView(QObject* o) {
  auto* t = qobject_cast<QTreeWidget*>(o);
  return t && !t->rootIsDecorated();
}

// Converts every column's text of the item, and of all its descendants when recurse is set.
void convertItemTexts(QTreeWidgetItem* item, int columns,
                      const TCodeConverter::TextConversion& convert, bool recurse) {
  for (int c = 0; c < columns; ++c) item->setText(c, qs(convert(item->text(c).toStdString())));
  if (!recurse) return;
  for (int i = 0; i < item->childCount(); ++i)
    convertItemTexts(item->child(i), columns, convert, true);
}

}  // namespace

// designType_ is still dtClient here, so the client configuration file is read; LoadSettings then
// creates the translator.
TCodeConverter::TCodeConverter(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("KvConverter"));
  LoadSettings();
}

// No configuration file is read; the translator is created from the given settings when their
// user-interface mode is not 0.
TCodeConverter::TCodeConverter(const CodeConverterSettings& settings, QObject* owner,
                               const std::string& libraryName)
    : QObject(owner), settings_(settings), libraryName_(libraryName) {
  setObjectName(QStringLiteral("KvConverter"));
  createTranslator();
}

TCodeConverter::~TCodeConverter() = default;

void TCodeConverter::LoadSettings() {
  auto copy = [this](const KeelsonIniCommon& ini) {
    settings_.systemCodePage = ini.systemCodePage;
    settings_.uiCodePage = ini.uiCodePage;
    settings_.dbCodePage = ini.dbCodePage;
    settings_.uiMode = ini.uiConvertMode;
    settings_.dbMode = ini.dbConvertMode;
  };
  if (designType_ == dtServer)
    copy(TKeelsonIniS());
  else
    copy(TKeelsonIniC());
  createTranslator();
}

void TCodeConverter::createTranslator() {
  // The translator is created at most once. A later LoadSettings that reads mode 0 keeps an
  // existing translator, and a change from 0 to another mode creates one.
  if (settings_.uiMode != 0 && !translator_)
    translator_ = std::make_unique<TTranslator>(libraryName_);
}

// ---------------------------------------------------------------- values

std::string TCodeConverter::convertText(int kind, const std::string& text) const {
  // Kinds 0 and 4 (and any other) return the text unchanged, which is how a mode-4 screen keeps
  // its texts.
  if (kind == 1) return Big5ToGB(text);
  if (kind == 2) return GBToBig5(text);
  return text;
}

Variant TCodeConverter::ConvertValue(int kind, const Variant& value) const {
  // Checked first, so without a translator even arrays come back as they are.
  if ((kind != 1 && kind != 2) || !translator_ || value.isEmptyOrNull()) return value;
  switch (value.type()) {
    case VarType::Array:
      return ConvertArray(kind, value);
    case VarType::Text:
      return convertText(kind, value.text());
    case VarType::WideText:
      // Wide text is converted through UTF-8 and turned back into wide text.
      return utf8ToUtf16(convertText(kind, utf16ToUtf8(value.wideText())));
    default:
      return value;
  }
}

Variant TCodeConverter::ConvertArray(int kind, const Variant& value) const {
  // A non-array is handed to ConvertValue. An array is copied and each element converted, and
  // nested arrays recurse through ConvertValue.
  if (!value.isArray()) return ConvertValue(kind, value);
  Variant out = value;
  VariantArray& a = out.arrayData();
  for (auto& item : a.items) item = ConvertValue(kind, item);
  return out;
}

Variant TCodeConverter::ToDisplay(const Variant& value) const {
  return ConvertValue(settings_.uiMode, value);
}

Variant TCodeConverter::FromDisplay(const Variant& value) const {
  // Reverses the display direction: mode 1 is undone with kind 2, mode 2 with kind 1, and mode 4
  // maps to 0 (no change).
  int kind = settings_.uiMode == 1 ? 2 : settings_.uiMode == 2 ? 1 : 0;
  return ConvertValue(kind, value);
}

// Unlike the display conversions, a failure in the translator is swallowed here and the original
// value is returned; ToDatabase does the same.
Variant TCodeConverter::FromDatabase(const Variant& value) const {
  try {
    return ConvertValue(settings_.dbMode, value);
  } catch (...) {
    return value;
  }
}

Variant TCodeConverter::ToDatabase(const Variant& value) const {
  int kind = settings_.dbMode == 1 ? 2 : settings_.dbMode == 2 ? 1 : 0;
  try {
    return ConvertValue(kind, value);
  } catch (...) {
    return value;
  }
}

std::string TCodeConverter::Big5ToGB(std::string_view text) const {
  if (text.empty() || !translator_) return std::string(text);
  return translator_->BIG5toGB(text);
}

std::string TCodeConverter::GBToBig5(std::string_view text) const {
  if (text.empty() || !translator_) return std::string(text);
  return translator_->GBtoBIG5(text);
}

// ---------------------------------------------------------------- fonts

std::string TCodeConverter::cjkFontFamily() {
  // Computed once per process. The named families are tried in order, then any installed family
  // that supports simplified Chinese. "SimSun" is the result when neither is found, even though it
  // is not installed.
  static const std::string family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Serif CJK SC",
                             "AR PL UMing CN", "Droid Sans Fallback"})
      if (families.contains(QString::fromLatin1(name), Qt::CaseInsensitive))
        return std::string(name);
    for (const QString& f : families)
      if (QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese))
        return f.toStdString();
    return std::string("SimSun");
  }();
  return family;
}

int TCodeConverter::SetCharsetFont(int mode, QFont& font) {
  font.setFamily(qs(cjkFontFamily()));
  // Modes 2 and 3 give 136 (Big5); every other mode, including 0, 1 and 4, gives 134.
  return (mode == 2 || mode == 3) ? 136 : 134;
}

void TCodeConverter::SetCharsetFont(int mode, QObject* component, std::string_view fontProperty) {
  std::string prop(fontProperty);
  // Does nothing when there is no component or the named property is not a font.
  if (!component || PropertyFacade::info(component, prop).kind != PropKind::Font) return;
  PropertyFacade::set(component, prop + ".Name", cjkFontFamily());
  PropertyFacade::set(component, prop + ".Charset", (mode == 2 || mode == 3) ? 136 : 134);
}

// ---------------------------------------------------------------- windows

void TCodeConverter::ConvertCaption(QWidget* window) const {
  // Depends only on the system code page: on a "950" system the title is converted GB to Big5
  // whatever the user-interface mode.
  if (!window || settings_.systemCodePage != "950") return;
  window->setWindowTitle(qs(GBToBig5(window->windowTitle().toStdString())));
}

// Handles one property name. A property that is missing or of another kind is left alone, and a
// PropertyError from the component is swallowed.
void TCodeConverter::convertGeneric(QObject* comp, const std::string& name) {
  const int mode = settings_.uiMode;
  auto has = [&](const char* p, PropKind k) { return PropertyFacade::info(comp, p).kind == k; };
  try {
    if (sameText(name, "Font") || sameText(name, "TitleFont")) {
      if (has(name.c_str(), PropKind::Font)) SetCharsetFont(mode, comp, name);
    } else if (sameText(name, "Caption") || sameText(name, "Hint") ||
               sameText(name, "ButtonHint") || sameText(name, "Text")) {
      if (has(name.c_str(), PropKind::Text)) {
        std::string v = PropertyFacade::get(comp, name).toString();
        std::string c = convertText(mode, v);
        // The property is written only when conversion changed it.
        if (c != v) PropertyFacade::set(comp, name, c);
      }
    } else if (sameText(name, "Items") || sameText(name, "Lines")) {
      if (has(name.c_str(), PropKind::StringList)) {
        auto lines = PropertyFacade::lines(comp, name);
        std::string text = joinLines(lines);
        std::string c = convertText(mode, text);
        if (c != text) {
          auto converted = splitLines(c);
          // Keep empty lines at the end that the joined text cannot show.
          if (converted.size() < lines.size()) converted.resize(lines.size());
          PropertyFacade::setLines(comp, name, converted);
        }
      }
    } else if (sameText(name, "Panels")) {
      if (has("Panels", PropKind::Collection)) {
        int n = PropertyFacade::count(comp, "Panels");
        for (int i = 0; i < n; ++i) {
          // Panels are addressed one by one through paths such as "Panels_0.Text".
          std::string path = "Panels_" + std::to_string(i) + ".Text";
          PropertyFacade::set(comp, path,
                              convertText(mode, PropertyFacade::get(comp, path).toString()));
        }
      }
    } else if (sameText(name, "Style") && mode != 0) {
      // Maps the drop-down and standard list styles to owner-draw styles; every other style stays
      // as it is.
      if (has("Style", PropKind::Enum)) {
        std::string style = PropertyFacade::get(comp, "Style").toString();
        if (style == "csDropDown")
          PropertyFacade::set(comp, "Style", "csOwnerDrawVariable");
        else if (style == "csDropDownList")
          PropertyFacade::set(comp, "Style", "csOwnerDrawFixed");
        else if (style == "lbStandard")
          PropertyFacade::set(comp, "Style", "lbOwnerDrawFixed");
      }
    }
  } catch (const PropertyError&) {
    // A property the component refuses stays as it is.
  }
}

void TCodeConverter::convertClassTexts(QObject* comp, bool deep) {
  const int mode = settings_.uiMode;
  // Mode 1 converts Big5 to GB and mode 2 GB to Big5; mode 4 and others return the text unchanged.
  TextConversion convert = [this, mode](const std::string& s) {
    if (mode == 1) return Big5ToGB(s);
    if (mode == 2) return GBToBig5(s);
    return s;
  };
  if (auto* tree = qobject_cast<QTreeWidget*>(comp)) {
    if (isListView(comp)) {
      QTreeWidgetItem* header = tree->headerItem();
      for (int c = 0; c < tree->columnCount(); ++c)
        header->setText(c, qs(convert(header->text(c).toStdString())));
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        convertItemTexts(tree->topLevelItem(i), tree->columnCount(), convert, false);
    } else if (deep) {
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        convertItemTexts(tree->topLevelItem(i), tree->columnCount(), convert, true);
    }
  } else if (auto* bar = qobject_cast<QTabBar*>(comp)) {
    int current = bar->currentIndex();
    for (int i = 0; i < bar->count(); ++i)
      bar->setTabText(i, qs(convert(bar->tabText(i).toStdString())));
    // The tab selected before renaming is selected again.
    if (current >= 0 && current < bar->count()) bar->setCurrentIndex(current);
  } else if (auto* combo = qobject_cast<QComboBox*>(comp)) {
    try {
      if (PropertyFacade::get(comp, "Style").toString() != "csSimple")
        PropertyFacade::set(comp, "Style", "csOwnerDrawFixed");
    } catch (const PropertyError&) {
    }
    // A non-empty combo box with no selection gets its first item selected.
    if (combo->currentIndex() < 0 && combo->count() > 0) combo->setCurrentIndex(0);
  } else if (auto* grid = qobject_cast<QTableWidget*>(comp)) {
    if (deep) {
      for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
          QTableWidgetItem* item = grid->item(r, c);
          if (!item) continue;
          item->setText(qs(convert(item->text().toStdString())));
          // Only cells carrying their own font get the character-set font; the rest keep the
          // table's font.
          if (item->data(Qt::FontRole).isValid()) {
            QFont f = item->font();
            SetCharsetFont(mode, f);
            item->setFont(f);
          }
        }
      }
      for (int c = 0; c < grid->columnCount(); ++c)
        if (auto* h = grid->horizontalHeaderItem(c))
          h->setText(qs(convert(h->text().toStdString())));
      for (int r = 0; r < grid->rowCount(); ++r)
        if (auto* h = grid->verticalHeaderItem(r)) h->setText(qs(convert(h->text().toStdString())));
    }
  } else if (qobject_cast<QMenu*>(comp) || qobject_cast<QMenuBar*>(comp)) {
    // Qt draws menus itself with their font; the flag records the choice.
    comp->setProperty("kvOwnerDraw", true);
  }

  // The hooks are copied under the lock and run outside it, so a hook that registers another hook
  // does not deadlock on the non-recursive mutex.
  std::vector<ClassHookEntry> copy;
  {
    std::lock_guard lock(hookMutex());
    copy = hooks();
  }
  for (const auto& h : copy)
    if (comp->inherits(h.className.c_str())) h.hook(comp, convert, deep);
}

void TCodeConverter::ConvertForm(QWidget* window, bool useInstructions, bool deep) {
  // The caption, hint and font steps below run whenever a translator exists; the component walk
  // runs only for a non-zero mode.
  if (!translator_ || !window) return;
  const int mode = settings_.uiMode;

  ConvertCaption(window);
  for (const char* p : {"Hint", "ButtonHint"}) {
    try {
      if (PropertyFacade::info(window, p).kind == PropKind::Text)
        PropertyFacade::set(window, p,
                            convertText(mode, PropertyFacade::get(window, p).toString()));
    } catch (const PropertyError&) {
    }
  }
  // The screen's hint and menu fonts; hiding the hint makes the next one
  // take the new font.
  QFont hintFont = QToolTip::font();
  SetCharsetFont(mode, hintFont);
  QToolTip::setFont(hintFont);
  QFont menuFont = QApplication::font("QMenu");
  SetCharsetFont(mode, menuFont);
  QApplication::setFont(menuFont, "QMenu");
  QApplication::setFont(menuFont, "QMenuBar");
  QToolTip::hideText();

  if (mode == 0) return;

  static const char* kGeneric[] = {"Font",  "TitleFont", "Caption", "Hint",  "ButtonHint",
                                   "Items", "Lines",     "Text",    "Style", "Panels"};
  // The converter itself is among the window's components and is skipped.
  for (QObject* comp : ownedComponents(window)) {
    if (comp == this) continue;
    const std::string name = comp->objectName().toStdString();
    const std::string* instruction = nullptr;
    std::vector<std::string> fields;
    if (useInstructions) {
      for (const auto& ins : instructions_) {
        auto f = splitFields(ins);
        // The first instruction whose first field matches the component's name applies.
        if (sameText(f[0], name)) {
          fields = std::move(f);
          instruction = &ins;
          break;
        }
      }
    }
    if (instruction) {
      try {
        // A component named in an instruction stops following its parent's font.
        if (PropertyFacade::has(comp, "ParentFont")) PropertyFacade::set(comp, "ParentFont", false);
      } catch (const PropertyError&) {
      }
      // An instruction holding only the name converts no generic property. Otherwise each listed
      // property is skipped: ["Edit1", "Font"] converts everything except Font.
      if (fields.size() > 1) {
        for (const char* p : kGeneric) {
          bool listed = false;
          for (size_t i = 1; i < fields.size() && !listed; ++i)
            listed = sameText(trimCopy(fields[i]), p);
          if (!listed) convertGeneric(comp, p);
        }
      }
    } else {
      for (const char* p : kGeneric) convertGeneric(comp, p);
    }
    // Runs for every component, whether or not an instruction names it.
    convertClassTexts(comp, deep);
  }
}

void TCodeConverter::ConvertFormWithList(QWidget* window, const Variant& list, bool deep) {
  // Replaces the previous instructions; they are kept afterwards and can be read through
  // instructions().
  instructions_.clear();
  auto add = [this](const Variant& item) {
    if (item.isArray()) {
      std::string ins;
      // An array element is joined with the separator, e.g. ["Grid1", "Items", "Hint"] gives three
      // fields.
      for (int i = item.lowBound(); i <= item.highBound(); ++i) {
        if (i > item.lowBound()) ins += kInstructionSeparator;
        ins += item[i].toString();
      }
      instructions_.push_back(std::move(ins));
    } else {
      instructions_.push_back(item.toString());
    }
  };
  // A one-dimensional array gives one instruction per element, and another non-empty value gives a
  // single instruction. Empty or null gives none, so every component is then converted fully.
  if (list.isArray() && list.dimCount() == 1) {
    for (int i = list.lowBound(); i <= list.highBound(); ++i) add(list[i]);
  } else if (!list.isEmptyOrNull()) {
    add(list);
  }
  ConvertForm(window, true, deep);
}

int TCodeConverter::ShowDialog(const std::string& text, DialogKind kind,
                               DialogButtons buttons) const {
  // An empty text shows nothing.
  if (text.empty()) return mrNone;
  MessageRequest r;
  r.text = text;
  // Six spaces are appended to the text when either the user-interface or the system code page is
  // "936".
  if (settings_.uiCodePage == "936" || settings_.systemCodePage == "936") r.text += "      ";
  QWidget* owner = qobject_cast<QWidget*>(parent());
  if (owner) {
    QWidget* top = owner->window();
    // A minimized top window is restored first; its title becomes the caption and it owns the box.
    if (top->isMinimized()) top->showNormal();
    r.caption = top->windowTitle().toStdString();
    r.owner = top;
  }
  // The font is the owner's, or the application's without an owner, given the character set of the
  // user-interface mode.
  QFont f = owner ? owner->font() : QApplication::font();
  SetCharsetFont(settings_.uiMode, f);
  r.font = f;
  r.kind = kind;
  r.buttons = buttons;
  return DialogService::instance().messageBox(r);
}

// Hooks are process-wide: each one registered applies to every converter from then on and cannot
// be removed.
void TCodeConverter::registerClassTexts(const char* className, ClassTexts hook) {
  std::lock_guard lock(hookMutex());
  hooks().push_back({className, std::move(hook)});
}

}  // namespace kv
