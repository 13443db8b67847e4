#pragma once
// Link columns: a field of a document that opens another program on the
// documents it names. A definition row (table ADMMR) says which field of
// this program links to which fields of which program; this file chooses
// the row for the current document and writes the target's condition.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace kv {

struct TLinkDefinition {
  std::string MR002;
  std::string MR003;  // selector field of this document (blank: none)
  std::string MR004;  // first source field
  std::string MR005;  // second source field
  std::string MR006;  // target program
  std::string MR007;  // first target field
  std::string MR008;  // second target field
  std::string MR009;  // separator of two sources joined into one target
  std::string MR010;  // selector value
  std::string MR011;  // order
};

// The definition rows of a SimpleSql answer with the columns
// "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011".
std::vector<TLinkDefinition> ParseLinkDefinitions(const Variant& rows);

// The row that applies to the current document: with a selector field on
// the first row, the first row whose non-blank selector value equals the
// document's value of that field; else the first row. None when nothing fits.
std::optional<TLinkDefinition> ChooseLink(
    const std::vector<TLinkDefinition>& rows,
    const std::function<std::string(const std::string&)>& valueOf);

// The target program's condition from the two source values; none when the
// values needed are blank.
std::optional<std::string> LinkCondition(const TLinkDefinition& link, const std::string& a,
                                         const std::string& b);

// Upper-case field names of a link-column answer (two columns per row),
// without duplicates, joined by the character with code 3.
std::string LinkColumnList(const Variant& rows);
bool IsLinkColumn(const std::string& list, const std::string& fieldName);

}  // namespace kv
