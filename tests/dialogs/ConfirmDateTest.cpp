// The confirm-date dialog: its label, the date it opens with, typing over
// the date pattern, and the dates it refuses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "dialogs/ConfirmDate.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "services/DateUtils.h"
#include "tests/data/DataTestSupport.h"

namespace kv {
namespace {

class ConfirmDateTest : public ::testing::Test {
 protected:
  // The clock is fixed at 2024-03-01 so the dialog's today is known. The scripted service records
  // messages instead of showing them.
  void SetUp() override {
    host = std::make_shared<test::FakeHost>(
        [](const std::string& kind, const std::string& code) { return kind + code; },
        [](const std::string&) { return Variant(); });
    broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    service = std::make_shared<ScriptedDialogService>();
    scoped = std::make_unique<ScopedDialogService>(service);
    setClockOverride(StorageToDate("20240301"));
    TKvDialogContext c;
    c.Broker = &broker;
    c.DateMode = 1;
    c.DateSeparator = "/";
    // Only the sConfirmDate text is translated; any other id keeps its default.
    c.Translate = [](const std::string&, const std::string& id, const std::string& def) {
      return id == "sConfirmDate" ? std::string("审核之日") : def;
    };
    form = std::make_unique<TKvConfirmDateForm>(nullptr, c);
  }
  // Clearing the override keeps the fixed clock from reaching other tests.
  void TearDown() override { setClockOverride(std::nullopt); }
  void type(const QString& keys) {
    // Each character goes through the key-press handler with key code 0, as typed text.
    for (QChar k : keys) form->edDate01KeyPress(0, QString(k));
  }
  QString box() const { return form->DateBox()->text(); }
  int caret() const { return form->DateBox()->cursorPosition(); }

  std::shared_ptr<test::FakeHost> host;
  TBrokers broker;
  std::shared_ptr<ScriptedDialogService> service;
  std::unique_ptr<ScopedDialogService> scoped;
  std::unique_ptr<TKvConfirmDateForm> form;
};

TEST_F(ConfirmDateTest, OpensWithTodayOrTheDocumentsDateAndALabelFromTheField) {
  struct Case {
    std::string mode, stored, label;
    QString box, caption;
  } cases[] = {
      {"1", "20230101", "日期", "2024/03/01", "审核日期"},
      {"0", "20230102", "日期", "2023/01/02", "审核日期"},
      {"0", "", "确认日", "", "审核确认日"},
      {"0", "20230230", "审核日期", "", "审核之日"},  // the label already says it
  };
  // Mode "1" opens on today whatever is stored, and mode "0" opens on the stored date, or empty
  // when that date is missing or impossible (February 30). The caption puts 审核 before the label
  // unless the label already contains it; in that case the translated sConfirmDate text is used.
  for (const Case& c : cases) {
    form->PrepareConfirmDate(c.mode, c.stored, c.label);
    EXPECT_EQ(box(), c.box) << c.mode << c.stored;
    EXPECT_EQ(form->Label()->text(), c.caption) << c.label;
  }
}

TEST_F(ConfirmDateTest, DigitsAreTypedOverThePattern) {
  form->DateBox()->setText("2023/05/01");
  form->DateBox()->setCursorPosition(0);
  // Typing overwrites the character at the caret.
  type("1");
  EXPECT_EQ(box(), "1023/05/01");
  EXPECT_EQ(caret(), 1);
  form->DateBox()->setCursorPosition(4);  // before the separator
  // At a separator the digit lands after it: with the caret at 4 it writes position 5 and the
  // caret moves to 6.
  type("9");
  EXPECT_EQ(box(), "1023/95/01");
  EXPECT_EQ(caret(), 6);
  // Backspace blanks the character before the caret and steps back.
  form->edDate01KeyPress(Qt::Key_Backspace, QString());
  EXPECT_EQ(box(), "1023/ 5/01");
  EXPECT_EQ(caret(), 5);
  form->edDate01KeyPress(Qt::Key_Backspace, QString());  // over the separator
  EXPECT_EQ(box(), "1023/ 5/01");
  EXPECT_EQ(caret(), 4);
  type("x");
  EXPECT_EQ(box(), "1023/ 5/01");  // ignored
  // "$" puts today's date back.
  type("$");
  EXPECT_EQ(box(), "2024/03/01");

  form->DateBox()->clear();
  // An empty box first gets the blank pattern, then the digit is written at its start.
  type("2");
  EXPECT_EQ(box(), "2   /  /  ");  // the pattern first
}

TEST_F(ConfirmDateTest, ImpossibleDatesAreRefused) {
  struct Case {
    QString box;
    bool accepted;
    std::string result;
    const char* message;
  } cases[] = {
      {"2024/02/29", true, "20240229", nullptr}, {"2024/02/30", false, "", "E000005"},
      {"1700/01/01", false, "", "E000005"},      {"", true, "", nullptr},
      {"2024/  /01", false, "", "E000003"},
  };
  // The 2024 leap day passes, February 30 and year 1700 are refused with E000005, and a blank
  // month with E000003. An empty box is accepted with an empty result.
  for (const Case& c : cases) {
    service->clear();
    // The result is reset so that an earlier acceptance cannot pass for this case.
    form->setResult(0);
    form->DateBox()->setText(c.box);
    form->btnOKClick();
    EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted) << c.box.toStdString();
    if (c.accepted) {
      EXPECT_EQ(form->ResultDate(), c.result);
    }
    if (c.message) {
      ASSERT_FALSE(service->shown().empty()) << c.box.toStdString();
      // rfind at position 0 checks that the message starts with the code.
      EXPECT_EQ(service->last().text.rfind(c.message, 0), 0u) << service->last().text;
    }
  }
}

}  // namespace
}  // namespace kv
