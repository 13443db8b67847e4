#pragma once
// The desktop shell's server object (TalusDesk.Class1): what a logged-in
// user may see before any program runs — the user's companies, the programs
// the user may run in a company, the company's users — and the message
// centre, the texts kept per user and company on the server.
//
// The user is never taken from a request: the transport names it for a
// remote session (SessionAware), the host names it in process after its own
// password check. The company is one of that user's companies, chosen with
// Open; every later call is limited to it.

#include <memory>
#include <string>

#include "platform/Dispatch.h"
#include "platform/ProviderHost.h"

namespace kv::talus {

inline constexpr const char* kDeskProgId = "TalusDesk.Class1";

// Result codes of Open, the same numbers as the server object's Connect.
enum DeskOpenResult : int {
  kDeskOpened = 0,
  kDeskBadArguments = 1,
  kDeskUnknownUser = 3,  // unknown or disabled
  kDeskNotCompanyUser = 4,
  kDeskStoreFailure = 6,
};

// Answers of ProgramRight.
enum DeskProgramRight : int {
  kProgramAllowed = 0,
  kProgramUnknown = 2,
  kProgramNotAllowed = 5,
};

// Longest message-centre text kept; longer texts are refused, not cut.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

std::shared_ptr<Dispatch> createDesk();

// Creates the message-centre table when it is missing (stores made before it
// existed get it on first use).
class Store;
void ensureMessageTable(Store& store);

}  // namespace kv::talus
