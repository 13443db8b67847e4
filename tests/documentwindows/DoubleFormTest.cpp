// The master-detail window on the demo program: head and lines typed and
// saved in one apply, the empty-body rule, a stopped or refused save that
// keeps every line, deleting a line, refreshing from the current document,
// attachments, the status actions and the message centre.
#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "data/DoubleCD.h"
#include "services/TextUtils.h"
#include "tests/documentwindows/DemoWindows.h"
#include "tests/documentwindows/WindowFixture.h"
#include "widgets/FDBGrid.h"
#include "windows/DoubleForm.h"

namespace kv {
namespace {

using Window = test::DemoWindow<TfrmDouble>;

// Stands in for the host's main menu window: takes the message-centre link.
class MainMenuWindow : public QWidget {
  Q_OBJECT
 public:
  // The message-centre action looks this window up by name. Without it the pager shows the
  // target-not-found message.
  MainMenuWindow() { setObjectName("KVN_Keelson_MainMenu"); }
  // Q_INVOKABLE lets it be called by name through Qt's meta-object system; each call appends one
  // entry to the three vectors.
  Q_INVOKABLE void copyData(qulonglong sender, int id, QByteArray text) {
    senders.push_back(sender);
    ids.push_back(id);
    texts.push_back(text);
  }
  // Parallel vectors: index i of each holds the arguments of the i-th call.
  std::vector<qulonglong> senders;
  std::vector<int> ids;
  std::vector<QByteArray> texts;
};

class DoubleWindow : public test::DocumentWindowTest {
 protected:
  ClientDataSet& head(Window* w) { return w->DmDouble()->cdsMain; }
  ClientDataSet& lines(Window* w) { return w->DmDouble()->cdsBody1; }
  // F5 and the head typed.
  void newDocument(Window* w, const std::string& parent, const std::string& group) {
    press(w, Qt::Key_F5);
    // A fatal assertion here ends only this helper, not the calling test. Callers rely on Insert
    // mode having been reached.
    ASSERT_EQ(w->Mode(), WindowMode::Insert) << shownTexts();
    head(w).fieldByName("CC001").setText(parent);
    head(w).fieldByName("CC002").setText(group);
    // This fixed remark is what later tests compare the stored CC003 against to tell an unsaved
    // head from a saved one.
    head(w).fieldByName("CC003").setText("新的群组");
  }
  // Lines typed in the grid: the first comes from entering the grid.
  void typeLines(Window* w, const std::vector<std::string>& items) {
    focusOn(w, w->gdBody1);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) lines(w).append();
      // Every line, including the grid's automatic first one, must be in Insert before it is
      // typed.
      ASSERT_EQ(lines(w).state(), DataSetState::Insert) << "line " << i;
      lines(w).fieldByName("CD003").setText(items[i]);
      // Quantities 1, 2, 3… so that the stored lines read back, for example, as "A:1 B:2 ".
      lines(w).fieldByName("CD004").setText(std::to_string(i + 1));
      lines(w).post();
    }
  }
  // Joins the stored lines sorted by item, each followed by a space; an empty string means no
  // lines. For two items A and B with quantities 1 and 2 the result is "A:1 B:2 ".
  std::string storedLines(const std::string& parent, const std::string& group) {
    std::string out;
    for (auto& r :
         storedRows("SELECT CD003 || ':' || CAST(CD004 AS INTEGER) FROM BOMMD WHERE CD001='" +
                    parent + "' AND RTRIM(CD002)='" + group + "' ORDER BY CD003"))
      out += r + " ";
    return out;
  }
};

TEST_F(DoubleWindow, EnteringTheBodyMakesTheFirstLineAndF12SavesHeadAndLinesInOneApply) {
  Window* w = open<Window>();
  w->IsKeepOnAdd = false;
  std::string group = freshGroup();
  auto items = freeComponents("P000006", 3);
  ASSERT_EQ(items.size(), 3u);
  newDocument(w, "P000006", group);
  // The body pages are shown as soon as a new document is started.
  EXPECT_TRUE(w->pgBody->isVisible());
  focusOn(w, w->gdBody1);
  EXPECT_EQ(lines(w).state(), DataSetState::Insert) << "the first line at once";
  // While the grid has focus, status panel 2 carries the line-count caption.
  EXPECT_EQ(w->StatusPanel(2), QStringLiteral("单身笔数"));
  focusOn(w, w->edCC003);
  // Focus left the grid with the automatic line untyped, so that line is discarded rather than
  // posted.
  EXPECT_EQ(lines(w).recordCount(), 0) << "an untouched new line goes when the user leaves";
  typeLines(w, items);
  press(w, Qt::Key_F12);
  EXPECT_EQ(w->Mode(), WindowMode::Browse) << shownTexts();
  // All three lines reach the store in one F12, with quantities 1 to 3 as typed.
  EXPECT_EQ(storedLines("P000006", group), items[0] + ":1 " + items[1] + ":2 " + items[2] + ":3 ")
      << shownTexts();
  // After saving, the window browses and the grid no longer accepts typing.
  EXPECT_TRUE(w->gdBody1->readOnly());
}

