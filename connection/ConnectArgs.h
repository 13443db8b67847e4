#pragma once
// The log-in argument of the server object's Connect: one array (0..5) of
// wide strings — program code, user ID, company ID, database account, the
// connect flag and the call-back flag, the two flags written as the array
// writes Booleans ("True"/"False").

#include <string>

#include "platform/Variant.h"

namespace kv {

inline Variant connectArgs(const std::string& program, const std::string& user,
                           const std::string& company, const std::string& account,
                           bool connectFlag = true, bool callBack = false) {
  Variant a = Variant::array(0, 5);
  a[0] = Variant(utf8ToUtf16(program));
  a[1] = Variant(utf8ToUtf16(user));
  a[2] = Variant(utf8ToUtf16(company));
  a[3] = Variant(utf8ToUtf16(account));
  a[4] = Variant(connectFlag ? u"True" : u"False");
  a[5] = Variant(callBack ? u"True" : u"False");
  return a;
}

}  // namespace kv
