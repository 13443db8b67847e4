// The options dialog and the user's settings: what is stored when, failures
// reported once, number choices shown at once, and the local default print
// formats.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "componentgroup/QuorinCD.h"
#include "dialogs/KvDialog.h"
#include "dialogs/Options.h"
#include "dialogs/UserSettings.h"
#include "platform/Dispatch.h"
#include "platform/UserDefIni.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "services/CodeConverter.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dialogs/InProcessServer.h"

namespace kv {
namespace {

// The counter service: GetUserDefine answers as told, SetUserDefine calls
// are recorded (and fail when told).
class FakeCounter : public DispatchObject {
 public:
  // Registers a single GETCOUNTER method whose first argument picks the function. GetUserDefine
  // answers with numberXml, or with an empty Variant while numberXml is empty. SetUserDefine
  // appends elements 2, 3 and 4 of its second argument as scope, path and value. Any other name
  // answers with an empty Variant.
  FakeCounter() : DispatchObject("TalusCounter.Class1") {
    addMethod("GETCOUNTER", [this](Args& a) -> Variant {
      const std::string fn = a.at(0).toString();
      if (fn == "GetUserDefine") return numberXml.empty() ? Variant() : Variant(numberXml);
      if (fn == "SetUserDefine") {
        const Variant& v = a.at(1);
        // The write is recorded before the throw, so a failing store still counts as an attempt in
        // writes.
        writes.push_back({v[2].toString(), v[3].toString(), v[4].toString()});
        if (failing) throw DispatchError("存储已满");
      }
      return Variant();
    });
  }
  struct Write {
    std::string scope, path, value;
  };
  // One entry per SetUserDefine call, in call order; entries pile up across runs in the same test
  // until cleared.
  std::vector<Write> writes;
  // Left empty, the dialog finds no stored number settings.
  std::string numberXml;
  bool failing = false;
};

class OptionsDialog : public ::testing::Test {
 protected:
  // Every SetUp wires a fresh broker to fakes: the counter answers settings calls, and the host's
  // first callback turns code "000032" into "%s" and returns any other code unchanged. The scoped
  // service routes each modal the dialog opens to the scripted service.
  void SetUp() override {
    counter = std::make_shared<FakeCounter>();
    broker.Counter = Variant(std::static_pointer_cast<Dispatch>(counter));
    host = std::make_shared<test::FakeHost>(
        [](const std::string&, const std::string& code) {
          return code == "000032" ? std::string("%s") : code;
        },
        [](const std::string&) { return Variant(); });
    broker.HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    broker.ProgramCode = "BOMI21";
    broker.UserID = "ZHANGSAN";
    broker.CompanyID = "KVN01";
    service = std::make_shared<ScriptedDialogService>();
    // Declared after service, so members are destroyed in reverse order and the scope ends before
    // the service does.
    scoped = std::make_unique<ScopedDialogService>(service);
  }
  // Runs the dialog; script changes the boxes before OK.
  std::unique_ptr<TfrmOptions> run(std::function<void(TfrmOptions&)> script, bool ok = true) {
    TKvDialogContext c;
    c.Broker = &broker;
    TOptionsOwner owner;
    owner.DocumentWindow = true;
    // Every owner-held setting reads back as the default passed in, whatever its section or key.
    owner.ReadSetting = [](const std::string&, const std::string&, bool def) { return def; };
    auto d = std::make_unique<TfrmOptions>(nullptr, c, owner);
    service->pushModal([script, ok](QDialog& dlg) {
      auto& o = static_cast<TfrmOptions&>(dlg);
      script(o);
      if (!ok) return int(QDialog::Rejected);
      // The OK button's own handler runs and sets the result, which becomes what Execute sees.
      o.findChild<QPushButton*>("btnOK")->click();
      return dlg.result();
    });
    d->Execute();
    return d;
  }
  // Qt's findChild gives nullptr for an unknown name, and the tests dereference the result
  // directly.
  QCheckBox* box(TfrmOptions& d, const char* name) { return d.findChild<QCheckBox*>(name); }

