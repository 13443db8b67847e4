#pragma once
// Formats a message text with the caller's values the way the system's
// format routine does: "%s", "%d", "%u", "%x", "%f", "%e", "%g", "%n", "%m"
// with optional index ("%1:s"), "-" flag, width and precision; "%%" is a
// percent sign. A placeholder without a value, or one it cannot take, is
// kept as written: message texts come from the server and must never make
// showing them fail.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace kv {

std::string FormatMessage(std::string_view format, const std::vector<Variant>& args);

}  // namespace kv
