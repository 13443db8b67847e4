#pragma once
// TMT_Doc: a company's screen settings for one program, an XML document
// the server keeps (GetFormat). It moves and relabels controls, marks
// fields required and lays out grid columns without changing the program:
//
//   <MT_User CompanyID="" ProgID="">
//     <Components>
//       <Component ID="edCC003"><Caption>说明</Caption><Required>-1</Required></Component>
//     </Components>
//     <gdBody1><Field
//     ID="CD004"><DisplayLabel>用量</DisplayLabel><Index>2</Index></Field></gdBody1>
//   </MT_User>
//
// This class reads the document and applies what needs no window toolkit
// (dataset fields of a grid); windows/ScreenSettingsApplier applies the rest
// to controls. Every value read goes through the display conversion.
// Elements are found by comparing ID attributes, never by building XPath
// text from them, so an ID cannot change what is looked up.

#include <functional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {

class ClientDataSet;

class ScreenSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMT_Doc {
 public:
  using TextConversion = std::function<std::string(const std::string&)>;

  // The document used when the server has none.
  static const char* const kEmptyDocument;

  // The empty document.
  TMT_Doc();
  // The given XML; blank text gives the empty document, malformed text
  // raises ScreenSettingsError.
  explicit TMT_Doc(const std::string& xml);
  TMT_Doc(const TMT_Doc&) = delete;
  TMT_Doc& operator=(const TMT_Doc&) = delete;

  // The display conversion of the window's code converter.
  void SetConverter(TextConversion toDisplay) { toDisplay_ = std::move(toDisplay); }
  std::string ToDisplay(const std::string& text) const { return display(text); }

  struct Setting {
    std::string name;   // property, as the element's name
    std::string value;  // converted for display
  };
  struct Entry {
    std::string id;  // control or field name
    std::vector<Setting> settings;
  };

  // Every Component with its property settings, in document order.
  std::vector<Entry> Components() const;
  // Every Field of the grid's element, in document order (none without one).
  std::vector<Entry> GridFields(const std::string& gridKey) const;

  // The property's text under the Component of that ID; empty when absent.
  std::string GetComponentValue(const std::string& control, const std::string& property) const;
  // The property's text under the grid's Field of that ID; empty when absent.
  std::string GetFieldValue(const std::string& gridKey, const std::string& field,
                            const std::string& property) const;
  // For every node the expression selects, the last five characters of its
  // ID, joined with ","; an invalid expression raises ScreenSettingsError.
  std::string ListIds(const std::string& xpath) const;
  // The IDs of the Components (or the grid's Fields) marked Required -1.
  std::vector<std::string> RequiredComponents() const;
  std::vector<std::string> RequiredFields(const std::string& gridKey) const;

  // Sets the grid's field properties on the dataset's fields (memo fields
  // excepted), then orders the fields that have an Index by its text.
  void ApplyGridFields(ClientDataSet& dataSet, const std::string& gridKey) const;
  // A user-defined "Combo" field's non-blank default text becomes its value.
  void ApplyGridDefaults(ClientDataSet& dataSet, const std::string& gridKey) const;

  // True for "N", "FALSE" and "0" in any case: the document's false.
  static bool IsFalseText(const std::string& value);

  std::string Xml() const;

 private:
  pugi::xml_node findById(pugi::xml_node parent, const char* element, const std::string& id) const;
  std::vector<Setting> settingsOf(pugi::xml_node node) const;
  std::string display(const std::string& text) const;
  void locate();

  pugi::xml_document doc_;
  pugi::xml_node root_;
  pugi::xml_node components_;
  TextConversion toDisplay_;
};

}  // namespace kv
