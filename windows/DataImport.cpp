/*
 * Reads the host's import XML into ImportedDocument values. The root's headfields and bodyfields
 * attributes name the fields to take. Each element child of the root becomes one document: its
 * head values come from head/row and its lines from the element children of body.
 */
#include "windows/DataImport.h"

#include <pugixml.hpp>

#include "services/TextUtils.h"

namespace kv {

namespace {

// Splits a "|" list and trims each name, dropping empty ones, so " F1| |F2 " gives F1 and F2.
std::vector<std::string> names(const char* list) {
  std::vector<std::string> out;
  std::string rest = list;
  while (!rest.empty()) {
    std::string n = Trim(SplitHead(rest, "|"));
    if (!n.empty()) out.push_back(n);
  }
  return out;
}

ImportedDocument::Values valuesOf(const pugi::xml_node& node,
                                  const std::vector<std::string>& fields) {
  ImportedDocument::Values out;
  // A missing attribute reads as an empty string, so every listed field is present in order.
  for (const auto& f : fields) out.emplace_back(f, node.attribute(f.c_str()).as_string());
  return out;
}

}  // namespace

std::vector<ImportedDocument> ParseDataImport(const std::string& xml) {
  std::vector<ImportedDocument> docs;
  if (Trim(xml).empty()) return docs;
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) throw DataImportError(std::string("导入资料不是有效的XML: ") + r.description());
  pugi::xml_node root = doc.document_element();
  if (std::string(root.name()) != "dataimport")
    throw DataImportError("导入资料的根元素应为 dataimport");
  auto headFields = names(root.attribute("headfields").as_string());
  auto bodyFields = names(root.attribute("bodyfields").as_string());
  for (pugi::xml_node child : root.children()) {
    // Text, comment and other non-element children of the root do not make documents.
    if (child.type() != pugi::node_element) continue;
    ImportedDocument d;
    // A document without head/row still gets every head field, each with an empty value.
    d.head = valuesOf(child.child("head").child("row"), headFields);
    for (pugi::xml_node line : child.child("body").children())
      if (line.type() == pugi::node_element) d.lines.push_back(valuesOf(line, bodyFields));
    docs.push_back(std::move(d));
  }
  return docs;
}

}  // namespace kv
