#pragma once
// The code converter: converts the texts of a whole window and the data
// values travelling between the window and the database between the
// simplified (GB) and the traditional (Big5) script, and gives the fonts the
// matching character set. Every window owns one, named "KvConverter".
//
// Conversion kinds: 0 none, 1 Big5 to GB, 2 GB to Big5. The user-interface
// mode is 0, 2 or 4 (4: a GB screen on a Big5 system, texts stay as they
// are); the database mode 0, 1 or 2.

#include <QFont>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/qt/DialogService.h"
#include "services/CodeConverterTable.h"
#include "services/Translator.h"

class QWidget;

namespace kv {

enum TDesignType { dtClient, dtServer };

struct CodeConverterSettings {
  std::string systemCodePage = "936";
  std::string uiCodePage = "936";
  std::string dbCodePage = "936";
  uint8_t uiMode = 0;
  uint8_t dbMode = 0;
};

// Separates the fields of one instruction of ConvertFormWithList.
inline constexpr char kInstructionSeparator = '\x03';

class TCodeConverter : public QObject {
 public:
  // Reads the client settings; creates the translator when the
  // user-interface mode is not 0 (raising TranslatorError when the language
  // library is missing).
  explicit TCodeConverter(QObject* owner = nullptr);
  // With given settings instead of the configuration file.
  TCodeConverter(const CodeConverterSettings& settings, QObject* owner = nullptr,
                 const std::string& libraryName = kLanguageLibrary);
  ~TCodeConverter() override;

  // Re-reads the settings of the design type's configuration file.
  void LoadSettings();
  TDesignType DesignType() const { return designType_; }
  void setDesignType(TDesignType t) { designType_ = t; }

  const std::string& systemCodePage() const { return settings_.systemCodePage; }
  const std::string& uiCodePage() const { return settings_.uiCodePage; }
  const std::string& dbCodePage() const { return settings_.dbCodePage; }
  uint8_t uiMode() const { return settings_.uiMode; }
  uint8_t dbMode() const { return settings_.dbMode; }
  TTranslator* translator() const { return translator_.get(); }
  const std::vector<std::string>& instructions() const { return instructions_; }

  // A converted copy. Kind 0, no translator, unassigned and null values come
  // back unchanged; arrays element by element; texts (UTF-8 or wide) are
  // converted; numbers, dates, booleans and objects have no script and stay.
  Variant ConvertValue(int kind, const Variant& value) const;
  Variant ConvertArray(int kind, const Variant& value) const;
  Variant ToDisplay(const Variant& value) const;
  Variant FromDisplay(const Variant& value) const;
  Variant FromDatabase(const Variant& value) const;
  Variant ToDatabase(const Variant& value) const;

  std::string Big5ToGB(std::string_view text) const;
  std::string GBToBig5(std::string_view text) const;

  // Modes 0, 1 and 4 give "SimSun" with character set 134 (GB2312), 2 and 3
  // "SimSun" with 136 (Big5); the family falls back to an installed CJK
  // font when "SimSun" is absent. Returns the character set.
  static int SetCharsetFont(int mode, QFont& font);
  // The same on a component's font property ("Font", "TitleFont").
  static void SetCharsetFont(int mode, QObject* component, std::string_view fontProperty = "Font");
  static std::string cjkFontFamily();

  void ConvertCaption(QWidget* window) const;
  void ConvertForm(QWidget* window, bool useInstructions, bool deep);
  // Instructions: an array whose array elements are [component name,
  // property names not to convert ...] and whose other elements are
  // component names alone (left entirely to the caller).
  void ConvertFormWithList(QWidget* window, const Variant& instructions, bool deep);

  // Shows a message box owned by the converter's window; the modal result.
  // An empty text shows nothing and gives mrNone.
  int ShowDialog(const std::string& text, DialogKind kind, DialogButtons buttons) const;

  // Texts of component classes the converter does not know itself (a
  // selection panel, a data navigator): called for every component that
  // inherits the class, with the text conversion of the window's mode.
  using TextConversion = std::function<std::string(const std::string&)>;
  using ClassTexts =
      std::function<void(QObject* component, const TextConversion& convert, bool deep)>;
  static void registerClassTexts(const char* className, ClassTexts hook);

 private:
  void createTranslator();
  void convertGeneric(QObject* comp, const std::string& name);
  void convertClassTexts(QObject* comp, bool deep);
  std::string convertText(int kind, const std::string& text) const;

  CodeConverterSettings settings_;
  std::unique_ptr<TTranslator> translator_;
  std::vector<std::string> instructions_;
  std::string libraryName_ = kLanguageLibrary;
  TDesignType designType_ = dtClient;
};

}  // namespace kv
