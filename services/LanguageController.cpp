/*
 * Applies XML language packages to Qt component trees and looks up message texts in them.
 * LoadLangXml decodes a file whose declaration names GB or Big5 into UTF-8 and parses it with
 * pugixml. TLanguageController owns the document, opens it from a file or from XmlLines, and
 * creates a TLangReader that keeps a reference to that document. The reader matches the document
 * element to a form and named elements to named objects, and TReaderFactory picks a per-class
 * reader whose Apply writes each attribute through PropertyFacade. TKvLangController builds file
 * names from the language folder the settings loaders give.
 */
#include "services/LanguageController.h"

#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/IniFile.h"
#include "platform/qt/PropertyFacade.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

// Splits on every dot and keeps empty pieces: "Font.Name" gives {"Font","Name"}, "a..b" gives
// {"a","","b"}, and "" gives {""}.
std::vector<std::string> splitDots(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t dot = path.find('.', pos);
    parts.push_back(path.substr(pos, dot == std::string::npos ? dot : dot - pos));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return parts;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The code page an XML declaration names, 0 for UTF-8 or none.
unsigned declaredCodePage(const std::string& bytes) {
  // The declaration must start at byte 0, so a file with a byte order mark or leading whitespace
  // is treated as UTF-8.
  if (bytes.compare(0, 5, "<?xml") != 0) return 0;
  size_t end = bytes.find("?>");
  if (end == std::string::npos) return 0;
  // Only the text before "?>" is searched, and it is upper-cased first, so encoding='gbk' and
  // ENCODING="GBK" match alike. The name is taken between the first quote after ENCODING and the
  // next quote of the same kind.
  std::string decl = upper(bytes.substr(0, end));
  size_t enc = decl.find("ENCODING");
  if (enc == std::string::npos) return 0;
  size_t q = decl.find_first_of("\"'", enc);
  if (q == std::string::npos) return 0;
  size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string::npos) return 0;
  std::string name = decl.substr(q + 1, q2 - q - 1);
  if (name == "GB2312" || name == "GBK" || name == "GB18030" || name == "CP936")
    return kCodePageGbk;
  if (name == "BIG5" || name == "BIG-5" || name == "CP950") return kCodePageBig5;
  return 0;
}

// Reads the whole file as raw bytes. Returns false when the file cannot be opened or the stream
// reports a hard error.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

// Function-local statics give one mutex and one class list per process, each created on first use.
// The list starts with one class name, and registrations only append, so duplicates are kept.
std::mutex& gridComboMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& gridComboClasses() {
  static std::vector<std::string> c = {"TwwDBCustomComboBox"};
  return c;
}

bool isForm(QObject* obj) {
  auto* w = qobject_cast<QWidget*>(obj);
  // A widget counts only when it is a top-level window, so embedded frames never receive the
  // document element.
  return w ? w->isWindow() : true;  // a non-visual container is a data module
}

}  // namespace

// On a parse failure the document is reset, so its owner reads as inactive. The reason then reads
// as the pugixml description followed by " at offset " and the byte offset.
std::string LoadLangXml(pugi::xml_document& doc, const std::string& bytes) {
  unsigned cp = declaredCodePage(bytes);
  std::string utf8 = cp ? utf16ToUtf8(multiByteToWide(cp, bytes)) : bytes;
  pugi::xml_parse_result r =
      doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (r) return {};
  doc.reset();
  return std::string(r.description()) + " at offset " + std::to_string(r.offset);
}

// ---------------------------------------------------------------- attributes

void ApplyLangAttribute(QObject* component, const std::string& path, const std::string& text) {
  if (!component) return;
  try {
    auto parts = splitDots(path);
    std::string prefix;  // facade path of the object reached so far
    // Every part except the last must name a font or object property reached from the component,
    // and the facade path is built up as the walk goes. For "Columns_0.Caption", "Columns_0" is
    // checked and then "Columns_0.Caption" is set. An indexed part is allowed only for Items or
    // Columns, and an index of -2 from splitIndexedName ends the walk.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      std::string part = trimCopy(parts[i]);
      auto [name, index] = splitIndexedName(part);
      if (index == -2) return;
      if (index >= 0 && !sameText(name, "Items") && !sameText(name, "Columns")) return;
      // Object-valued properties: fonts, and collection elements below their count.
      PropKind k = PropertyFacade::info(component, prefix + part).kind;
      if (k != PropKind::Font && k != PropKind::Object) return;
      prefix += part + ".";
    }
    std::string last = trimCopy(parts.back());
    // A trailing dot leaves an empty last part, and then nothing is set.
    if (last.empty()) return;
    PropertyFacade::set(component, prefix + last, text);
  } catch (...) {
    // A property the component does not take is left alone.
  }
}

void TComponentRead::Apply() {
  for (pugi::xml_attribute a : node_.attributes())
    ApplyLangAttribute(component_, a.name(), a.value());
}

