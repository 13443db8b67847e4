// The code converter on values and on real Qt windows, checked through the
// property facade.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/qt/PropertyFacade.h"
#include "services/CodeConverter.h"

namespace kv {
namespace {

// Code page 950 is Big5 and 936 is GB. Both modes are 2, which ConvertValue treats as simplified
// to traditional. So form text and FromDatabase come out traditional, and ToDatabase goes back to
// simplified.
CodeConverterSettings big5Screen() {  // traditional screen over simplified data
  CodeConverterSettings s;
  s.systemCodePage = "950";
  s.uiCodePage = "950";
  s.dbCodePage = "936";
  s.uiMode = 2;
  s.dbMode = 2;
  return s;
}

// Screen mode 4 leaves widget text as it is but still sets fonts, as
// ModeFourConvertsNoTextButSetsFonts checks. Database mode 1 reads traditional data as simplified
// and writes simplified text back as traditional.
CodeConverterSettings gbScreenOnBig5System() {
  CodeConverterSettings s;
  s.systemCodePage = "950";
  s.uiCodePage = "936";
  s.dbCodePage = "950";
  s.uiMode = 4;
  s.dbMode = 1;
  return s;
}

// Reads through the property facade by its path syntax, such as "Panels_0.Text" or "Items_1.Text",
// and flattens the result to a string.
std::string prop(QObject* o, const char* path) { return PropertyFacade::get(o, path).toString(); }

// A window with one component of every kind the converter knows.
struct Window {
  QWidget win;
  Window() {
    win.setObjectName("frmTest");
    win.setWindowTitle("单据维护");
    // The object names set here are what c() and the facade paths in the tests look up, so
    // renaming one breaks the matching expectations.
    auto add = [this](QObject* o, const char* name) {
      o->setObjectName(name);
      return o;
    };
    add(new QLabel("单头", &win), "lblHead");
    auto* btn = new QPushButton("确定", &win);
    btn->setToolTip("保存单据");
    add(btn, "btnOK");
    auto* cb = new QComboBox(&win);
    cb->addItems({"采购件", "外购件"});
    cb->setCurrentIndex(1);
    add(cb, "cbKind");
    add(new QPlainTextEdit("备注\n第二行", &win), "mmRemark");
    add(new QLineEdit("电脑", &win), "edName");
    auto* sb = new QStatusBar(&win);
    sb->addWidget(new QLabel("就绪", sb));
    sb->addWidget(new QLabel("记录数", sb));
    add(sb, "sbMain");
    auto* lv = new QTreeWidget(&win);
    lv->setRootIsDecorated(false);
    lv->setHeaderLabels({"编号", "名称"});
    new QTreeWidgetItem(lv, QStringList{"001", "电脑"});
    add(lv, "lvList");
    auto* tv = new QTreeWidget(&win);
    auto* root = new QTreeWidgetItem(tv, QStringList{"根节点"});
    new QTreeWidgetItem(root, QStringList{"子节点"});
    add(tv, "tvTree");
    auto* tabs = new QTabBar(&win);
    tabs->addTab("单头");
    tabs->addTab("单身");
    tabs->setCurrentIndex(1);
    add(tabs, "tsPages");
    auto* grid = new QTableWidget(1, 1, &win);
    grid->setItem(0, 0, new QTableWidgetItem("数量"));
    grid->setHorizontalHeaderItem(0, new QTableWidgetItem("用量"));
    add(grid, "sgGrid");
    auto* menu = new QMenuBar(&win);
    add(menu, "mnMain");
    add(new QAction("打开", &win), "miOpen");
    auto* pages = new QTabWidget(&win);
    add(pages, "pgHead");
    // The page has no parent until addTab reparents it into the tab widget, which is what lets c()
    // find it from win.
    auto* page = new QWidget;
    page->setObjectName("tbsMain");
    pages->addTab(page, "设置");
  }
  // This yields nullptr for an unknown name; the static_casts in the tests assume the name exists.
  QObject* c(const char* name) { return win.findChild<QObject*>(name); }
};

TEST(CodeConverterFormTest, ConvertsEveryKindOfComponent) {
  TCodeConverter conv(big5Screen());
  Window w;
  // The third argument false leaves trees and string grids alone, which the two checks after the
  // existing comment below rely on.
  conv.ConvertForm(&w.win, false, false);

  EXPECT_EQ(w.win.windowTitle().toStdString(), "單據維護");
  EXPECT_EQ(prop(w.c("lblHead"), "Caption"), "單頭");
  EXPECT_EQ(prop(w.c("btnOK"), "Caption"), "確定");
  EXPECT_EQ(prop(w.c("btnOK"), "Hint"), "保存單據");
  EXPECT_EQ(prop(w.c("cbKind"), "Items"), "採購件\n外購件");
  EXPECT_EQ(PropertyFacade::get(w.c("cbKind"), "ItemIndex").toInt(), 1);
  // Converting also switches the combo box to owner-drawn style, and the check on mnMain shows the
  // menu bar gets the kvOwnerDraw property.
  EXPECT_EQ(prop(w.c("cbKind"), "Style"), "csOwnerDrawFixed");
  EXPECT_EQ(prop(w.c("mmRemark"), "Lines"), "備註\n第二行");
  EXPECT_EQ(prop(w.c("edName"), "Text"), "電腦");
  EXPECT_EQ(prop(w.c("sbMain"), "Panels_0.Text"), "就緒");
  EXPECT_EQ(prop(w.c("sbMain"), "Panels_1.Text"), "記錄數");
  EXPECT_EQ(prop(w.c("lvList"), "Columns_0.Caption"), "編號");
  EXPECT_EQ(prop(w.c("lvList"), "Items_0.Caption"), "001");
  EXPECT_EQ(prop(w.c("lvList"), "Items_0.SubItems"), "電腦");
  EXPECT_EQ(prop(w.c("tsPages"), "Tabs"), "單頭\n單身");
  EXPECT_EQ(PropertyFacade::get(w.c("tsPages"), "ItemIndex").toInt(), 1);
  EXPECT_EQ(prop(w.c("miOpen"), "Caption"), "打開");
  EXPECT_EQ(prop(w.c("tbsMain"), "Caption"), "設置");
  EXPECT_TRUE(w.c("mnMain")->property("kvOwnerDraw").toBool());
  // Tree and string grid only when asked to go deep.
  EXPECT_EQ(prop(w.c("tvTree"), "Items_1.Text"), "子节点");
  EXPECT_EQ(static_cast<QTableWidget*>(w.c("sgGrid"))->item(0, 0)->text().toStdString(), "数量");
  // Fonts: the CJK family with the Big5 character set.
  EXPECT_EQ(prop(w.c("lblHead"), "Font.Name"), TCodeConverter::cjkFontFamily());
  EXPECT_EQ(PropertyFacade::get(w.c("lblHead"), "Font.Charset").toInt(), 136);
}

TEST(CodeConverterFormTest, DeepConvertsTreesAndGrids) {
  TCodeConverter conv(big5Screen());
  Window w;
  // Passing true as the third argument also converts tree items and grid cells.
  conv.ConvertForm(&w.win, false, true);
  EXPECT_EQ(prop(w.c("tvTree"), "Items_0.Text"), "根節點");
  EXPECT_EQ(prop(w.c("tvTree"), "Items_1.Text"), "子節點");
  auto* grid = static_cast<QTableWidget*>(w.c("sgGrid"));
  EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "數量");
  // 用量 is written the same in both scripts, so this only shows the header text survives deep
  // conversion unchanged.
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text().toStdString(), "用量");
}

