/*
 * Carries out the host's print call: PrintDocument unpacks who and what, formats() reads the
 * candidate WARRANT rows, choose() settles on one, VoucherLayout parses it and fetch() reads the
 * document. The result is rendered with voucherHtml into a QTextDocument and sent to the preview,
 * the default printer or a PDF file. Every server read goes through simpleSql, which runs under
 * the session's login. lastPdf_ is cleared at the start of each call and set only when PDF output
 * was written.
 */
#include "host/dialogs/VoucherPrinter.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>

#include "host/lib/HostSession.h"
#include "platform/UserDefIni.h"
#include "platform/qt/DialogService.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

// The service object whose GETCOUNTER call runs the queries in simpleSql.
constexpr const char* kCounterProgId = "TalusCounter.Class1";

// Where UserDef.ini lives when the host names no folder: the installation.
std::string installFolder() {
  try {
    return TKeelsonIniC().installPath;
  } catch (const std::exception&) {
    return {};
  }
}

// i counts from lowBound; a non-array, an index past highBound, or an empty, null, array or object
// element all give "".
std::string element(const Variant& a, int i) {
  if (!a.isArray() || a.lowBound() + i > a.highBound()) return {};
  const Variant& v = a[a.lowBound() + i];
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? std::string() : v.toString();
}

void message(QWidget* owner, DialogKind kind, const QString& text) {
  MessageRequest r;
  r.caption = "打印";
  r.text = text.toStdString();
  r.kind = kind;
  r.buttons = dbOK;
  r.owner = owner;
  DialogService::instance().messageBox(r);
}

QString cellText(const Variant& v) {
  if (v.isEmptyOrNull() || v.isArray() || v.isObject()) return {};
  // Floats use 'g' with 15 significant digits, so 12.5 prints as "12.5" rather than with padded
  // zeros.
  if (v.type() == VarType::Float) return QString::number(v.toFloat(), 'g', 15);
  return QString::fromStdString(v.toString());
}

// The list of formats to choose from, and whether to keep the choice.
class FormatChoiceDialog : public QDialog {
 public:
  // Lists captions in the order given, with the first current, so OK without a click picks the
  // first format; choose() reads list and keep after the dialog closes.
  FormatChoiceDialog(const std::vector<VoucherFormat>& formats, QWidget* parent) : QDialog(parent) {
    setObjectName("frmVoucherFormat");
    setWindowTitle("凭证格式");
    auto* label = new QLabel("选择打印的凭证格式(&F)：", this);
    list = new QListWidget(this);
    list->setObjectName("lstFormats");
    label->setBuddy(list);
    for (const auto& f : formats) list->addItem(QString::fromStdString(f.caption));
    list->setCurrentRow(0);
    keep = new QCheckBox("设为本机默认格式(&D)", this);
    keep->setObjectName("chkDefault");
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    buttons->addButton("取消", QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(keep);
    layout->addWidget(buttons);
    resize(360, 260);
  }
  QListWidget* list;
  QCheckBox* keep;
};

}  // namespace

VoucherPrinter::VoucherPrinter(std::shared_ptr<HostSession> session)
    : session_(std::move(session)) {}

// Sends GETCOUNTER("SimpleSQL", [sql, columns, account, "N"], [company, account]); columns is a
// comma-separated name list, and callers read the result as an array of row arrays.
Variant VoucherPrinter::simpleSql(const std::string& sql, const std::string& columns) {
  const HostLogin& l = session_->login();
  return session_->service(kCounterProgId)
      ->call("GETCOUNTER",
             {Variant("SimpleSQL"),
              Variant::arrayOf({Variant(sql), Variant(columns), Variant(l.account), Variant("N")}),
              Variant::arrayOf({Variant(l.company), Variant(l.account)})});
}

