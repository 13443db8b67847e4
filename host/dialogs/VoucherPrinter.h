#pragma once
// The host's print call, PrintDocument([user, company, print key, window],
// [preview, key values]) -> true when the document was previewed or
// printed. The document is read by its keys through the host's own session
// with the chosen voucher format: this computer's default from UserDef.ini,
// the only format there is, or the one the user picks (who may make it the
// default). Preview is Qt's print preview (print, page set-up, zoom);
// direct printing goes to the default printer, or to a PDF file in the
// user's data folder when there is none.

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dialogs/Voucher.h"
#include "platform/Variant.h"

class QWidget;

namespace kv {

class HostSession;

class VoucherPrinter {
 public:
  explicit VoucherPrinter(std::shared_ptr<HostSession> session);

  bool PrintDocument(const Variant& who, const Variant& what);

  // Where UserDef.ini is (empty: the installation folder).
  std::string userDefFolder;
  // Where PDF files go (empty: the user's data folder, "prints" below it).
  QString pdfFolder;
  // The PDF file last written, when printing went to one.
  const QString& lastPdf() const { return lastPdf_; }

  // The server's formats for a print key (caption holds the key).
  std::vector<VoucherFormat> formats(const std::string& printKey);
  // Reads the document for a layout; false when its head is not found.
  bool fetch(const VoucherLayout& layout, const std::vector<std::string>& keys,
             VoucherDocument& doc);

 private:
  Variant simpleSql(const std::string& sql, const std::string& columns);
  bool choose(const std::string& printKey, const std::string& docType,
              const std::vector<VoucherFormat>& formats, VoucherFormat& chosen, QWidget* owner);
  QString pdfPath(const std::string& printKey, const std::vector<std::string>& keys) const;

  std::shared_ptr<HostSession> session_;
  QString lastPdf_;
};

}  // namespace kv
