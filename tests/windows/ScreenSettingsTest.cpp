// A company's screen settings: reading the document, moving, hiding and
// relabelling controls, laying out grid fields, required components.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "WidgetTestSupport.h"
#include "platform/qt/DBComboBox.h"
#include "services/ScreenSettings.h"
#include "widgets/LabelledEdits.h"
#include "windows/ScreenSettingsApplier.h"

using namespace kv;

namespace {

// Wraps the component XML in MT_User for company KVN02 and program BOMI21. Any grid sections go
// after Components as its siblings.
std::string doc(const std::string& components, const std::string& grids = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MT_User CompanyID=\"KVN02\" "
         "ProgID=\"BOMI21\"><Components>" +
         components + "</Components>" + grids + "</MT_User>";
}

// A window with a head panel, a foot panel and two head pages.
struct Window {
  // The root is named frmQuorin, so a Component with that ID addresses the window itself, as its
  // Caption setting does below.
  QWidget w;
  QWidget* pnlHead = new QWidget(&w);
  QWidget* pnlFoot = new QWidget(&w);
  QTabWidget* pgHead = new QTabWidget(&w);
  // The pages are created without a parent; addTab reparents them into the tab widget.
  QWidget* tbsHead1 = new QWidget;
  QWidget* tbsUDF = new QWidget;
  TKvDBEdit* edCC003 = new TKvDBEdit(tbsHead1);
  QLineEdit* edCC001C4 = new QLineEdit(tbsHead1);
  Window() {
    w.setObjectName("frmQuorin");
    pnlHead->setObjectName("pnlHead");
    pnlFoot->setObjectName("pnlFoot");
    pgHead->setObjectName("pgHead");
    tbsHead1->setObjectName("tbsHead1");
    tbsUDF->setObjectName("tbsUDF");
    pgHead->addTab(tbsHead1, "单头");
    pgHead->addTab(tbsUDF, "自定义");
    edCC003->setObjectName("edCC003");
    edCC003->setCaption("备注");
    edCC001C4->setObjectName("edCC001C4");
  }
  void apply(const std::string& xml) {
    TMT_Doc d(xml);
    // Parses the text and applies the whole document to the window in one pass.
    TScreenSettingsApplier(d, &w).ApplyToWindow();
  }
};

TEST(ScreenSettings, VisibilityFollowsTheDocumentsBooleanRule) {
  struct Case {
    const char* value;
    bool visible;
  } cases[] = {{"n", false}, {"False", false}, {"0", false}, {"N", false},
               {"Y", true},  {"", true},       {"-1", true}};
  for (const Case& c : cases) {
    Window win;
    // The same value goes to a plain edit and to the second page, so both ways of hiding are
    // checked against one rule.
    win.apply(doc(std::string("<Component ID=\"edCC001C4\"><DCVisible>") + c.value +
                  "</DCVisible></Component><Component ID=\"tbsUDF\"><DCVisible>" + c.value +
                  "</DCVisible></Component>"));
    EXPECT_EQ(!win.edCC001C4->isHidden(), c.visible) << "DCVisible " << c.value;
    // A page is hidden by its tab, not as a widget.
    EXPECT_EQ(win.pgHead->isTabVisible(1), c.visible) << "tab, DCVisible " << c.value;
  }
}

TEST(ScreenSettings, ControlsMoveToPanelsAndPagesByNameOrCaption) {
  struct Case {
    const char* place;
    const char* parent;
  } cases[] = {{"单头", "pnlHead"},       {"Header", "pnlHead"}, {"单尾", "pnlFoot"},
               {"Tail", "pnlFoot"},       {"tbsUDF", "tbsUDF"},  {"自定义", "tbsUDF"},
               {"没有这一页", "tbsHead1"}};  // naming no page leaves it where it is
  for (const Case& c : cases) {
    Window win;
    win.apply(
        doc(std::string("<Component ID=\"edCC003\"><Parent>") + c.place + "</Parent></Component>"));
    ASSERT_NE(win.edCC003->parentWidget(), nullptr);
    EXPECT_EQ(win.edCC003->parentWidget()->objectName().toStdString(), c.parent) << c.place;
  }
}

TEST(ScreenSettings, CaptionsAndPublishedPropertiesAreSetUnknownOnesSkipped) {
  Window win;
  win.apply(
      doc("<Component ID=\"edCC003\"><DisplayLabel>群组说明</DisplayLabel><Hint>说明文字</Hint>"
          "<NoSuchProperty>x</NoSuchProperty><Enabled>N</Enabled></Component>"
          "<Component ID=\"frmQuorin\"><Caption>元件群组</Caption></Component>"
          "<Component ID=\"edMissing\"><Caption>x</Caption></Component>"));
  EXPECT_EQ(win.edCC003->caption().toStdString(), "群组说明");
  EXPECT_EQ(win.edCC003->toolTip().toStdString(), "说明文字");
  EXPECT_FALSE(win.edCC003->isEnabled());
  EXPECT_EQ(win.w.windowTitle().toStdString(), "元件群组");
}

TEST(ScreenSettings, GridFieldsTakeLabelsAndAreOrderedByIndexText) {
  auto ds = test::headDataSet(2);
  TMT_Doc d(doc("",
                "<gdHead><Field ID=\"QTY\"><Index>2</Index><DisplayLabel>单位用量</DisplayLabel>"
                "</Field><Field ID=\"CC003\"><Index>10</Index><Visible>N</Visible></Field>"
                "<Field ID=\"NOPE\"><Index>0</Index></Field></gdHead>"));
  // The XML holds only a gdHead section, so asking for gdBody1 changes nothing and QTY keeps its
  // dataset label 用量.
  d.ApplyGridFields(*ds, "gdBody1");  // another grid's key: nothing
  EXPECT_EQ(ds->fieldByName("QTY").displayLabel(), "用量");
  d.ApplyGridFields(*ds, "gdHead");
  EXPECT_EQ(ds->fieldByName("QTY").displayLabel(), "单位用量");
  // Visible N on the grid field hides the dataset field. NOPE names no field in the dataset and is
  // skipped.
  EXPECT_FALSE(ds->fieldByName("CC003").visible());
  // "10" sorts before "2" as text: CC003 is placed first, then QTY moves to 2.
  EXPECT_EQ(ds->fieldByName("QTY").index(), 2);
  EXPECT_NE(ds->fieldByName("CC003").index(), 10);
}

TEST(ScreenSettings, ReadingTheDocument) {
  TMT_Doc d(
      doc("<Component ID=\"edCC003\"><Required>-1</Required><Caption>说明</Caption>"
          "</Component><Component ID=\"edCC002\"><Required>0</Required></Component>"
          "<Component ID=\"a'b]\"><Required>-1</Required></Component>",
          "<gdBody1><Field ID=\"CD004\"><Required>-1</Required><DisplayLabel>用量"
          "</DisplayLabel></Field></gdBody1>"));
  // Required IDs are returned in document order.
  EXPECT_EQ(d.RequiredComponents(), (std::vector<std::string>{"edCC003", "a'b]"}));
  EXPECT_EQ(d.RequiredFields("gdBody1"), (std::vector<std::string>{"CD004"}));
  EXPECT_EQ(d.GetComponentValue("edCC003", "Caption"), "说明");
  EXPECT_EQ(d.GetComponentValue("a'b]", "Required"), "-1");  // quotes in an ID are data
  EXPECT_EQ(d.GetComponentValue("edNone", "Caption"), "");
  EXPECT_EQ(d.GetFieldValue("gdBody1", "CD004", "DisplayLabel"), "用量");
  // The expression is taken relative to the document. The ID edCC003 is listed as CC003, while
  // a'b] comes back whole.
  EXPECT_EQ(d.ListIds("Components/*[Required='-1']"), "CC003,a'b]");
  // A malformed expression raises ScreenSettingsError rather than returning an empty list.
  EXPECT_THROW(d.ListIds("Components/*["), ScreenSettingsError);

  // Blank text is the empty document; the server's text may lack Components.
  TMT_Doc empty("  ");
  EXPECT_TRUE(empty.Components().empty());
  TMT_Doc bare("<MT_User/>");
  // A document without Components gets the element added.
  EXPECT_NE(bare.Xml().find("<Components"), std::string::npos);
  // Unclosed XML is rejected at construction.
  EXPECT_THROW(TMT_Doc("<MT_User><Components>"), ScreenSettingsError);

  // Values are read through the window's display conversion.
  d.SetConverter([](const std::string& t) { return "[" + t + "]"; });
  EXPECT_EQ(d.GetComponentValue("edCC003", "Caption"), "[说明]");
}

TEST(ScreenSettings, UserDefinedComboDefaultsFillTheirFields) {
  ClientDataSet ds("cdsMain");
  ds.fieldDefs() = {{"CC003", FieldType::String, 60, 0, {}},
                    {"UDF01", FieldType::String, 60, 0, {}},
                    {"UDF02", FieldType::String, 60, 0, {}},
                    {"UDF03", FieldType::String, 60, 0, {}},
                    {"UDF04", FieldType::String, 60, 0, {}}};
  ds.createDataSet();
  // Hidden so that a Combo default on an invisible field can be checked as skipped.
  ds.fieldByName("UDF03").setVisible(false);
  // A new row is appended for the defaults to fill.
  ds.append();
  auto combo = [](const char* id, const char* type, const char* text) {
    return std::string("<Field ID=\"") + id + "\"><ControlType>" + type +
           "</ControlType><DefaultText>" + text + "</DefaultText></Field>";
  };
  // Only UDF01 is a visible Combo with a non-blank text on a UDF field, so it alone is filled.
  // CC003 is a visible Combo with text but is still left. UDF02 is an Edit, UDF03 is hidden, and
  // UDF04 is blank once trimmed.
  TMT_Doc d(doc("", "<gdHead>" + combo("CC003", "Combo", "x") + combo("UDF01", "Combo", " 甲 ") +
                        combo("UDF02", "Edit", "y") + combo("UDF03", "Combo", "z") +
                        combo("UDF04", "Combo", "  ") + "</gdHead>"));
  d.ApplyGridDefaults(ds, "gdHead");
  EXPECT_EQ(ds.fieldByName("UDF01").asString(), "甲");  // trimmed
  for (const char* untouched : {"CC003", "UDF02", "UDF03", "UDF04"})
    EXPECT_EQ(ds.fieldByName(untouched).asString(), "") << untouched;
}

// A new document takes the default texts of the data-aware combo boxes; a
// combo over a closed dataset or a plain edit is left alone.
TEST(ScreenSettings, DefaultTextsFillTheCombosFields) {
  auto ds = test::headDataSet(1);
  DataSource source(ds.get());
  QWidget w;
  auto* cboCC002 = new DBComboBox(&w);
  cboCC002->setObjectName("cboCC002");
  cboCC002->setDataSource(&source);
  cboCC002->setDataField("CC002");
  auto* edCC003 = new TKvDBEdit(&w);
  edCC003->setObjectName("edCC003");
  edCC003->setDataSource(&source);
  edCC003->setDataField("CC003");
  TMT_Doc d(
      doc("<Component ID=\"cboCC002\"><defaulttext>G09</defaulttext></Component>"
          "<Component ID=\"edCC003\"><DefaultText>x</DefaultText></Component>"));
  ds->append();
  TScreenSettingsApplier(d, &w).ApplyDefaultTexts();
  EXPECT_EQ(ds->fieldByName("CC002").asString(), "G09");
  EXPECT_EQ(ds->fieldByName("CC003").asString(), "");
  // The row is cancelled and the dataset closed, so the second apply meets a closed dataset and
  // must neither write nor throw.
  ds->cancel();
  ds->close();
  TScreenSettingsApplier(d, &w).ApplyDefaultTexts();  // closed: nothing, no error
}

}  // namespace
