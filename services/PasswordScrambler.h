#pragma once
// Passwords in the configuration files are kept scrambled: two lower-case
// hexadecimal digits per byte, each byte rotated right by its 1-based position
// mod 8. An empty password is stored as the scrambled marker text below.
//
// The rotation works on 8 bits, so passwords are handled as bytes: UTF-8 text
// round-trips exactly. A read password whose bytes are not UTF-8 was written
// on the old platform in its code page and is taken as GBK.

#include <string>
#include <string_view>

namespace kv {

inline constexpr std::string_view kEmptyPasswordMarker = "Kv_Say_NoPassWord_ThePassWordIsEmpty";
inline constexpr std::string_view kPasswordError = "Kv_Say_Password_Error";

std::string ScramblePassword(std::string_view password);
// The clear password; "Kv_Say_Password_Error" (and an error-log entry) when the
// text holds something that is not hexadecimal.
std::string UnscramblePassword(std::string_view scrambled);

}  // namespace kv
