#pragma once
// Shared helpers of the late-bound server objects.

#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "server/Session.h"

namespace kv::talus {

// Elements of a 1-D array variant (a scalar gives one element, empty none).
std::vector<Variant> items(const Variant& v);
std::string itemText(const std::vector<Variant>& v, size_t i);
const Variant& arg(const Args& a, size_t i, std::string_view method);

// Rows of a cursor as an array of row arrays; only the named columns
// (comma-separated, by name) when `columns` is not empty.
Variant rowsToVariant(Cursor& c, const std::string& columns = {});

// Runs a stored check definition. Returns false when it finds nothing.
bool runCheck(Session& s, const std::string& table, const std::string& kind, const Variant& params,
              Variant& result, bool rowsAlways);

// Runs a value rule (a stored query identifier or a SELECT) with the
// related values as parameters; array of rows.
Variant runUdfQuery(Session& s, const std::string& rule, const Variant& related);

std::string messageText(Session& s, const std::string& kind, const std::string& code);

// Per-user XML settings of the session's user; a key naming another user or
// company is refused.
class ClientSession;
Variant getUserDefine(ClientSession& cs, Session& s, const Variant& args);
void setUserDefine(ClientSession& cs, Session& s, const Variant& args);

}  // namespace kv::talus
