/*
 * Writes and reads the scheme text laid out in the header. EncodeScheme always writes the row
 * limit first. It then writes either the General grid rows (page 0) or the Advanced pieces (any
 * other page), filtering each text through oneLine or memo so separators cannot occur inside it.
 * DecodeScheme splits the same pieces in the same order with upTo, trimming cells and sort items.
 * The page is not part of the text, so the reader must be given the page the text was saved on.
 */
#include "query/SchemeText.h"

#include "services/TextUtils.h"

namespace kv {

namespace {

constexpr char kLimitEnd = '\x07', kItemEnd = '\x08', kTickEnd = '\t', kPiece = '\x03';

// A grid cell or a sort item is one line without separators of the scheme.
std::string oneLine(const std::string& text, bool keepTab = false) {
  // Compares bytes as unsigned, so UTF-8 bytes of 0x80 and above are kept. Every byte below 0x20
  // is dropped, which removes CR, LF and all four separators; a tab survives only with keepTab.
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || (keepTab && c == '\t')) out += c;
  return out;
}

// A memo keeps its lines and tabs, not the piece separators.
std::string memo(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != kPiece && c != kLimitEnd && c != kItemEnd) out += c;
  return out;
}

std::string upTo(std::string& rest, char sep) { return SplitHead(rest, std::string(1, sep)); }

}  // namespace

std::string EncodeScheme(const QuerySchemeContent& c) {
  std::string out = oneLine(c.rowLimit) + kLimitEnd;
  // Page 0 writes only the grid: four cells joined by CR LF, each row closed by kItemEnd.
  if (c.activePage == 0) {
    for (const auto& r : c.rows) {
      if (r.Blank()) continue;
      out += oneLine(r.field) + "\r\n" + oneLine(r.op) + "\r\n" + oneLine(r.value) + "\r\n" +
             oneLine(r.connector) + kItemEnd;
    }
    return out;
  }
  out += memo(c.headMemo) + kPiece;
  for (const auto& s : c.sort)
    out += oneLine(s.text, true) + kItemEnd + (s.descending ? "1" : "0") + kTickEnd;
  out += kPiece;
  out += c.withBody ? "1" : "0";
  out += kPiece;
  out += memo(c.bodyMemo);
  return out;
}

QuerySchemeContent DecodeScheme(const std::string& text, int activePage) {
  QuerySchemeContent c;
  // A page outside 0 to 2 is read as General.
  c.activePage = activePage >= 0 && activePage <= 2 ? activePage : 0;
  std::string rest = text;
  c.rowLimit = upTo(rest, kLimitEnd);
  if (c.activePage == 0) {
    while (!rest.empty()) {
      // Cells are trimmed one by one: a row without a field keeps its place.
      std::string piece = upTo(rest, kItemEnd);
      // Blank pieces are skipped, such as the empty tail after the last kItemEnd.
      if (Trim(piece).empty()) continue;
      std::string cells[4];
      for (auto& cell : cells) cell = Trim(SplitHead(piece, "\r\n"));
      c.rows.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    return c;
  }
  c.headMemo = upTo(rest, kPiece);
  std::string sort = upTo(rest, kPiece);
  // A sort piece of blanks gives no items. Each item is followed by its tick, "1" meaning
  // descending, and an item trimmed to empty is dropped together with its tick.
  if (!Trim(sort).empty()) {
    while (!sort.empty()) {
      std::string item = Trim(upTo(sort, kItemEnd));
      std::string tick = upTo(sort, kTickEnd);
      if (!item.empty()) c.sort.push_back({item, Trim(tick) == "1"});
    }
  }
  // Whatever follows the third kPiece is the body memo, taken whole and untrimmed.
  c.withBody = upTo(rest, kPiece) == "1";
  c.bodyMemo = rest;
  return c;
}

}  // namespace kv
