#pragma once
// The query context of a document program, read from the server's program
// parameters (M11_/D11_ TABLE, KEY, SELECT) and the log-in's account.

#include "query/ConditionBuilder.h"

namespace kv {

class TBrokers;

QueryContext QueryContextOf(const TBrokers& broker);
// The join part of a select ("... FROM T LEFT JOIN U ON ... WHERE ..." ->
// " LEFT JOIN U ON ..."); empty when it joins nothing.
std::string JoinClauseOf(const std::string& select);

}  // namespace kv
