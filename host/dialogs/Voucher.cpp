#include "host/dialogs/Voucher.h"

#include <pugixml.hpp>

namespace kv {

// Turns a layout's XML into a VoucherLayout; bindKeys fills its head and line queries with the
// document's keys, and voucherHtml renders the fetched values against the same field order. Head
// values and line cells are matched to fields and columns by position only.
bool VoucherLayout::parse(const std::string& xml, QString* error) {
  pugi::xml_document doc;
  auto r = doc.load_string(xml.c_str());
  pugi::xml_node v = doc.child("voucher");
  if (!r || !v) {
    // Separates unreadable XML, which gets pugixml's description, from well-formed XML that has no
    // voucher root.
    if (error) *error = QString("凭证格式的版面无效：%1").arg(r ? "缺少 voucher" : r.description());
    return false;
  }
  title = QString::fromUtf8(v.attribute("title").as_string());
  headSql = v.attribute("head").as_string();
  linesSql = v.attribute("lines").as_string();
  // Cleared before filling, so parsing into a used layout replaces its fields rather than adding
  // to them.
  head.clear();
  lines.clear();
  // Head fields always get width 10 and left alignment; width and align are read only for line
  // columns.
  for (auto f : v.child("head").children("field"))
    head.push_back({f.attribute("name").as_string(),
                    QString::fromUtf8(f.attribute("caption").as_string()), 10, false});
  for (auto c : v.child("lines").children("column"))
    lines.push_back({c.attribute("name").as_string(),
                     QString::fromUtf8(c.attribute("caption").as_string()),
                     std::max(1, c.attribute("width").as_int(10)),
                     std::string(c.attribute("align").as_string()) == "right"});
  // A layout without a head query or head fields is rejected; the line part is optional.
  if (headSql.empty() || head.empty()) {
    if (error) *error = "凭证格式的版面没有单头";
    return false;
  }
  return true;
}

// Reads every digit after '?', so "?12" is key 12, not key 1 followed by "2". Numbers of 0 or
// above the key count become ''. Quotes are doubled, so O'Neil becomes 'O''Neil'. A '?' with no
// digit after it is copied unchanged.
std::string bindKeys(const std::string& sql, const std::vector<std::string>& keys) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '?' && i + 1 < sql.size() &&
        std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      size_t j = i + 1;
      size_t n = 0;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])))
        n = n * 10 + static_cast<size_t>(sql[j++] - '0');
      std::string value = n >= 1 && n <= keys.size() ? keys[n - 1] : std::string();
      out += '\'';
      for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
      }
      out += '\'';
      // Set to the last digit so that the loop's increment lands on the first character after the
      // number.
      i = j - 1;
    } else {
      out += sql[i];
    }
  }
  return out;
}

namespace {
QString esc(const QString& s) { return s.toHtmlEscaped(); }
}  // namespace

QString voucherHtml(const VoucherLayout& layout, const VoucherDocument& doc,
                    const QString& footer) {
  QString h;
  h += "<html><body>";
  h += QString("<h2 align=\"center\">%1</h2>").arg(esc(layout.title));
  h += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\">";
  // Lays out head fields two per row; an odd count pads the last row, so three fields give rows
  // (0, 1) and (2, empty).
  for (size_t i = 0; i < layout.head.size(); i += 2) {
    h += "<tr>";
    for (size_t k = i; k < i + 2; ++k) {
      if (k < layout.head.size())
        h += QString("<td width=\"15%\"><b>%1：</b></td><td width=\"35%\">%2</td>")
                 .arg(esc(layout.head[k].caption), esc(k < doc.head.size() ? doc.head[k] : ""));
      else
        h += "<td></td><td></td>";
    }
    h += "</tr>";
  }
  h += "</table><br/>";
  if (!layout.lines.empty()) {
    int total = 0;
    for (const auto& c : layout.lines) total += c.width;
    h += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
         "style=\"border-collapse: collapse\"><tr bgcolor=\"#e8e8e8\"><th>序号</th>";
    for (const auto& c : layout.lines)
      h += QString("<th width=\"%1%\">%2</th>").arg(c.width * 95 / total).arg(esc(c.caption));
    h += "</tr>";
    int n = 0;
    for (const auto& line : doc.lines) {
      h += QString("<tr><td align=\"right\">%1</td>").arg(++n);
      for (size_t k = 0; k < layout.lines.size(); ++k)
        h += QString("<td%1>%2</td>")
                 .arg(layout.lines[k].right ? " align=\"right\"" : "",
                      esc(k < line.size() ? line[k] : ""));
      h += "</tr>";
    }
    h += "</table>";
    // Counts the line rows actually fetched.
    h += QString("<p>共 %1 笔</p>").arg(doc.lines.size());
  }
  h += QString("<p align=\"right\">%1</p>").arg(esc(footer));
  h += "</body></html>";
  return h;
}

}  // namespace kv