TEST_F(DoubleWindow, TheWindowKeepsItsWidthAsLinesAreTyped) {
  Window* w = open<Window>();
  w->IsKeepOnAdd = false;
  auto items = freeComponents("P000006", 4);
  ASSERT_EQ(items.size(), 4u);
  newDocument(w, "P000006", freshGroup());
  focusOn(w, w->gdBody1);
  const int width = w->width();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) lines(w).append();
    lines(w).fieldByName("CD003").setText(items[i]);
    lines(w).fieldByName("CD004").setText("1");
    lines(w).post();
    // Lets layout and status updates run after each line, as they would between keystrokes.
    QApplication::processEvents();
  }
  // Panel 3 reads current/total: the fourth of four lines.
  EXPECT_EQ(w->StatusPanel(3), QStringLiteral("4/4"));
  // A wider window costs every later repaint: typing would slow line by line.
  EXPECT_EQ(w->width(), width);
  EXPECT_LE(w->Status->width(), w->width());
  // Discards the unsaved document without asking.
  EXPECT_TRUE(w->DoCancel(false));
}

TEST_F(DoubleWindow, EmptyBodyRuleByMode) {
  Window* w = open<Window>();
  w->IsKeepOnAdd = false;
  // Per mode. 2 refuses to save a document with no lines. 1 asks, and OK saves while Cancel stops.
  // 0 saves without any dialog.
  struct Case {
    uint8_t mode;
    int answer;  // to the warning
    bool saved;
    const char* shown;
  } cases[] = {
      {2, mrOk, false, "单身没有资料"},
      {1, mrCancel, false, "单身没有资料"},
      {1, mrOk, true, "单身没有资料"},
      {0, mrOk, true, nullptr},
  };
  for (const auto& c : cases) {
    std::string group = freshGroup();
    // Cleared per case, so wasShown and shown() see only this case's dialogs.
    dialogs->clear();
    w->BodyRequiredMode = c.mode;
    newDocument(w, "P000007", group);
    // An answer is queued only for mode 1, the only mode that asks.
    if (c.mode == 1) dialogs->pushAnswer(c.answer);
    EXPECT_EQ(w->DoSave(), c.saved) << int(c.mode) << shownTexts();
    if (c.shown) {
      EXPECT_TRUE(wasShown(c.shown)) << shownTexts();
    } else {
      EXPECT_TRUE(dialogs->shown().empty()) << shownTexts();
    }
    EXPECT_FALSE(wasShown("保存失败")) << "a rule that stops is no failed save";
    if (!c.saved) {
      EXPECT_EQ(w->Mode(), WindowMode::Insert);
      EXPECT_EQ(head(w).fieldByName("CC003").asString(), "新的群组");
      EXPECT_TRUE(w->btnOK->isEnabled());
      // The unsaved document is dropped so the next case's F5 starts clean.
      ASSERT_TRUE(w->DoCancel(false));
    }
  }
}

