/*
 * Wraps a pugixml document of screen settings. The constructors parse the given text, or a fixed
 * empty document. locate then caches the root element and its Components child, which every lookup
 * starts from. Components and grid Fields are found by matching ID attributes, and each
 * child-element value passes through the optional display conversion. ApplyGridFields and
 * ApplyGridDefaults push grid settings onto a dataset's fields. Xml serialises the document back
 * without formatting.
 */
#include "services/ScreenSettings.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

namespace kv {

const char* const TMT_Doc::kEmptyDocument =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><!-- TolvaneERP用户设置 -->"
    "<MT_User CompanyID=\"\" ProgID=\"\"><Components /></MT_User>";

namespace {

// Byte-wise upper-casing, used wherever property names or texts are compared without case.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Spaces, tabs, CR and LF are trimmed from both ends. All-blank text gives an empty string.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The text is UTF-8 whatever the declaration says: the server stores UTF-8.
void load(pugi::xml_document& doc, const std::string& xml) {
  // Parsing is forced to UTF-8, so the GB2312 declaration in the empty document has no effect. A
  // failure raises ScreenSettingsError with pugixml's description appended.
  pugi::xml_parse_result r =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) throw ScreenSettingsError(std::string("画面设置文件格式错误: ") + r.description());
}

}  // namespace

TMT_Doc::TMT_Doc() {
  load(doc_, kEmptyDocument);
  locate();
}

TMT_Doc::TMT_Doc(const std::string& xml) {
  // Whitespace-only text counts as blank.
  load(doc_, trim(xml).empty() ? std::string(kEmptyDocument) : xml);
  locate();
}

void TMT_Doc::locate() {
  root_ = doc_.document_element();
  // A missing Components element is appended. After this, components_ always refers to a real
  // node.
  if (!root_) throw ScreenSettingsError("画面设置文件没有根元素");
  components_ = root_.child("Components");
  if (!components_) components_ = root_.append_child("Components");
}

std::string TMT_Doc::display(const std::string& text) const {
  // Without a converter, text passes through unchanged.
  return toDisplay_ ? toDisplay_(text) : text;
}

pugi::xml_node TMT_Doc::findById(pugi::xml_node parent, const char* element,
                                 const std::string& id) const {
  // The ID match is exact and case-sensitive, and the first match wins. A null node means "none";
  // child() and child_value() on it give empty results.
  for (pugi::xml_node n : parent.children(element))
    if (id == n.attribute("ID").value()) return n;
  return {};
}

std::vector<TMT_Doc::Setting> TMT_Doc::settingsOf(pugi::xml_node node) const {
  std::vector<Setting> out;
  // Only element children become settings, so text and comments are skipped. Each value is the
  // child's own text content.
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element) out.push_back({c.name(), display(c.child_value())});
  return out;
}

std::vector<TMT_Doc::Entry> TMT_Doc::Components() const {
  std::vector<Entry> out;
  for (pugi::xml_node c : components_.children("Component"))
    out.push_back({c.attribute("ID").value(), settingsOf(c)});
  return out;
}

std::vector<TMT_Doc::Entry> TMT_Doc::GridFields(const std::string& gridKey) const {
  std::vector<Entry> out;
  if (gridKey.empty()) return out;
  // A missing grid yields a null node with no children, so the result is empty.
  pugi::xml_node grid = root_.child(gridKey.c_str());
  for (pugi::xml_node f : grid.children("Field"))
    out.push_back({f.attribute("ID").value(), settingsOf(f)});
  return out;
}

std::string TMT_Doc::GetComponentValue(const std::string& control,
                                       const std::string& property) const {
  pugi::xml_node c = findById(components_, "Component", control);
  return c ? display(c.child(property.c_str()).child_value()) : std::string();
}

std::string TMT_Doc::GetFieldValue(const std::string& gridKey, const std::string& field,
                                   const std::string& property) const {
  if (gridKey.empty()) return {};
  pugi::xml_node f = findById(root_.child(gridKey.c_str()), "Field", field);
  return f ? display(f.child(property.c_str()).child_value()) : std::string();
}

std::string TMT_Doc::ListIds(const std::string& xpath) const {
  pugi::xpath_node_set nodes;
  try {
    // The expression is evaluated from the root element. pugixml's xpath_exception for bad syntax
    // is rewrapped as ScreenSettingsError.
    nodes = root_.select_nodes(xpath.c_str());
  } catch (const pugi::xpath_exception& e) {
    throw ScreenSettingsError(std::string("画面设置查询无效: ") + e.what());
  }
  std::string out;
  bool first = true;
  for (const auto& n : nodes) {
    std::string id = n.node().attribute("ID").value();
    if (!first) out += ",";
    first = false;
    // IDs longer than five characters keep their last five, so "edCC003" gives "CC003". A node
    // without an ID adds an empty item.
    out += id.size() > 5 ? id.substr(id.size() - 5) : id;
  }
  return out;
}

