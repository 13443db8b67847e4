#pragma once
// The language controller: replaces the texts and other published properties
// of a window's or data module's components from an XML language package
// (one per class and user-interface language) and supplies message texts.
//
// Package: the document element stands for the form or data module, an
// element named like a component for that component, an element named like a
// message identifier carries the text in its attribute "Msg". Attribute
// names are property paths ("Caption", "Font.Name", "Items_2",
// "Columns_0.Caption").

#include <QObject>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/CodeConverter.h"

namespace kv {

class LanguageControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using NotifyEvent = std::function<void(QObject* sender)>;
using LoadComponentEvent = std::function<void(QObject* component, pugi::xml_node node)>;

// Sets one attribute on a component by its property path; anything the
// component cannot take is ignored.
void ApplyLangAttribute(QObject* component, const std::string& path, const std::string& text);

// Applies a node's attributes to one component.
class TComponentRead {
 public:
  TComponentRead(QObject* component, pugi::xml_node node) : component_(component), node_(node) {}
  virtual ~TComponentRead() = default;
  virtual void Apply();

 protected:
  QObject* component_;
  pugi::xml_node node_;
};

// Standard combo boxes keep their selected index.
class TCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void Apply() override;
};

// The grid library's combo boxes keep theirs, through the published ItemIndex.
class TwwDBCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void Apply() override;
};

class TReaderFactory {
 public:
  static std::unique_ptr<TComponentRead> Create(QObject* component, pugi::xml_node node);
  // Classes (Qt class names) read as the grid library's combo boxes.
  static void registerGridComboClass(const char* className);
};

// Walks a component tree and applies the matching package elements.
class TLangReader {
 public:
  TLangReader(pugi::xml_document& doc, std::vector<std::string> exclude, LoadComponentEvent before,
              LoadComponentEvent after);
  void ApplyTo(QObject* component);
  void setExcludeControls(std::vector<std::string> exclude) { exclude_ = std::move(exclude); }
  const std::vector<std::string>& excludeControls() const { return exclude_; }

 private:
  void apply(QObject* component, pugi::xml_node node);
  void applyNamed(QObject* component);
  bool excluded(const std::string& name) const;

  pugi::xml_document& doc_;
  std::vector<std::string> exclude_;
  LoadComponentEvent before_, after_;
};

class TLanguageController : public QObject {
 public:
  explicit TLanguageController(QObject* owner = nullptr);
  ~TLanguageController() override;

  const std::string& FileName() const { return fileName_; }
  // A new name clears the XML lines and deactivates the controller.
  void setFileName(const std::string& fileName);
  // When not empty, used instead of the file.
  const std::vector<std::string>& XmlLines() const { return xmlLines_; }
  void setXmlLines(std::vector<std::string> lines) { xmlLines_ = std::move(lines); }

  const std::vector<std::string>& ExcludeControls() const { return exclude_; }
  // Copies the list (none clears it) and hands it to an active reader.
  void setExcludeControls(const std::vector<std::string>* list);
  void setExcludeControls(const std::vector<std::string>& list) { setExcludeControls(&list); }

  // True when a package is loaded (the document has a document element).
  bool Active() const;
  // Loads or releases the package. While the owner is being loaded the value
  // is only remembered (see beginLoading). Raises LanguageControllerError
  // "Cannot Find File %s!" or the parse error of a malformed package.
  void setActive(bool active);
  void beginLoading();
  void endLoading();

  // Raises "No active LanguageController!" when not active.
  TLangReader& Reader();
  void ApplyTo(QObject* component) { Reader().ApplyTo(component); }
  pugi::xml_document& Document() { return doc_; }

  NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  LoadComponentEvent BeforeLoadComponent, AfterLoadComponent;

  // The message text of a package, or the default when the package or the
  // message is missing or unreadable. Reads the file anew every time.
  static std::string GetLangMessage(TDesignType designType, const std::string& packageName,
                                    const std::string& messageId, const std::string& defaultText);
  // The same with the language folder already known (LanguageFolder).
  static std::string LangMessageIn(const std::string& folder, const std::string& packageName,
                                   const std::string& messageId, const std::string& defaultText);
  // Installation folder + "MultiLanguage/" + language + "/", or empty when
  // the code page has no language or the folder does not exist.
  static std::string LanguageFolder(TDesignType designType);
  static std::string LanguageFolder(const std::string& installPath, const std::string& uiCodePage);
  // "936" CHS, "950" CHT, "437" ENG; empty for any other code page.
  static std::string LanguageName(const std::string& codePage);

 private:
  void open();
  void close();

  std::string fileName_;
  std::vector<std::string> xmlLines_;
  std::vector<std::string> exclude_;
  pugi::xml_document doc_;
  std::unique_ptr<TLangReader> reader_;
  bool loading_ = false;
  bool streamedActive_ = false;
};

class TKvLangController : public TLanguageController {
 public:
  explicit TKvLangController(QObject* owner = nullptr);

  const std::string& LangPackageName() const { return packageName_; }
  // A new name points the file name at the package in the language folder.
  void setLangPackageName(const std::string& name);
  TDesignType DesignType() const { return designType_; }
  void setDesignType(TDesignType t) { designType_ = t; }

  // Translates `target` with the package of each class name in turn (the
  // outermost ancestor first), skipping classes without a package file.
  // Returns how many packages were applied.
  int TranslateByClasses(QObject* target, const std::vector<std::string>& classNames);

 private:
  std::string packageName_;
  TDesignType designType_ = dtClient;
};

// Loads XML text; a declaration naming GB2312/GBK/GB18030 or Big5 is decoded
// from that code page first. Empty string on success, else the reason.
std::string LoadLangXml(pugi::xml_document& doc, const std::string& bytes);

}  // namespace kv