TEST_F(DoubleWindow, AStoppedOrRefusedSaveKeepsEveryLine) {
  Window* w = open<Window>();
  // A second window under another user, used to win the race for the same keys.
  Window* other = open<Window>("ADMIN");
  w->IsKeepOnAdd = false;
  std::string group = freshGroup();
  auto items = freeComponents("P000008", 2);
  newDocument(w, "P000008", group);
  typeLines(w, items);
  // A required head field left empty stops the save.
  head(w).fieldByName("CC002").setText("");
  dialogs->clear();
  // The empty CC002 stops the save before it reaches the server: the blank-field message appears
  // but not the failed-save one.
  EXPECT_FALSE(w->DoSave());
  EXPECT_TRUE(wasShown("不可空白")) << shownTexts();
  EXPECT_FALSE(wasShown("保存失败")) << shownTexts();
  EXPECT_EQ(w->Mode(), WindowMode::Insert);
  EXPECT_EQ(lines(w).recordCount(), 2);
  // The head is left editable, so the key can be typed back in.
  EXPECT_TRUE(head(w).state() == DataSetState::Edit || head(w).state() == DataSetState::Insert);
  head(w).fieldByName("CC002").setText(group);

  // Another user saves the same document first: the server refuses ours.
  auto theirs = freeComponents("P000008", 1);
  newDocument(other, "P000008", group);
  typeLines(other, theirs);
  // The other user stores the same parent and group first, so our save with those keys is refused.
  ASSERT_TRUE(other->DoSave()) << shownTexts();
  dialogs->clear();
  EXPECT_FALSE(w->DoSave());
  EXPECT_TRUE(wasShown("保存失败")) << shownTexts();
  EXPECT_EQ(w->Mode(), WindowMode::Insert);
  // The refused save keeps both typed lines in their order.
  EXPECT_EQ(lines(w).recordCount(), 2);
  lines(w).first();
  EXPECT_EQ(Trim(lines(w).fieldByName("CD003").asString()), items[0]);
  // Esc and "no": the lines stay.
  dialogs->pushAnswer(mrCancel);
  press(w, Qt::Key_Escape);
  EXPECT_EQ(lines(w).recordCount(), 2);
  // Corrected to another group, it saves.
  std::string mine = freshGroup();
  // Under a group nobody used, the same typing now saves.
  head(w).fieldByName("CC002").setText(mine);
  EXPECT_TRUE(w->DoSave()) << shownTexts();
  EXPECT_EQ(storedLines("P000008", mine).empty(), false);
}

// Another user deleted the document while this one edits it: there is
// nothing to reload, so the save says so and keeps head and lines as typed.
TEST_F(DoubleWindow, ADocumentDeletedMeanwhileKeepsTheTypingAndSaysSo) {
  struct Case {
    const char* what;
    bool headEdited;  // else only a line is added (the head travels unchanged)
  };
  // Run once with the head edited and once with only a line added, so both kinds of pending change
  // meet the deletion.
  const Case cases[] = {{"head and a line", true}, {"a line only", false}};
  Window* w = open<Window>();
  Window* other = open<Window>("ADMIN");
  w->IsKeepOnAdd = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string group = freshGroup();
    auto items = freeComponents("P000009", 2);
    ASSERT_EQ(items.size(), 2u);
    newDocument(w, "P000009", group);
    typeLines(w, {items[0]});
    ASSERT_TRUE(w->DoSave()) << shownTexts();
    const std::string where = "BOMMC.CC001='P000009' AND BOMMC.CC002='" + group + "'";
    // Both windows load the saved document: w to edit it, other to delete it.
    for (Window* x : {w, other}) {
      ASSERT_TRUE(x->RunQuery(where, "", 0)) << shownTexts();
      ASSERT_EQ(head(x).recordCount(), 1);
    }
    ASSERT_TRUE(w->DoEdit()) << shownTexts();
    if (c.headEdited) head(w).fieldByName("CC003").setText("删除前的修改");
    const std::string remark = head(w).fieldByName("CC003").asString();
    lines(w).append();
    lines(w).fieldByName("CD003").setText(items[1]);
    lines(w).fieldByName("CD004").setText("2");
    lines(w).post();
    ASSERT_TRUE(other->DoDelete(false)) << shownTexts();
    // The other window's delete removed the lines from the store as well.
    ASSERT_EQ(storedLines("P000009", group), "");

    dialogs->clear();
    // Yes is taken by default, so a reload question would have reloaded; its absence is checked
    // next.
    dialogs->setDefaultAnswer(mrYes);  // a reload question would be taken
    EXPECT_FALSE(w->DoSave());
    EXPECT_TRUE(wasShown("输入的资料仍保留在画面上")) << shownTexts();
    EXPECT_FALSE(wasShown("重新读取")) << shownTexts();
    // The save reports that the document itself was found deleted, and the window stays in Edit
    // with everything typed.
    EXPECT_TRUE(w->LastSaveFoundDeleted());
    EXPECT_EQ(w->Mode(), WindowMode::Edit);
    EXPECT_TRUE(w->btnOK->isEnabled());
    EXPECT_EQ(head(w).fieldByName("CC003").asString(), remark);
    EXPECT_EQ(lines(w).recordCount(), 2);
    // The failed save did not recreate the head row.
    EXPECT_EQ(
        stored("SELECT COUNT(*) FROM BOMMC WHERE CC001='P000009' AND RTRIM(CC002)='" + group + "'"),
        "0");
    // Only the user's own cancel lets the typing go.
    EXPECT_TRUE(w->DoCancel(false)) << shownTexts();
    EXPECT_EQ(w->Mode(), WindowMode::Browse);
  }
}

