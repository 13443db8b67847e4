// The language controller on a real window: packages, paths, exclusions,
// events, activation, messages and malformed packages.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/qt/PropertyFacade.h"
#include "services/LanguageController.h"

namespace kv {
namespace {

// The root element is named by the window's class and holds the window's own attributes. Children
// are named by object name and hold facade property paths. sSaved is a message element that
// GetLangMessage reads, and lblBad carries attributes no label can take.
const char* kPackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<TfrmTest Caption="Component groups" Hint="Main window">
  <lblHead Caption="Head" Font.Name="WenQuanYi Zen Hei" Color="clRed" Visible="False"/>
  <cbKind Items_2="Third"/>
  <lvList Columns_1.Caption="Nothing" Columns_0.Caption="Code" Items_0.Caption="X"
          Font_1.Name="ignored" Lines_0.Caption="ignored"/>
  <edName Text="excluded"/>
  <lblBad NoSuchProp="x" Width="wide" Font.Size="-5" Font.Style="[fsNothing]" Caption="Still set"/>
  <sSaved Msg="Saved."/>
</TfrmTest>
)";

struct Window {
  QWidget win;
  Window() {
    win.setObjectName("frmTest");
    win.setWindowTitle("组件群");
    (new QLabel("单头", &win))->setObjectName("lblHead");
    auto* cb = new QComboBox(&win);
    cb->addItem("A");
    cb->setCurrentIndex(0);
    cb->setObjectName("cbKind");
    auto* lv = new QTreeWidget(&win);
    lv->setRootIsDecorated(false);
    lv->setHeaderLabels({"编号"});
    new QTreeWidgetItem(lv, QStringList{"001"});
    lv->setObjectName("lvList");
    (new QLineEdit("电脑", &win))->setObjectName("edName");
    (new QLabel("坏", &win))->setObjectName("lblBad");
  }
  QObject* c(const char* name) { return win.findChild<QObject*>(name); }
};

std::string prop(QObject* o, const char* path) { return PropertyFacade::get(o, path).toString(); }

class LangTest : public ::testing::Test {
 protected:
  // Code page 437 with the package under MultiLanguage/ENG is where FileName is expected to point
  // in the first test.
  LangTest() : install_("437") { install_.write("MultiLanguage/ENG/TfrmTest.Lng", kPackage); }
  kvtest::TempInstall install_;
};

TEST_F(LangTest, PackageTranslatesTheWindow) {
  Window w;
  auto* lc = new TKvLangController(&w.win);
  // The padded upper-case name still excludes edName, so exclusions are trimmed and matched
  // regardless of case.
  lc->setExcludeControls(std::vector<std::string>{" EDNAME "});
  lc->setLangPackageName("TfrmTest");
  EXPECT_EQ(lc->FileName(), install_.dir() + "/MultiLanguage/ENG/TfrmTest.Lng");
  lc->setActive(true);
  ASSERT_TRUE(lc->Active());
  lc->ApplyTo(&w.win);

  // The document element is the window itself, even with exclusions.
  EXPECT_EQ(w.win.windowTitle().toStdString(), "Component groups");
  EXPECT_EQ(w.win.toolTip().toStdString(), "Main window");
  EXPECT_EQ(prop(w.c("lblHead"), "Caption"), "Head");
  EXPECT_EQ(prop(w.c("lblHead"), "Font.Name"), "WenQuanYi Zen Hei");
  // clRed reads back as 0x0000FF, with red in the low byte.
  EXPECT_EQ(PropertyFacade::get(w.c("lblHead"), "Color").toInt(), 0x0000FF);
  EXPECT_FALSE(PropertyFacade::get(w.c("lblHead"), "Visible").toBool());
  // Items_2 on a one-line list: an empty line 1 appears, the selection stays.
  EXPECT_EQ(PropertyFacade::lines(w.c("cbKind"), "Items"),
            (std::vector<std::string>{"A", "", "Third"}));
  EXPECT_EQ(static_cast<QComboBox*>(w.c("cbKind"))->currentIndex(), 0);
  // Column 1 of a one-column list view: nothing; column 0 and item 0 change.
  auto* lv = static_cast<QTreeWidget*>(w.c("lvList"));
  // Columns_1 on a one-column view adds no column, unlike Items_2 on the combo box, which pads the
  // list.
  EXPECT_EQ(lv->columnCount(), 1);
  EXPECT_EQ(prop(lv, "Columns_0.Caption"), "Code");
  EXPECT_EQ(prop(lv, "Items_0.Caption"), "X");
  // Excluded components keep their texts.
  EXPECT_EQ(prop(w.c("edName"), "Text"), "电脑");
  // Attributes the component cannot take are skipped, the rest applies.
  EXPECT_EQ(prop(w.c("lblBad"), "Caption"), "Still set");
}

TEST_F(LangTest, EventsAndActivationWhileLoading) {
  Window w;
  TKvLangController lc(&w.win);
  std::vector<std::string> events;
  lc.BeforeOpen = [&](QObject*) { events.push_back("BeforeOpen"); };
  lc.AfterOpen = [&](QObject*) { events.push_back("AfterOpen"); };
  lc.BeforeClose = [&](QObject*) { events.push_back("BeforeClose"); };
  lc.AfterClose = [&](QObject*) { events.push_back("AfterClose"); };
  // Receives the component and its package element; the expected events show the node name is the
  // class name for the window.
  lc.BeforeLoadComponent = [&](QObject* c, pugi::xml_node n) {
    events.push_back("Before " + c->objectName().toStdString() + "/" + n.name());
  };
  lc.AfterLoadComponent = [&](QObject* c, pugi::xml_node) {
    events.push_back("After " + c->objectName().toStdString());
  };
  lc.setLangPackageName("TfrmTest");

  // Activation during loading is only remembered; opening and its events happen at endLoading.
  lc.beginLoading();
  lc.setActive(true);
  EXPECT_FALSE(lc.Active());  // only remembered while loading
  EXPECT_TRUE(events.empty());
  lc.endLoading();
  EXPECT_TRUE(lc.Active());
  lc.setActive(true);  // no change, no events
  // Every child is excluded, so only the window element raises the load-component events in the
  // expected list.
  lc.Reader().setExcludeControls({"lblHead", "cbKind", "lvList", "edName", "lblBad"});
  lc.ApplyTo(&w.win);
  lc.setActive(false);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "Before frmTest/TfrmTest",
                                              "After frmTest", "BeforeClose", "AfterClose"}));
  EXPECT_FALSE(lc.Active());
  try {
    // Reader is only available while active and throws otherwise.
    lc.Reader();
    FAIL() << "reader while inactive";
  } catch (const LanguageControllerError& e) {
    EXPECT_STREQ(e.what(), "No active LanguageController!");
  }
}

