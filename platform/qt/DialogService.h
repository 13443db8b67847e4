#pragma once
// Message boxes and modal dialogs all go through one replaceable service:
// the application shows real Qt dialogs, tests install a scripted service that
// records what would have been shown and answers as told.

#include <QFont>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageService.h"

class QDialog;
class QWidget;

namespace kv {

struct MessageRequest {
  std::string caption;
  std::string text;
  DialogKind kind = DialogKind::Information;
  DialogButtons buttons = dbOK;
  DialogButton defaultButton = DialogButton(0);        // none: the platform's choice
  std::map<DialogButton, std::string> buttonCaptions;  // replaces standard captions
  std::optional<QFont> font;
  QWidget* owner = nullptr;
};

class DialogService : public MessageService {
 public:
  ~DialogService() override = default;
  // Shows a message box modally; the ModalResult of the button chosen.
  virtual int messageBox(const MessageRequest& request) = 0;
  // Runs a modal dialog; its result code.
  virtual int execModal(QDialog& dialog) = 0;
  // A message box described without Qt: shown through messageBox, parented
  // on the Qt window of the handle when there is one.
  int showMessage(const MessageBoxSpec& spec) override;

  // The process-wide service; the Qt one unless another was installed. A
  // library loaded at run time with a copy of its own (a module) uses the one
  // the host installed.
  static DialogService& instance();
  // Installs a service (none: the Qt one again); returns the previous one.
  // It is the process's MessageService as well.
  static std::shared_ptr<DialogService> setInstance(std::shared_ptr<DialogService> service);
};

class QtDialogService : public DialogService {
 public:
  int messageBox(const MessageRequest& request) override;
  int execModal(QDialog& dialog) override;
};

class ScriptedDialogService : public DialogService {
 public:
  struct Shown {
    std::string caption;
    std::string text;
    DialogKind kind = DialogKind::Information;
    DialogButtons buttons = 0;
    DialogButton defaultButton = DialogButton(0);
    std::map<DialogButton, std::string> buttonCaptions;
    std::string fontFamily;  // empty without a font
    std::string dialogName;  // object name of a modal dialog
    bool modal = false;      // execModal rather than messageBox
  };
  using ModalScript = std::function<int(QDialog&)>;

  // Answers used in order; when none is left, the default answer, else the
  // result of the request's default button, else of its first button.
  void pushAnswer(int result) { answers_.push_back(result); }
  void setDefaultAnswer(int result) { defaultAnswer_ = result; }
  // Scripts for modal dialogs, used in order (they may fill the dialog);
  // without one a dialog is rejected (0).
  void pushModal(ModalScript script) { modals_.push_back(std::move(script)); }

  const std::vector<Shown>& shown() const { return shown_; }
  const Shown& last() const;
  void clear() { shown_.clear(); }

  int messageBox(const MessageRequest& request) override;
  int execModal(QDialog& dialog) override;

 private:
  std::deque<int> answers_;
  std::optional<int> defaultAnswer_;
  std::deque<ModalScript> modals_;
  std::vector<Shown> shown_;
};

// Installs a service for the life of a scope (tests).
class ScopedDialogService {
 public:
  explicit ScopedDialogService(std::shared_ptr<DialogService> service)
      : previous_(DialogService::setInstance(std::move(service))) {}
  ~ScopedDialogService() { DialogService::setInstance(previous_); }
  ScopedDialogService(const ScopedDialogService&) = delete;
  ScopedDialogService& operator=(const ScopedDialogService&) = delete;

 private:
  std::shared_ptr<DialogService> previous_;
};

}  // namespace kv
