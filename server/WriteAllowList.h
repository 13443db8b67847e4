#pragma once
// The client write statements the server accepts (attachments): each rule
// is a statement template whose "?" stand for one quoted text each. Client
// text is matched token by token, in time linear in its length; nothing is
// matched by a backtracking expression.

#include <optional>
#include <string>
#include <vector>

namespace kv::talus {

// The texts of the "?" places when `sql` is the template's statement
// (names and keywords compared without case, blanks and comments ignored,
// one trailing ";" allowed); nothing otherwise.
std::optional<std::vector<std::string>> matchWriteTemplate(const std::string& templ,
                                                           const std::string& sql);

}  // namespace kv::talus