TEST(CodeConverterFormTest, ModeFourConvertsNoTextButSetsFonts) {
  TCodeConverter conv(gbScreenOnBig5System());
  // A translator is loaded even though this screen mode converts no text, because fonts are still
  // set.
  ASSERT_NE(conv.translator(), nullptr);
  Window w;
  conv.ConvertForm(&w.win, false, true);
  EXPECT_EQ(prop(w.c("lblHead"), "Caption"), "单头");
  EXPECT_EQ(prop(w.c("btnOK"), "Hint"), "保存单据");
  EXPECT_EQ(prop(w.c("cbKind"), "Items"), "采购件\n外购件");
  EXPECT_EQ(prop(w.c("tvTree"), "Items_0.Text"), "根节点");
  EXPECT_EQ(prop(w.c("lblHead"), "Font.Name"), TCodeConverter::cjkFontFamily());
  // 134 is the GB2312 character set, matching the GB screen code page 936; the Big5 case above
  // gives 136.
  EXPECT_EQ(PropertyFacade::get(w.c("lblHead"), "Font.Charset").toInt(), 134);
  // Text values pass unchanged for display in this mode.
  EXPECT_EQ(conv.ToDisplay("单头").toString(), "单头");
}

TEST(CodeConverterFormTest, ModeZeroHasNoTranslatorAndTouchesNothing) {
  CodeConverterSettings s;                                  // all 936, modes 0
  TCodeConverter conv(s, nullptr, "libNoSuchLanguage.so");  // never loaded
  EXPECT_EQ(conv.translator(), nullptr);
  Window w;
  conv.ConvertForm(&w.win, false, true);
  EXPECT_EQ(prop(w.c("lblHead"), "Caption"), "单头");
  // With no translator, GBToBig5 hands its input back unchanged.
  EXPECT_EQ(conv.GBToBig5("国"), "国");
}

