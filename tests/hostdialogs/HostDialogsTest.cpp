// Each host dialog driven through the late-bound member a module's broker
// calls, answering in the shape the broker expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <cstdio>
#include <fstream>

#include "host/dialogs/AttachmentDialog.h"
#include "host/dialogs/CharactersDialog.h"
#include "host/dialogs/DatePickerDialog.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/LookupRows.h"
#include "host/dialogs/PhraseDialog.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefIni.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/hostdialogs/HostDialogsSupport.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// One data folder per process is shared by the whole suite. The server classes are registered
// once, and the folder is removed after the last test. Each test builds its own HostFixture on the
// DEMO account in that folder.
class HostDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("host-dialogs-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    talus::setDataFolder(folder_.string());
    talus::registerTalusClasses();
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Returned as a prvalue, so C++17 builds the fixture directly in the caller's variable, with no
  // copy or move of its scoped dialog service.
  test::HostFixture fixture(const std::string& user = "ZHANGSAN",
                            const std::string& company = "KVN01") {
    return test::HostFixture(user, company, "DEMO", folder_);
  }
  static fs::path folder_;
};
fs::path HostDialogsTest::folder_;

// Returns the standard output of a shell command. The result is empty when popen fails or the
// command prints nothing, which is how the print test detects a missing pdftotext.
std::string runText(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(HostDialogsTest, LookupWindowPicksRowsAsTheBrokerAsks) {
  auto f = fixture();
  // F2 on the parent item: the typed text primes the filter, Enter picks one row.
  f.onDialog<LookupDialog>([](LookupDialog& d) {
    EXPECT_EQ(d.objectName(), "frmF2Window");
    EXPECT_EQ(d.filterEdit()->text(), "P00001");
    EXPECT_EQ(d.grid()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(d.rows()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "品号");
    // Rows load while the dialog is open, so counts are read only after loading ends. The prefix
    // P00001 matches ten codes, P000010 to P000019.
    test::waitFor([&] { return !d.loading(); });
    EXPECT_EQ(d.loadedCount(), 10);  // P000010..P000019
    EXPECT_EQ(d.findChild<QLabel*>("lblCount")->text(), "共 10 笔");
    // Narrowing filters what is there; the second row of what is shown is picked.
    d.filterEdit()->setText("P000012");
    EXPECT_EQ(d.shownCount(), 1);
    d.filterEdit()->setText("P00001");
    // With the prefix restored, row 1 of the shown rows is P000011, and Enter picks it.
    d.grid()->selectRow(1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(d.grid(), &enter);
    // Enter sets the dialog's result; the script accepts only if that result is an array.
    return d.result().isArray() ? QDialog::Accepted : QDialog::Rejected;
  });
  TLookupCaller caller;
  caller.Text = "P00001";
  // The answer is an array of picked rows, with the five columns of each row.
  Variant rows = f.broker.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);
  ASSERT_TRUE(rows.isArray());
  ASSERT_EQ(rows.elementCount(), 1);
  EXPECT_EQ(rows[0][0].toString(), "P000011");
  EXPECT_EQ(rows[0].elementCount(), 5);

  // The body's component look-up lets several rows be picked, sorted by a column.
  f.onDialog<LookupDialog>([](LookupDialog& d) {
    EXPECT_EQ(d.grid()->selectionMode(), QAbstractItemView::ExtendedSelection);
    test::waitFor([&] { return !d.loading(); });
    // Sorted descending and rows 0 and 2 picked, so the two returned codes come back in descending
    // order.
    d.grid()->sortByColumn(0, Qt::DescendingOrder);
    d.grid()->clearSelection();
    d.grid()->selectionModel()->select(d.shown()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d.grid()->selectionModel()->select(d.shown()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return d.pick() ? QDialog::Accepted : QDialog::Rejected;
  });
  caller.Text = "C00100";
  caller.FlagA = Variant(true);
  Variant comps =
      f.broker.GetLookupData("C", "25", Variant::arrayOf({Variant("P000001")}), 0, caller);
  ASSERT_EQ(comps.elementCount(), 2);
  EXPECT_GT(comps[0][0].toString(), comps[1][0].toString());

  // Esc: unassigned.
  f.onDialog<LookupDialog>([](LookupDialog&) { return QDialog::Rejected; });
  // A rejected look-up answers an empty Variant, not an empty array.
  EXPECT_TRUE(f.broker.GetLookupData("BOMMC", "01", Variant::arrayOf({})).isEmpty());
  EXPECT_EQ(f.scripted->last().dialogName, "frmF2Window");

  // A code look-up by keys (a bar code as it is typed) opens no window.
  size_t shown = f.scripted->shown().size();
  // The caller is reset, so FlagA from the previous look-up is not carried over.
  caller = TLookupCaller();
  caller.Text = "P000012";
  // This look-up answers by key without a window: the count of shown dialogs is unchanged. An
  // unknown key gives zero rows.
  Variant code =
      f.broker.GetLookupData("INVMB", "63", Variant::arrayOf({Variant("P000012")}), 0, caller);
  EXPECT_EQ(f.scripted->shown().size(), shown);
  ASSERT_EQ(code.elementCount(), 1);
  EXPECT_EQ(code[0][0].toString(), "P000012");
  EXPECT_EQ(f.broker.GetLookupData("INVMB", "63", Variant::arrayOf({Variant("NOSUCH")}), 0, caller)
                .elementCount(),
            0);

  // A look-up the server does not define reaches the caller as an error.
  EXPECT_THROW(f.broker.GetLookupData("NOSUCH", "01", Variant::arrayOf({})), std::exception);
}

TEST_F(HostDialogsTest, DatePickerAnswersTheChosenDayOrNothing) {
  auto f = fixture();
  // With true as the first argument, the year is shown in the ROC era: 2026 − 1911 = 115.
  f.onDialog<DatePickerDialog>([](DatePickerDialog& d) {
    EXPECT_EQ(d.objectName(), "frmInputDay");
    EXPECT_EQ(d.calendar()->selectedDate(), QDate(2026, 1, 5));
    EXPECT_EQ(d.shownText(), "民国115年01月05日");
    auto* year = d.calendar()->findChild<QToolButton*>("qt_calendar_yearbutton");
    EXPECT_TRUE(year && year->text() == "民国115年");
    d.calendar()->setSelectedDate(QDate(2026, 2, 28));
    return QDialog::Accepted;
  });
  // The answer is the selected day as yyyyMMdd.
  EXPECT_EQ(f.broker.InputDay(true, "20260105"), "20260228");

  f.onDialog<DatePickerDialog>([](DatePickerDialog& d) {
    // "2026-13" is not a date, so the dialog opens on today. With false the year is shown as a
    // plain Gregorian year.
    EXPECT_EQ(d.calendar()->selectedDate(), QDate::currentDate());  // not a date: today
    EXPECT_EQ(d.shownText(), QDate::currentDate().toString("yyyy年MM月dd日"));
    d.calendar()->setSelectedDate(QDate(2020, 1, 1));
    // The today button replaces the selection made just before.
    d.findChild<QPushButton*>("btnToday")->click();
    return QDialog::Accepted;
  });
  EXPECT_EQ(f.broker.InputDay(false, "2026-13"),
            QDate::currentDate().toString("yyyyMMdd").toStdString());

  f.onDialog<DatePickerDialog>([](DatePickerDialog&) { return QDialog::Rejected; });
  // Rejecting answers an empty string.
  EXPECT_EQ(f.broker.InputDay(false, "20260105"), "");
}

TEST_F(HostDialogsTest, PhrasesFilterAddDeleteAndChoose) {
  auto f = fixture();
  // The script captures the fixture, so it can queue the answer to the confirmation that deleteOwn
  // asks for.
  f.onDialog<PhraseDialog>([&](PhraseDialog& d) {
    EXPECT_EQ(d.objectName(), "frmPhrase");
    // The broker's text primes the filter, and one phrase matches it.
    EXPECT_EQ(d.filterEdit()->text(), "配置");
    EXPECT_EQ(d.list()->count(), 1);
    // The typed text becomes an own phrase; it can be deleted again.
    d.filterEdit()->setText("图纸版本 B");
    // addOwn saves the filter text as the user's own phrase and makes it the chosen text.
    EXPECT_TRUE(d.addOwn());
    EXPECT_EQ(d.chosenText(), "图纸版本 B");
    // deleteOwn asks for confirmation first; the queued mrOk answers it.
    f.scripted->pushAnswer(mrOk);
    EXPECT_TRUE(d.deleteOwn());
    EXPECT_EQ(d.list()->count(), 0);
    // The company's phrases cannot be deleted.
    d.filterEdit()->setText("");
    // The company phrase is found by its item data. For that row the delete button is disabled,
    // and deleteOwn refuses.
    for (int i = 0; i < d.list()->count(); ++i)
      if (d.list()->item(i)->data(Qt::UserRole).toString() == "试产用") d.list()->setCurrentRow(i);
    EXPECT_FALSE(d.findChild<QPushButton*>("btnDelete")->isEnabled());
    EXPECT_FALSE(d.deleteOwn());
    return QDialog::Accepted;
  });
  std::string text = "配置";
  // GetPhrase writes the chosen phrase into text and returns its index.
  int index = f.broker.GetPhrase(text);
  EXPECT_EQ(text, "试产用");
  EXPECT_GE(index, 2);  // after the user's own two phrases

  f.onDialog<PhraseDialog>([](PhraseDialog&) { return QDialog::Rejected; });
  text = "原文";
  // Rejecting returns a negative index and leaves the text as it was.
  EXPECT_LT(f.broker.GetPhrase(text), 0);
  EXPECT_EQ(text, "原文");
}

TEST_F(HostDialogsTest, SpecialCharactersInsertAtTheCursor) {
  auto f = fixture();
  f.onDialog<CharactersDialog>([](CharactersDialog& d) {
    EXPECT_EQ(d.objectName(), "frmCharacters");
    // Position 2 counts characters, not bytes, so it falls between the two Chinese characters and
    // "50".
    d.textEdit()->setCursorPosition(2);
    d.insert("℃");
    return QDialog::Accepted;
  });
  std::string text = "温度50";
  // The text gets the character at the cursor, and the call returns what was inserted.
  Variant r = f.broker.ShowCharacters(text);
  EXPECT_EQ(text, "温度℃50");
  EXPECT_EQ(r.toString(), "℃");

  // One character only: the first one chosen closes the window.
  f.onDialog<CharactersDialog>([](CharactersDialog& d) {
    // Activating cell (0, 0) of page 3 in one-character mode closes the window with that
    // character, and the script returns the result that set.
    auto* page = qobject_cast<QTableWidget*>(d.pages()->widget(3));
    page->setCurrentCell(0, 0);
    emit page->itemActivated(page->item(0, 0));
    return d.result();
  });
  text = "";
  EXPECT_EQ(f.broker.ShowCharacters(text, true).toString(), "Α");
  EXPECT_EQ(text, "Α");
}

TEST_F(HostDialogsTest, PrintingWritesAPdfWithHeadAndLines) {
  // The PDF's text is read with pdftotext, so without it the test is skipped.
  if (runText("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
  auto f = fixture();
  // The caller's identity is user, company, program and 0. what() adds a preview flag and the
  // document's two key parts.
  Variant who =
      Variant::arrayOf({Variant("ZHANGSAN"), Variant("KVN01"), Variant("BOMI21"), Variant(0)});
  auto what = [](bool preview) {
    return Variant::arrayOf(
        {Variant(preview), Variant::arrayOf({Variant("P000001"), Variant("0001")})});
  };
  // Two formats: the user picks the second and makes it this computer's default.
  f.onDialog<QDialog>([](QDialog& d) {
    EXPECT_EQ(d.objectName(), "frmVoucherFormat");
    auto* list = d.findChild<QListWidget*>("lstFormats");
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "BOMI21-元件群组清单");
    list->setCurrentRow(1);
    d.findChild<QCheckBox*>("chkDefault")->setChecked(true);
    return QDialog::Accepted;
  });
  // Any message box shown while printing is answered with mrOk.
  f.scripted->setDefaultAnswer(mrOk);
  ASSERT_TRUE(f.host->call("PrintDocument", {who, what(false)}).toBool())
      << (f.scripted->shown().empty() ? "" : f.scripted->last().text);
  // The default is stored per program and document. It is read back with a lower-case program
  // code.
  EXPECT_EQ(TUserDefIni(f.dialogs->userDefFolder).GetDefaultFormat("bomi21", "P000001"),
            "BOMI21-元件用量简表");
  QString pdf = f.dialogs->lastPdf();
  ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
  // The path is single-quoted for the shell, and the PDF's text is written to standard output with
  // its layout kept.
  std::string text = runText("pdftotext -layout '" + pdf.toStdString() + "' -");
  EXPECT_NE(text.find("元件用量简表"), std::string::npos) << text;
  EXPECT_NE(text.find("P000001"), std::string::npos) << text;

  // The default now prints without asking; the full format has every line.
  TUserDefIni(f.dialogs->userDefFolder)
      .SetDefaultFormat("BOMI21", "P000001", "BOMI21-元件群组清单");
  size_t shown = f.scripted->shown().size();
  ASSERT_TRUE(f.host->call("PrintDocument", {who, what(false)}).toBool());
  for (size_t i = shown; i < f.scripted->shown().size(); ++i)
    EXPECT_NE(f.scripted->shown()[i].dialogName, "frmVoucherFormat");
  text = runText("pdftotext -layout '" + f.dialogs->lastPdf().toStdString() + "' -");
  // The PDF must contain the item's name from the store, and every line's CD003.
  auto store = talus::openAccountStore("DEMO");
  auto head =
      store->query("SELECT INVMB.MB002 FROM INVMB WHERE COMPANY='KVN01' AND MB001='P000001'");
  ASSERT_TRUE(head->next());
  EXPECT_NE(text.find(head->text(0)), std::string::npos) << text;
  auto lines = store->query(
      "SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='P000001' AND CD002='0001'");
  int n = 0;
  while (lines->next()) {
    ++n;
    EXPECT_NE(text.find(lines->text(0)), std::string::npos) << lines->text(0) << "\n" << text;
  }
  EXPECT_GT(n, 0);
  // Blanks are removed before looking for the line count, e.g. "共5笔" for five lines.
  std::string packed;  // pdftotext drops some blanks between scripts
  for (char c : text)
    if (c != ' ') packed += c;
  EXPECT_NE(packed.find("共" + std::to_string(n) + "笔"), std::string::npos) << text;

  // Preview: Qt's print preview of the same document.
  f.onDialog<QPrintPreviewDialog>([](QPrintPreviewDialog& d) {
    EXPECT_EQ(d.objectName(), "frmPrintPreview");
    return QDialog::Accepted;
  });
  EXPECT_TRUE(f.host->call("PrintDocument", {who, what(true)}).toBool());
  EXPECT_EQ(f.scripted->last().dialogName, "frmPrintPreview");

  // A document that is not there prints nothing and says so.
  EXPECT_FALSE(
      f.host
          ->call("PrintDocument",
                 {who, Variant::arrayOf({Variant(false),
                                         Variant::arrayOf({Variant("P000001"), Variant("9999")})})})
          .toBool());
  EXPECT_NE(f.scripted->last().text.find("找不到要打印的单据"), std::string::npos);
}

TEST_F(HostDialogsTest, AttachmentsRoundTripAndStayInTheirCompany) {
  auto f = fixture();
  fs::path dir = folder_ / "files";
  fs::create_directories(dir);
  std::string bytes;
  // 300000 bytes of a shifting pattern, so a wrong byte anywhere in the round trip shows up.
  // big.bin is 5 << 20 bytes, 5 MiB, which is over the 4 MB limit.
  for (unsigned i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7919u) >> 3);
  {
    std::ofstream(dir / "图纸.dwg", std::ios::binary) << bytes;
    std::ofstream big(dir / "big.bin", std::ios::binary);
    big << std::string((5 << 20), 'x');
  }
  // The key joins two values with "||", matching the two field names passed to Init.
  const std::string key = "P000002||0001";
  // The attachment object is created through the class registry and initialised with company,
  // user, program, key, key fields and "1".
  auto attach = ClassRegistry::instance().create(HostDialogs::kAttachProgId);
  attach->call("Init", {Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("BOMI21"),
                                          Variant(key), Variant("CC001||CC002"), Variant("1")})});
  attach->setProperty("ParentHandle", Variant(0));
  QString opened;
  // Opening a file only records the path, so no external viewer is started.
  f.dialogs->openFile = [&](const QString& path) {
    opened = path;
    return true;
  };
  fs::path saved = dir / "saved.dwg";
  // The attachment dialog's own file and input dialogs are queued from inside its script, while it
  // is showing.
  f.onDialog<AttachmentDialog>([&](AttachmentDialog& d) {
    EXPECT_EQ(d.objectName(), "frmAttach");
    // Add through its own dialogs: the file, then the description.
    f.onDialog<QFileDialog>([&](QFileDialog& files) {
      EXPECT_EQ(files.objectName(), "dlgAttachFile");
      files.selectFile(QString::fromStdString((dir / "图纸.dwg").string()));
      return QDialog::Accepted;
    });
    f.onDialog<QInputDialog>([](QInputDialog& in) {
      in.setTextValue("总装图");
      return QDialog::Accepted;
    });
    // addFile uses the two queued scripts in order: the file to add, then its description.
    EXPECT_TRUE(d.addFile());
    EXPECT_EQ(d.grid()->rowCount(), 1);
    EXPECT_EQ(d.grid()->item(0, 1)->text(), "总装图");
    // Over the limit: refused with the limit in the message.
    EXPECT_FALSE(d.add(QString::fromStdString((dir / "big.bin").string()), "太大"));
    EXPECT_NE(f.scripted->last().text.find("附件不可超过 4 MB"), std::string::npos);
    // Save as and open give back the same bytes.
    f.onDialog<QFileDialog>([&](QFileDialog& files) {
      EXPECT_EQ(files.objectName(), "dlgAttachSaveAs");
      files.selectFile(QString::fromStdString(saved.string()));
      return QDialog::Accepted;
    });
    EXPECT_TRUE(d.saveCurrentAs());
    EXPECT_TRUE(d.openCurrent());
    return QDialog::Accepted;
  });
  // ShowModal returns the script's answer as mrOk.
  EXPECT_EQ(attach->call("ShowModal").toInt(), mrOk);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Both the saved copy and the copy handed to openFile must equal the original bytes.
  EXPECT_EQ(read(saved), bytes);
  EXPECT_EQ(read(opened.toStdString()), bytes);

  // Another company's log-in sees no attachment under the same key, and
  // cannot open the first company's documents.
  {
    // A second fixture in its own folder logs in to the other company and installs its own
    // dialogs.
    auto other = test::HostFixture("WANGWU", "KVN02", "DEMO", folder_ / "other");
    auto theirs = ClassRegistry::instance().create(HostDialogs::kAttachProgId);
    theirs->call("Init", {Variant::arrayOf({Variant("KVN02"), Variant("WANGWU"), Variant("BOMI21"),
                                            Variant(key), Variant("CC001||CC002"), Variant("1")})});
    other.onDialog<AttachmentDialog>([](AttachmentDialog& d) {
      // The same key seen from the other company has no rows.
      EXPECT_EQ(d.grid()->rowCount(), 0);
      return QDialog::Accepted;
    });
    theirs->call("ShowModal");
    auto foreign = ClassRegistry::instance().create(HostDialogs::kAttachProgId);
    // Init names the first company while the installed host is logged in to another, so ShowModal
    // raises DispatchError.
    foreign->call(
        "Init",
        {Variant::arrayOf({Variant("KVN01"), Variant("WANGWU"), Variant("BOMI21"), Variant(key)})});
    EXPECT_THROW(foreign->call("ShowModal"), DispatchError);
  }

  // Delete after confirming.
  f.dialogs->install();  // the other host's dialogs were the registered ones
  auto again = ClassRegistry::instance().create(HostDialogs::kAttachProgId);
  again->call(
      "Init",
      {Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("BOMI21"), Variant(key)})});
  f.onDialog<AttachmentDialog>([&](AttachmentDialog& d) {
    // The first confirmation is cancelled and the row stays; the second is accepted and the row
    // goes.
    f.scripted->pushAnswer(mrCancel);
    EXPECT_FALSE(d.deleteCurrent());
    f.scripted->pushAnswer(mrOk);
    EXPECT_TRUE(d.deleteCurrent());
    EXPECT_EQ(d.grid()->rowCount(), 0);
    return QDialog::Accepted;
  });
  again->call("ShowModal");
}

}  // namespace
}  // namespace kv