void TCustomComboBoxRead::Apply() {
  auto* combo = qobject_cast<QComboBox*>(component_);
  // The index is taken before the items are rewritten and is restored only while it is still below
  // the new count; a -1 for no selection is restored as well.
  int index = combo ? combo->currentIndex() : -1;
  TComponentRead::Apply();
  if (combo && index < combo->count()) combo->setCurrentIndex(index);
}

void TwwDBCustomComboBoxRead::Apply() {
  // An empty Variant means ItemIndex could not be read, and then nothing is restored afterwards.
  // PropertyErrors from either access are dropped.
  Variant index;
  try {
    index = PropertyFacade::get(component_, "ItemIndex");
  } catch (const PropertyError&) {
  }
  TComponentRead::Apply();
  try {
    if (!index.isEmpty()) PropertyFacade::set(component_, "ItemIndex", index);
  } catch (const PropertyError&) {
  }
}

std::unique_ptr<TComponentRead> TReaderFactory::Create(QObject* component, pugi::xml_node node) {
  {
    // Registered classes are tested first, under the lock. A registered class that also derives
    // from QComboBox therefore gets the ItemIndex reader. The lock is released before the
    // QComboBox test.
    std::lock_guard lock(gridComboMutex());
    for (const auto& cls : gridComboClasses())
      if (component->inherits(cls.c_str()))
        return std::make_unique<TwwDBCustomComboBoxRead>(component, node);
  }
  if (qobject_cast<QComboBox*>(component))
    return std::make_unique<TCustomComboBoxRead>(component, node);
  return std::make_unique<TComponentRead>(component, node);
}

void TReaderFactory::registerGridComboClass(const char* className) {
  std::lock_guard lock(gridComboMutex());
  gridComboClasses().emplace_back(className);
}

// ---------------------------------------------------------------- reader

TLangReader::TLangReader(pugi::xml_document& doc, std::vector<std::string> exclude,
                         LoadComponentEvent before, LoadComponentEvent after)
    : doc_(doc),
      exclude_(std::move(exclude)),
      before_(std::move(before)),
      after_(std::move(after)) {}

bool TLangReader::excluded(const std::string& name) const {
  // Both names are trimmed before they are compared with sameText, so " Button1 " in the list
  // excludes Button1.
  std::string n = trimCopy(name);
  return std::any_of(exclude_.begin(), exclude_.end(),
                     [&](const std::string& e) { return sameText(trimCopy(e), n); });
}

void TLangReader::apply(QObject* component, pugi::xml_node node) {
  if (before_) before_(component, node);
  TReaderFactory::Create(component, node)->Apply();
  if (after_) after_(component, node);
}

void TLangReader::applyNamed(QObject* component) {
  std::string name = component->objectName().toStdString();
  if (name.empty() || excluded(name)) return;
  pugi::xml_node node;
  try {
    // "//name" takes the first element with that name anywhere in the package, in document order,
    // so nesting in the file need not follow ownership.
    node = doc_.select_node(("//" + name).c_str()).node();
  } catch (const pugi::xpath_exception&) {
    return;  // a name XPath cannot express has no element
  }
  if (node) apply(component, node);
}

void TLangReader::ApplyTo(QObject* component) {
  if (!component) return;
  // A form gets the document element's attributes first, then its own named element if it has one,
  // so both can change it.
  if (isForm(component) && doc_.document_element()) apply(component, doc_.document_element());
  applyNamed(component);
  // Owned components come as one flat list, as on the original platform.
  for (QObject* c : ownedComponents(component)) applyNamed(c);
}

// ---------------------------------------------------------------- controller

TLanguageController::TLanguageController(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("LangController"));
}

TLanguageController::~TLanguageController() = default;

void TLanguageController::setFileName(const std::string& fileName) {
  // Setting the same name keeps the loaded package and the XML lines. Any other name drops both,
  // though during loading the deactivation is only recorded.
  if (fileName == fileName_) return;
  fileName_ = fileName;
  xmlLines_.clear();
  setActive(false);
}

void TLanguageController::setExcludeControls(const std::vector<std::string>* list) {
  exclude_ = list ? *list : std::vector<std::string>{};
  if (reader_) reader_->setExcludeControls(exclude_);
}

// Activity is read from the document, not from reader_, so a failed parse that resets the document
// also reads as inactive.
bool TLanguageController::Active() const { return bool(doc_.document_element()); }

void TLanguageController::beginLoading() {
  loading_ = true;
  streamedActive_ = false;
}

// Only the last value recorded by setActive during loading is applied, and only when it was true;
// a recorded false changes nothing here.
void TLanguageController::endLoading() {
  if (!loading_) return;
  loading_ = false;
  if (streamedActive_) setActive(true);
}

void TLanguageController::setActive(bool active) {
  if (loading_) {
    streamedActive_ = active;
    return;
  }
  if (active == Active()) return;
  if (active)
    open();
  else
    close();
}