TEST(CodeConverterFormTest, InstructionListLimitsWhatIsConverted) {
  TCodeConverter conv(big5Screen());
  Window w;
  QFont before = static_cast<QWidget*>(w.c("lblHead"))->font();
  // One instruction is a (component, property) pair and one is a bare name. "LBLHEAD" still
  // reaches lblHead, so names match regardless of case.
  Variant list = Variant::arrayOf({Variant::arrayOf({"btnOK", "caption"}), Variant("LBLHEAD")});
  conv.ConvertFormWithList(&w.win, list, false);

  ASSERT_EQ(conv.instructions().size(), 2u);
  // A pair is stored as the name and the property joined by the byte 0x03.
  EXPECT_EQ(conv.instructions()[0], std::string("btnOK\x03") + "caption");
  // Everything of btnOK but its caption.
  EXPECT_EQ(prop(w.c("btnOK"), "Caption"), "确定");
  EXPECT_EQ(prop(w.c("btnOK"), "Hint"), "保存單據");
  EXPECT_FALSE(PropertyFacade::get(w.c("btnOK"), "ParentFont").toBool());
  // The name alone: generic properties untouched, the parent font let go.
  EXPECT_EQ(prop(w.c("lblHead"), "Caption"), "单头");
  EXPECT_EQ(static_cast<QWidget*>(w.c("lblHead"))->font().family(), before.family());
  EXPECT_FALSE(PropertyFacade::get(w.c("lblHead"), "ParentFont").toBool());
  // Components without an instruction are converted as usual.
  EXPECT_EQ(prop(w.c("edName"), "Text"), "電腦");
}

TEST(CodeConverterFormTest, CaptionOnlyOnABig5System) {
  CodeConverterSettings s = big5Screen();
  s.systemCodePage = "936";
  TCodeConverter conv(s);
  QWidget win;
  win.setWindowTitle("单据");
  conv.ConvertCaption(&win);
  EXPECT_EQ(win.windowTitle().toStdString(), "单据");
}

// ---------------------------------------------------------------- values

struct ValueCase {
  const char* what;
  int kind;
  Variant in;
  Variant out;
};

TEST(CodeConverterValueTest, ConvertValueByKind) {
  TCodeConverter conv(big5Screen());
  Variant nested = Variant::arrayOf({"国", Variant::arrayOf({"电", Null}), 7});
  Variant nestedOut = Variant::arrayOf({"國", Variant::arrayOf({"電", Null}), 7});
  const ValueCase cases[] = {
      {"to traditional", 2, "国家", "國家"},
      {"to simplified", 1, "國家", "国家"},
      {"kind 0", 0, "国家", "国家"},
      {"kind 4", 4, "国家", "国家"},
      {"null", 2, Null, Null},
      {"unassigned", 2, Variant(), Variant()},
      {"integer keeps its type", 2, 5, 5},
      {"wide text stays wide", 2, Variant(u"国"), Variant(u"國")},
      {"nested arrays", 2, nested, nestedOut},
  };
  for (const auto& c : cases) {
    Variant r = conv.ConvertValue(c.kind, c.in);
    // The type is compared on its own so the integer and wide-text cases prove the kind of value
    // is kept, not just an equal value.
    EXPECT_EQ(r.type(), c.out.type()) << c.what;
    EXPECT_TRUE(r == c.out) << c.what << ": " << r.toString();
  }
}

TEST(CodeConverterValueTest, TwoDimensionalArraysKeepBounds) {
  TCodeConverter conv(big5Screen());
  // Bounds run 1 to 2 in the first dimension and 0 to 1 in the second, as the at() calls show. The
  // converted copy must keep the lower bound 1 rather than rebasing to 0.
  Variant a = Variant::array2(1, 2, 0, 1);
  a.at(1, 0) = "国";
  a.at(1, 1) = 3.5;
  a.at(2, 0) = Variant::arrayOf({"电"});
  Variant r = conv.ConvertValue(2, a);
  EXPECT_EQ(r.lowBound(1), 1);
  EXPECT_EQ(r.at(1, 0).toString(), "國");
  EXPECT_EQ(r.at(1, 1).toFloat(), 3.5);
  EXPECT_EQ(r.at(2, 0)[0].toString(), "電");
  // An element never assigned stays empty after conversion.
  EXPECT_TRUE(r.at(2, 1).isEmpty());
}

