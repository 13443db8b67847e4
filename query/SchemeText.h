#pragma once
// The text of a stored query scheme: what the query window held when the
// scheme was saved, in one string with single control characters between
// its pieces (#7 after the row limit, #8 after a grid row or a sort item,
// #9 after a sort item's tick, #3 between the Advanced pieces, CR LF between
// a grid row's cells).
//
// Guarantees: a control character typed into a cell or memo cannot shift
// the pieces: characters that separate pieces are dropped from the texts
// they could split before the scheme is written. Reading restores what it
// can from a damaged text and never fails. Qt-free.

#include <string>
#include <vector>

#include "query/ConditionBuilder.h"

namespace kv {

struct QuerySchemeContent {
  int activePage = 0;  // 0 General, 1 Advanced, 2 Body
  std::string rowLimit;
  std::vector<GridRow> rows;  // General tab
  std::string headMemo;       // Advanced tab
  std::vector<SortItem> sort;
  bool withBody = false;
  std::string bodyMemo;  // Body tab
};

// The scheme text of the content's active page; rows with neither field nor
// value are left out.
std::string EncodeScheme(const QuerySchemeContent& content);
// The content of a scheme text saved on page activePage.
QuerySchemeContent DecodeScheme(const std::string& text, int activePage);

}  // namespace kv