// BeforeOpen runs before anything is read. Non-empty XmlLines win over the file and are joined
// with a newline after each line. Any failure throws before reader_ is recreated and before
// AfterOpen runs, so the controller is left without a reader.
void TLanguageController::open() {
  if (BeforeOpen) BeforeOpen(this);
  reader_.reset();
  std::string reason;
  if (!xmlLines_.empty()) {
    std::string text;
    for (const auto& l : xmlLines_) text += l + "\n";
    reason = LoadLangXml(doc_, text);
  } else {
    std::string bytes;
    std::error_code ec;
    if (fileName_.empty() || !std::filesystem::is_regular_file(fileName_, ec) ||
        !readFile(fileName_, bytes))
      throw LanguageControllerError("Cannot Find File " + fileName_ + "!");
    reason = LoadLangXml(doc_, bytes);
  }
  if (!reason.empty()) throw LanguageControllerError(reason);
  if (!doc_.document_element()) throw LanguageControllerError("No document element");
  // The reader copies the exclusion list and both load events at this point. Later changes to
  // BeforeLoadComponent or AfterLoadComponent take effect only after a reopen.
  reader_ = std::make_unique<TLangReader>(doc_, exclude_, BeforeLoadComponent, AfterLoadComponent);
  if (AfterOpen) AfterOpen(this);
}

void TLanguageController::close() {
  if (BeforeClose) BeforeClose(this);
  // The reader holds a reference to doc_, so it is released before the document is reset.
  reader_.reset();
  doc_.reset();
  if (AfterClose) AfterClose(this);
}

TLangReader& TLanguageController::Reader() {
  if (!Active() || !reader_) throw LanguageControllerError("No active LanguageController!");
  return *reader_;
}

std::string TLanguageController::LanguageName(const std::string& codePage) {
  if (codePage == "936") return "CHS";
  if (codePage == "950") return "CHT";
  if (codePage == "437") return "ENG";
  return {};
}

std::string TLanguageController::LanguageFolder(const std::string& installPath,
                                                const std::string& uiCodePage) {
  std::string lang = LanguageName(uiCodePage);
  if (lang.empty()) return {};
  std::string base = installPath;
  // A missing final slash is added. "/opt/k" with "950" gives "/opt/k/MultiLanguage/CHT/" when
  // that directory exists, and an empty string otherwise.
  if (!base.empty() && base.back() != '/') base += '/';
  std::string folder = base + "MultiLanguage/" + lang + "/";
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

std::string TLanguageController::LanguageFolder(TDesignType designType) {
  // Each call builds a settings loader, which reads the registry and the settings file anew. Any
  // exception gives an empty folder.
  try {
    if (designType == dtServer) {
      TKeelsonIniS ini;
      return LanguageFolder(ini.installPath, ini.uiCodePage);
    }
    TKeelsonIniC ini;
    return LanguageFolder(ini.installPath, ini.uiCodePage);
  } catch (...) {
    return {};
  }
}

std::string TLanguageController::GetLangMessage(TDesignType designType,
                                                const std::string& packageName,
                                                const std::string& messageId,
                                                const std::string& defaultText) {
  return LangMessageIn(LanguageFolder(designType), packageName, messageId, defaultText);
}

std::string TLanguageController::LangMessageIn(const std::string& folder,
                                               const std::string& packageName,
                                               const std::string& messageId,
                                               const std::string& defaultText) {
  // An empty folder makes the name relative to the working directory. The message is the Msg
  // attribute of the first element named like messageId, as in "//E001/@Msg". An element without
  // Msg also gives the default.
  std::string file = folder + packageName + ".Lng";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return defaultText;
  try {
    std::string bytes;
    if (!readFile(file, bytes)) return defaultText;
    pugi::xml_document doc;
    if (!LoadLangXml(doc, bytes).empty()) return defaultText;
    pugi::xpath_node n = doc.select_node(("//" + messageId + "/@Msg").c_str());
    if (n.attribute()) return n.attribute().value();
  } catch (...) {
    // An identifier XPath cannot express, or any other failure: the default.
  }
  return defaultText;
}

// ---------------------------------------------------------------- Kv

TKvLangController::TKvLangController(QObject* owner) : TLanguageController(owner) {}

void TKvLangController::setLangPackageName(const std::string& name) {
  if (name == packageName_) return;
  packageName_ = name;
  // The language folder is looked up again for each new name, which reads the settings. An empty
  // folder leaves just the name plus ".Lng".
  setFileName(LanguageFolder(designType_) + name + ".Lng");
}

int TKvLangController::TranslateByClasses(QObject* target,
                                          const std::vector<std::string>& classNames) {
  int applied = 0;
  // One read of the client settings for the whole chain, not one per class.
  const std::string folder = LanguageFolder(designType_);
  for (const auto& cls : classNames) {
    // Each class first deactivates the controller; setFileName then clears any XML lines so the
    // file is used. A parse error in one package throws out of the loop. After a full loop the
    // controller is inactive and holds the last class's file name.
    setActive(false);
    packageName_ = cls;
    setFileName(folder + cls + ".Lng");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName(), ec)) continue;
    setActive(true);
    ApplyTo(target);
    setActive(false);
    ++applied;
  }
  return applied;
}

}  // namespace kv
