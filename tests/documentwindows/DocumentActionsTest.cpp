// Copy, confirm (with its date) and sign-off on the real master-detail
// window over the demo data. The program itself hides these commands; the
// window here names a status field, a confirm-date field and a sign-off form
// the way a module that uses them does.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

#include "data/DoubleCD.h"
#include "dialogs/ConfirmDate.h"
#include "dialogs/CopyDialog.h"
#include "dialogs/SignOffInfo.h"
#include "dialogs/SignOffStatus.h"
#include "services/DateUtils.h"
#include "tests/documentwindows/DemoWindows.h"
#include "tests/documentwindows/WindowFixture.h"
#include "widgets/FDBGrid.h"
#include "windows/DoubleForm.h"

namespace kv {
namespace {

// Turns on the commands the program normally hides. CopyShown shows the copy menu. The status and
// confirm-date column names are the same columns storedHead reads back. The sign-off form name is
// the one the SLJOB query filters on.
class ActionWindow : public test::DemoWindow<TfrmDouble> {
 public:
  // Returning true is what makes mnuCopy visible, which the copy test asserts before it triggers
  // the menu.
  bool CopyShown() const override { return true; }
  std::string StatusField() const override { return "CC004"; }
  std::string ConfirmDateField() const override { return "CC005"; }
  std::string SignOffForm() const override { return "BOMI21"; }
  // Hands back whatever the test put into history, so the sign-off status dialog can be fed a
  // fixed array.
  Variant SignOffHistory() override { return history; }
  Variant history;
};

class DocumentActions : public test::DocumentWindowTest {
 protected:
  // Main dataset of the window's master-detail data module; lines() below is its first body
  // dataset.
  ClientDataSet& head(ActionWindow* w) { return w->DmDouble()->cdsMain; }
  ClientDataSet& lines(ActionWindow* w) { return w->DmDouble()->cdsBody1; }

  // A window on one document of its own (two lines), saved and shown.
  ActionWindow* windowOnNewDocument(std::string& group) {
    // Builds one document of its own: F5, the head keys on parent P000007 with a fresh group, then
    // two lines, then F12.
    auto* w = open<ActionWindow>();
    w->IsKeepOnAdd = false;
    group = freshGroup();
    auto items = freeComponents("P000007", 2);
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void and this helper returns the window.
    EXPECT_EQ(items.size(), 2u);
    press(w, Qt::Key_F5);
    head(w).fieldByName("CC001").setText("P000007");
    head(w).fieldByName("CC002").setText(group);
    head(w).fieldByName("CC003").setText("审核用");
    // Entering the grid already starts the first line, so append is called only from the second
    // line on.
    focusOn(w, w->gdBody1);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) lines(w).append();
      lines(w).fieldByName("CD003").setText(items[i]);
      lines(w).fieldByName("CD004").setText("1");
      lines(w).post();
    }
    // F12 saves; Browse afterwards shows the save went through, and shownTexts reports any dialog
    // text when it did not.
    press(w, Qt::Key_F12);
    EXPECT_EQ(w->Mode(), WindowMode::Browse) << shownTexts();
    // The permission flags are set before UpdateActions, so the enabled states it computes include
    // confirm, unconfirm, invalidate and sign-off.
    w->CanConfirm = w->CanUnconfirm = w->CanInvalidate = w->CanSendSignOff = true;
    w->UpdateActions();
    return w;
  }
  // Reads one head column of the saved document. COALESCE turns NULL into '', so a never-confirmed
  // document compares equal to "". RTRIM lets a padded stored group match the typed one.
  std::string storedHead(const std::string& column, const std::string& group) {
    return stored("SELECT COALESCE(" + column +
                  ", '') FROM BOMMC WHERE COMPANY='KVN01' AND CC001='P000007' AND RTRIM(CC002)='" +
                  group + "'");
  }
};