// A line changed or deleted behind this user's back (another program, or
// a session that left the head alone): the save says which, keeps what was
// typed, and reloads only when the user agrees to drop it. A line gone on
// both sides is no conflict, and deleting the line that went lets the rest
// of the typing be saved.
TEST_F(DoubleWindow, ALineChangedOrDeletedMeanwhileIsNamedAndReloadedOnlyOnYes) {
  struct Case {
    const char* what;
    const char* theirs;  // what happened to the first line meanwhile
    bool deleteHere;     // this user deletes that line too (else edits it)
    int answer;          // to the reload question
    bool lineDeleted;
  };
  // Statement prefix run straight on the store; the WHERE clause for the first line is appended
  // when it is executed.
  const char* deleted = "DELETE FROM main.BOMMD";
  const Case cases[] = {
      {"edited line deleted, kept, then deleted here", deleted, false, mrNo, true},
      {"edited line deleted, reloaded", deleted, false, mrYes, true},
      {"line deleted on both sides", deleted, true, mrNo, true},
      {"edited line changed, kept",
       "UPDATE main.BOMMD SET FLAG = FLAG + 1, MODIFIER = 'ADMIN', CD007 = '别人的修改'", false,
       mrNo, false},
  };
  Window* w = open<Window>();
  w->IsKeepOnAdd = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string group = freshGroup();
    auto items = freeComponents("P000010", 2);
    ASSERT_EQ(items.size(), 2u);
    newDocument(w, "P000010", group);
    typeLines(w, items);
    ASSERT_TRUE(w->DoSave()) << shownTexts();
    ASSERT_TRUE(w->RunQuery("BOMMC.CC001='P000010' AND BOMMC.CC002='" + group + "'", "", 0));
    ASSERT_TRUE(w->DoEdit()) << shownTexts();
    head(w).fieldByName("CC003").setText("我的修改");
    // The first item's line becomes current, so the edit or delete applies to it.
    ASSERT_TRUE(lines(w).locate("CD003", Variant(items[0])));
    if (c.deleteHere) {
      lines(w).deleteRecord();
    } else {
      lines(w).edit();
      lines(w).fieldByName("CD004").setText("7");
      lines(w).post();
    }
    // Moves off the changed line so its edit is posted before the count.
    lines(w).last();
    const int typedLines = lines(w).recordCount();
    // The change is made behind the window's back, after w loaded the document.
    execute(std::string(c.theirs) +
            " WHERE COMPANY='KVN01' AND CD001='P000010' AND RTRIM(CD002)='" + group +
            "' AND CD003='" + items[0] + "'");
    const std::string storedRemark =
        "SELECT CC003 FROM BOMMC WHERE CC001='P000010' AND RTRIM(CC002)='" + group + "'";

    dialogs->clear();
    dialogs->setDefaultAnswer(c.answer);
    // A line deleted on both sides is no conflict: the head change and the other line are saved.
    if (c.deleteHere) {
      EXPECT_TRUE(w->DoSave()) << shownTexts();
      EXPECT_EQ(stored(storedRemark), "我的修改");
      EXPECT_EQ(storedLines("P000010", group), items[1] + ":2 ");
      continue;
    }
    EXPECT_FALSE(w->DoSave());
    EXPECT_EQ(wasShown("单身资料已被其他用户删除"), c.lineDeleted) << shownTexts();
    EXPECT_TRUE(wasShown("是否放弃您的修改并重新读取")) << shownTexts();
    // In every failing case the stored remark is still the original, so the head was not written
    // either.
    EXPECT_EQ(stored(storedRemark), "新的群组");
    // Yes reloads the stored document: Browse, the stored remark, and only the line left in the
    // store.
    if (c.answer == mrYes) {
      // The document as stored now: the other side's lines, none of ours.
      EXPECT_EQ(w->Mode(), WindowMode::Browse);
      EXPECT_EQ(head(w).fieldByName("CC003").asString(), "新的群组");
      EXPECT_EQ(lines(w).recordCount(), 1);
      continue;
    }
    EXPECT_EQ(w->LastSaveFoundLineDeleted(), c.lineDeleted);
    EXPECT_FALSE(w->LastSaveFoundDeleted());
    EXPECT_TRUE(w->LastSaveConflicted());
    EXPECT_EQ(w->Mode(), WindowMode::Edit);
    EXPECT_EQ(head(w).fieldByName("CC003").asString(), "我的修改");
    // No is taken: every typed line is kept, including the edited one.
    EXPECT_EQ(lines(w).recordCount(), typedLines);
    if (!c.lineDeleted) {
      // Only the user's own cancel lets the typing go.
      EXPECT_TRUE(w->DoCancel(false)) << shownTexts();
      EXPECT_EQ(w->Mode(), WindowMode::Browse);
      continue;
    }
    // The window shows the line that went; without it the rest is saved.
    EXPECT_EQ(Trim(lines(w).fieldByName("CD003").asString()), items[0]);
    // Removing that line lets the next save store the head change and the remaining line.
    lines(w).deleteRecord();
    dialogs->clear();
    EXPECT_TRUE(w->DoSave()) << shownTexts();
    EXPECT_EQ(stored(storedRemark), "我的修改");
    EXPECT_EQ(storedLines("P000010", group), items[1] + ":2 ");
  }
}

