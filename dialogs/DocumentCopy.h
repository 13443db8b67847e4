#pragma once
// Copying a document into a new one: the values of a source document (its
// head and every line) are captured, a new document is started, and the
// captured values are written into it.
//
// The head's keys and the audit fields are never copied: the new document
// gets its own. A line keeps its own key values (the component item of a
// component group); only the keys it repeats from the head are renewed,
// as the new head gives them.

#include <functional>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace kv {

class ClientDataSet;
class TdmDouble;

struct TCopyValues {
  Variant Head;    // indexed like the head's fields; unassigned: not copied
  Variant Body;    // one array per line, indexed like the lines' fields
  Variant Extras;  // one value per line from RowExtra
};

class TDocumentCopy {
 public:
  explicit TDocumentCopy(TdmDouble& dm) : dm_(dm) {}

  // "BOMMC.CC001='A01' and BOMMC.CC002='G1'" (quotes doubled; the field
  // alone without a table).
  static std::string SourceCondition(const std::string& table,
                                     const std::vector<std::string>& keyFields,
                                     const std::vector<std::string>& values);

  // Opens the source document and captures it. False (after the message
  // "来源信息不存在!!") when there is no such document.
  bool Capture(const std::vector<std::string>& keyValues, const std::string& order,
               TCopyValues& out);
  // Writes the captured values into the new document; false (after the
  // message "sCancelCopy") when the head is not being inserted.
  bool Paste(const TCopyValues& values);

  // The window's hooks.
  std::function<void()> BeforeCopy;
  std::function<Variant(ClientDataSet& lines)> RowExtra;
  std::function<void()> AfterHead;
  std::function<void(const Variant& extra)> AfterRow;

 private:
  void message(const char* id, const char* def) const;
  TdmDouble& dm_;
};

}  // namespace kv
