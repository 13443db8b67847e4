/*
 * Reads a user-defined field's look-up from the company's screen settings and checks it against
 * the server. Every early return gives an empty table, so Phrases() is true.
 */
#include "windows/UserFieldLookup.h"

#include "services/Brokers.h"
#include "services/ScreenSettings.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

std::string setting(const TMT_Doc& doc, const std::string& gridKey, const std::string& id,
                    const char* property) {
  // A head control reads its own component property. A grid column reads the field's property
  // under gridKey.
  return Trim(gridKey.empty() ? doc.GetComponentValue(id, property)
                              : doc.GetFieldValue(gridKey, id, property));
}

}  // namespace

UserFieldLookup ReadUserFieldLookup(const TMT_Doc& doc, const std::string& gridKey,
                                    const std::string& id, TBrokers& broker) {
  UserFieldLookup l;
  std::string source = setting(doc, gridKey, id, "DataSource");
  if (source.empty() || SameTextAscii(source, "Custom")) return l;
  std::string ref = setting(doc, gridKey, id, "RefFileID");
  // The split is at the first dash: "ABC-01" gives "ABC" and "01", and "A-B-C" gives "A" and
  // "B-C".
  size_t dash = ref.find('-');
  if (dash == std::string::npos) return l;
  std::string table = Trim(ref.substr(0, dash)), queryNo = Trim(ref.substr(dash + 1));
  if (table.empty() || queryNo.empty()) return l;
  // A look-up the server does not define would only fail when opened.
  Variant definition;
  // table and queryNo are stored only after the server accepts them, so a refused check still
  // means phrases.
  if (!broker.CheckValue("F2LINK", "01", Variant::arrayOf({Variant(table), Variant(queryNo)}),
                         definition))
    return l;
  l.table = table;
  l.queryNo = queryNo;
  std::string fields = setting(doc, gridKey, id, "RefCondID");
  for (char& c : fields)
    if (c == ';') c = ',';
  // Semicolons and commas both separate names, and empty pieces are dropped. The loop ends only if
  // SplitHead shortens fields on each call.
  while (!fields.empty()) {
    std::string name = Trim(SplitHead(fields, ","));
    if (!name.empty()) l.conditionFields.push_back(name);
  }
  return l;
}

std::string UserFieldHint(const UserFieldLookup& lookup, const std::string& caption) {
  return "[F2]" + (lookup.Phrases() ? std::string("常用语查询") : caption + "查询");
}

}  // namespace kv
