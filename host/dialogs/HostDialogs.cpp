/*
 * Connects the host object to its dialogs: install() fills the look-up service's four hooks, adds
 * PrintDocument to the host object and registers a factory for the attachment component, and the
 * destructor undoes each of these. Every hook asks session() anew on each call, so it uses
 * whatever session the host holds then, and ownerOf() turns the caller's window handle into a
 * parent widget. AttachObject stores what Init and ParentHandle give it and shows the attachment
 * dialog only on ShowModal.
 */
#include "host/dialogs/HostDialogs.h"

#include <QLineEdit>
#include <QWidget>

#include "host/dialogs/AttachmentDialog.h"
#include "host/dialogs/CharactersDialog.h"
#include "host/dialogs/DatePickerDialog.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/PhraseDialog.h"
#include "host/dialogs/VoucherPrinter.h"
#include "host/lib/HostAutomation.h"
#include "platform/ClassRegistry.h"
#include "platform/qt/DialogService.h"

namespace kv {

namespace {

constexpr const char* kPickListProgId = "F2WindowS.Class1";

// Element i is counted from the array's low bound; past the end, empty, null, nested arrays and
// objects all read as an empty string.
std::string element(const Variant& a, int i) {
  if (!a.isArray() || a.lowBound() + i > a.highBound()) return {};
  const Variant& v = a[a.lowBound() + i];
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? std::string() : v.toString();
}

// AttachC.Class1: Init([company, user, program, key text, key fields, "1"]),
// ParentHandle, ShowModal.
class AttachObject : public DispatchObject {
 public:
  explicit AttachObject(const HostDialogs* dialogs,
                        std::function<std::shared_ptr<HostSession>()> session)
      : DispatchObject(HostDialogs::kAttachProgId),
        dialogs_(dialogs),
        session_(std::move(session)) {
    // Only elements 0, 2 and 3 are kept; no method here reads the user or key-field elements.
    addMethod("Init", [this](Args& a) {
      const Variant& v = a.empty() ? Variant() : a[0];
      company_ = element(v, 0);
      program_ = element(v, 2);
      keyText_ = element(v, 3);
      return Variant();
    });
    addProperty(
        "ParentHandle", [this] { return Variant(parent_); },
        [this](const Variant& v) { parent_ = v.toIntDef(0); });
    addMethod("ShowModal", [this](Args&) { return showModal(); });
  }

 private:
  Variant showModal() {
    auto s = session_();
    // The checks run in order, so a missing log-in is reported before a missing Init, and a
    // missing Init before a company mismatch.
    if (!s || !s->isOpen()) throw DispatchError("附件：尚未登录应用服务器");
    if (program_.empty() || keyText_.empty()) throw DispatchError("附件：请先以 Init 指定单据");
    // Documents of another company are not this log-in's to see.
    if (!sameText(company_, s->login().company))
      throw DispatchError("附件：公司 " + company_ + " 不是登录的公司");
    AttachmentDialog dialog(s->server(), program_, keyText_, dialogs_->ownerOf(parent_));
    if (dialogs_->openFile) dialog.openFile = dialogs_->openFile;
    DialogService::instance().execModal(dialog);
    // The answer is mrOk however the dialog was closed.
    return Variant(static_cast<int>(mrOk));
  }

  const HostDialogs* dialogs_;
  std::function<std::shared_ptr<HostSession>()> session_;
  std::string company_, program_, keyText_;
  long long parent_ = 0;
};

}  // namespace

HostDialogs::HostDialogs(std::shared_ptr<HostAutomation> host) : host_(std::move(host)) {}

HostDialogs::~HostDialogs() {
  ClassRegistry::instance().unregisterClass(kAttachProgId);
  // The host object may outlive these dialogs: it answers as without them.
  auto& look = *host_->lookupService();
  look.Lookup = nullptr;
  look.InputDay = nullptr;
  look.Phrase = nullptr;
  look.Characters = nullptr;
  host_->addMethod("PrintDocument", [](Args&) { return Variant(false); });
}

std::shared_ptr<HostSession> HostDialogs::session() const { return host_->session(); }

QWidget* HostDialogs::ownerOf(long long handle) const {
  // A handle of 0, or one naming no widget of this process, falls back to the main window; with no
  // mainWindow set the dialog has no parent.
  QWidget* w = handle ? QWidget::find(static_cast<WId>(handle)) : nullptr;
  if (!w && mainWindow) w = mainWindow();
  return w;
}

void HostDialogs::install() {
  auto& look = *host_->lookupService();
  look.Lookup = [this](const Variant& request) -> Variant {
    auto s = session();
    if (!s || !s->isOpen()) return Variant();
    long long handle = 0;
    // Element 7 of the request carries the caller's window and is read only when present.
    if (request.isArray() && request.elementCount() > 7)
      handle = request[request.lowBound() + 7].toIntDef(0);
    LookupDialog dialog(s->service(kPickListProgId), request, ownerOf(handle));
    // A look-up the server does not know is thrown as an error carrying the server's reason.
    if (!dialog.start()) throw DispatchError(dialog.errorText().toStdString());
    // A look-up by keys returns all its rows without showing the window.
    if (!dialog.listsByText()) return dialog.keyedRows();
    if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return Variant();
    return dialog.result();
  };
  look.InputDay = [this](bool minguo, const std::string& date) {
    DatePickerDialog dialog(date, minguo, ownerOf(0));
    if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return std::string();
    return dialog.selected();
  };
  // The first two arguments are unused; text is replaced only when a phrase was chosen, and -1
  // stands for no session, cancel or no choice.
  look.Phrase = [this](const std::string&, const std::string&, int64_t window, std::string& text) {
    auto s = session();
    if (!s || !s->isOpen()) return -1;
    PhraseDialog dialog(s->server(), text, ownerOf(window));
    if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return -1;
    int index = dialog.chosenIndex();
    if (index < 0) return -1;
    text = dialog.chosenText();
    return index;
  };
  look.Characters = [this](int64_t window, bool single, std::string& text) -> Variant {
    CharactersDialog dialog(text, single, ownerOf(window));
    if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return Variant();
    // On OK the whole edited line goes back in text and the answer is only the inserted
    // characters; cancelling leaves text as it was.
    text = dialog.textEdit()->text().toStdString();
    return Variant(dialog.inserted().toStdString());
  };
  host_->addMethod("PrintDocument", [this](Args& a) {
    // Cleared first, so a call that fails or finds no session leaves lastPdf empty.
    lastPdf_.clear();
    auto s = session();
    if (!s || !s->isOpen()) return Variant(false);
    VoucherPrinter printer(s);
    printer.userDefFolder = userDefFolder;
    printer.pdfFolder = pdfFolder;
    bool ok =
        printer.PrintDocument(a.size() > 0 ? a[0] : Variant(), a.size() > 1 ? a[1] : Variant());
    lastPdf_ = printer.lastPdf();
    return Variant(ok);
  });
  // Each creation makes a new object, which asks the host for its session only when ShowModal
  // runs.
  ClassRegistry::instance().registerClass(kAttachProgId, [this] {
    return std::make_shared<AttachObject>(this, [this] { return session(); });
  });
}

}  // namespace kv
