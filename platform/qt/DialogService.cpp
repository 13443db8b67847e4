/*
 * Serves every message box and modal dialog of the process through one service. QtDialogService
 * shows real Qt boxes, or answers with the defaults on the offscreen platform;
 * ScriptedDialogService records each request and replays queued answers. instance() prefers a
 * service published on the application object, then the one installed locally, and creates a
 * QtDialogService on first use; setInstance replaces the service, publishes it and passes it to
 * MessageService. showMessage turns a spec without Qt types into a MessageRequest for messageBox.
 */
#include "platform/qt/DialogService.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace kv {

namespace {

// Buttons without a standard counterpart give NoButton, and messageBox adds those as "All" buttons
// with YesRole.
QMessageBox::StandardButton standardOf(DialogButton b) {
  switch (b) {
    case dbYes:
      return QMessageBox::Yes;
    case dbNo:
      return QMessageBox::No;
    case dbOK:
      return QMessageBox::Ok;
    case dbCancel:
      return QMessageBox::Cancel;
    case dbAbort:
      return QMessageBox::Abort;
    case dbRetry:
      return QMessageBox::Retry;
    case dbIgnore:
      return QMessageBox::Ignore;
    case dbNoToAll:
      return QMessageBox::NoToAll;
    case dbYesToAll:
      return QMessageBox::YesToAll;
    case dbHelp:
      return QMessageBox::Help;
    default:
      return QMessageBox::NoButton;
  }
}

// Code without Qt reaches the dialog service through MessageService.
[[maybe_unused]] const bool kRegistered = [] {
  // Runs during static initialisation, so MessageService can reach this service without any
  // explicit call into this file.
  MessageService::setToolkitService([]() -> MessageService& { return DialogService::instance(); });
  return true;
}();

// Function-local statics exist on first use, whatever the order of static initialisation.
std::mutex& serviceMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<DialogService>& current() {
  static std::shared_ptr<DialogService> s;
  return s;
}

// A module library the host loads links a copy of this file of its own. The
// service the host installed is published on the application object, so the
// module's boxes and dialogs go through the host's one service as well.
constexpr char kPublishedService[] = "kvDialogService";

DialogService* publishedService() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  // The pointer is stored as a quintptr property; a missing property converts to 0, which gives
  // null.
  return reinterpret_cast<DialogService*>(app->property(kPublishedService).value<quintptr>());
}

void publishService(DialogService* service) {
  if (QCoreApplication* app = QCoreApplication::instance())
    app->setProperty(kPublishedService, QVariant::fromValue(reinterpret_cast<quintptr>(service)));
}

}  // namespace

DialogService& DialogService::instance() {
  std::lock_guard lock(serviceMutex());
  // A service published on the application object wins over any local one, including one created
  // here.
  if (DialogService* published = publishedService()) return *published;
  auto& s = current();
  if (!s) s = std::make_shared<QtDialogService>();
  return *s;
}

std::shared_ptr<DialogService> DialogService::setInstance(std::shared_ptr<DialogService> service) {
  std::lock_guard lock(serviceMutex());
  // The previous service is returned, so a caller can put it back later.
  auto previous = std::move(current());
  current() = std::move(service);
  // Installing null publishes 0, so instance() then falls back to creating a fresh
  // QtDialogService.
  publishService(current().get());
  MessageService::setInstance(current());
  return previous;
}

int DialogService::showMessage(const MessageBoxSpec& spec) {
  MessageRequest r;
  r.caption = spec.caption;
  r.text = spec.text;
  r.kind = spec.kind;
  r.buttons = spec.buttons;
  r.defaultButton = spec.defaultButton;
  r.buttonCaptions = spec.buttonCaptions;
  if (!spec.fontFamily.empty()) r.font = QFont(QString::fromStdString(spec.fontFamily));
  // The owner handle is looked up as a native window id; if no widget matches, the box gets no
  // owner.
  if (spec.ownerHandle) r.owner = QWidget::find(static_cast<WId>(spec.ownerHandle));
  return messageBox(r);
}

