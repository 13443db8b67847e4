// Status actions' enabling, the sign-off button and the message-centre link.
#include <gtest/gtest.h>

#include "windows/StatusActions.h"

namespace kv {
namespace {

// The main dataset is active, browsing and not empty, and every can and permit flag is true. This
// leaves only the status field and its value to decide the result.
StatusInputs browsingWithRights(std::string field, std::string status) {
  StatusInputs in;
  in.statusField = std::move(field);
  in.status = std::move(status);
  in.mainActive = in.browsing = true;
  in.empty = false;
  in.canConfirm = in.canUnconfirm = in.canInvalidate = in.canSendSignOff = true;
  in.permitConfirm = in.permitUnconfirm = in.permitInvalidate = true;
  return in;
}

// With no status field named, every status action stays off and there is no stamp, whatever the
// status.
TEST(StatusActions, NoStatusFieldKeepsEverythingOff) {
  for (const char* s : {"", "N", "Y", "V"}) {
    StatusEnabling e = StatusActionsFor(browsingWithRights("", s));
    EXPECT_FALSE(e.confirm || e.unconfirm || e.invalidate || e.goConfirm || e.goUnconfirm ||
                 e.goInvalid || e.batchConfirm || e.batchCancelConfirm || e.invalidDown)
        << s;
    EXPECT_EQ(e.stamp, StatusStamp::None);
  }
}

TEST(StatusActions, ByStatusAndRights) {
  struct Case {
    const char* status;
    bool confirm, unconfirm, invalidate, down;
    StatusStamp stamp;
  } cases[] = {
      {"", true, false, true, false, StatusStamp::None},
      {"N", true, false, true, false, StatusStamp::None},
      {"Y", false, true, false, false, StatusStamp::Confirmed},
      {"V", false, false, true, true, StatusStamp::Invalid},
      {"U", false, false, false, false, StatusStamp::NoGood},
  };
  for (const auto& c : cases) {
    StatusEnabling e = StatusActionsFor(browsingWithRights("TA020", c.status));
    EXPECT_EQ(e.confirm, c.confirm) << c.status;
    EXPECT_EQ(e.unconfirm, c.unconfirm) << c.status;
    EXPECT_EQ(e.invalidate, c.invalidate) << c.status;
    EXPECT_EQ(e.invalidDown, c.down) << c.status;
    EXPECT_EQ(e.stamp, c.stamp) << c.status;
  }
  // The host's narrowing wins over the right.
  StatusInputs in = browsingWithRights("TA020", "N");
  // The host's permit flag turns confirm off even though canConfirm is still true.
  in.permitConfirm = false;
  EXPECT_FALSE(StatusActionsFor(in).confirm);
  // Editing shows nothing.
  in = browsingWithRights("TA020", "N");
  in.browsing = false;
  EXPECT_FALSE(StatusActionsFor(in).confirm);
  // A lower-case y locks like Y, and V and U also lock. N and an empty status do not.
  EXPECT_TRUE(StatusLocks("y") && StatusLocks("V") && StatusLocks("U"));
  EXPECT_FALSE(StatusLocks("N") || StatusLocks(""));
}

TEST(StatusActions, SelectAllFollowsBatchPrintBeforeSelection) {
  StatusInputs in;
  // The other inputs are default-constructed, so selection actions depend on batchPrint and the
  // selected row count alone.
  in.batchPrint = true;
  in.selectedRows = 0;
  StatusEnabling e = StatusActionsFor(in);
  EXPECT_TRUE(e.selectAll && e.unselectAll);
  // Select all and unselect all follow batchPrint by itself. The batch print action also needs at
  // least one selected row.
  EXPECT_FALSE(e.batchPrint);  // nothing selected yet
  in.selectedRows = 2;
  EXPECT_TRUE(StatusActionsFor(in).batchPrint);
  in.batchPrint = false;
  EXPECT_FALSE(StatusActionsFor(in).selectAll);
}

TEST(StatusActions, SignOffButton) {
  struct Case {
    bool named;
    const char *s060, *s174;
    bool site, visible;
  } cases[] = {
      {false, "Y", "Y", true, false}, {true, "Y", "Y", false, true}, {true, "Y", "N", true, true},
      {true, "Y", "N", false, false}, {true, "N", "Y", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignOffVisible(c.named, c.s060, c.s174, c.site), c.visible)
        << c.named << c.s060 << c.s174 << c.site;
}

TEST(MessageCentre, LinkText) {
  MessageCentreLink l{"元件群组建立作业",
                      "KEELSON",
                      "KVN01",
                      "BOMI21",
                      "BOMMC.CC001 = 'A001' and BOMMC.CC002 = '01'",
                      {{"主件", "A001"}, {"元件群组", "01"}}};
  EXPECT_EQ(MessageCentreText(l),
            "TRAM:元件群组建立作业$$<font size=\"2\"><p>&nbsp</p> <A "
            "href=\"tram://KEELSON/KVN01/BOMI21/query/BOMMC.CC001 = 'A001' and BOMMC.CC002 = "
            "'01'\"><p><p>主件 : A001</p>元件群组 : 01</p></font></A>");
}

}  // namespace
}  // namespace kv
