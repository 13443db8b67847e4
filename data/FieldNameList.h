#pragma once
// Field lists as the data modules keep them: "CC001,CC002" (or another
// separator), each name trimmed.

#include <string>
#include <string_view>
#include <vector>

#include "services/TextUtils.h"

namespace kv {

inline std::vector<std::string> splitFieldNames(std::string_view text, char sep = ',') {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t p = text.find(sep, start);
    out.push_back(Trim(text.substr(start, p == std::string_view::npos ? p : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace kv
