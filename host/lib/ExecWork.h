#pragma once
// The host's ExecWork: one entry for three kinds of work a module asks for.
//
//   ExecWork(who, argument, options, kind) -> result code
//   who      [user, company, program, window handle]; user and company must
//            be the shell's log-in
//   kind 2   run the program modeless; kind 1 modal (its return value
//            replaces `argument`); options [open mode, right bits (0: the
//            user's own), mode parameter]; `argument` goes to SetParam, a
//            text is the where-condition the program opens with
//   kind 0   options [6, 0, value]: an event to the running program
//   program TMCI05 (the message centre): argument ["0", [_, _, text]] posts
//            the text for the user; without a text the centre is shown
// Results: 0, the negative codes of ModuleManager, 1 for an event that found
// no running program.

#include <functional>
#include <string>

#include "host/lib/ModuleManager.h"
#include "host/lib/TramLink.h"
#include "platform/Dispatch.h"

namespace kv {

class MessageCentre;

inline constexpr const char* kMessageCentreProgram = "TMCI05";

enum ExecWorkKind : int { kWorkEvent = 0, kWorkModal = 1, kWorkModeless = 2 };
inline constexpr int kEventOpenMode = 6;

// Opening a link of another company than the log-in's.
inline constexpr int kLinkOtherCompany = -8;

class ExecWorkHandler {
 public:
  ExecWorkHandler(ModuleManager& manager, MessageCentre& centre)
      : manager_(manager), centre_(centre) {}

  int execWork(Args& args);
  // Opens the program of a message-centre link with the link's condition.
  int openLink(const TramLink& link);

  std::function<void()> showMessageCentre;

 private:
  ModuleManager& manager_;
  MessageCentre& centre_;
};

}  // namespace kv