  TBrokers broker;
  std::shared_ptr<FakeCounter> counter;
  std::shared_ptr<test::FakeHost> host;
  std::shared_ptr<ScriptedDialogService> service;
  std::unique_ptr<ScopedDialogService> scoped;
};

// Writing depends on OK and on a final state that differs from the loaded one. An untouched OK, a
// box toggled twice, and a change followed by Cancel are each expected to leave writes empty.
TEST_F(OptionsDialog, AnOkWithoutChangesStoresNothing) {
  auto d = run([](TfrmOptions&) {});
  EXPECT_TRUE(counter->writes.empty());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("选项"));
  // Toggled and toggled back is no change either; Cancel never stores.
  run([&](TfrmOptions& o) {
    box(o, "chkKeepOnAdd")->toggle();
    box(o, "chkKeepOnAdd")->toggle();
  });
  // The false here makes the script return Rejected after the toggle.
  run([&](TfrmOptions& o) { box(o, "chkFocusPageOne")->toggle(); }, false);
  EXPECT_TRUE(counter->writes.empty());
}

// Each case toggles one box in a fresh dialog and expects exactly one write. The first two go to
// AllPrograms and the last two to the program code. The stored value is the new state, so
// chkColorManage starts unticked and ends "True", while the others start ticked.
TEST_F(OptionsDialog, EachChangedSettingGoesToItsScope) {
  struct Case {
    const char* box;
    std::string scope, path, value;
  } cases[] = {
      {"chkKeepOnAdd", TUserSettings::AllPrograms, "InputSettings002/IsKeepOnAdd", "False"},
      {"chkFocusPageOne", TUserSettings::AllPrograms, "InputSettings001/IsFocusPageOne", "False"},
      {"chkColorManage", "BOMI21", "InputSettings003/IsColorManage", "True"},
      {"chkFastInput", "BOMI21", "InputSettings004/FastInputEnabled", "False"},
  };
  for (const Case& c : cases) {
    // Cleared per case because the counter outlives each run.
    counter->writes.clear();
    run([&](TfrmOptions& o) { box(o, c.box)->toggle(); });
    ASSERT_EQ(counter->writes.size(), 1u) << c.box;
    EXPECT_EQ(counter->writes[0].scope, c.scope) << c.box;
    EXPECT_EQ(counter->writes[0].path, c.path) << c.box;
    EXPECT_EQ(counter->writes[0].value, c.value) << c.box;
  }
}

// Only MoneyFieldThousand is stored, as false. The dialog is expected to show that box unticked
// and the three missing settings ticked. Changing one box then writes the whole block at path ".",
// in the order quantity auto-zero, quantity thousands, money auto-zero, money thousands. Values
// are written as True/False even though lowercase false was read.
TEST_F(OptionsDialog, OneNumberChangeStoresAllFourNumberSettings) {
  // Stored: no thousands for amounts; the other three missing stay ticked.
  counter->numberXml =
      "<NumberFieldsSetting Enabled=\"True\"><MoneyFieldThousand>false</MoneyFieldThousand>"
      "</NumberFieldsSetting>";
  run([&](TfrmOptions& o) {
    EXPECT_FALSE(box(o, "chkMoneyThousand")->isChecked());
    EXPECT_TRUE(box(o, "chkMoneyAutoZero")->isChecked());
    box(o, "chkMoneyAutoZero")->toggle();
  });
  ASSERT_EQ(counter->writes.size(), 1u);
  EXPECT_EQ(counter->writes[0].scope, TUserSettings::AllPrograms);
  EXPECT_EQ(counter->writes[0].path, ".");
  EXPECT_EQ(counter->writes[0].value,
            "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True"
            "</QuantityFieldAutoZero>  <QuantityFieldThousand>True</QuantityFieldThousand>  "
            "<MoneyFieldAutoZero>False</MoneyFieldAutoZero>  <MoneyFieldThousand>False"
            "</MoneyFieldThousand></NumberFieldsSetting>");
}

// With every store failing, both changed settings are still tried, giving two writes, but only one
// message is shown. It names the first failed path and the thrown text. SaveErrors keeps "path:
// error" entries, here ".: " plus the error for the number block.
TEST_F(OptionsDialog, SettingsThatCannotBeStoredAreReportedOnce) {
  counter->failing = true;
  auto d = run([&](TfrmOptions& o) {
    box(o, "chkKeepOnAdd")->toggle();
    box(o, "chkNumberThousand")->toggle();
  });
  EXPECT_EQ(counter->writes.size(), 2u);
  ASSERT_EQ(service->shown().size(), 2u);  // the dialog itself and one message
  const std::string text = service->last().text;
  EXPECT_NE(text.find("InputSettings002/IsKeepOnAdd"), std::string::npos) << text;
  EXPECT_NE(text.find("存储已满"), std::string::npos) << text;
  EXPECT_NE(d->SaveErrors().find(".: 存储已满"), std::string::npos) << d->SaveErrors();
}

// Example formats a fixed sample. thousand adds commas, and zero pads to the given decimals.
// Without zero, trailing zeros go, so {false, false, 3} gives "9999999.9" rather than
// "9999999.900".
TEST_F(OptionsDialog, TheExamplesFollowTheBoxes) {
  struct Case {
    bool thousand, zero;
    int decimals;
    const char* shown;
  } cases[] = {
      {true, true, 2, "9,999,999.90"},  {false, true, 2, "9999999.90"},
      {true, false, 2, "9,999,999.9"},  {false, false, 3, "9999999.9"},
      {true, true, 3, "9,999,999.900"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TfrmOptions::Example(c.thousand, c.zero, c.decimals), c.shown);
  // Inside the running dialog, the money example follows chkMoneyThousand before OK is pressed.
  // Choosing row 1 of lstType shows pnlMoney and hides pnlNumber.
  run([&](TfrmOptions& o) {
    auto* money = o.findChild<QLabel*>("lblMoneyExample");
    EXPECT_EQ(money->text(), QStringLiteral("9,999,999.90"));
    box(o, "chkMoneyThousand")->toggle();
    EXPECT_EQ(money->text(), QStringLiteral("9999999.90"));
    o.findChild<QListWidget*>("lstType")->setCurrentRow(1);
    EXPECT_FALSE(o.findChild<QWidget*>("pnlMoney")->isHidden());
    EXPECT_TRUE(o.findChild<QWidget*>("pnlNumber")->isHidden());
  });
}

// ------------------------------------------------- against the real server

TEST(OptionsOnTheServer, NumberChoicesShowAtOnceAndAreReadBack) {
  // folder is declared first, so the client settings exist before the host logs in and are removed
  // only after every later object is gone.
  test::ClientFolder folder;
  test::HostedBroker hosted("LISI");
  auto service = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped(service);
  test::FakeWindow window;
  TdmQuorin dm(&window);
  dm.SetBroker(&hosted.broker);
  // Window settings, the connection and the number settings are taken in that order, all before
  // the main data is opened.
  dm.ApplyWindowSettings();
  ASSERT_TRUE(dm.ConnectServer());
  dm.LoadNumberSettings();
  dm.OpenMain("BOMMC.CC001 = 'P000001' AND BOMMC.CC002 = '0001'");
  ASSERT_FALSE(dm.cdsBody1.isEmpty());
  // CD004 follows the quantity choice: the comma expected in 1234.5's text goes once
  // chkNumberThousand is cleared, and QuantityThousands reads back false.
  Field& qty = dm.cdsBody1.fieldByName("CD004");
  // Edit mode allows the value to be set; cancel below leaves the demo row as it was.
  qty.dataSet().edit();
  qty.setAsFloat(1234.5);
  const std::string before = qty.displayText();
  EXPECT_NE(before.find(','), std::string::npos) << before;

  TKvDialogContext c;
  c.Broker = &hosted.broker;
  // Built without an options owner, unlike the fixture's run.
  TfrmOptions d(nullptr, c);
  service->pushModal([](QDialog& dlg) {
    dlg.findChild<QCheckBox*>("chkNumberThousand")->setChecked(false);
    dlg.findChild<QPushButton*>("btnOK")->click();
    return dlg.result();
  });
  // A true Execute means OK was pressed, and empty SaveErrors means the server took the write.
  // ApplyTo then changes the open module's display without reloading.
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.SaveErrors(), "");
  d.ApplyTo(dm);
  EXPECT_EQ(qty.displayText().find(','), std::string::npos) << qty.displayText();
  qty.dataSet().cancel();

  // The next window of the user reads the stored choice.
  TdmQuorin next(&window);
  next.SetBroker(&hosted.broker);
  next.LoadNumberSettings();
  EXPECT_FALSE(next.QuantityThousands);
  EXPECT_TRUE(next.MoneyThousands);
}

// ------------------------------------------------------------ UserDef.ini

class UserDefIniTest : public ::testing::Test {
 protected:
  // The folder name depends only on the process ID, so TearDown must remove it before the next
  // test's SetUp reuses the name.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("userdef-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // If UserDef.ini was never written, nothing is extracted and the result is an empty string.
  std::string fileText() {
    std::ifstream in(dir / "UserDef.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

// An unset entry answers "<New>". The key is the program upper-cased, "_" and the type, with "="
// stored as "$EQUAL$", so ("bomi21", "A=B") gives BOMI21_A$EQUAL$B. Reads ignore the program's
// case and accept a folder with a trailing slash.
TEST_F(UserDefIniTest, DefaultsAreKeptPerProgramAndDocumentType) {
  TUserDefIni ini(dir.string());
  EXPECT_EQ(ini.GetDefaultFormat("bomi21", "A=B"), "<New>");
  ASSERT_TRUE(ini.SetDefaultFormat("bomi21", "A=B", "BOMI21-元件群组清单"));
  EXPECT_NE(fileText().find("BOMI21_A$EQUAL$B=BOMI21-元件群组清单"), std::string::npos)
      << fileText();
  EXPECT_EQ(TUserDefIni(dir.string() + "/").GetDefaultFormat("BOMI21", "A=B"),
            "BOMI21-元件群组清单");
  // "<new>" in any case reads back as the default, as does ClearDefaultFormat.
  ASSERT_TRUE(ini.SetDefaultFormat("BOMI21", "A=B", "<new>"));
  EXPECT_EQ(ini.GetDefaultFormat("BOMI21", "A=B"), "<New>");
  ASSERT_TRUE(ini.SetDefaultFormat("BOMI21", "X", "F1"));
  ASSERT_TRUE(ini.ClearDefaultFormat("BOMI21", "X"));
  EXPECT_EQ(ini.GetDefaultFormat("BOMI21", "X"), "<New>");
}

// Line breaks, brackets, quotes, edge blanks, semicolons and percent signs must round-trip exactly
// through a second reader. Exactly five entries must exist, so none of these values splits into
// extra lines or sections.
TEST_F(UserDefIniTest, DocumentValuesCannotBreakTheFile) {
  TUserDefIni ini(dir.string());
  const std::string types[] = {"G1\n[Other]\nK", ";G2", "[G3]", "\"G4\"", " G5 "};
  const std::string captions[] = {"格式\r\n[X]\nY=1", "\"引号\"", " 空格 ", "100%", "a;b"};
  for (size_t i = 0; i < std::size(types); ++i)
    ASSERT_TRUE(ini.SetDefaultFormat("BOMI21", types[i], captions[i]));
  TUserDefIni again(dir.string());
  for (size_t i = 0; i < std::size(types); ++i)
    EXPECT_EQ(again.GetDefaultFormat("BOMI21", types[i]), captions[i]) << i;
  EXPECT_EQ(again.Lines().size(), std::size(types));
  EXPECT_EQ(fileText().find("[Other]"), std::string::npos) << fileText();
}

// A folder that does not exist makes the write return false and leaves the entry unset.
TEST_F(UserDefIniTest, AWriteThatFailsSaysSo) {
  TUserDefIni ini((dir / "no" / "such" / "folder").string());
  EXPECT_FALSE(ini.SetDefaultFormat("BOMI21", "G", "F1"));
  EXPECT_EQ(ini.GetDefaultFormat("BOMI21", "G"), "<New>");
}

// A dialog with one drop-down bound to a field, its texts converted.
class ComboDialog : public TfrmKvDialog {
 public:
  // With a map list, each item line is "shown text<TAB>stored code", so 原料 stores P. ConvertTexts
  // is called last, once the combo and its items exist.
  ComboDialog(TKvDialogContext c, DataSource& source) : TfrmKvDialog(nullptr, c) {
    combo = new DBComboBox(this);
    combo->setObjectName("cboKind");
    combo->setMapList(true);
    combo->setItemLines({QStringLiteral("成品\tM"), QStringLiteral("原料\tP")});
    combo->setDataSource(&source);
    combo->setDataField("KIND");
    ConvertTexts();
  }
  DBComboBox* combo;
};

// For each stored value a new data set, source and dialog are built. P maps to index 1 and M to 0,
// while a null field and the unlisted X select nothing.
TEST(KvDialogShow, ADataAwareDropDownShowsWhatItsFieldHolds) {
  CodeConverterSettings big5;  // a traditional screen over simplified data
  big5.systemCodePage = big5.uiCodePage = "950";
  big5.dbCodePage = "936";
  big5.uiMode = big5.dbMode = 2;
  TCodeConverter converter(big5);
  TKvDialogContext context;
  context.Converter = &converter;
  struct Case {
    const char* stored;
    int index;
  } cases[] = {{"P", 1}, {"M", 0}, {"", -1}, {"X", -1}};
  for (const Case& c : cases) {
    ClientDataSet ds;
    ds.addField("KIND", FieldType::String, 1);
    ds.createDataSet();
    ds.append();
    // The empty case leaves the field unassigned rather than setting an empty string.
    if (*c.stored) ds.fieldByName("KIND").setAsString(c.stored);
    ds.post();
    DataSource source(&ds);
    ComboDialog d(context, source);
    d.show();
    // Pending events are run so the display work triggered by show is done before checking.
    QApplication::processEvents();
    EXPECT_EQ(d.combo->currentIndex(), c.index) << c.stored;
    EXPECT_FALSE(d.combo->currentText().contains('\t')) << c.stored;
    // Only displaying the dialog must not post a mapped or converted value back into KIND.
    EXPECT_EQ(ds.fieldByName("KIND").asString(), c.stored) << "showing writes nothing";
  }
}

}  // namespace
}  // namespace kv
