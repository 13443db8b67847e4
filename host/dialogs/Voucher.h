#pragma once
// A voucher format and the document it prints. A format is a row of the
// server's WARRANT table: its caption (which holds the program's print key),
// its order and its layout, an XML text:
//   <voucher title="..." head="SELECT ... ?1 ... ?2" lines="SELECT ...">
//     <head><field name="CC001" caption="主件"/>...</head>
//     <lines><column name="CD003" caption="元件品号" width="18" align="right"/>...</lines>
//   </voucher>
// The head and line queries name the document's key values as ?1, ?2, ...
// in key order; they run read-only on the server like any client query.

#include <QString>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace kv {

struct VoucherField {
  std::string name;
  QString caption;
  int width = 10;  // characters, for line columns
  bool right = false;
};

struct VoucherLayout {
  QString title;
  std::string headSql, linesSql;
  std::vector<VoucherField> head, lines;
  // Parses the layout text; false with the reason when it is not one.
  bool parse(const std::string& xml, QString* error = nullptr);
};

struct VoucherFormat {
  std::string caption;
  std::string order;
  std::string layout;
};

// The document's values for a layout.
struct VoucherDocument {
  std::vector<QString> head;                // one per head field
  std::vector<std::vector<QString>> lines;  // one per line, one per column
};

// The query with ?n replaced by the n-th key value as a quoted literal.
std::string bindKeys(const std::string& sql, const std::vector<std::string>& keys);

// The printable page: title, head fields, line table and a footer line.
QString voucherHtml(const VoucherLayout& layout, const VoucherDocument& doc, const QString& footer);

}  // namespace kv
