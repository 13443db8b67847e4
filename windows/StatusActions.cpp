/*
 * Turns a document's status and the window's rights into enable flags for the status actions,
 * decides whether the sign-off drop-down shows, and builds the message-centre link text. No
 * widgets are touched. Each status comparison first trims the code and upper-cases it in ASCII, so
 * " y" counts as "Y".
 */
#include "windows/StatusActions.h"

#include "services/TextUtils.h"

namespace kv {

bool StatusLocks(const std::string& status) {
  std::string s = UpperAscii(Trim(status));
  return s == "Y" || s == "U" || s == "V";
}

StatusEnabling StatusActionsFor(const StatusInputs& in) {
  StatusEnabling out;
  bool named = !in.statusField.empty();
  // Per-record actions are worked out only for a named status field on an active, non-empty main
  // dataset that is browsing. Otherwise they all stay false and the stamp stays None.
  bool display = named && in.mainActive && in.browsing && !in.empty;
  if (display) {
    std::string s = UpperAscii(Trim(in.status));
    // An empty status counts as open, like "N". For example, status "V" enables invalidate (given
    // the right) and invalidDown, and stamps Invalid, but leaves confirm and unconfirm off.
    bool open = s.empty() || s == "N";
    bool confirmRight = in.canConfirm && in.permitConfirm;
    bool unconfirmRight = in.canUnconfirm && in.permitUnconfirm;
    bool invalidRight = in.canInvalidate && in.permitInvalidate;
    out.confirm = open && confirmRight;
    out.unconfirm = s == "Y" && unconfirmRight;
    out.invalidate = (open || s == "V") && invalidRight;
    out.invalidDown = s == "V";
    out.goConfirm = open && in.canSendSignOff;
    out.goUnconfirm = s == "Y" && in.canSendSignOff;
    out.goInvalid = open && in.canSendSignOff;
    out.stamp = s == "Y"   ? StatusStamp::Confirmed
                : s == "V" ? StatusStamp::Invalid
                : s == "U" ? StatusStamp::NoGood
                           : StatusStamp::None;
  }
  // The batch forms ignore the current record's status and depend only on the window mode and the
  // rights.
  out.batchConfirm = named && in.modeBrowse && in.canConfirm && in.permitConfirm;
  out.batchCancelConfirm = named && in.modeBrowse && in.canUnconfirm && in.permitUnconfirm;
  out.selectAll = out.batchConfirm || out.batchCancelConfirm || in.batchPrint;
  out.unselectAll = out.selectAll;
  // Select-all can be on while batch print stays off until at least one row is selected.
  out.batchPrint = in.batchPrint && in.selectedRows > 0;
  return out;
}

bool SignOffVisible(bool formNamed, const std::string& sys060, const std::string& sys174,
                    bool brokerHoldsSite) {
  if (!formNamed) return false;
  bool on = sys060 == "Y";
  // With sys060 "Y", either sys174 "Y" or the broker holding the site is enough. With any other
  // sys060 the drop-down is hidden.
  if (on && sys174 == "Y") return true;
  return on && brokerHoldsSite;
}

std::string MessageCentreText(const MessageCentreLink& l) {
  std::string lines;
  for (const auto& [name, value] : l.keyLines)
    lines = "<p>" + lines + name + " : " + value + "</p>";
  return "TRAM:" + l.programTitle + "$$" + "<font size=\"2\"><p>&nbsp</p> " + "<A href=\"tram://" +
         l.systemIdentifier + "/" + l.company + "/" + l.programCode + "/query/" + l.keyCondition +
         "\">" + lines + "</font>" + "</A>";
}

}  // namespace kv
