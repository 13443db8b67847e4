#pragma once
// The message box as code without a window toolkit sees it: what to show
// (text, kind, buttons, default button, button captions, font) and the
// modal result of the button chosen. The Qt dialog service implements it;
// code that must stay free of Qt (the broker, the data modules) shows its
// messages through MessageService::instance().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
// The button of an English name (compared without case); 0 when unknown.
DialogButton buttonNamed(std::string_view name);
// Buttons of a set in the order a message box shows them.
std::vector<DialogButton> buttonsInOrder(DialogButtons buttons);
const char* dialogKindName(DialogKind k);

// A message box described without a toolkit.
struct MessageBoxSpec {
  std::string caption;
  std::string text;
  DialogKind kind = DialogKind::Information;
  DialogButtons buttons = dbOK;
  DialogButton defaultButton = DialogButton(0);        // none: the platform's choice
  std::map<DialogButton, std::string> buttonCaptions;  // replaces standard captions
  std::string fontFamily;                              // empty: the platform's font
  int charset = 0;                                     // 134 GB2312, 136 Big5; 0 unset
  std::intptr_t ownerHandle = 0;                       // native window to parent on
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Shows the message box modally; the ModalResult of the button chosen.
  virtual int showMessage(const MessageBoxSpec& spec) = 0;

  // The process-wide service: the installed one; else the one the window
  // toolkit offers (the Qt dialog service registers itself); else a console
  // service that prints the text and takes the default button.
  static MessageService& instance();
  // Installs a service (none: back to the default); returns the previous one.
  static std::shared_ptr<MessageService> setInstance(std::shared_ptr<MessageService> service);
  // The toolkit's service, asked for when nothing is installed.
  static void setToolkitService(std::function<MessageService&()> get);
};

// The answer a box gives when nobody can answer it: its default button,
// else its first button.
int unattendedAnswer(const MessageBoxSpec& spec);

}  // namespace kv