TEST_F(LangTest, XmlLinesComeBeforeTheFileAndANewFileNameDeactivates) {
  Window w;
  TKvLangController lc;
  lc.setLangPackageName("TfrmTest");
  // Lines set here are used in place of the package file while the controller is active.
  lc.setXmlLines({"<TfrmTest Caption=\"From lines\">", "</TfrmTest>"});
  lc.setActive(true);
  lc.ApplyTo(&w.win);
  EXPECT_EQ(w.win.windowTitle().toStdString(), "From lines");
  // A new package name drops the lines and deactivates, so stale text cannot be applied to another
  // window.
  lc.setLangPackageName("Other");
  EXPECT_FALSE(lc.Active());
  EXPECT_TRUE(lc.XmlLines().empty());
}

TEST_F(LangTest, MissingOrMalformedPackagesRaiseClearErrors) {
  TLanguageController lc;
  try {
    lc.setActive(true);
    FAIL() << "activated without a file";
  } catch (const LanguageControllerError& e) {
    EXPECT_STREQ(e.what(), "Cannot Find File !");
  }
  lc.setFileName(install_.path("nope.Lng"));
  EXPECT_THROW(lc.setActive(true), LanguageControllerError);

  // These cover a mismatched tag, an unclosed attribute, binary bytes, an empty file and a
  // declaration with no element; each must fail activation with a non-empty message.
  const char* bad[] = {
      "<TfrmTest Caption='x'><unclosed></TfrmTest>",
      "<TfrmTest Caption='no end",
      "\x01\x02\xFF\xFE binary",
      "",
      "<?xml version=\"1.0\"?>",
  };
  for (const char* text : bad) {
    install_.write("bad.Lng", text);
    TLanguageController one;
    one.setFileName(install_.path("bad.Lng"));
    try {
      one.setActive(true);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const LanguageControllerError& e) {
      EXPECT_STRNE(e.what(), "") << text;
    }
    EXPECT_FALSE(one.Active());
    // Even with a malformed file reachable by a relative path, GetLangMessage falls back to the
    // default instead of throwing.
    EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "../../bad", "sSaved", "默认"), "默认");
  }
}

