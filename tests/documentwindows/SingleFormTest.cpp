// The single-document window on the demo program: browsing, adding and
// saving, a refused save that keeps what the user typed, the conflict with
// another user's save, printing and voucher formats, link columns and the
// host's open modes.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "data/SingleCD.h"
#include "services/TextUtils.h"
#include "tests/documentwindows/DemoWindows.h"
#include "tests/documentwindows/WindowFixture.h"
#include "widgets/FDBGrid.h"

namespace kv {
namespace {

using Window = test::DemoWindow<TfrmSingle>;

// Fixture for the single-document demo window: each openWindow goes through the base fixture's
// open, so every window gets its own host log-in and its own main data set, and two windows act as
// two users' sessions on one store.
class SingleWindow : public test::DocumentWindowTest {
 protected:
  // The mode is narrowed to uint8_t by open, and text becomes the window's HostParamText, which
  // only the import mode reads.
  Window* openWindow(const std::string& user = "ZHANGSAN", int mode = 0,
                     const std::string& text = {}) {
    Window* w = open<Window>(user, mode, text);
    return w;
  }
  // The window's head data set, where documents are browsed and typed.
  ClientDataSet& main(Window* w) { return w->Dm()->cdsMain; }
  // An ASSERT in this void helper ends only the helper, so a test calling it goes on after a
  // failed query.
  void queryAll(Window* w) {
    ASSERT_TRUE(w->RunQuery("All", "", 0));
    ASSERT_GT(main(w).recordCount(), 0);
  }
  // Goes to the document of a parent and group.
  bool locate(Window* w, const std::string& parent, const std::string& group) {
    // Scans from the first record and leaves the cursor on the match; on no match the cursor ends
    // at eof. The fields are trimmed because the stored codes may carry trailing spaces.
    ClientDataSet& ds = main(w);
    for (ds.first(); !ds.eof(); ds.next())
      if (Trim(ds.fieldByName("CC001").asString()) == parent &&
          Trim(ds.fieldByName("CC002").asString()) == group)
        return true;
    return false;
  }
  // A new document typed as a user would: parent, group, remark.
  void typeNewDocument(Window* w, const std::string& parent, const std::string& group,
                       const std::string& remark) {
    // F5 must put the window in Insert before the fields are set; the values go straight into the
    // data set's fields, not through the edit controls.
    press(w, Qt::Key_F5);
    ASSERT_EQ(w->Mode(), WindowMode::Insert) << shownTexts();
    main(w).fieldByName("CC001").setText(parent);
    main(w).fieldByName("CC002").setText(group);
    main(w).fieldByName("CC003").setText(remark);
  }
};

TEST_F(SingleWindow, OpensBrowsingWithPagesAndActionsForTheMode) {
  Window* w = openWindow();
  queryAll(w);
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
  // In Browse the browse tab is shown and the UDF tab hidden, and the head page is disabled until
  // an edit starts.
  EXPECT_TRUE(w->pgHead->isTabVisible(w->pgHead->indexOf(w->tbsBrowse)));
  EXPECT_FALSE(w->pgHead->isTabVisible(w->pgHead->indexOf(w->tbsUDF)));
  EXPECT_FALSE(w->btnOK->isEnabled());
  EXPECT_FALSE(w->miCancel->isEnabled());
  EXPECT_TRUE(w->btnPrint->isEnabled());
  EXPECT_TRUE(w->miBBSelectAll->isEnabled());
  EXPECT_FALSE(w->tbsHead1->isEnabled());
  EXPECT_EQ(w->gdHead->dataSet(), &main(w));

  // F5 hides the browse tab, enables the head page and the OK button, disables printing and puts
  // focus on the parent field.
  press(w, Qt::Key_F5);
  EXPECT_EQ(w->Mode(), WindowMode::Insert);
  EXPECT_FALSE(w->pgHead->isTabVisible(w->pgHead->indexOf(w->tbsBrowse)));
  EXPECT_TRUE(w->tbsHead1->isEnabled());
  EXPECT_TRUE(w->btnOK->isEnabled());
  EXPECT_FALSE(w->btnPrint->isEnabled());
  EXPECT_EQ(w->pgHead->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), w->edCC001);
}

TEST_F(SingleWindow, ResizingFollowsTheAskedWidthAndNeverRaisesTheMinimum) {
  Window* w = openWindow();
  queryAll(w);
  // The screen's language comes from the users' locale.
  EXPECT_EQ(w->StatusPanel(0), QStringLiteral("浏览"));
  // A long message must not make the window wider than asked either.
  w->SetStatusPanel(1, std::string(400, 'x'));
  // The width at 1024 gives the baseline minimum that later sizes may not raise.
  w->resize(1024, 700);
  QApplication::processEvents();
  const int minimum = w->minimumSizeHint().width();
  ASSERT_LT(minimum, 800);
  // The widths grow and then shrink back, so a minimum pushed up by the wider sizes would show
  // when returning to 800.
  for (int asked : {800, 1200, 1024, 800, 1024}) {
    w->resize(asked, 700);
    QApplication::processEvents();
    EXPECT_EQ(w->width(), asked);
    EXPECT_LE(w->minimumSizeHint().width(), minimum) << "after " << asked;
    EXPECT_LE(w->minimumWidth(), asked);
  }
  // The status panels are found by object name; panel 1 holds the 400-character message.
  auto* message = w->Status->findChild<QLabel*>("StatusPanel1");
  ASSERT_NE(message, nullptr);
  // The message panel has the room the other panels leave.
  EXPECT_GT(message->width(), 300);
  // A long message is clipped inside the status bar instead of pushing past its right edge.
  EXPECT_LE(message->geometry().right(), w->Status->width());
}

TEST_F(SingleWindow, SavingANewDocumentStartsTheNextWhenKeepOnAdd) {
  Window* w = openWindow();
  // freshGroup gives codes such as "T001", then "T002", from a counter shared by the whole
  // process, so reruns within one process do not collide.
  std::string group = freshGroup();
  typeNewDocument(w, "P000001", group, "第一份");
  w->IsKeepOnAdd = true;
  press(w, Qt::Key_F12);
  // The stored CC002 is right-trimmed before the compare, because the four-character code may be
  // stored padded.
  EXPECT_EQ(
      stored("SELECT CC003 FROM BOMMC WHERE CC001='P000001' AND RTRIM(CC002)='" + group + "'"),
      "第一份")
      << shownTexts();
  EXPECT_EQ(w->Mode(), WindowMode::Insert);  // the next new document
  // After a save with keep-on-add the next document starts empty.
  EXPECT_TRUE(main(w).fieldByName("CC002").asString().empty());

  // Without keep-on-add the window returns to browsing.
  w->IsKeepOnAdd = false;
  std::string second = freshGroup();
  main(w).fieldByName("CC001").setText("P000001");
  main(w).fieldByName("CC002").setText(second);
  EXPECT_TRUE(w->DoSave()) << shownTexts();
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
}

// Two users type the same new document; the second save is refused by the
// server and the second user's typing stays for correction.
TEST_F(SingleWindow, ARefusedSaveKeepsWhatWasTypedUntilAnExplicitCancel) {
  // The second user types first but the first user saves first, so the second save hits the same
  // parent and group.
  Window* first = openWindow("ZHANGSAN");
  Window* second = openWindow("ADMIN");
  std::string group = freshGroup();
  typeNewDocument(second, "P000002", group, "后来的");
  typeNewDocument(first, "P000002", group, "先到的");
  ASSERT_TRUE(first->DoSave()) << shownTexts();
  // Clearing the dialog log leaves only the refused save's messages for wasShown.
  dialogs->clear();

  EXPECT_FALSE(second->DoSave());
  EXPECT_TRUE(wasShown("保存失败")) << shownTexts();
  EXPECT_EQ(second->Mode(), WindowMode::Insert);
  EXPECT_TRUE(second->btnOK->isEnabled());  // correct and save again
  EXPECT_EQ(main(second).state(), DataSetState::Edit);
  EXPECT_EQ(main(second).fieldByName("CC003").asString(), "后来的");

  // Esc asks; "cancel" keeps the document, even after the failed save.
  dialogs->pushAnswer(mrCancel);
  // The scripted mrCancel answers the question Esc asks, so the insert stays open.
  press(second, Qt::Key_Escape);
  EXPECT_EQ(second->Mode(), WindowMode::Insert);
  EXPECT_EQ(main(second).fieldByName("CC003").asString(), "后来的");

  // Corrected, it saves.
  std::string other = freshGroup();
  // A fresh group removes the key clash, so the same typed remark can now be stored.
  main(second).fieldByName("CC002").setText(other);
  EXPECT_TRUE(second->DoSave()) << shownTexts();
  EXPECT_EQ(
      stored("SELECT CC003 FROM BOMMC WHERE CC001='P000002' AND RTRIM(CC002)='" + other + "'"),
      "后来的");
  EXPECT_EQ(
      stored("SELECT CC003 FROM BOMMC WHERE CC001='P000002' AND RTRIM(CC002)='" + group + "'"),
      "先到的");
}

// Another user saved the document first: the save says who, the edit stays,
// and the user may reload the document.
TEST_F(SingleWindow, AConflictNamesTheOtherUserAndOffersToReload) {
  std::string group = freshGroup();
  {
    // The block only scopes the pointer; the window stays alive until TearDown deletes every
    // window in windows.
    Window* maker = openWindow("ZHANGSAN");
    maker->IsKeepOnAdd = false;
    typeNewDocument(maker, "P000003", group, "原稿");
    ASSERT_TRUE(maker->DoSave()) << shownTexts();
  }
  Window* mine = openWindow("ZHANGSAN");
  Window* theirs = openWindow("ADMIN");
  // Both sessions are in Edit on the same row before either saves, so the later save meets a
  // changed record.
  for (Window* w : {mine, theirs}) {
    queryAll(w);
    ASSERT_TRUE(locate(w, "P000003", group));
    ASSERT_TRUE(w->DoEdit()) << shownTexts();
  }
  main(theirs).fieldByName("CC003").setText("管理员改过");
  ASSERT_TRUE(theirs->DoSave()) << shownTexts();

  main(mine).fieldByName("CC003").setText("我的修改");
  // The three answers that follow are taken in the order the dialogs appear.
  dialogs->clear();
  dialogs->pushAnswer(mrOk);  // the server's reason
  dialogs->pushAnswer(mrOk);  // save failed
  dialogs->pushAnswer(mrNo);  // do not reload yet
  EXPECT_FALSE(mine->DoSave());
  EXPECT_TRUE(wasShown("ADMIN")) << shownTexts();
  // The failed save is flagged as a conflict, which is what offers the reload.
  EXPECT_TRUE(mine->LastSaveConflicted());
  EXPECT_EQ(mine->Mode(), WindowMode::Edit);
  EXPECT_EQ(main(mine).fieldByName("CC003").asString(), "我的修改");
  EXPECT_EQ(
      stored("SELECT CC003 FROM BOMMC WHERE CC001='P000003' AND RTRIM(CC002)='" + group + "'"),
      "管理员改过");

  // Reloading shows the other user's document.
  EXPECT_TRUE(mine->ReloadCurrentDocument());
  EXPECT_EQ(mine->Mode(), WindowMode::Browse);
  EXPECT_EQ(main(mine).fieldByName("CC003").asString(), "管理员改过");
}

TEST_F(SingleWindow, PrintingSendsTheDocumentKeyAndVoucherDefaultsAreRemembered) {
  Window* w = openWindow();
  queryAll(w);
  std::string parent = main(w).fieldByName("CC001").asString();
  std::string group = main(w).fieldByName("CC002").asString();
  // Printing calls the host's PrintDocument, which the fixture records: first[2] is the program
  // code, second[0] the preview flag and second[1] the document key as parent, then group.
  w->miPreview->trigger();
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].first[2].toString(), "BOMI21");
  EXPECT_TRUE(prints[0].second[0].toBool());  // preview
  EXPECT_EQ(prints[0].second[1][0].toString(), parent);
  EXPECT_EQ(prints[0].second[1][1].toString(), group);
  // The preview flag does not outlive the print call.
  EXPECT_FALSE(w->PrintPreview);

  // Fills the menu with one checkable item per voucher format, checked where it is this computer's
  // default.
  w->ShowVoucherFormats(w->miVoucherFormats, true);
  auto items = w->miVoucherFormats->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("BOMI21-元件群组清单"));
  EXPECT_FALSE(items[0]->isChecked());
  // mrOk answers the question whether to make the format the local default.
  dialogs->pushAnswer(mrOk);
  items[1]->trigger();
  EXPECT_TRUE(wasShown("将格式[BOMI21-元件用量简表]设为本机默认格式?")) << shownTexts();
  EXPECT_TRUE(items[1]->isChecked());
  // Another window on this computer finds the default.
  Window* other = openWindow();
  // The other window goes to the same document so it reads the same format default.
  queryAll(other);
  ASSERT_TRUE(locate(other, parent, group));
  other->ShowVoucherFormats(other->miVoucherFormats, true);
  EXPECT_TRUE(other->miVoucherFormats->actions()[1]->isChecked());
  // Declined removal keeps it.
  dialogs->pushAnswer(mrCancel);
  // Triggering the checked default asks again; mrCancel keeps it.
  other->miVoucherFormats->actions()[1]->trigger();
  EXPECT_TRUE(other->miVoucherFormats->actions()[1]->isChecked());
}

