#pragma once
// Enabling of a document's status actions (confirm, unconfirm, invalidate,
// their batch forms, the sign-off items) and the message-centre link, as
// plain rules without widgets: the master-detail window feeds in its state
// and sets its controls from the answer.
//
// A window that names no status field gets every status action disabled and
// no stamp, whatever the rights say.

#include <string>
#include <vector>

namespace kv {

struct StatusInputs {
  std::string statusField;  // empty: the document has no status
  std::string status;       // "N" or "", "Y", "U", "V"
  bool mainActive = false;
  bool browsing = false;  // main dataset neither inserting nor editing
  bool empty = true;
  bool modeBrowse = true;  // window mode
  bool canConfirm = false, canUnconfirm = false, canInvalidate = false, canSendSignOff = false;
  bool permitConfirm = false, permitUnconfirm = false, permitInvalidate = false;
  bool batchPrint = false;  // batch print enabled by the single-document rule
  int selectedRows = 0;
};

enum class StatusStamp { None, Confirmed, Invalid, NoGood };

struct StatusEnabling {
  bool confirm = false, unconfirm = false, invalidate = false;
  bool invalidDown = false;
  bool goConfirm = false, goUnconfirm = false, goInvalid = false;
  StatusStamp stamp = StatusStamp::None;
  bool batchConfirm = false, batchCancelConfirm = false, batchPrint = false;
  bool selectAll = false, unselectAll = false;
};

// Statuses that lock a document against editing and deleting.
bool StatusLocks(const std::string& status);

StatusEnabling StatusActionsFor(const StatusInputs& in);

// Whether the sign-off drop-down shows.
bool SignOffVisible(bool formNamed, const std::string& sys060, const std::string& sys174,
                    bool brokerHoldsSite);

// The message-centre link of a document.
struct MessageCentreLink {
  std::string programTitle;
  std::string systemIdentifier;
  std::string company;
  std::string programCode;
  std::string keyCondition;
  std::vector<std::pair<std::string, std::string>> keyLines;  // display name, value
};
std::string MessageCentreText(const MessageCentreLink& link);

}  // namespace kv
