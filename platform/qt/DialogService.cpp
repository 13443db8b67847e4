#include "platform/qt/DialogService.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace kv {

namespace {

struct ButtonInfo {
  DialogButton button;
  const char* name;
  int result;
  QMessageBox::StandardButton standard;
};

// Display order of a message box.
const ButtonInfo kButtons[] = {
    {dbYes, "Yes", mrYes, QMessageBox::Yes},
    {dbNo, "No", mrNo, QMessageBox::No},
    {dbOK, "OK", mrOk, QMessageBox::Ok},
    {dbCancel, "Cancel", mrCancel, QMessageBox::Cancel},
    {dbAbort, "Abort", mrAbort, QMessageBox::Abort},
    {dbRetry, "Retry", mrRetry, QMessageBox::Retry},
    {dbIgnore, "Ignore", mrIgnore, QMessageBox::Ignore},
    {dbAll, "All", mrAll, QMessageBox::NoButton},
    {dbNoToAll, "NoToAll", mrNoToAll, QMessageBox::NoToAll},
    {dbYesToAll, "YesToAll", mrYesToAll, QMessageBox::YesToAll},
    {dbHelp, "Help", mrNone, QMessageBox::Help},
};

const ButtonInfo* infoOf(DialogButton b) {
  for (const auto& i : kButtons)
    if (i.button == b) return &i;
  return nullptr;
}

std::mutex& serviceMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<DialogService>& current() {
  static std::shared_ptr<DialogService> s;
  return s;
}

}  // namespace

int buttonResult(DialogButton b) {
  const auto* i = infoOf(b);
  return i ? i->result : mrNone;
}

const char* buttonName(DialogButton b) {
  const auto* i = infoOf(b);
  return i ? i->name : "";
}

std::vector<DialogButton> buttonsInOrder(DialogButtons buttons) {
  std::vector<DialogButton> out;
  for (const auto& i : kButtons)
    if (buttons & i.button) out.push_back(i.button);
  return out;
}

const char* dialogKindName(DialogKind k) {
  switch (k) {
    case DialogKind::Warning:
      return "Warning";
    case DialogKind::Error:
      return "Error";
    case DialogKind::Information:
      return "Information";
    case DialogKind::Confirmation:
      return "Confirmation";
    case DialogKind::Custom:
      return "Custom";
  }
  return "";
}

DialogService& DialogService::instance() {
  std::lock_guard lock(serviceMutex());
  auto& s = current();
  if (!s) s = std::make_shared<QtDialogService>();
  return *s;
}

std::shared_ptr<DialogService> DialogService::setInstance(std::shared_ptr<DialogService> service) {
  std::lock_guard lock(serviceMutex());
  auto previous = std::move(current());
  current() = std::move(service);
  return previous;
}

namespace {

// Offscreen nobody can see or answer a dialog: waiting for one would hang the
// process, so the text goes to the error stream and the default answer is taken.
bool nobodyToAnswer() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

}  // namespace

int QtDialogService::messageBox(const MessageRequest& r) {
  if (nobodyToAnswer()) {
    std::cerr << (r.caption.empty() ? "" : "[" + r.caption + "] ") << r.text << std::endl;
    if (r.defaultButton) return buttonResult(r.defaultButton);
    auto order = buttonsInOrder(r.buttons);
    return order.empty() ? mrOk : buttonResult(order.front());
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
  for (DialogButton b : buttonsInOrder(r.buttons ? r.buttons : dbOK)) {
    const ButtonInfo* i = infoOf(b);
    QAbstractButton* button = nullptr;
    if (i->standard != QMessageBox::NoButton)
      button = box.addButton(i->standard);
    else
      button = box.addButton(QStringLiteral("All"), QMessageBox::YesRole);
    auto cap = r.buttonCaptions.find(b);
    if (cap != r.buttonCaptions.end()) button->setText(QString::fromStdString(cap->second));
    results[button] = i->result;
    if (b == r.defaultButton) {
      if (auto* push = qobject_cast<QPushButton*>(button)) box.setDefaultButton(push);
    }
  }
  box.exec();
  auto it = results.find(box.clickedButton());
  return it == results.end() ? mrCancel : it->second;
}

int QtDialogService::execModal(QDialog& dialog) {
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
  if (modals_.empty()) return QDialog::Rejected;
  auto script = std::move(modals_.front());
  modals_.pop_front();
  return script(dialog);
}

}  // namespace kv