TEST_F(DocumentActions, CopyKeepsTheLinesOwnItemsAndRenewsOnlyTheHeadKeys) {
  ActionWindow* w = open<ActionWindow>();
  w->IsKeepOnAdd = false;
  // Narrows the list to exactly one document; the copy dialog opens with that document's keys as
  // its source.
  w->SetCondition(head(w), "BOMMC.CC001='P000001' AND BOMMC.CC002='0001'", "");
  ASSERT_EQ(head(w).recordCount(), 1);
  const std::string remark = head(w).fieldByName("CC003").asString();
  // Source lines as "item:quantity" sorted by item, in the same form as the copy's rows read after
  // saving.
  const auto source = storedRows(
      "SELECT CD003 || ':' || CAST(CD004 AS INTEGER) FROM BOMMD WHERE COMPANY='KVN01' AND "
      "CD001='P000001' AND CD002='0001' ORDER BY CD003");
  ASSERT_GT(source.size(), 1u);
  // A parent with groups of its own, none of which uses the source's items.
  const std::string target = stored(
      "SELECT MIN(CC001) FROM BOMMC WHERE COMPANY='KVN01' AND CC001 <> 'P000001' AND CC001 NOT IN "
      "(SELECT CD001 FROM BOMMD WHERE COMPANY='KVN01' AND CD003 IN (SELECT CD003 FROM BOMMD WHERE "
      "COMPANY='KVN01' AND CD001='P000001' AND CD002='0001')) AND CC001 NOT IN (SELECT CD003 FROM "
      "BOMMD WHERE COMPANY='KVN01' AND CD001='P000001' AND CD002='0001')");
  // Stops the test when no parent is found that neither holds nor is one of the source's items.
  ASSERT_NE(target, "<none>");
  const std::string group = freshGroup();

  w->UpdateActions();
  ASSERT_TRUE(w->mnuCopy->isVisible());
  ASSERT_TRUE(w->mnuCopy->isEnabled());
  // The queued handler runs when the copy dialog opens modally. The first OK loads the source and
  // starts an insert. The target keys are then typed into the window's own head. The second OK
  // finishes, and d.result() returns the dialog's own outcome.
  dialogs->pushModal([&](QDialog& d) {
    auto& c = static_cast<TfrmCopy&>(d);
    EXPECT_EQ(c.Source(1)->text(), "P000001");
    EXPECT_EQ(c.Source(2)->text().trimmed(), "0001");
    c.BBOKClick();  // Next: the source loaded, a new document started
    EXPECT_TRUE(c.OnDestinationPage()) << shownTexts();
    EXPECT_EQ(w->Mode(), WindowMode::Insert);
    head(w).fieldByName("CC001").setText(target);
    head(w).fieldByName("CC002").setText(group);
    c.BBOKClick();
    return d.result();
  });
  w->mnuCopy->trigger();
  ASSERT_EQ(w->Mode(), WindowMode::Insert) << shownTexts();
  // The remark came across unchanged: only CC001 and CC002 were renewed.
  EXPECT_EQ(head(w).fieldByName("CC003").asString(), remark);
  EXPECT_EQ(lines(w).recordCount(), static_cast<int>(source.size()));

  press(w, Qt::Key_F12);
  ASSERT_EQ(w->Mode(), WindowMode::Browse) << shownTexts();
  const std::string copyOf =
      "WHERE COMPANY='KVN01' AND CD001='" + target + "' AND RTRIM(CD002)='" + group + "'";
  EXPECT_EQ(storedRows("SELECT CD003 || ':' || CAST(CD004 AS INTEGER) FROM BOMMD " + copyOf +
                       " ORDER BY CD003"),
            source);
  // The row count is checked as well as the sorted list, so no duplicated line can hide.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM BOMMD " + copyOf), std::to_string(source.size()));
  // The new head carries the creator the test session saves as.
  EXPECT_EQ(stored("SELECT CREATOR FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + target +
                   "' AND RTRIM(CC002)='" + group + "'"),
            "ZHANGSAN");
  // The source is untouched.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM BOMMD WHERE COMPANY='KVN01' AND CD001='P000001' AND "
                   "CD002='0001'"),
            std::to_string(source.size()));
}

TEST_F(DocumentActions, AMissingCopySourceSaysSoAndKeepsTheList) {
  ActionWindow* w = open<ActionWindow>();
  w->SetCondition(head(w), "BOMMC.CC001 <= 'P000003'", "");
  const int listed = head(w).recordCount();
  ASSERT_GT(listed, 1);
  w->UpdateActions();
  dialogs->pushModal([&](QDialog& d) {
    auto& c = static_cast<TfrmCopy&>(d);
    // A key that exists nowhere and contains a quote; the lookup must end in the not-found message
    // while the dialog stays on its source page.
    c.Source(1)->setText("NO'SUCH");
    c.BBOKClick();
    EXPECT_FALSE(c.OnDestinationPage());
    return static_cast<int>(QDialog::Rejected);
  });
  // CopyDocument reports false when the dialog was rejected, and the window stays in Browse with
  // the same list.
  EXPECT_FALSE(w->CopyDocument());
  EXPECT_TRUE(wasShown("来源信息不存在!!")) << shownTexts();
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
  EXPECT_EQ(head(w).recordCount(), listed);
}