TEST_F(SingleWindow, BatchPrintPrintsTheSelectedRowsInOrder) {
  Window* w = openWindow();
  queryAll(w);
  ASSERT_GE(main(w).recordCount(), 3);
  // Rows are selected out of order, 2 then 0, and UpdateActions makes the actions reflect that
  // selection before the batch print runs.
  w->gdHead->setRowSelected(2, true);
  w->gdHead->setRowSelected(0, true);
  w->UpdateActions();
  w->miBBPrint->trigger();
  ASSERT_EQ(prints.size(), 2u);
  main(w).first();
  // The second recorded print carries the group of the data set's first record.
  EXPECT_EQ(prints[1].second[1][1].toString(), main(w).fieldByName("CC002").asString());
  // The batch print clears the grid's selection.
  EXPECT_TRUE(w->gdHead->selectedBookmarks().empty());
}

TEST_F(SingleWindow, HostOpenModes) {
  {
    // Open mode 1 starts the window straight in Insert.
    Window* w = openWindow("ZHANGSAN", 1);
    EXPECT_EQ(w->Mode(), WindowMode::Insert);
  }
  // One document for the host: its defaults filled, closed after its save.
  std::string group = freshGroup();
  // A 2×2 array: row 0 holds field names and row 1 their values, so at(1,1) is the value for the
  // name at(0,1).
  Variant defaults = Variant::array2(0, 1, 0, 1);
  defaults.at(0, 0) = Variant("CC001");
  defaults.at(0, 1) = Variant("CC003");
  defaults.at(1, 0) = Variant("P000004");
  defaults.at(1, 1) = Variant("主程序传入");
  // The controller stores the parameter before the window shows.
  Window* single = open<Window>("ZHANGSAN", 0);
  single->OpenMode = 7;
  single->OpenModeParam = defaults;
  single->RunOpenMode();
  EXPECT_EQ(single->Mode(), WindowMode::Insert);
  EXPECT_EQ(main(single).fieldByName("CC003").asString(), "主程序传入");
  main(single).fieldByName("CC002").setText(group);
  EXPECT_TRUE(single->DoSave()) << shownTexts();
  // ReturnCode 1 tells the host that the document was saved.
  EXPECT_EQ(single->ReturnCode, 1);
  QApplication::processEvents();
  // Running the deferred deletes lets the window's deleteLater finish, so its QPointer in windows
  // turns null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(windows.back()) << "closed after the save";
  EXPECT_EQ(
      stored("SELECT CC003 FROM BOMMC WHERE CC001='P000004' AND RTRIM(CC002)='" + group + "'"),
      "主程序传入");
}

