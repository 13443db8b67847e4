/*
 * Reads the colour-management XML and the per-record attribute texts into plain values, and builds
 * the query condition of the colour filter. Colours stay BGR numbers throughout, and no widget is
 * touched.
 */
#include "query/ColorConditions.h"

#include <cctype>
#include <charconv>
#include <pugixml.hpp>

namespace kv {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains "$$" is not
  // scanned again and cannot loop.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

}  // namespace

std::vector<TColorComponentDef> ReadColorComponents(const std::string& xml,
                                                    std::string_view section) {
  pugi::xml_document doc;
  // Any parse failure gives the same ColorXmlError, whatever pugixml reported.
  if (!doc.load_string(xml.c_str())) throw ColorXmlError();
  std::vector<TColorComponentDef> out;
  // Only components marked enable="Y" directly under the section element are read. A missing
  // attribute reads as an empty string, and each condition starts unticked (Enabled false).
  const std::string path = "//colormanager/" + std::string(section) + "/component[@enable=\"Y\"]";
  pugi::xpath_node_set nodes;
  try {
    nodes = doc.select_nodes(path.c_str());
  } catch (const pugi::xpath_exception&) {
    throw ColorXmlError();  // a section name that is no XPath step
  }
  for (const pugi::xpath_node& xn : nodes) {
    TColorComponentDef c;
    c.Name = xn.node().attribute("name").value();
    for (pugi::xml_node n : xn.node().children("condition")) {
      TColorCondition k;
      k.Value = n.attribute("value").value();
      k.FontColor = n.attribute("colorx").value();
      k.BackColor = n.attribute("bkcolor").value();
      k.Message = n.attribute("msg").value();
      c.Conditions.push_back(std::move(k));
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string ColorAttribute(std::string_view attributes, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  // The first occurrence of "key=" wins, wherever it stands; "bkcolor=255;bold=Y" gives "255" for
  // bkcolor and "Y" for bold.
  size_t p = attributes.find(needle);
  if (p == std::string_view::npos) return {};
  p += needle.size();
  size_t e = attributes.find(';', p);
  std::string v(attributes.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
  return v == "'" ? std::string() : v;
}

std::optional<uint32_t> ParseColorNumber(std::string_view text) {
  // Only spaces are trimmed and only decimal is read. " 255 " gives 255, while "0xFF", "-1", "12a"
  // or anything above 0xFFFFFFFF give none.
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  text = text.substr(b, e - b + 1);
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 0xFFFFFFFFLL)
    return std::nullopt;
  return static_cast<uint32_t>(v);
}

TColorAttributes ParseColorAttributes(std::string_view attributes) {
  TColorAttributes a;
  a.Back = ParseColorNumber(ColorAttribute(attributes, "bkcolor"));
  a.Font = ParseColorNumber(ColorAttribute(attributes, "colorx"));
  a.Bold = ColorAttribute(attributes, "bold") == "Y";
  a.Italic = ColorAttribute(attributes, "italic") == "Y";
  return a;
}

uint32_t InvertColor(uint32_t bgr) {
  const uint32_t red = bgr & 0xFF, green = (bgr >> 8) & 0xFF, blue = (bgr >> 16) & 0xFF;
  // For 0x00102030 this gives 0x00EFDFCF. Bits above the blue byte are dropped.
  return (255 - red) | ((255 - green) << 8) | ((~blue & 0xFF) << 16);
}

std::string ColorFilterText(const TColorConditions& conditions) {
  std::string filter;
  for (const TColorCondition& c : conditions)
    if (c.Enabled && !blank(c.Value)) filter += " ( " + c.Value + " ) or ";
  // Two ticked conditions a and b give " ( a ) or  ( b ) ", with two spaces before the second
  // bracket.
  if (!filter.empty()) filter.erase(filter.size() - 3);  // the last "or "
  return filter;
}

std::string ColorFilterCondition(const std::string& queryCondition, const std::string& filter,
                                 const std::string& database) {
  std::string where;
  // A blank filter leaves the query condition alone. A blank query, or one that already contains
  // the filter text, is used on its own, so the filter is not added twice. Otherwise both are
  // bracketed and joined by "and".
  if (blank(filter))
    where = queryCondition;
  else if (blank(queryCondition) || queryCondition.find(filter) != std::string::npos)
    where = blank(queryCondition) ? filter : queryCondition;
  else
    where = "(" + queryCondition + ") and (" + filter + ")";
  replaceAll(where, "$$", database + "..");
  return where;
}

}  // namespace kv
