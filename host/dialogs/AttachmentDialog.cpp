/*
 * Lists, adds, opens, saves and deletes the attachments of one document, named by program code and
 * key text, through the server's AttachList, AttachAdd, AttachGet and AttachDelete calls. The grid
 * is rebuilt by reload from the list call, and the file name in column 0 is the key every other
 * action sends back. File contents travel as base64 text in both directions. Each failure is shown
 * as an error box through DialogService, and the actions return false. The action buttons are
 * enabled only while a row with a name is current.
 */
#include "host/dialogs/AttachmentDialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/qt/DialogService.h"

namespace kv {

namespace {

// 1 << 20 is 1048576, so 1572864 bytes gives "1.5 MB", 2048 gives "2.0 KB" and 1023 gives "1023
// B".
QString sizeText(qint64 bytes) {
  if (bytes >= (1 << 20)) return QString::number(bytes / double(1 << 20), 'f', 1) + " MB";
  if (bytes >= 1024) return QString::number(bytes / 1024.0, 'f', 1) + " KB";
  return QString::number(bytes) + " B";
}

// The first twelve characters are read as year, month, day, hour and minute, giving "YYYY/MM/DD
// hh:mm"; later characters are dropped, and a shorter text is shown unchanged.
QString dateText(const std::string& d17) {
  if (d17.size() < 12) return QString::fromStdString(d17);
  return QString::fromStdString(d17.substr(0, 4) + "/" + d17.substr(4, 2) + "/" + d17.substr(6, 2) +
                                " " + d17.substr(8, 2) + ":" + d17.substr(10, 2));
}

}  // namespace

AttachmentDialog::AttachmentDialog(std::shared_ptr<Dispatch> server, std::string program,
                                   std::string keyText, QWidget* parent)
    : QDialog(parent),
      server_(std::move(server)),
      program_(std::move(program)),
      keyText_(std::move(keyText)) {
  setObjectName("frmAttach");
  setWindowTitle(QString("附件 - %1").arg(QString::fromStdString(keyText_)));
  // openCurrent opens files through this member; it returns false when no program takes the file.
  openFile = [](const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };

  auto* label = new QLabel(QString("单据 %1 的附件：").arg(QString::fromStdString(keyText_)), this);
  // Columns are name, description, size, uploader and upload time; column 0's text identifies the
  // attachment in every server call.
  grid_ = new QTableWidget(0, 5, this);
  grid_->setObjectName("gdAttach");
  grid_->setHorizontalHeaderLabels({"文件名称", "说明", "大小", "上传者", "上传时间"});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  auto* add = buttons->addButton("新增(&A)...", QDialogButtonBox::ActionRole);
  add->setObjectName("btnAdd");
  open_ = buttons->addButton("打开(&O)", QDialogButtonBox::ActionRole);
  open_->setObjectName("btnOpen");
  save_ = buttons->addButton("另存为(&S)...", QDialogButtonBox::ActionRole);
  save_->setObjectName("btnSaveAs");
  delete_ = buttons->addButton("删除(&D)", QDialogButtonBox::ActionRole);
  delete_->setObjectName("btnDelete");
  auto* close = buttons->addButton("关闭", QDialogButtonBox::RejectRole);
  close->setObjectName("btnClose");
  // Without auto-default, none of the buttons becomes the one that Enter presses.
  for (auto* b : {add, open_, save_, delete_, close}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { addFile(); });
  connect(open_, &QPushButton::clicked, this, [this] { openCurrent(); });
  connect(save_, &QPushButton::clicked, this, [this] { saveCurrentAs(); });
  connect(delete_, &QPushButton::clicked, this, [this] { deleteCurrent(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Activating a row, by double-click or Enter, opens it like the Open button.
  connect(grid_, &QTableWidget::itemActivated, this, [this] { openCurrent(); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });

  auto* body = new QHBoxLayout;
  body->addWidget(grid_, 1);
  body->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(body, 1);
  resize(760, 360);
  reload();
}

void AttachmentDialog::error(const QString& text) {
  MessageRequest r;
  r.caption = "附件";
  r.text = text.toStdString();
  r.kind = DialogKind::Error;
  r.buttons = dbOK;
  r.owner = this;
  DialogService::instance().messageBox(r);
}

void AttachmentDialog::reload() {
  // The current name is remembered before clearing, so the same file stays selected after the
  // reload when it is still listed.
  QString current = currentName();
  grid_->setRowCount(0);
  try {
    // Each row is an array of name, description, (element 2 unused), size in bytes, uploader and
    // time; the indices are offset by lowBound so arrays not based at 0 still work.
    Variant rows = server_->call("AttachList", {Variant(program_), Variant(keyText_)});
    grid_->setRowCount(rows.elementCount());
    for (int i = 0; i < rows.elementCount(); ++i) {
      const Variant& r = rows[rows.lowBound() + i];
      auto text = [&](int k) { return QString::fromStdString(r[r.lowBound() + k].toString()); };
      grid_->setItem(i, 0, new QTableWidgetItem(text(0)));
      grid_->setItem(i, 1, new QTableWidgetItem(text(1)));
      // A size that is no number is shown as "0 B".
      auto* size = new QTableWidgetItem(sizeText(r[r.lowBound() + 3].toIntDef(0)));
      size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid_->setItem(i, 2, size);
      grid_->setItem(i, 3, new QTableWidgetItem(text(4)));
      grid_->setItem(i, 4, new QTableWidgetItem(dateText(r[r.lowBound() + 5].toString())));
      if (text(0) == current) grid_->setCurrentCell(i, 0);
    }
  } catch (const std::exception& e) {
    // When the list call itself fails, the grid stays empty; a row that fails later keeps the rows
    // already filled.
    error(QString("无法读取附件清单：%1").arg(e.what()));
  }
  // The view falls back to the first row when the remembered name is gone or nothing was current.
  if (grid_->currentRow() < 0 && grid_->rowCount() > 0) grid_->setCurrentCell(0, 0);
  updateButtons();
}

void AttachmentDialog::updateButtons() {
  bool has = !currentName().isEmpty();
  open_->setEnabled(has);
  save_->setEnabled(has);
  delete_->setEnabled(has);
}

QString AttachmentDialog::currentName() const {
  int row = grid_->currentRow();
  auto* item = row >= 0 ? grid_->item(row, 0) : nullptr;
  return item ? item->text() : QString();
}

// Picking the file and describing it are separate modal steps; cancelling either adds nothing and
// returns false.
bool AttachmentDialog::addFile() {
  QFileDialog files(this, "选择要附加的文件");
  files.setObjectName("dlgAttachFile");
  files.setFileMode(QFileDialog::ExistingFile);
  files.setAcceptMode(QFileDialog::AcceptOpen);
  if (DialogService::instance().execModal(files) != QDialog::Accepted ||
      files.selectedFiles().isEmpty())
    return false;
  QString path = files.selectedFiles().first();
  QInputDialog describe(this);
  describe.setObjectName("dlgAttachDescription");
  describe.setWindowTitle("附件说明");
  describe.setLabelText(QString("“%1”的说明(&D)：").arg(QFileInfo(path).fileName()));
  describe.setOkButtonText("确定");
  describe.setCancelButtonText("取消");
  if (DialogService::instance().execModal(describe) != QDialog::Accepted) return false;
  return add(path, describe.textValue());
}

bool AttachmentDialog::add(const QString& path, const QString& description) {
  QFileInfo info(path);
  // A missing file reports size 0 and passes this check, then fails at open below; the limit is
  // shown in whole megabytes as kLimitBytes >> 20.
  if (info.size() > kLimitBytes) {
    error(QString("附件不可超过 %1 MB，“%2”有 %3。")
              .arg(kLimitBytes >> 20)
              .arg(info.fileName(), sizeText(info.size())));
    return false;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error(QString("无法读取文件“%1”：%2").arg(path, f.errorString()));
    return false;
  }
  // The whole file is read into memory and sent as one base64 text, together with its bare file
  // name and description.
  QByteArray bytes = f.readAll();
  try {
    server_->call("AttachAdd",
                  {Variant(program_), Variant(keyText_), Variant(info.fileName().toStdString()),
                   Variant(description.toStdString()), Variant(bytes.toBase64().toStdString())});
  } catch (const std::exception& e) {
    error(QString("无法新增附件：%1").arg(e.what()));
    return false;
  }
  // After the reload, the new file's row is selected by name, replacing the previously remembered
  // selection; with duplicate names the last match wins.
  reload();
  for (int i = 0; i < grid_->rowCount(); ++i)
    if (grid_->item(i, 0)->text() == info.fileName()) grid_->setCurrentCell(i, 0);
  return true;
}

// Errors from the call are not caught here; openCurrent and saveCurrentAs report them.
QByteArray AttachmentDialog::content(const QString& name) {
  Variant v = server_->call("AttachGet",
                            {Variant(program_), Variant(keyText_), Variant(name.toStdString())});
  return QByteArray::fromBase64(QByteArray::fromStdString(v.toString()));
}

bool AttachmentDialog::openCurrent() {
  QString name = currentName();
  if (name.isEmpty()) return false;
  try {
    // A copy in a private temporary folder of this user, opened from there.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                     "/keelson-attach-" + qEnvironmentVariable("USER");
    QDir().mkpath(folder);
    // The folder is restricted to the owner's read, write and execute rights before any copy is
    // written into it.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error(QString("无法写入暂存文件“%1”：%2").arg(path, f.errorString()));
      return false;
    }
    f.write(content(name));
    // The file is closed before it is handed to the opening program, so the full content is on
    // disk.
    f.close();
    if (!openFile(path)) {
      error(QString("没有可以打开“%1”的程序。").arg(name));
      return false;
    }
  } catch (const std::exception& e) {
    error(QString("无法打开附件：%1").arg(e.what()));
    return false;
  }
  return true;
}

bool AttachmentDialog::saveCurrentAs() {
  QString name = currentName();
  if (name.isEmpty()) return false;
  QFileDialog files(this, "附件另存为");
  files.setObjectName("dlgAttachSaveAs");
  files.setAcceptMode(QFileDialog::AcceptSave);
  files.setFileMode(QFileDialog::AnyFile);
  files.selectFile(name);
  if (DialogService::instance().execModal(files) != QDialog::Accepted ||
      files.selectedFiles().isEmpty())
    return false;
  QString path = files.selectedFiles().first();
  try {
    // The content is fetched before the target is opened, so a failed fetch leaves any existing
    // file untouched.
    QByteArray bytes = content(name);
    QFile f(path);
    // A short write counts as a failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
      error(QString("无法写入文件“%1”：%2").arg(path, f.errorString()));
      return false;
    }
  } catch (const std::exception& e) {
    error(QString("无法读取附件：%1").arg(e.what()));
    return false;
  }
  return true;
}

bool AttachmentDialog::deleteCurrent() {
  QString name = currentName();
  if (name.isEmpty()) return false;
  MessageRequest r;
  r.caption = "附件";
  r.text = QString("确定要删除附件“%1”吗？").arg(name).toStdString();
  r.kind = DialogKind::Confirmation;
  r.buttons = dbOK | dbCancel;
  // Cancel is the default, and only an explicit OK goes on to delete.
  r.defaultButton = dbCancel;
  r.owner = this;
  if (DialogService::instance().messageBox(r) != mrOk) return false;
  try {
    server_->call("AttachDelete",
                  {Variant(program_), Variant(keyText_), Variant(name.toStdString())});
  } catch (const std::exception& e) {
    error(QString("无法删除附件：%1").arg(e.what()));
    return false;
  }
  // The deleted name is no longer listed, so the reload selects the first row, if any.
  reload();
  return true;
}

}  // namespace kv
