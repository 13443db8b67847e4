#pragma once
// Documents handed in by the host as XML for the window to enter and save
// one by one:
//
//   <dataimport headfields="F1|F2" bodyfields="G1|G2">
//     <doc><head><row F1=".." F2=".."/></head>
//          <body><line G1=".." G2=".."/>...</body></doc>
//     ...
//   </dataimport>
//
// Only the listed fields are taken; an attribute that is missing gives an
// empty value. Text that is not such a document raises DataImportError with
// the parser's reason, before any document is touched.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kv {

class DataImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportedDocument {
  using Values = std::vector<std::pair<std::string, std::string>>;
  Values head;
  std::vector<Values> lines;
};

// Documents of the text in order; none for an empty text.
std::vector<ImportedDocument> ParseDataImport(const std::string& xml);

}  // namespace kv