namespace {

std::vector<std::string> requiredIds(pugi::xml_node parent, const char* element) {
  std::vector<std::string> out;
  for (pugi::xml_node n : parent.children(element))
    if (trim(n.child("Required").child_value()) == "-1") out.push_back(n.attribute("ID").value());
  return out;
}

}  // namespace

std::vector<std::string> TMT_Doc::RequiredComponents() const {
  return requiredIds(components_, "Component");
}

std::vector<std::string> TMT_Doc::RequiredFields(const std::string& gridKey) const {
  if (gridKey.empty()) return {};
  return requiredIds(root_.child(gridKey.c_str()), "Field");
}

bool TMT_Doc::IsFalseText(const std::string& value) {
  // Blank is not false: an empty setting keeps a control shown.
  if (value.empty()) return false;
  // The upper-cased value is searched for in a fixed text, so "n", "False" and "0" all give true.
  return std::string("N||FALSE||0").find(upper(value)) != std::string::npos;
}

namespace {

int toInt(const std::string& text, int fallback) {
  try {
    size_t used = 0;
    // std::stoi throws on non-numeric or out-of-range text, and that gives the fallback. " 12 "
    // gives 12, while "abc" gives the fallback.
    int v = std::stoi(trim(text), &used);
    return used ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The field properties a grid's settings may set; others are skipped.
void setFieldProperty(Field& f, const std::string& name, const std::string& value) {
  // Property names match without case. DisplayWidth keeps the current width when its text is not a
  // number.
  const std::string p = upper(name);
  if (p == "DISPLAYLABEL" || p == "CAPTION")
    f.setDisplayLabel(value);
  else if (p == "VISIBLE" || p == "DCVISIBLE")
    f.setVisible(!TMT_Doc::IsFalseText(value));
  else if (p == "READONLY")
    f.setReadOnly(!TMT_Doc::IsFalseText(value));
  else if (p == "REQUIRED")
    f.setRequired(!TMT_Doc::IsFalseText(value));
  else if (p == "DISPLAYWIDTH")
    f.setDisplayWidth(toInt(value, f.displayWidth()));
  else if (p == "DISPLAYFORMAT")
    f.setDisplayFormat(value);
  else if (p == "EDITFORMAT")
    f.setEditFormat(value);
  else if (p == "EDITMASK")
    f.setEditMask(value);
  // Index is applied afterwards, in the order of the index texts.
}

}  // namespace

void TMT_Doc::ApplyGridFields(ClientDataSet& dataSet, const std::string& gridKey) const {
  if (gridKey.empty()) return;
  pugi::xml_node grid = root_.child(gridKey.c_str());
  if (!grid) return;
  std::vector<std::pair<std::string, Field*>> order;
  // A copy: setting Index reorders the dataset's own list.
  std::vector<Field*> fields = dataSet.fields();
  for (Field* f : fields) {
    pugi::xml_node node = findById(grid, "Field", f->fieldName());
    if (!node) continue;
    // Memo fields take no property settings but can still be reordered by their Index.
    if (f->dataType() != FieldType::Memo)
      for (const Setting& s : settingsOf(node)) setFieldProperty(*f, s.name, s.value);
    if (pugi::xml_node index = node.child("Index"))
      order.emplace_back(display(index.child_value()), f);
  }
  // Sorted as texts without case, so "10" comes before "2".
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  // Fields are indexed in sorted order, each moved to the position parsed from its text. A
  // non-numeric Index keeps the field's current index.
  for (auto& [text, f] : order) f->setIndex(toInt(text, f->index()));
}

void TMT_Doc::ApplyGridDefaults(ClientDataSet& dataSet, const std::string& gridKey) const {
  if (gridKey.empty()) return;
  for (pugi::xml_node node : root_.child(gridKey.c_str()).children("Field")) {
    std::string id = node.attribute("ID").value();
    // Only fields whose ID contains "UDF" and whose ControlType displays as "Combo" take a
    // default.
    if (id.find("UDF") == std::string::npos) continue;
    if (display(node.child("ControlType").child_value()) != "Combo") continue;
    std::string text = trim(display(node.child("DefaultText").child_value()));
    if (text.empty()) continue;
    // An ID with no matching dataset field, or a field that is hidden, is skipped.
    Field* f = dataSet.findField(id);
    if (f && f->visible()) f->setAsString(text);
  }
}

std::string TMT_Doc::Xml() const {
  std::ostringstream out;
  // format_raw writes the XML with no indentation or line breaks.
  doc_.save(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace kv
