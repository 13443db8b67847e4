#pragma once
// TDocumentServerCalls: the server reads and calls a document window makes
// beside its datasets — link definitions, voucher formats, attachment keys,
// user-defined field captions and derivation rules, the document-number
// sequence and the query's row limit. The statements live here so that the
// window only asks for what it shows.
//
// Reads answer empty when the server cannot answer (a missing service
// object); calls whose failure the window must report raise.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/DocumentWindow.h"
#include "data/LinkDefinition.h"

namespace kv {

class TdmRadical;

class TDocumentServerCalls {
 public:
  explicit TDocumentServerCalls(TdmRadical& dm) : dm_(dm) {}

  // Fields of this program that are link columns (LinkColumnList form).
  std::string LinkColumns();
  // Definition rows for a clicked field, in their order.
  std::vector<TLinkDefinition> LinkDefinitions(const std::string& fieldName);

  // Voucher formats whose name holds the print key: (name, order) pairs.
  std::vector<std::pair<std::string, std::string>> VoucherFormats(const std::string& printKey);

  // Key texts of this program's documents that have attachments, sorted.
  std::vector<std::string> AttachmentKeys();
  // Removes a deleted document's attachments; false when the server refused.
  bool DeleteAttachments(const std::string& keyText);

  // Captions of a table's user-defined fields from their definition rows
  // (table ADMMD, kind "03" head / "02" body), by upper-case field name; a
  // field without one is missing. One call for all the table's fields.
  std::map<std::string, std::string> UserFieldCaptions(const std::string& kind,
                                                       const std::string& table, bool chinese);
  // Derivation rules of the program for a code ("Z01" head, "Z01D" body).
  std::vector<UserDefinedField> DerivationRules(const std::string& code);

  // The server's dialect: 0 (TOP n, +) or 1 (RPAD, ||).
  int SqlType();
  void SetTopRow(int rows);
  void SetIsSeq(bool sequence);
  // The document number the last apply used.
  std::string LastSequenceNumber();

  // The host's print call: [user, company, print key, window handle] and
  // [preview, key values]; false when the host has none or declines.
  bool PrintDocument(const std::string& printKey, std::intptr_t windowHandle, bool preview,
                     const Variant& keyValues);
  // The host's attachment window for a document (AttachC.Class1, made by the
  // host process); raises when the host has none.
  void ShowAttachments(const std::string& keyText, const std::string& keyFieldNames,
                       std::intptr_t windowHandle);

 private:
  Variant Rows(const std::string& sql, const std::string& columns);
  TdmRadical& dm_;
};

}  // namespace kv