TEST_F(SingleWindow, ImportsDocumentsFromTheHostsXml) {
  std::string g1 = freshGroup(), g2 = freshGroup();
  // Three documents with head fields only; the middle one names a parent that does not exist.
  std::string xml =
      "<dataimport headfields='CC001|CC002|CC003' bodyfields=''>"
      "<doc><head><row CC001='P000005' CC002='" +
      g1 +
      "' CC003='导入一'/></head></doc>"
      "<doc><head><row CC001='NOSUCH' CC002='" +
      g2 +
      "' CC003='坏的'/></head></doc>"
      "<doc><head><row CC001='P000005' CC002='" +
      g2 +
      "' CC003='导入三'/></head></doc>"
      "</dataimport>";
  Window* w = openWindow("ZHANGSAN", 11, xml);
  QApplication::processEvents();
  EXPECT_EQ(stored("SELECT CC003 FROM BOMMC WHERE CC001='P000005' AND RTRIM(CC002)='" + g1 + "'"),
            "导入一")
      << shownTexts();
  EXPECT_EQ(stored("SELECT CC003 FROM BOMMC WHERE CC001='P000005' AND RTRIM(CC002)='" + g2 + "'"),
            "导入三");
  // The bad document stores nothing, yet the third is still imported, so one failure does not stop
  // the rest.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM BOMMC WHERE CC001='NOSUCH'"), "0");
  EXPECT_FALSE(windows.back()) << "the window closes itself after the import";
  (void)w;

  dialogs->clear();
  // Truncated XML is reported in a message that mentions XML.
  Window* bad = openWindow("ZHANGSAN", 11, "<dataimport><doc>");
  EXPECT_TRUE(wasShown("XML")) << shownTexts();
  (void)bad;
}

