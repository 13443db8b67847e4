#pragma once
// The attachments of one document: list, add (a file and a description),
// open with the desktop's default program, save as, delete. The files are
// kept on the application server under the company, the program and the
// document's key text; the server refuses files over its size limit.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

class QPushButton;
class QTableWidget;

namespace kv {

class AttachmentDialog : public QDialog {
  Q_OBJECT
 public:
  // server: the session's connected server object.
  AttachmentDialog(std::shared_ptr<Dispatch> server, std::string program, std::string keyText,
                   QWidget* parent = nullptr);

  QTableWidget* grid() const { return grid_; }
  void reload();

  // Each shows its own dialogs (file choice, description, confirmation)
  // through the dialog service and reports failures as messages.
  bool addFile();
  bool openCurrent();
  bool saveCurrentAs();
  bool deleteCurrent();
  // Adds a file without asking (what addFile does once it knows both).
  bool add(const QString& path, const QString& description);

  // Opens a file with the desktop's default program (tests replace it).
  std::function<bool(const QString& path)> openFile;

  // Files larger than this are refused before they are read (the server's limit).
  static constexpr qint64 kLimitBytes = 4 << 20;

 private:
  QString currentName() const;
  QByteArray content(const QString& name);
  void error(const QString& text);
  void updateButtons();

  std::shared_ptr<Dispatch> server_;
  std::string program_, keyText_;
  QTableWidget* grid_ = nullptr;
  QPushButton *open_ = nullptr, *save_ = nullptr, *delete_ = nullptr;
};

}  // namespace kv