std::vector<VoucherFormat> VoucherPrinter::formats(const std::string& printKey) {
  std::string key;
  // Keeps only letters, digits, '_' and '-', upper-cased, so "bomi21 " becomes "BOMI21" before it
  // goes into the LIKE pattern; any caption containing the key matches.
  for (char c : printKey)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Variant rows = simpleSql("select NT001,NT002,NT003 from WARRANT where UPPER(NT001) like '%" +
                               key + "%' order by NT002",
                           "NT001,NT002,NT003");
  std::vector<VoucherFormat> out;
  for (int i = 0; i < rows.elementCount(); ++i) {
    const Variant& r = rows[rows.lowBound() + i];
    // Each row is caption, order and layout; missing cells become empty strings.
    out.push_back({element(r, 0), element(r, 1), element(r, 2)});
  }
  return out;
}

bool VoucherPrinter::fetch(const VoucherLayout& layout, const std::vector<std::string>& keys,
                           VoucherDocument& doc) {
  // Joins field names with commas, e.g. "CC001,CC002", as the column list for simpleSql.
  auto columns = [](const std::vector<VoucherField>& fields) {
    std::string c;
    for (const auto& f : fields) c += (c.empty() ? "" : ",") + f.name;
    return c;
  };
  Variant head = simpleSql(bindKeys(layout.headSql, keys), columns(layout.head));
  // No head row means the document is not found; only the first head row is used.
  if (head.elementCount() == 0) return false;
  const Variant& h = head[head.lowBound()];
  doc.head.clear();
  for (int i = 0; i < h.elementCount(); ++i) doc.head.push_back(cellText(h[h.lowBound() + i]));
  doc.lines.clear();
  // The lines query runs only when the layout has both a query and columns; otherwise doc.lines
  // stays empty.
  if (!layout.linesSql.empty() && !layout.lines.empty()) {
    Variant lines = simpleSql(bindKeys(layout.linesSql, keys), columns(layout.lines));
    for (int i = 0; i < lines.elementCount(); ++i) {
      const Variant& r = lines[lines.lowBound() + i];
      std::vector<QString> row;
      for (int k = 0; k < r.elementCount(); ++k) row.push_back(cellText(r[r.lowBound() + k]));
      doc.lines.push_back(std::move(row));
    }
  }
  return true;
}

bool VoucherPrinter::choose(const std::string& printKey, const std::string& docType,
                            const std::vector<VoucherFormat>& formats, VoucherFormat& chosen,
                            QWidget* owner) {
  TUserDefIni ini(userDefFolder.empty() ? installFolder() : userDefFolder);
  std::string preferred = ini.GetDefaultFormat(printKey, docType);
  // The saved default wins only while a format with exactly that caption still exists; otherwise,
  // including "<New>", selection falls through.
  for (const auto& f : formats)
    if (f.caption == preferred) {
      chosen = f;
      return true;
    }
  // A single format is used without asking.
  if (formats.size() == 1) {
    chosen = formats.front();
    return true;
  }
  FormatChoiceDialog dialog(formats, owner);
  // Any result other than Accepted cancels printing.
  if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return false;
  int row = dialog.list->currentRow();
  if (row < 0) return false;
  chosen = formats[static_cast<size_t>(row)];
  // A failed save only shows a message; the chosen format is still used.
  if (dialog.keep->isChecked() && !ini.SetDefaultFormat(printKey, docType, chosen.caption))
    message(owner, DialogKind::Error, "更新失败!");
  return true;
}