TEST_F(SingleWindow, LinkColumnOpensTheRelatedProgram) {
  Window* w = openWindow();
  queryAll(w);
  // The lookup ignores case, since the lower-case name still counts as a link column.
  EXPECT_TRUE(w->IsLinkColumn("cc001"));
  EXPECT_FALSE(w->IsLinkColumn("CC003"));
  std::vector<std::string> runs;
  // hosts.back() is the host of w, the last window opened; its ExecWork is replaced with a
  // recorder of the second argument.
  hosts.back()->addMethod("ExecWork", [&](Args& a) {
    runs.push_back(a.size() > 1 ? a[1].toString() : std::string());
    return Variant(0);
  });
  EXPECT_TRUE(w->FollowLink(main(w), "CC001")) << shownTexts();
  ASSERT_EQ(runs.size(), 1u);
  // The related program is opened with a condition on its item code equal to the trimmed parent.
  EXPECT_NE(runs[0].find("MB001='" + Trim(main(w).fieldByName("CC001").asString()) + "'"),
            std::string::npos)
      << runs[0];
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(SingleWindow, F6RunsTheQueryWindowAndShowsTheListItChose) {
  Window* w = openWindow();
  int shownWindows = 0;
  // The scripted modal stands for the query window; returning 1 accepts its own condition.
  dialogs->pushModal([&](QDialog&) {
    ++shownWindows;
    return 1;  // OK with the window's own condition
  });
  press(w, Qt::Key_F6);
  EXPECT_EQ(shownWindows, 1);
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
  EXPECT_TRUE(w->BrowsePageShown());
  EXPECT_GT(main(w).recordCount(), 0) << shownTexts();
  // A cancelled query window changes nothing.
  int before = main(w).recordCount();
  // Returning 0 cancels the query window, and the list stays as it was.
  dialogs->pushModal([](QDialog&) { return 0; });
  press(w, Qt::Key_F6);
  EXPECT_EQ(main(w).recordCount(), before);
}

}  // namespace
}  // namespace kv