namespace {

// Offscreen nobody can see or answer a dialog: waiting for one would hang the
// process, so the text goes to the error stream and the default answer is taken.
bool nobodyToAnswer() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

}  // namespace

int QtDialogService::messageBox(const MessageRequest& r) {
  if (nobodyToAnswer()) {
    // The text goes out as "[caption] text", or the bare text when there is no caption.
    std::cerr << (r.caption.empty() ? "" : "[" + r.caption + "] ") << r.text << std::endl;
    MessageBoxSpec spec;
    spec.buttons = r.buttons;
    spec.defaultButton = r.defaultButton;
    return unattendedAnswer(spec);
  }
  QMessageBox box(r.owner);
  switch (r.kind) {
    case DialogKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case DialogKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case DialogKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case DialogKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case DialogKind::Custom:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  box.setWindowTitle(QString::fromStdString(r.caption));
  box.setText(QString::fromStdString(r.text));
  if (r.font) box.setFont(*r.font);
  std::map<QAbstractButton*, int> results;
  // A request without buttons shows a single OK button.
  for (DialogButton b : buttonsInOrder(r.buttons ? r.buttons : dbOK)) {
    QAbstractButton* button = nullptr;
    if (standardOf(b) != QMessageBox::NoButton)
      button = box.addButton(standardOf(b));
    else
      button = box.addButton(QStringLiteral("All"), QMessageBox::YesRole);
    auto cap = r.buttonCaptions.find(b);
    if (cap != r.buttonCaptions.end()) button->setText(QString::fromStdString(cap->second));
    // Each button is mapped to its result; closing the box without clicking a button finds nothing
    // here and returns mrCancel.
    results[button] = buttonResult(b);
    if (b == r.defaultButton) {
      // Only push buttons can become the default button.
      if (auto* push = qobject_cast<QPushButton*>(button)) box.setDefaultButton(push);
    }
  }
  box.exec();
  auto it = results.find(box.clickedButton());
  return it == results.end() ? mrCancel : it->second;
}

int QtDialogService::execModal(QDialog& dialog) {
  // Offscreen, a modal dialog is never shown and counts as rejected.
  if (nobodyToAnswer()) return QDialog::Rejected;
  return dialog.exec();
}

const ScriptedDialogService::Shown& ScriptedDialogService::last() const {
  if (shown_.empty()) throw std::logic_error("no dialog was shown");
  return shown_.back();
}

int ScriptedDialogService::messageBox(const MessageRequest& r) {
  Shown s;
  s.caption = r.caption;
  s.text = r.text;
  s.kind = r.kind;
  s.buttons = r.buttons;
  s.defaultButton = r.defaultButton;
  s.buttonCaptions = r.buttonCaptions;
  if (r.font) s.fontFamily = r.font->family().toStdString();
  shown_.push_back(std::move(s));
  // The answer comes from the queued answers first, then the fixed default, then the request's
  // default button, and last the first button in order.
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (defaultAnswer_) return *defaultAnswer_;
  if (r.defaultButton) return buttonResult(r.defaultButton);
  auto order = buttonsInOrder(r.buttons ? r.buttons : dbOK);
  return buttonResult(order.front());
}

int ScriptedDialogService::execModal(QDialog& dialog) {
  Shown s;
  s.caption = dialog.windowTitle().toStdString();
  s.dialogName = dialog.objectName().toStdString();
  s.kind = DialogKind::Custom;
  s.modal = true;
  s.fontFamily = dialog.font().family().toStdString();
  shown_.push_back(std::move(s));
  // Scripts for modal dialogs are used up in order; when none are left, the dialog counts as
  // rejected.
  if (modals_.empty()) return QDialog::Rejected;
  auto script = std::move(modals_.front());
  modals_.pop_front();
  return script(dialog);
}

}  // namespace kv