TEST_F(DocumentActions, ConfirmAsksTheDateAndLocksTheDocumentUntilUnconfirmed) {
  std::string group;
  ActionWindow* w = windowOnNewDocument(group);
  ASSERT_TRUE(w->btnConfirm->isEnabled()) << shownTexts();
  EXPECT_FALSE(w->btnUnConfirm->isEnabled());

  // A fixed storage-form date turned into the window's own display format, so the dialog parses it
  // back to the same storage text checked below.
  const std::string shown = DateToText(w->DateMode, w->DateSeparator, StorageToDate("20260501"));
  // Cancelled: nothing changes.
  dialogs->pushModal([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  // With the dialog rejected, ConfirmDocument returns false and the status column stays empty.
  EXPECT_FALSE(w->ConfirmDocument());
  EXPECT_EQ(storedHead("CC004", group), "");

  dialogs->pushModal([&](QDialog& d) {
    auto& f = static_cast<TKvConfirmDateForm&>(d);
    EXPECT_FALSE(f.Label()->text().isEmpty());
    f.DateBox()->setText(QString::fromStdString(shown));
    f.btnOKClick();
    return d.result();
  });
  // The click asks for the date; the handler fills it and presses OK. Status Y and the date are
  // then stored.
  w->btnConfirm->click();
  EXPECT_EQ(storedHead("CC004", group), "Y") << shownTexts();
  EXPECT_EQ(storedHead("CC005", group), "20260501");
  EXPECT_FALSE(w->btnConfirm->isEnabled());
  EXPECT_TRUE(w->btnUnConfirm->isEnabled());
  EXPECT_TRUE(w->ImgConfirm->isVisibleTo(w->tbsHead1));
  // Confirmation locks the document: Edit is disabled and DoEdit refuses.
  EXPECT_FALSE(w->btnEdit->isEnabled()) << "a confirmed document is locked";
  EXPECT_FALSE(w->DoEdit());

  // Unconfirming writes N and unlocks editing.
  w->miUnConfirm->trigger();
  EXPECT_EQ(storedHead("CC004", group), "N") << shownTexts();
  EXPECT_TRUE(w->btnEdit->isEnabled());

  // Invalidating flips: void, then valid again.
  struct Step {
    const char* status;
    bool down;
  } steps[] = {{"V", true}, {"N", false}};
  // Each click on the invalid button toggles the status between V and N, and the button's checked
  // state follows it.
  for (const Step& s : steps) {
    w->btnInvalid->click();
    EXPECT_EQ(storedHead("CC004", group), s.status);
    EXPECT_EQ(w->btnInvalid->isChecked(), s.down) << s.status;
  }
  // The dialog is made once and kept.
  EXPECT_NE(w->ConfirmDateForm(), nullptr);
}

TEST_F(DocumentActions, SignOffSendsUrgencyAndPersonAndShowsTheHistory) {
  std::string group;
  ActionWindow* w = windowOnNewDocument(group);
  ASSERT_TRUE(w->miGoConfirm->isEnabled());
  // Taken before sending, because the job text must carry this document key.
  const std::string keyText = w->DocumentKeyText();

  dialogs->pushModal([](QDialog& d) {
    auto& f = static_cast<TfrmSetSLINFO&>(d);
    // Urgency index 1 is expected to appear as 2 in the stored job text.
    f.Urgency()->setCurrentIndex(1);
    f.Person()->setText("LISI");
    f.btnOKClick();
    return d.result();
  });
  w->miGoConfirm->trigger();
  // The newest job for this sign-off form, by JB001 descending.
  const std::string job =
      stored("SELECT JB005 FROM SLJOB WHERE JB003='BOMI21' ORDER BY JB001 DESC LIMIT 1");
  EXPECT_NE(job.find("\t2\tLISI\t" + keyText + "\t1\t"), std::string::npos) << job;

  // Cancelled: no job.
  dialogs->pushModal([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  // A rejected dialog returns false and adds no job: the newest row is still the earlier one.
  EXPECT_FALSE(w->SendForSignOff(1));
  EXPECT_EQ(stored("SELECT JB005 FROM SLJOB WHERE JB003='BOMI21' ORDER BY JB001 DESC LIMIT 1"),
            job);

  // A history of one three-value entry followed by a Null; the status grid is expected to show two
  // rows for it.
  w->history = Variant::arrayOf(
      {Variant::arrayOf({Variant("1"), Variant("1"), Variant("主管")}), Variant(Null)});
  int rows = -1;
  // The grid is read while the dialog is up, before it is accepted and destroyed.
  dialogs->pushModal([&](QDialog& d) {
    rows = static_cast<TfrmSLInfo&>(d).Grid()->rowCount();
    return static_cast<int>(QDialog::Accepted);
  });
  w->ViewSignOffStatus();
  EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace kv
