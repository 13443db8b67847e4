/*
 * Reads and writes the user's settings through the broker's counter service, always passing the
 * broker's company and user IDs. Read and ReadBool turn every failure into an empty text or the
 * caller's default, so a reader never sees an error. Write instead records each failure's reason
 * in errors_, which ErrorText joins for one report. The colour-management pair reads and writes
 * the same setting and item in the program's own scope.
 */
#include "dialogs/UserSettings.h"

#include <strings.h>

#include <pugixml.hpp>
#include <stdexcept>

#include "services/Brokers.h"

namespace kv {

std::string TUserSettings::ProgramScope() const { return broker_.ProgramCode; }

std::string TUserSettings::Read(const std::string& setting) const {
  try {
    Variant v = broker_.GetCounter(
        "GetUserDefine", Variant::arrayOf({Variant(broker_.CompanyID), Variant(broker_.UserID),
                                           Variant(broker_.ProgramCode), Variant(setting)}));
    // An empty or null reply becomes "", which ReadBool treats the same as a missing setting.
    return v.isEmptyOrNull() ? std::string() : v.toString();
  } catch (const std::exception&) {
    return {};
  }
}

bool TUserSettings::ReadBool(const std::string& setting, const std::string& item, bool def) const {
  const std::string xml = Read(setting);
  if (xml.empty()) return def;
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return def;
  pugi::xml_node n = doc.document_element().child(item.c_str());
  if (!n) return def;
  // The comparison ignores case, so "true" and "TRUE" both count; any other text, including "" or
  // "False", gives false rather than def.
  return strcasecmp(n.text().get(), "True") == 0;
}

bool TUserSettings::Write(const std::string& scope, const std::string& path,
                          const std::string& value) {
  try {
    // A missing counter service is raised here so that it is recorded through the same catch as a
    // failed call.
    if (!broker_.Counter.isObject()) throw std::runtime_error("没有连接计数服务");
    broker_.GetCounter("SetUserDefine",
                       Variant::arrayOf({Variant(broker_.CompanyID), Variant(broker_.UserID),
                                         Variant(scope), Variant(path), Variant(value)}));
    return true;
  } catch (const std::exception& e) {
    errors_.push_back(path + ": " + e.what());
    return false;
  }
}

bool TUserSettings::ColorManage() const {
  return ReadBool("InputSettings003", "IsColorManage", false);
}

bool TUserSettings::SetColorManage(bool on) {
  // This path is ReadBool's setting and item joined by "/", so the value written is the one
  // ColorManage reads back.
  return WriteBool(ProgramScope(), "InputSettings003/IsColorManage", on);
}

std::string TUserSettings::ErrorText() const {
  std::string text;
  // The newline goes only between reasons; no errors give "".
  for (const std::string& e : errors_) text += (text.empty() ? "" : "\n") + e;
  return text;
}

}  // namespace kv