TEST_F(DoubleWindow, CtrlDeleteRemovesALineOnlyWhileEditing) {
  Window* w = open<Window>();
  w->IsKeepOnAdd = false;
  std::string group = freshGroup();
  auto items = freeComponents("P000009", 2);
  newDocument(w, "P000009", group);
  typeLines(w, items);
  focusOn(w, w->gdBody1);
  // Cancel to the delete question keeps both lines; OK next removes the current one.
  dialogs->pushAnswer(mrCancel);
  press(w, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(lines(w).recordCount(), 2);
  dialogs->pushAnswer(mrOk);
  press(w, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(lines(w).recordCount(), 1);
  ASSERT_TRUE(w->DoSave()) << shownTexts();
  // Either item may have been current when Ctrl+Delete was pressed, so the check only requires one
  // of them to be gone.
  EXPECT_EQ(storedLines("P000009", group).find(items[1]) == std::string::npos ||
                storedLines("P000009", group).find(items[0]) == std::string::npos,
            true);
  dialogs->clear();
  focusOn(w, w->gdBody1);
  press(w, Qt::Key_Delete, Qt::ControlModifier);
  // After saving, the window browses, and Ctrl+Delete neither asks nor removes anything.
  EXPECT_TRUE(dialogs->shown().empty()) << "browsing: nothing to delete";
  EXPECT_EQ(lines(w).recordCount(), 1);
}

TEST_F(DoubleWindow, RefreshShowsTheCurrentDocumentThenTheListFromIt) {
  Window* w = open<Window>();
  // Three documents of one parent.
  w->BodyRequiredMode = 0;
  w->IsKeepOnAdd = true;
  // F5 only once: with IsKeepOnAdd on, each save leaves the window ready for the next new head.
  for (int i = 0; i < 3; ++i) {
    if (i == 0) press(w, Qt::Key_F5);
    head(w).fieldByName("CC001").setText("P000010");
    head(w).fieldByName("CC002").setText(freshGroup());
    ASSERT_TRUE(w->DoSave()) << shownTexts();
  }
  // Drops the blank new document left open after the third save.
  ASSERT_TRUE(w->DoCancel(false));
  ASSERT_TRUE(w->RunQuery("BOMMC.CC001='P000010'", "BOMMC.CC002", 0));
  ASSERT_GE(head(w).recordCount(), 3);
  const int all = head(w).recordCount();
  head(w).first();
  head(w).next();
  std::string parent = Trim(head(w).fieldByName("CC001").asString());
  std::string group = Trim(head(w).fieldByName("CC002").asString());
  // The first refresh reloads only the current document and sets Requery. The second lists from it
  // on: the current document is the second of 3 here, so 3 − 1 = 2 rows, with it first.
  w->Requery = false;
  w->btnReFresh->click();
  EXPECT_EQ(head(w).recordCount(), 1);
  EXPECT_TRUE(w->Requery);
  EXPECT_TRUE(lines(w).active()) << "the lines come with the heads";
  w->btnReFresh->click();
  EXPECT_EQ(head(w).recordCount(), all - 1) << "from the current document on";
  head(w).first();
  EXPECT_EQ(Trim(head(w).fieldByName("CC001").asString()), parent);
  EXPECT_EQ(Trim(head(w).fieldByName("CC002").asString()), group);
}

TEST_F(DoubleWindow, StatusActionsStayDisabledAndTheMessageCentreGetsTheLink) {
  Window* w = open<Window>();
  ASSERT_TRUE(w->RunQuery("All", "", 0));
  // Step 0 is the first document, step 1 the next one, and step 2 editing. The status actions stay
  // disabled throughout, and select-all is off only while editing.
  for (int step = 0; step < 3; ++step) {
    for (QToolButton* b : {w->btnConfirm, w->btnUnConfirm, w->btnInvalid})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QAction* a :
         {w->miConfirm, w->miUnConfirm, w->miInvalid, w->miBBConfirm, w->miBBCancelConfirm})
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(w->btnSluice->isVisible());
    EXPECT_EQ(w->miBBSelectAll->isEnabled(), step < 2)
        << step << " print " << w->btnPrint->isEnabled();
    if (step == 0) {
      head(w).next();
    } else if (step == 1) {
      ASSERT_TRUE(w->DoEdit());
    }
  }
  // While editing the message centre sends nothing.
  EXPECT_TRUE(w->MessageCentreMessage().empty());
  ASSERT_TRUE(w->DoCancel(false));

  dialogs->clear();
  // With no main-menu window present, the pager shows target-not-found and minimizes the window;
  // showNormal restores it.
  w->KvPager->trigger();
  EXPECT_TRUE(wasShown("目标窗口没找到！")) << shownTexts();
  EXPECT_TRUE(w->isMinimized());
  w->showNormal();

  // Constructing the named menu window is enough for the pager to find it and call copyData once.
  MainMenuWindow menu;
  std::string parent = head(w).fieldByName("CC001").asString();
  w->KvPager->trigger();
  ASSERT_EQ(menu.texts.size(), 1u);
  QByteArray text = menu.texts[0];
  ASSERT_FALSE(text.isEmpty());
  // The text is sent with its terminating NUL, which lets it be read as a C string.
  EXPECT_EQ(text.back(), '\0');
  std::string link(text.constData());
  EXPECT_EQ(link.rfind("TRAM:", 0), 0u) << link;
  EXPECT_NE(link.find("tram://KEELSON/KVN01/BOMI21/query/BOMMC.CC001 = '" + parent + "'"),
            std::string::npos)
      << link;
  // The id passed to copyData is 0.
  EXPECT_EQ(menu.ids[0], 0);
}

TEST_F(DoubleWindow, AttachmentsOpenTheHostWindowForTheDocument) {
  Window* w = open<Window>();
  ASSERT_TRUE(w->RunQuery("All", "", 0));
  Variant init;
  long long parentHandle = -1;
  // The host's CreateObject returns a fake attachment object that records its Init arguments and
  // the ParentHandle it is given, and whose ShowModal answers 1.
  hosts.back()->addMethod("CreateObject", [&](Args&) {
    auto o = std::make_shared<DispatchObject>("AttachC.Class1");
    o->addMethod("Init", [&](Args& a) {
      init = a.at(0);
      return Variant();
    });
    o->addProperty(
        "ParentHandle", [&] { return Variant(parentHandle); },
        [&](const Variant& v) { parentHandle = v.toIntDef(0); });
    o->addMethod("ShowModal", [](Args&) { return Variant(1); });
    return Variant(std::static_pointer_cast<Dispatch>(o));
  });
  EXPECT_TRUE(w->btnAttach->isEnabled());
  w->btnAttach->click();
  // Init receives an array whose slots 2 to 4 hold the form name, the document key text and the
  // key expression.
  ASSERT_TRUE(init.isArray()) << shownTexts();
  EXPECT_EQ(init[2].toString(), "BOMI21");
  EXPECT_EQ(init[3].toString(), w->DocumentKeyText());
  EXPECT_EQ(init[4].toString(), "CC001||CC002");
  // The window set ParentHandle before showing the object, so it is no longer the -1 start value.
  EXPECT_NE(parentHandle, -1);
}

}  // namespace
}  // namespace kv

#include "DoubleFormTest.moc"