TEST_F(LangTest, MessagesWithDefaults) {
  // The client and server folders both resolve to the same package in this install.
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "TfrmTest", "sSaved", "已保存"),
            "Saved.");
  EXPECT_EQ(TLanguageController::GetLangMessage(dtServer, "TfrmTest", "sSaved", "已保存"),
            "Saved.");
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "TfrmTest", "sMissing", "缺省"), "缺省");
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "NoPackage", "sSaved", "缺省"), "缺省");
  // Identifiers XPath cannot hold give the default rather than an error.
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "TfrmTest", "s'][", "缺省"), "缺省");
  // A message element without Msg, and a component element: the default.
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "TfrmTest", "lblHead", "缺省"), "缺省");
}

TEST_F(LangTest, PackagesInGbEncodingAreDecoded) {
  // The package is stored as GBK bytes under a GB2312 declaration, so reading it must decode to
  // the same characters.
  std::string xml = wideToMultiByte(
      kCodePageGbk,
      utf8ToUtf16("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<TfrmGb Caption=\"组件群维护\">"
                  "<sHello Msg=\"你好\"/></TfrmGb>"));
  install_.write("MultiLanguage/ENG/TfrmGb.Lng", xml);
  EXPECT_EQ(TLanguageController::GetLangMessage(dtClient, "TfrmGb", "sHello", ""), "你好");
  Window w;
  TKvLangController lc;
  // TranslateByClasses returns 1, since of the two classes only TfrmGb has a package here.
  EXPECT_EQ(lc.TranslateByClasses(&w.win, {"TKvForm", "TfrmGb"}), 1);
  EXPECT_EQ(w.win.windowTitle().toStdString(), "组件群维护");
}

TEST(LangFolderTest, FolderFromTheUserInterfaceCodePage) {
  struct Case {
    const char* uiCodePage;
    unsigned systemCodePage;
    const char* language;  // empty: no folder
  };
  // Code page 950 gives CHT and 936 gives CHS. With no screen code page, a 1252 system gives ENG.
  // A 1252 screen on a 936 system gives no folder.
  const Case cases[] = {
      {"950", 936, "CHT"},
      {"936", 936, "CHS"},
      {"", 1252, "ENG"},
      {"1252", 936, ""},
  };
  for (const auto& c : cases) {
    kvtest::TempInstall install(c.uiCodePage);
    for (const char* lang : {"CHS", "CHT", "ENG"})
      std::filesystem::create_directories(install.path(std::string("MultiLanguage/") + lang));
    setSystemCodePage(c.systemCodePage);
    std::string folder = TLanguageController::LanguageFolder(dtClient);
    setSystemCodePage(0);
    std::string expected =
        *c.language ? install.dir() + "/MultiLanguage/" + c.language + "/" : std::string();
    EXPECT_EQ(folder, expected) << c.uiCodePage << " on " << c.systemCodePage;
  }
  // A language whose folder does not exist gives no folder.
  kvtest::TempInstall bare("950");
  // This install has no MultiLanguage folders, so even CHT gives nothing.
  EXPECT_EQ(TLanguageController::LanguageFolder(dtClient), "");
}

TEST(LangShippedPackageTest, EnglishRootWindowPackage) {
  // The build copies the shipped packages beside the programs.
  std::string bin = TTranslator::moduleFolder();
  kvtest::TempInstall install;
  // ClientPath points the install at the program folder, so the lookup finds the packages copied
  // there.
  kvtest::writeFile(install.path("registry.ini"),
                    "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\nClientPath=" + bin + "\n");
  // System code page 1252 selects the ENG folder, as the case table above shows.
  setSystemCodePage(1252);
  std::string title =
      TLanguageController::GetLangMessage(dtClient, "TfrmRadical", "sErrorTitle", "");
  setSystemCodePage(0);
  EXPECT_EQ(title, "Error!!");
}

}  // namespace
}  // namespace kv
