#pragma once
// What F2 does on a user-defined field. A company's screen settings may give
// the field a look-up: a DataSource other than "Custom", RefFileID naming
// the server's look-up as "TABLE-NO", and RefCondID the fields whose values
// condition it. Without one (or when the server does not define that
// look-up) the common phrases fill the field. F2Field, F2FieldID and
// RefFieldID are left unread: nothing settles what they would change, and
// the first value of each picked row is what fills the field.

#include <string>
#include <vector>

namespace kv {

class TBrokers;
class TMT_Doc;

struct UserFieldLookup {
  std::string table, queryNo;                // empty: the common phrases
  std::vector<std::string> conditionFields;  // in order
  bool Phrases() const { return table.empty(); }
};

// The look-up of a head control (gridKey empty, id = control name) or of a
// grid's column (id = field name).
UserFieldLookup ReadUserFieldLookup(const TMT_Doc& doc, const std::string& gridKey,
                                    const std::string& id, TBrokers& broker);

// The field's hint: "[F2]<caption>查询", or "[F2]常用语查询".
std::string UserFieldHint(const UserFieldLookup& lookup, const std::string& caption);

}  // namespace kv
