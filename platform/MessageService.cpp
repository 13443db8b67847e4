/*
 * Maps dialog buttons to their names and modal results through one table kept in display order,
 * and selects the process-wide MessageService. instance() prefers a service installed with
 * setInstance, then the toolkit getter from setToolkitService, then a console service. The console
 * service prints to standard error and returns the unattended answer. A mutex guards both slots.
 */
#include "platform/MessageService.h"

#include <iostream>
#include <mutex>

#include "platform/Dispatch.h"

namespace kv {
namespace {

struct ButtonInfo {
  DialogButton button;
  const char* name;
  int result;
};

// Display order of a message box.
const ButtonInfo kButtons[] = {
    {dbYes, "Yes", mrYes},
    {dbNo, "No", mrNo},
    {dbOK, "OK", mrOk},
    {dbCancel, "Cancel", mrCancel},
    {dbAbort, "Abort", mrAbort},
    {dbRetry, "Retry", mrRetry},
    {dbIgnore, "Ignore", mrIgnore},
    {dbAll, "All", mrAll},
    {dbNoToAll, "NoToAll", mrNoToAll},
    {dbYesToAll, "YesToAll", mrYesToAll},
    {dbHelp, "Help", mrNone},
};

// The search is linear, and only single flags match. A combined set such as dbYes|dbNo finds
// nothing, so buttonResult gives mrNone and buttonName gives "".
const ButtonInfo* infoOf(DialogButton b) {
  for (const auto& i : kButtons)
    if (i.button == b) return &i;
  return nullptr;
}

class ConsoleMessageService : public MessageService {
 public:
  int showMessage(const MessageBoxSpec& spec) override {
    // A non-empty caption is printed in brackets before the text.
    std::cerr << (spec.caption.empty() ? "" : "[" + spec.caption + "] ") << spec.text << std::endl;
    return unattendedAnswer(spec);
  }
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<MessageService> installed;
  std::function<MessageService&()> toolkit;
};

Registry& registry() {
  static Registry r;
  return r;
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

// Matching ignores ASCII case, so "ok" gives dbOK. An unknown name gives 0.
DialogButton buttonNamed(std::string_view name) {
  for (const auto& i : kButtons)
    if (sameText(i.name, name)) return i.button;
  return DialogButton(0);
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

// Example: with buttons dbNo|dbYes and no default, the order is Yes, No, giving mrYes. A set of 0
// is treated as dbOK, giving mrOk. A default of dbHelp gives mrNone.
int unattendedAnswer(const MessageBoxSpec& spec) {
  if (spec.defaultButton) return buttonResult(spec.defaultButton);
  auto order = buttonsInOrder(spec.buttons ? spec.buttons : dbOK);
  return buttonResult(order.front());
}

// The toolkit getter is copied, and it is called only after the lock is released. A getter that
// itself installs a service therefore does not deadlock. An installed service is returned while
// the registry still owns it.
MessageService& MessageService::instance() {
  static ConsoleMessageService console;
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (r.installed) return *r.installed;
  auto toolkit = r.toolkit;
  lock.unlock();
  if (toolkit) return toolkit();
  return console;
}

std::shared_ptr<MessageService> MessageService::setInstance(
    std::shared_ptr<MessageService> service) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto previous = std::move(r.installed);
  r.installed = std::move(service);
  return previous;
}

void MessageService::setToolkitService(std::function<MessageService&()> get) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.toolkit = std::move(get);
}

}  // namespace kv
