// The base document window on the plain document window over a small head
// table: modes, the action table with rights, add / edit / cancel / delete
// with their questions, the close questions, the required fields, the
// record counter, the grid view per user and the grid's empty area.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/SingleCD.h"
#include "platform/IniFile.h"
#include "platform/qt/DBComboDlg.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/DialogService.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dataset/FakeProvider.h"
#include "widgets/FDBGrid.h"
#include "windows/PlainDocumentForm.h"

namespace kv {
namespace {

// Heads with the audit columns the rights read; "1=2" opens no rows, as the
// server does for a new document.
class HeadProvider : public test::FakeProvider {
 public:
  explicit HeadProvider(DataPacket data) : FakeProvider(std::move(data)) {}
  // Only a where parameter of exactly "1=2" is caught; the fake is then asked for zero rows and
  // the packet is marked complete, while every other request is served from the fake's rows in
  // packets of maxRows.
  DataPacket getNextPacket(int maxRows) override {
    for (auto& [name, value] : lastParams)
      if (name == "where" && value.toString() == "1=2") {
        DataPacket empty = FakeProvider::getNextPacket(0);
        empty.complete = true;
        return empty;
      }
    return FakeProvider::getNextPacket(maxRows);
  }
};

// Builds n head rows keyed P1000, P1001, ... with CC002 G0, G1, ...; creator and group repeat
// every three rows, so with n = 3 row 1 is the user's own record in G01, row 2 another creator's
// in G02 and row 3 a third creator's in G09, which the ownership cases rely on.
DataPacket heads(int n) {
  DataPacket pk;
  pk.fields = {
      {"CC001", FieldType::String, 20, AttrKey, {}}, {"CC002", FieldType::String, 10, AttrKey, {}},
      {"CC003", FieldType::String, 60, 0, {}},       {"CREATOR", FieldType::String, 10, 0, {}},
      {"USR_GROUP", FieldType::String, 10, 0, {}},   {"FLAG", FieldType::Float, 0, 0, {}}};
  const char* creators[] = {"ZHANGSAN", "LISI", "WANGWU"};
  const char* groups[] = {"G01", "G02", "G09"};
  for (int i = 0; i < n; ++i) {
    PacketRow r;
    r.values = {Variant("P" + std::to_string(1000 + i)),
                Variant("G" + std::to_string(i)),
                Variant("备注"),
                Variant(creators[i % 3]),
                Variant(groups[i % 3]),
                Variant(1.0)};
    pk.rows.push_back(std::move(r));
  }
  return pk;
}

// Set in SetUp before open(), because each HeadModule hands it to cdsMain in its constructor; a
// test that replaces it must do so before opening a window.
std::shared_ptr<HeadProvider> gProvider;

class HeadModule : public TdmSingle {
 public:
  // After cdsMain opens, the base open handling runs first and only then are the labels set: CC001
  // gets the label that the required-field message quotes, CC002 and CC003 keep their names.
  explicit HeadModule(DocumentWindow* w) : TdmSingle(w) {
    cdsMain.setProvider(gProvider);
    SetKeyFields("CC001,CC002");
    cdsMain.AfterOpen = [this](ClientDataSet& ds) {
      cdsMainAfterOpen(ds);
      for (const char* f : {"CC001", "CC002", "CC003"})
        if (Field* field = ds.findField(f))
          field->setDisplayLabel(f == std::string("CC001") ? "主件" : f);
    };
  }
  bool IsLocalServer() const override { return true; }
};

// Factory the window is given to create its data module.
std::unique_ptr<TdmRadical> newHeadModule(DocumentWindow* w) {
  return std::make_unique<HeadModule>(w);
}

class BaseWindow : public ::testing::Test {
 protected:
  // Writes a registry file whose client path is the test folder and a client ini with the server
  // address, points the registry variable at them, and builds the provider from rows before open()
  // runs, since the window reads all of these while opening.
  void SetUp() override {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);  // the users' locale gives the screen's code page
    // The process id and test name keep the folders, and the view files saved in them, apart
    // between tests and between parallel runs.
    folder = std::filesystem::temp_directory_path() /
             ("base-window-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                           << "ClientPath=" << folder.string() << "\n";
    std::ofstream(folder / "KeelsonC.ini") << "[Server Information]\nComputerName=127.0.0.1\n";
    setenv("KEELSON_REGISTRY", (folder / "registry.ini").c_str(), 1);
    gProvider = std::make_shared<HeadProvider>(heads(rows));
    window = open();
  }
  void TearDown() override {
    // A window that closed itself has already been deleted and its QPointer is null, so this is
    // then a delete of nullptr and does nothing.
    delete window.data();
    unsetenv("KEELSON_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // A window as the opening leaves it: rights from POWER_DATA, the documents
  // of the user's query shown.
  QPointer<TfrmPlainDocument> open(const std::string& power = "x,N,N,NYYYYYNNY,YYYYYYY,NNNNNNN") {
    // Follows the host's opening order: broker fields, rights decoded from the power text and the
    // group list, ApplyRights, then SetCondition "All" to open the documents, with
    // RefreshRecordRights last so the per-record rights follow the first row.
    auto* w = new TfrmPlainDocument(nullptr, &newHeadModule);
    w->SetModuleFilePath("/opt/keelson/BOMI21C.so");
    TBrokers& b = w->Brokers();
    b.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    b.UserID = "ZHANGSAN";
    b.CompanyID = "KVN01";
    b.ProgramCode = "BOMI21";
    w->Dm()->SetBroker(&b);
    w->Rights = decodePowerData(power);
    w->GroupList = "'G01',\"G02\"";
    w->ApplyRights();
    w->SetCondition(w->Dm()->cdsMain, "All", "");
    w->OpenDocument();
    w->SetMode(WindowMode::Browse);
    w->RefreshRecordRights();
    return w;
  }
  ClientDataSet& main() { return window->Dm()->cdsMain; }
  // Codes of the messages shown so far ("C000001", ...).
  std::vector<std::string> shownCodes() const {
    std::vector<std::string> out;
    // The fixture's host builds each text as its two arguments joined and followed by " %s", so
    // the first seven characters are the message code, for example C000001.
    for (auto& s : dialogs->shown()) out.push_back(s.text.substr(0, 7));
    return out;
  }

  // Read only by SetUp; a test that changes it must rebuild gProvider and reopen the window
  // itself.
  int rows = 3;
  std::filesystem::path folder;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  // Declared after dialogs, so it is built from a service that already exists.
  ScopedDialogService scoped{dialogs};
  // The first callback builds message texts; the second answers every other query with an empty
  // Variant.
  std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>(
      [](const std::string& k, const std::string& c) { return k + c + " %s"; },
      [](const std::string&) { return Variant(); });
  // Becomes null when the window deletes itself after closing, which the close tests check.
  QPointer<TfrmPlainDocument> window;
};

TEST_F(BaseWindow, ModeWordsFollowTheLanguage) {
  struct Case {
    WindowMode mode;
    const char* language;
    const char* word;
  };
  // The code page selects the word: 936 and 950 give the Chinese words, 437 the English ones.
  for (const Case& c :
       {Case{WindowMode::Browse, "936", "浏览"}, Case{WindowMode::Edit, "950", "更改"},
        Case{WindowMode::Insert, "936", "新增"}, Case{WindowMode::Insert, "437", "Insert"},
        Case{WindowMode::Browse, "437", "Browse"}})
    EXPECT_EQ(TfrmBase::ModeWord(c.mode, c.language), c.word) << c.language;
}

TEST_F(BaseWindow, StatusBarShowsModeCounterAndLabel) {
  EXPECT_EQ(window->StatusPanel(0), "浏览");
  EXPECT_EQ(window->StatusPanel(2), "单据笔数");
  // The counter panel shows record number over record count, so the first of three heads reads
  // 1/3.
  EXPECT_EQ(window->StatusPanel(3), "1/3");
  window->GoLast();
  EXPECT_EQ(window->StatusPanel(3), "3/3");
  ASSERT_TRUE(window->DoAdd());
  EXPECT_EQ(window->StatusPanel(0), "新增");
  EXPECT_EQ(window->StatusPanel(3), "0");  // the new record has no number yet
}

// Each row: POWER_DATA, host's permitted bits taken away, then whether add,
// edit and delete are enabled while browsing.
TEST_F(BaseWindow, ActionsNeedTheRightAndThePermittedBit) {
  struct Case {
    const char* power;
    std::vector<int> denied;
    const char* exPower;
    bool add, edit, del;
  };
  // Rights are decoded only in open(), so each case reopens the window; ExPower and the removed
  // permitted bits are applied afterwards and take effect through UpdateActions.
  for (const Case& c : {
           Case{"x,N,N,NYYYYYNNY", {}, "", true, true, true},
           Case{"x,N,N,NYNYYYNNY", {}, "", true, true, false},  // no delete right
           Case{"x,N,N,NYYYYYNNY", {paDelete, paAdd}, "", false, true, false},
           Case{"x,N,N,NNNNNNNNN", {}, "", false, false, false},
           Case{"x,N,N,NYNYYYNNY", {}, "btnDelete=Y;miEdit=N", true, false, false},
       }) {
    SCOPED_TRACE(c.power + std::string(" ") + c.exPower);
    delete window.data();
    window = open(c.power);
    window->ExPower = c.exPower;
    for (int d : c.denied) window->removePermitted(d);
    window->UpdateActions();
    EXPECT_EQ(window->miAdd->isEnabled(), c.add);
    EXPECT_EQ(window->btnAdd->isEnabled(), c.add);
    // In the last case miEdit=N switches editing off although the same power text enables it in
    // the second case.
    EXPECT_EQ(window->miEdit->isEnabled(), c.edit);
    EXPECT_EQ(window->miDelete->isEnabled(), c.del);
    // EX_POWER wins over the rights, for the component it names only.
    EXPECT_EQ(window->btnDelete->isEnabled(),
              c.del || std::string(c.exPower).find("btnDelete=Y") != std::string::npos);
    EXPECT_FALSE(window->miViewItem->isVisible());
  }
}

TEST_F(BaseWindow, RecordOwnershipGivesThreeGroupsOfRights) {
  delete window.data();
  // Element 31 on; own records may edit (38) and delete (39); the group's
  // may edit only (47); others' neither (54, 55 off).
  window = open("x,N,Y,NYYNNNNNY,NYNNNNN,NNNNNNN");
  struct Case {
    int recNo;
    bool edit, del;
  };
  // Rows: ZHANGSAN/G01 (own), LISI/G02 (group list has "G02" in double quotes), WANGWU/G09.
  for (const Case& c : {Case{1, true, true}, Case{2, true, false}, Case{3, false, false}}) {
    // No RefreshRecordRights call follows, so moving to the record must update CanEdit and
    // CanDelete by itself.
    main().setRecNo(c.recNo);
    EXPECT_EQ(window->CanEdit, c.edit) << c.recNo;
    EXPECT_EQ(window->CanDelete, c.del) << c.recNo;
    EXPECT_EQ(window->miEdit->isEnabled(), c.edit) << c.recNo;
  }
}

TEST_F(BaseWindow, AddRequiresTheKeyThenSavesTheNewDocument) {
  ASSERT_TRUE(window->DoAdd());
  EXPECT_EQ(window->Mode(), WindowMode::Insert);
  EXPECT_EQ(main().state(), DataSetState::Insert);
  EXPECT_FALSE(window->miAdd->isEnabled());
  EXPECT_TRUE(window->miOK->isEnabled());

  // Only the second key field is filled, so the save must fail on CC001: the message names its
  // label, the head grid's current column moves to it and the window stays in Insert.
  main().fieldByName("CC002").setAsString("G7");
  EXPECT_FALSE(window->DoSave());
  EXPECT_EQ(shownCodes(), std::vector<std::string>{"E000003"});
  EXPECT_NE(dialogs->last().text.find("主件"), std::string::npos);  // the field's label
  EXPECT_EQ(window->gdHead->selectedField()->fieldName(), "CC001");
  EXPECT_EQ(window->Mode(), WindowMode::Insert);

  main().fieldByName("CC001").setAsString("P9000");
  EXPECT_TRUE(window->DoSave());
  EXPECT_EQ(window->Mode(), WindowMode::Browse);
  // The new document reaches the provider as one delta holding one row.
  ASSERT_EQ(gProvider->deltas.size(), 1u);
  EXPECT_EQ(gProvider->deltas[0].rows.size(), 1u);
  // After the save the dataset holds a single record, not the three opened heads plus the new one.
  EXPECT_EQ(main().recordCount(), 1);
}

TEST_F(BaseWindow, EditThenCancelAsksOnlyWithChanges) {
  struct Case {
    bool change;
    int answer;  // to C 000002
    bool cancelled;
    std::vector<std::string> shown;
  };
  for (const Case& c : {Case{false, mrOk, true, {}}, Case{true, mrCancel, false, {"C000002"}},
                        Case{true, mrOk, true, {"C000002"}}}) {
    SCOPED_TRACE(c.change);
    dialogs->clear();
    ASSERT_TRUE(window->DoEdit());
    EXPECT_EQ(window->Mode(), WindowMode::Edit);
    if (c.change) {
      main().fieldByName("CC003").setAsString("改过");
      dialogs->pushAnswer(c.answer);
    }
    // Escape goes through the window's cancel; the question is asked only when a field was
    // changed.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(shownCodes(), c.shown);
    EXPECT_EQ(window->Mode(), c.cancelled ? WindowMode::Browse : WindowMode::Edit);
    // No answer is queued here; once every case is cancelled the remark is back to its stored
    // text.
    if (!c.cancelled) window->DoCancel(false);
    EXPECT_EQ(main().fieldByName("CC003").asString(), "备注");
  }
}

TEST_F(BaseWindow, CancellingANewDocumentAsksItsOwnQuestion) {
  ASSERT_TRUE(window->DoAdd());
  main().fieldByName("CC001").setAsString("P1");
  dialogs->pushAnswer(mrOk);
  // A new document gets C000004 instead of the edit question; OK discards the inserted row,
  // leaving no pending changes.
  EXPECT_TRUE(window->DoCancel(true));
  EXPECT_EQ(shownCodes(), std::vector<std::string>{"C000004"});
  EXPECT_EQ(main().changeCount(), 0);
  EXPECT_EQ(window->Mode(), WindowMode::Browse);
}

// Closing while changing a document: D 000001 (insert) / D 000002 (edit),
// Yes saves, No discards, Cancel stays.
TEST_F(BaseWindow, CloseQuestionsDecideWhetherTheWindowCloses) {
  struct Case {
    bool insert;
    bool keyFilled;
    int answer;
    bool closes;
    const char* code;
  };
  for (const Case& c :
       {Case{true, true, mrCancel, false, "D000001"},
        Case{true, false, mrYes, false, "D000001"},  // the save fails
        Case{true, true, mrYes, true, "D000001"}, Case{false, true, mrNo, true, "D000002"}}) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.answer));
    delete window.data();
    window = open();
    dialogs->clear();
    if (c.insert) {
      ASSERT_TRUE(window->DoAdd());
      main().fieldByName("CC002").setAsString("G7");
      if (c.keyFilled) main().fieldByName("CC001").setAsString("P9001");
    } else {
      ASSERT_TRUE(window->DoEdit());
      main().fieldByName("CC003").setAsString("x");
    }
    window->show();
    dialogs->pushAnswer(c.answer);
    window->close();
    QApplication::processEvents();
    // Closing deletes the window later; flushing deferred deletes lets the QPointer become null in
    // the same case.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownCodes().front(), c.code);
    EXPECT_EQ(window.isNull(), c.closes);
    if (window) {
      // A window that stayed open is cancelled without a question and must still be visible.
      window->DoCancel(false);
      EXPECT_TRUE(window->isVisible());
    }
  }
}

TEST_F(BaseWindow, BrowsingWindowClosesWithoutAQuestion) {
  window->show();
  QTest::keyClick(window, Qt::Key_Escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(BaseWindow, DeleteAsksAndAppliesOrKeepsTheDocument) {
  struct Case {
    int answer;
    bool serverRejects;
    bool deleted;
    std::vector<std::string> shown;
  };
  for (const Case& c :
       {Case{mrCancel, false, false, {"C000001"}}, Case{mrOk, true, false, {"C000001", "E000007"}},
        Case{mrOk, false, true, {"C000001"}}}) {
    SCOPED_TRACE(std::to_string(c.answer) + (c.serverRejects ? " rejected" : ""));
    dialogs->clear();
    // Captures the case by reference; a non-empty text rejects the row on the server.
    gProvider->reject = [&](const std::vector<FieldDef>&, const PacketRow&) {
      return c.serverRejects ? std::string("被其他单据使用") : std::string();
    };
    // Record 2 is the second creator's document; its key is kept to look for it afterwards.
    main().setRecNo(2);
    const std::string key = main().fieldByName("CC001").asString();
    const int before = main().recordCount();
    dialogs->pushAnswer(c.answer);
    // The reconcile report of a rejected row is answered with OK.
    dialogs->setDefaultAnswer(mrOk);
    EXPECT_EQ(window->DoDelete(true), c.deleted);
    std::vector<std::string> codes;
    // Only texts starting with a message code are compared.
    for (auto& s : shownCodes())
      if (s[0] == 'C' || s[0] == 'E') codes.push_back(s);
    // The server's own reason comes first when it rejects.
    std::erase_if(codes, [](const std::string& s) { return s.rfind("被", 0) == 0; });
    EXPECT_EQ(codes, c.shown);
    // In every case the window is back to browsing with no pending changes, the count drops by one
    // only on a delete, and the key is found only while the document is kept.
    EXPECT_EQ(window->Mode(), WindowMode::Browse);
    EXPECT_EQ(main().changeCount(), 0);
    EXPECT_EQ(main().recordCount(), c.deleted ? before - 1 : before);
    EXPECT_EQ(main().locate("CC001", Variant(key)), !c.deleted);
  }
}

TEST_F(BaseWindow, RequiredFieldsMergePerDataSet) {
  struct Case {
    const char* text;
    const char* merged;
  };
  // Names are trimmed and empty ones dropped; a repeated data set, matched regardless of case,
  // takes the place of its last mention with the first spelling and the union of fields, so CC001
  // appears once; entries without a data set, fields or colon vanish.
  for (const Case& c : {
           Case{"cdsMain:CC001,CC002", "cdsMain:CC001,CC002"},
           Case{" cdsMain: CC001 , ,CC002 ;cdsBody1:CD003;", "cdsMain:CC001,CC002;cdsBody1:CD003"},
           Case{"cdsMain:CC001;cdsBody1:CD003;CDSMAIN:CC003,CC001",
                "cdsBody1:CD003;cdsMain:CC001,CC003"},
           Case{":CC001;cdsMain:;cdsMain: , ;x", ""},
       })
    EXPECT_EQ(TfrmBase::MergedFieldList(c.text), c.merged) << c.text;
}

TEST_F(BaseWindow, RequiredCheckSkipsFieldsNobodyCanFill) {
  ASSERT_TRUE(window->DoAdd());
  main().fieldByName("CC001").setAsString("P1");
  main().fieldByName("CC002").setAsString("G1");
  window->MergeFieldList("cdsMain:CC003");
  for (auto hide :
       {+[](Field& f) { f.setReadOnly(true); }, +[](Field& f) { f.setVisible(false); }}) {
    Field& f = main().fieldByName("CC003");
    // Each pass starts with the field editable and visible again, so the first check fails on the
    // empty remark.
    f.setReadOnly(false);
    f.setVisible(true);
    EXPECT_FALSE(window->CheckRequired(main()));
    hide(f);
    EXPECT_TRUE(window->CheckRequired(main()));
  }
  window->SetMode(WindowMode::Browse);
  EXPECT_TRUE(window->CheckRequired(main()));  // only while changing a document
}

// Leaving a date editor emptied down to its separators clears the date;
// an editor of a field with another mask keeps its value.
TEST_F(BaseWindow, EmptiedDateEditorClearsItsField) {
  ASSERT_TRUE(window->DoEdit());
  // With "/" as separator, "    /  /  " is blank apart from the separators.
  window->DateSeparator = "/";
  Field& remark = main().fieldByName("CC003");
  DataSource source(&main());
  DBComboDlg editor(window);
  editor.setDataSource(&source);
  editor.setDataField("CC003");
  struct Case {
    std::string mask;
    bool cleared;
  };
  // Only the module's date edit mask makes the blank text clear the field; an empty mask leaves
  // 20261212 stored.
  for (const Case& c : {Case{"", false}, Case{window->Dm()->DateFieldEditMask(), true}}) {
    remark.setAsString("20261212");
    remark.setEditMask(c.mask);
    editor.setText("    /  /  ");
    window->DateFieldDBComboDlgExit(&editor);
    EXPECT_EQ(remark.isNull(), c.cleared) << c.mask;
  }
  window->DoCancel(false);
}

TEST_F(BaseWindow, RefreshByKeyNamesTheCurrentDocument) {
  window->Brokers().SetServerData("M11_TABLE=BOMMC");
  main().setRecNo(2);
  window->RefreshCurrentByKey();
  // The table comes from the M11_TABLE server value, and the values P1001 and G1 are record 2's
  // key fields from heads().
  EXPECT_EQ(window->LastWhere(), "BOMMC.CC001='P1001' and BOMMC.CC002='G1'");
}

TEST_F(BaseWindow, ConditionAllInAnyCaseOpensEverything) {
  window->SetCondition(main(), "all", "CC001");
  ASSERT_TRUE(main().active());
  // "all" in any case sends an empty where to the provider, while LastWhere keeps the text as
  // given.
  EXPECT_EQ(gProvider->lastParams.at(0).second.toString(), "");
  EXPECT_EQ(window->LastWhere(), "all");
  window->SetCondition(main(), "CC001='P1000'", "");
  EXPECT_EQ(gProvider->lastParams.at(0).second.toString(), "CC001='P1000'");
}

TEST_F(BaseWindow, LastAtTheEndFetchesTheNextPacket) {
  delete window.data();
  // Fifty rows come in packets of twenty, so only the first packet is loaded after opening.
  rows = 50;
  gProvider = std::make_shared<HeadProvider>(heads(rows));
  window = open();
  ASSERT_EQ(main().recordCount(), 20);  // one packet
  window->GoLast();
  EXPECT_EQ(main().recNo(), 20);
  // At the end of the loaded rows GoLast fetches the next packet and lands on its first record,
  // 21, rather than on record 40.
  window->GoLast();
  EXPECT_EQ(main().recordCount(), 40);
  EXPECT_EQ(main().recNo(), 21);
}

// Ctrl+F searches the focused grid; the dialog must not fetch further
// packets while it walks the rows.
TEST_F(BaseWindow, QuickSearchRunsForTheFocusedGridWithoutFetching) {
  window->show();
  window->gdHead->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(window->FocusedGrid(), window->gdHead);
  bool fetchingDuringDialog = true;
  // Runs while the search dialog is shown, recording whether fetching on scroll is switched on,
  // and returns 0 as the dialog's result.
  dialogs->pushModal([&](QDialog&) {
    fetchingDuringDialog = window->Dm()->FetchOnScroll;
    return 0;
  });
  window->mnSearch->trigger();
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_TRUE(dialogs->last().modal);
  EXPECT_FALSE(fetchingDuringDialog);
  // Fetching on scroll is switched on again after the dialog.
  EXPECT_TRUE(window->Dm()->FetchOnScroll);
}

TEST_F(BaseWindow, GridViewIsSavedPerUserAndReadOnTheNextOpening) {
  main().fieldByName("CC003").setDisplayWidth(33);
  main().fieldByName("CC002").setIndex(0);
  window->SaveView();
  const std::string file = window->ViewFile(false);
  // The file is in the user's folder and named after the module file's base name.
  EXPECT_NE(file.find("/ZHANGSAN/BOMI21C.ugs"), std::string::npos) << file;
  ASSERT_TRUE(std::filesystem::exists(file));

  // A hand-edited value that is not a number is skipped for its field only.
  {
    IniFile ini(file);
    // Overwrites CC001's saved entry with text that is not a number.
    ini.writeString("cdsMain", "CC001", "x;y");
    ASSERT_TRUE(ini.save());
  }
  auto next = open();
  next->LoadView();
  ClientDataSet& ds = next->Dm()->cdsMain;
  EXPECT_EQ(ds.fieldByName("CC003").displayWidth(), 33);
  EXPECT_EQ(ds.fields().front()->fieldName(), "CC002");
  // CC001 keeps its size of 20 while the other fields still take their saved width and order.
  EXPECT_EQ(ds.fieldByName("CC001").displayWidth(), 20);
  delete next.data();
}

TEST_F(BaseWindow, ColumnWidthDraggedInTheGridIsPartOfTheView) {
  TFDBGrid* grid = window->gdHead;
  const int column = grid->columnOf("CC003");
  grid->setColumnWidth(column, grid->columnWidth(column) + 200);
  const int wanted = grid->columnWidth(column);
  window->SaveView();
  EXPECT_EQ(grid->columnWidth(column), wanted);  // saving does not move the columns
  auto next = open();
  next->LoadView();
  TFDBGrid* again = next->gdHead;
  const int shown = again->columnWidth(again->columnOf("CC003"));
  // The reloaded width may differ from the dragged one by up to one average character width of the
  // grid's font.
  EXPECT_NEAR(shown, wanted, QFontMetrics(again->font()).averageCharWidth());
  delete next.data();
}

// The grid's empty area continues the colours from the last record shown,
// and a click into it appends only while a new document may be added.
TEST_F(BaseWindow, GridEmptyAreaColoursAndAppendingClick) {
  window->resize(700, 500);
  window->show();
  QApplication::processEvents();
  TFDBGrid* grid = window->gdHead;
  const QColor odd = TFDBGridColors::toColor(grid->gridColors()->oddRecColor());
  const QColor even = TFDBGridColors::toColor(grid->gridColors()->evenRecColor());
  // Record 1 takes the odd colour.
  EXPECT_EQ(grid->recordColor(1), odd);
  // The current record is painted last in its own colour; the empty rows
  // still go on from the last record's parity.
  main().last();
  grid->viewport()->repaint();
  // With three records the last one is odd, so the first empty row takes the even colour and the
  // following ones alternate.
  EXPECT_EQ(grid->emptyRowColor(0), even);
  EXPECT_EQ(grid->emptyRowColor(1), odd);
  const QPoint below(5, grid->drawnHeight() + 10);

  struct Case {
    bool adding;
    bool touch;
    int rowsAfter;
  };
  // Browsing: read-only grid. Adding an untouched document: the click only
  // picks a column. Adding after typing: one more new record.
  for (const Case& c : {Case{false, false, 3}, Case{true, false, 1}, Case{true, true, 2}}) {
    SCOPED_TRACE(std::to_string(c.adding) + std::to_string(c.touch));
    if (c.adding) {
      // Drops the previous case's new document before adding again.
      window->DoCancel(false);
      ASSERT_TRUE(window->DoAdd());
      if (c.touch) {
        main().fieldByName("CC001").setAsString("P7");
        main().fieldByName("CC002").setAsString("G7");
      }
    }
    QApplication::processEvents();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, grid->drawnHeight() + 10));
    QApplication::processEvents();
    EXPECT_EQ(grid->gridModel().rowCount(), c.rowsAfter);
  }
  (void)below;
}

}  // namespace
}  // namespace kv