TEST(CodeConverterValueTest, DatabaseAndDisplayDirections) {
  TCodeConverter big5(big5Screen());  // screen Big5, data GB: db mode 2
  EXPECT_EQ(big5.FromDatabase("国").toString(), "國");
  EXPECT_EQ(big5.ToDatabase("國").toString(), "国");
  EXPECT_EQ(big5.ToDisplay("国").toString(), "國");
  EXPECT_EQ(big5.FromDisplay("國").toString(), "国");

  TCodeConverter gb(gbScreenOnBig5System());  // screen GB, data Big5: db mode 1
  EXPECT_EQ(gb.FromDatabase("國").toString(), "国");
  EXPECT_EQ(gb.ToDatabase("国").toString(), "國");
  // The screen mode is 4, so text from the display passes unchanged even though the database
  // direction converts.
  EXPECT_EQ(gb.FromDisplay("国").toString(), "国");
}

TEST(CodeConverterSettingsTest, ReadsTheClientFileAndLoadsTheLibrary) {
  // The install's client settings give code page 950. The system code page is set only around
  // construction and reset to 0 so later tests see the default.
  kvtest::TempInstall install("950");
  setSystemCodePage(950);
  TCodeConverter conv;
  setSystemCodePage(0);
  EXPECT_EQ(conv.objectName().toStdString(), "KvConverter");
  EXPECT_EQ(conv.uiCodePage(), "950");
  EXPECT_EQ(conv.uiMode(), 2);
  EXPECT_EQ(conv.dbMode(), 2);
  ASSERT_NE(conv.translator(), nullptr);
  EXPECT_EQ(conv.GBToBig5("国"), "國");
}

TEST(CodeConverterSettingsTest, MissingLibraryFailsConstruction) {
  try {
    TCodeConverter conv(big5Screen(), nullptr, "libNoSuchLanguage.so");
    FAIL() << "constructed";
  } catch (const TranslatorError& e) {
    // The message names the library that failed to load, so construction fails loudly rather than
    // leaving a converter without a translator.
    EXPECT_STREQ(e.what(), "Load Library libNoSuchLanguage.so Error!");
  }
}

// ---------------------------------------------------------------- dialogs

TEST(CodeConverterDialogTest, ShowDialogThroughTheService) {
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  QWidget win;
  win.setWindowTitle("组件群维护");
  CodeConverterSettings s;
  s.uiMode = 0;
  // The converter is parented to win, so win deletes it. Its title becomes the dialog caption
  // checked below.
  auto* conv = new TCodeConverter(s, &win);

  // The queued answer is what the scripted service returns for the next dialog shown.
  dialogs->pushAnswer(mrCancel);
  EXPECT_EQ(conv->ShowDialog("确定删除?", DialogKind::Confirmation, dbOK | dbCancel), mrCancel);
  const auto& shown = dialogs->last();
  EXPECT_EQ(shown.caption, "组件群维护");
  EXPECT_EQ(shown.text, "确定删除?      ");  // GB screens get six blanks
  EXPECT_EQ(shown.kind, DialogKind::Confirmation);
  EXPECT_EQ(shown.buttons, dbOK | dbCancel);
  EXPECT_EQ(shown.fontFamily, TCodeConverter::cjkFontFamily());

  // Empty text shows no dialog: mrNone comes back and the shown list still holds one entry.
  EXPECT_EQ(conv->ShowDialog("", DialogKind::Error, dbOK), mrNone);
  EXPECT_EQ(dialogs->shown().size(), 1u);
}

TEST(CodeConverterDialogTest, NoBlanksOnBig5AndMinimizedOwnerRestored) {
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  QWidget win;
  win.setWindowTitle("單據");
  auto* conv = new TCodeConverter(big5Screen(), &win);
  // The converter must restore a minimized owner before showing the dialog, which the last check
  // confirms.
  win.showMinimized();
  EXPECT_EQ(conv->ShowDialog("儲存成功", DialogKind::Information, dbOK), mrOk);
  EXPECT_EQ(dialogs->last().text, "儲存成功");
  EXPECT_FALSE(win.isMinimized());
}

}  // namespace
}  // namespace kv
