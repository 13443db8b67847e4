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

class QDialog;
class QWidget;

namespace kv {

enum class DialogKind { Warning, Error, Information, Confirmation, Custom };

// Buttons, combinable as flags.
enum DialogButton : unsigned {
  dbYes = 1u << 0,
  dbNo = 1u << 1,
  dbOK = 1u << 2,
  dbCancel = 1u << 3,
  dbAbort = 1u << 4,
  dbRetry = 1u << 5,
  dbIgnore = 1u << 6,
  dbAll = 1u << 7,
  dbNoToAll = 1u << 8,
  dbYesToAll = 1u << 9,
  dbHelp = 1u << 10,
};
using DialogButtons = unsigned;

// Results of a modal dialog.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// The result a button gives, and the button's English name ("Yes", "OK", ...).
int buttonResult(DialogButton b);
const char* buttonName(DialogButton b);
// Buttons of a set in the order a message box shows them.
std::vector<DialogButton> buttonsInOrder(DialogButtons buttons);
const char* dialogKindName(DialogKind k);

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

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows a message box modally; the ModalResult of the button chosen.
  virtual int messageBox(const MessageRequest& request) = 0;
  // Runs a modal dialog; its result code.
  virtual int execModal(QDialog& dialog) = 0;

  // The process-wide service; the Qt one unless another was installed.
  static DialogService& instance();
  // Installs a service (none: the Qt one again); returns the previous one.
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
