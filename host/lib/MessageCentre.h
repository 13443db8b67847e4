#pragma once
// The message centre as the shell keeps it: texts posted by modules, by the
// pager and by the main-menu window's hand-over, stored per user and company
// on the server (the desk object) and listed newest first.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dispatch.h"

namespace kv {

struct CentreMessage {
  int64_t id = 0;
  std::string time;  // 17 digits, as stored
  std::string program;
  std::string sender;
  std::string senderName;
  std::string html;
  bool read = false;

  // "YYYY-MM-DD HH:MM:SS"
  std::string displayTime() const;
  // The text without markup, on one line, for a list.
  std::string summary() const;
};

class MessageCentre {
 public:
  using DeskSource = std::function<std::shared_ptr<Dispatch>()>;
  explicit MessageCentre(DeskSource desk) : desk_(std::move(desk)) {}

  // Posts a text; an empty recipient is the user. Throws with the server's text.
  void post(const std::string& recipient, const std::string& program, const std::string& html);
  // A main-menu hand-over ("TRAM:" title "$$" html, maybe zero-terminated):
  // posted for the user under the link's program; false when the text is not one.
  bool receive(const std::string& raw);

  std::vector<CentreMessage> list(int maxRows = 500);
  int unread();
  void markRead(int64_t id);
  void remove(int64_t id);
  // The company's users who can receive texts: [id, name].
  std::vector<std::pair<std::string, std::string>> recipients();

  // Called after a text was posted or removed, so views can refresh.
  std::function<void()> changed;

 private:
  std::shared_ptr<Dispatch> desk() const;
  DeskSource desk_;
};

}  // namespace kv