QString VoucherPrinter::pdfPath(const std::string& printKey,
                                const std::vector<std::string>& keys) const {
  QString folder = pdfFolder;
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/prints";
  QDir().mkpath(folder);
  QString name = QString::fromStdString(printKey);
  // Builds printKey_key1_key2 and then replaces path and wildcard characters and spaces, so
  // "BOMI21" with keys "P 1" and "A/B" becomes "BOMI21_P_1_A_B".
  for (const auto& k : keys) name += "_" + QString::fromStdString(k);
  // Keys may hold anything; a file name holds only the safe part of them.
  for (QChar& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|' || c.isSpace())
      c = '_';
  name += "_" + QDateTime::currentDateTime().toString("yyyyMMddHHmmss") + ".pdf";
  return QDir(folder).filePath(name);
}

bool VoucherPrinter::PrintDocument(const Variant& who, const Variant& what) {
  // Cleared first so that any failing or non-PDF call leaves it empty.
  lastPdf_.clear();
  // who is [user, company, print key, window]; the company entry is not read here.
  std::string user = element(who, 0), printKey = element(who, 2);
  QWidget* owner = nullptr;
  if (who.isArray() && who.elementCount() > 3)
    owner = QWidget::find(static_cast<WId>(who[who.lowBound() + 3].toIntDef(0)));
  // what[0] asks for a preview; what[1] holds the keys, either an array or one scalar value.
  bool preview = what.isArray() && what.elementCount() > 0 && what[what.lowBound()].toBool();
  std::vector<std::string> keys;
  if (what.isArray() && what.elementCount() > 1) {
    const Variant& k = what[what.lowBound() + 1];
    if (k.isArray())
      for (int i = 0; i < k.elementCount(); ++i) keys.push_back(element(k, i));
    else
      keys.push_back(k.toString());
  }
  // These cases return false without any message.
  if (!session_ || !session_->isOpen() || printKey.empty() || keys.empty()) return false;

  VoucherLayout layout;
  VoucherDocument doc;
  try {
    auto list = formats(printKey);
    if (list.empty()) {
      message(owner, DialogKind::Error,
              QString("作业 %1 没有凭证格式，无法打印。").arg(QString::fromStdString(printKey)));
      return false;
    }
    VoucherFormat format;
    // The first key serves as the document type in the UserDef.ini key, so keys P000001 and 0001
    // under BOMI21 read "BOMI21_P000001".
    if (!choose(printKey, keys.front(), list, format, owner)) return false;
    QString error;
    if (!layout.parse(format.layout, &error)) {
      message(owner, DialogKind::Error, error);
      return false;
    }
    if (!fetch(layout, keys, doc)) {
      QString k;
      // Joins the keys with "||" for the message, e.g. "P000001||0001".
      for (const auto& s : keys) k += (k.isEmpty() ? "" : "||") + QString::fromStdString(s);
      message(owner, DialogKind::Error, QString("找不到要打印的单据（%1）。").arg(k));
      return false;
    }
  } catch (const std::exception& e) {
    message(owner, DialogKind::Error, QString("读取打印资料失败：%1").arg(e.what()));
    return false;
  }

  QTextDocument text;
  text.setDefaultFont(QFont("WenQuanYi Zen Hei", 10));
  text.setHtml(voucherHtml(layout, doc,
                           QString("打印人：%1　　打印时间：%2")
                               .arg(QString::fromStdString(user),
                                    QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm"))));

  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(layout.title);
  // More than five line columns switches the page to landscape.
  printer.setPageOrientation(layout.lines.size() > 5 ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
  QPrinterInfo target = QPrinterInfo::defaultPrinter();
  // Without a default printer the output goes to a PDF file instead.
  bool toPdf = target.isNull();
  if (toPdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath(printKey, keys));
  } else {
    printer.setPrinterName(target.printerName());
  }

  // Returns true once the preview closes, whether or not the user printed from it; lastPdf_ is set
  // only if that PDF file now exists.
  if (preview) {
    QPrintPreviewDialog dialog(&printer, owner);
    dialog.setObjectName("frmPrintPreview");
    dialog.setWindowTitle(QString("打印预览 - %1").arg(layout.title));
    dialog.resize(900, 700);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                     [&text](QPrinter* p) { text.print(p); });
    DialogService::instance().execModal(dialog);
    if (toPdf && QFile::exists(printer.outputFileName())) lastPdf_ = printer.outputFileName();
    return true;
  }
  text.print(&printer);
  if (toPdf) {
    lastPdf_ = printer.outputFileName();
    // Tells the user where the PDF went, since no printer was used.
    message(owner, DialogKind::Information,
            QString("没有默认打印机，已输出为 PDF 文件：\n%1").arg(lastPdf_));
  }
  return true;
}

}  // namespace kv
