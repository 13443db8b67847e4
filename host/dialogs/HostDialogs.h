#pragma once
// The host's dialogs on a host object: the look-up window (F2GetData), the
// date picker (ShowInputDay), common phrases (GetPhrase2) and special
// characters (ShowCharaters) as hooks of its look-up service; the print
// call PrintDocument as a member of the host object; and the attachment
// component AttachC.Class1 in the process's class registry. Every dialog is
// shown through the dialog service, parented on the window handle the
// module passes (else on the main window), and talks to the server through
// the host object's session at the time of the call.

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kv {

class HostAutomation;
class HostSession;

class HostDialogs {
 public:
  explicit HostDialogs(std::shared_ptr<HostAutomation> host);
  ~HostDialogs();
  HostDialogs(const HostDialogs&) = delete;
  HostDialogs& operator=(const HostDialogs&) = delete;

  // Installs the hooks, PrintDocument and AttachC.Class1.
  void install();

  // The parent of a dialog whose caller gave no window.
  std::function<QWidget*()> mainWindow;
  // Where UserDef.ini is (empty: the installation folder) and where PDF
  // files go when there is no printer (empty: the user's data folder).
  std::string userDefFolder;
  QString pdfFolder;
  // How attachments are opened (default: the desktop's program).
  std::function<bool(const QString& path)> openFile;
  // The PDF file the last print wrote, if any.
  const QString& lastPdf() const { return lastPdf_; }

  // A window handle as a parent widget.
  QWidget* ownerOf(long long handle) const;

  static constexpr const char* kAttachProgId = "AttachC.Class1";

 private:
  std::shared_ptr<HostSession> session() const;

  std::shared_ptr<HostAutomation> host_;
  QString lastPdf_;
};

}  // namespace kv
