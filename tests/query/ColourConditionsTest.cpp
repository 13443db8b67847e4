// Colour conditions: the attribute texts and filter conditions, the cells
// and edits they colour, and the demo program's conditions end to end
// against the server created in process.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include "componentgroup/QuorinCD.h"
#include "dialogs/UserSettings.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DialogService.h"
#include "query/ColorComponents.h"
#include "query/ColorManager.h"
#include "query/ColorQBEForm.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dialogs/InProcessServer.h"

namespace kv {
namespace {

// ColorAttribute finds a key among the semicolon-separated key=value pairs. A missing key and an
// empty text both give an empty string.
TEST(ColorAttributes, ReadsKeysOfTheAttributeText) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"bkcolor=255;colorx=0;bold=Y", "bkcolor", "255"},
      {"bkcolor=255;colorx=0;bold=Y", "colorx", "0"},
      {"bkcolor=255;colorx=0;bold=Y", "bold", "Y"},
      {"bkcolor=255;colorx=0", "italic", ""},
      {"bkcolor=';colorx=12", "bkcolor", ""},  // a lone quote is empty
      {"bkcolor=12", "bkcolor", "12"},         // the last pair has no ";"
      {"", "bkcolor", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorAttribute(c.text, c.key), c.value) << c.text << " / " << c.key;

  // ParseColorAttributes turns the text into typed fields. The colorx value 65280 is kept as a
  // number, and italic=Y sets Italic. Bold stays false because the text has no bold key.
  TColorAttributes a = ParseColorAttributes("bkcolor=abc;colorx=65280;italic=Y");
  EXPECT_FALSE(a.Back);  // not a number: ignored
  EXPECT_EQ(a.Font, 65280u);
  EXPECT_TRUE(a.Italic);
  EXPECT_FALSE(a.Bold);
}

// Colour numbers hold blue in the high byte and red in the low byte. So 255 is pure red, 0xFF0000
// is pure blue, and 12632256 is 0xC0C0C0, which is 192 in each channel.
TEST(ColorAttributes, ColoursAreBlueGreenRedNumbers) {
  EXPECT_EQ(ColorFromBgr(255), QColor(255, 0, 0));
  EXPECT_EQ(ColorFromBgr(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(ColorFromBgr(12632256), QColor(192, 192, 192));
  // BgrFromColor reverses the byte order: red 0x12, green 0x34 and blue 0x56 give 0x563412.
  EXPECT_EQ(BgrFromColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
  // Red on red: the font turns to red 0, green 255, blue 255.
  EXPECT_EQ(InvertColor(255), 0xFFFF00u);
  // Each byte is taken from 255, so 0x80 becomes 0x7F and a mid grey inverts to a grey one step
  // darker.
  EXPECT_EQ(InvertColor(0x808080), 0x7F7F7Fu);
}

TEST(ColorFilter, NarrowsTheQueryConditionWithTheTickedConditions) {
  // Conditions start unticked, which is why the first filter text is empty.
  TColorConditions k(3);
  k[0].Value = "CC003 LIKE '%停用%'";
  k[1].Value = "CC002 = '0001'";
  k[2].Value = "X IN (SELECT Y FROM $$T)";
  EXPECT_EQ(ColorFilterText(k), "");
  // Each ticked condition is wrapped in " ( ... ) " and joined with "or". The unticked third
  // condition is left out.
  k[0].Enabled = k[1].Enabled = true;
  const std::string filter = ColorFilterText(k);
  EXPECT_EQ(filter, " ( CC003 LIKE '%停用%' ) or  ( CC002 = '0001' ) ");

  // The query and the filter are joined by "and" only when both are present. A query that already
  // contains the filter comes back unchanged, so reapplying a filter does not stack it. "$$" in
  // the filter becomes the database name followed by two dots.
  struct Case {
    std::string query, filter, expected;
  } cases[] = {
      {"CC001 = 'P1'", "", "CC001 = 'P1'"},  // nothing ticked adds nothing
      {"", filter, filter},
      {"CC001 = 'P1'", filter, "(CC001 = 'P1') and (" + filter + ")"},
      {"(A) and (" + filter + ")", filter, "(A) and (" + filter + ")"},  // already in it
      {"", " ( X IN (SELECT Y FROM $$T) ) ", " ( X IN (SELECT Y FROM DEMO..T) ) "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorFilterCondition(c.query, c.filter, "DEMO"), c.expected) << c.query;
}

// Only components with enable='Y' in the named section are returned. Condition attributes come
// through as text, a condition without msg gets an empty message, and conditions start unticked.
TEST(ColorComponentsXml, TakesEnabledComponentsOfTheSection) {
  const std::string xml =
      "<doc><colormanager><head>"
      "<component name='gdHead' enable='Y'><condition value='A=1' colorx='1' bkcolor='2' "
      "msg='甲'/><condition value='B=1' colorx='3' bkcolor='4'/></component>"
      "<component name='edCC003' enable='N'><condition value='C=1'/></component>"
      "</head><body><component name='CD004' enable='Y'/></body></colormanager></doc>";
  auto head = ReadColorComponents(xml, "head");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].Name, "gdHead");
  ASSERT_EQ(head[0].Conditions.size(), 2u);
  EXPECT_EQ(head[0].Conditions[0].Message, "甲");
  EXPECT_EQ(head[0].Conditions[1].Message, "");
  EXPECT_EQ(head[0].Conditions[1].BackColor, "4");
  EXPECT_FALSE(head[0].Conditions[0].Enabled);
  EXPECT_EQ(ReadColorComponents(xml, "body").size(), 1u);

  // XML that is never closed raises ColorXmlError with a fixed message.
  try {
    ReadColorComponents("<colormanager><head>", "head");
    FAIL() << "no error";
  } catch (const ColorXmlError& e) {
    EXPECT_STREQ(e.what(), "颜色管理xml格式错误");
  }
}

// A window with a body grid and an edit, and the colour rows of one line.
class PaintFixture : public ::testing::Test {
 protected:
  // CD003 is the key column, and each further column is named after a component and holds that
  // component's attribute text. Row C1 has colours for all three components, while row C2 has only
  // empty or quoted texts.
  void SetUp() override {
    window.setObjectName("frmTest");
    grid = new DBGrid(&window);
    grid->setObjectName("gdBody1");
    edit = new QLineEdit(&window);
    edit->setObjectName("edCC001");
    colors.fieldDefs() = {{"CD003", FieldType::String, 20, AttrKey, {}},
                          {"gdBody1", FieldType::String, 255, 0, {}},
                          {"CD004", FieldType::String, 255, 0, {}},
                          {"edCC001", FieldType::String, 255, 0, {}}};
    colors.createDataSet();
    colors.appendRecord({Variant("C1"), Variant("bkcolor=65535;colorx=0;bold=Y"),
                         Variant("bkcolor=255;colorx=255"), Variant("bkcolor=65280;colorx=255")});
    colors.appendRecord({Variant("C2"), Variant(""), Variant("bkcolor=';colorx='"), Variant("")});
    colors.first();
  }
  // Wraps the given component XML in a body section of a colormanager document.
  std::unique_ptr<TColorComponents> load(const std::string& body) {
    return TColorComponents::LoadColorComponents(
        &window, "body", "<colormanager><body>" + body + "</body></colormanager>");
  }
  struct Painted {
    QColor brush{Qt::white}, font{Qt::black};
    QFont f;
  };
  // Painting starts from white on black with a default font, so any change PaintCell makes shows
  // up. The key is matched against the CD003 column of the colours dataset.
  Painted paint(TColorComponents& c, const std::string& field, const char* key) {
    Painted p;
    c.PaintCell(*grid, field, p.brush, p.font, p.f, colors, Variant(key), "CD003");
    return p;
  }

  QWidget window;
  DBGrid* grid;
  QLineEdit* edit;
  ClientDataSet colors{"qryBodyColor"};
};

// gdBody1 names the grid itself. CD004 is no control in the window, so it becomes a component
// bound to the grid with CD004 as its field name.
TEST_F(PaintFixture, AColumnComponentTakesItsColumnFromTheWholeRow) {
  auto c = load("<component name='gdBody1' enable='Y'/><component name='CD004' enable='Y'/>");
  ASSERT_EQ(c->Items().size(), 2u);
  EXPECT_EQ(c->Items()[1]->Control, grid);
  EXPECT_EQ(c->Items()[1]->FieldName, "CD004");
  EXPECT_EQ(c->FindComponent("gdBody1", "CD004"), c->Items()[1].get());

  // CD003 has no component of its own, so it takes the row's gdBody1 text. bkcolor 65535 is
  // 0x00FFFF, with red and green at 255, which gives yellow; colorx 0 is black, and bold=Y sets
  // bold.
  Painted row = paint(*c, "CD003", "C1");
  EXPECT_EQ(row.brush, QColor(255, 255, 0));
  EXPECT_EQ(row.font, QColor(0, 0, 0));
  EXPECT_TRUE(row.f.bold());

  // bkcolor=255;colorx=255 on CD004: red, with the font inverted.
  Painted column = paint(*c, "CD004", "C1");
  EXPECT_EQ(column.brush, QColor(255, 0, 0));
  // colorx equals bkcolor here, so 0x0000FF inverts to 0xFFFF00: red 0, green 255, blue 255.
  EXPECT_EQ(column.font, QColor(0, 255, 255));
  EXPECT_FALSE(column.f.bold());  // the row's bold is not the column's

  // Empty texts, quoted values and unknown rows leave the cell alone.
  for (auto [field, key] : {std::pair{"CD003", "C2"}, {"CD004", "C2"}, {"CD003", "C9"}}) {
    Painted p = paint(*c, field, key);
    EXPECT_EQ(p.brush, QColor(Qt::white)) << field << key;
    EXPECT_EQ(p.font, QColor(Qt::black)) << field << key;
  }
}

// The edit's palette is taken before any colouring, so the later checks can compare against the
// original. SaveControlColors runs before the first ColorControls.
TEST_F(PaintFixture, EditsTakeTheCurrentRecordsColoursAndGoBack) {
  auto c = TColorComponents::LoadColorComponents(
      &window, "head",
      "<colormanager><head><component name='edCC001' enable='Y'/></head></colormanager>");
  const QColor base = edit->palette().color(QPalette::Base);
  const QColor text = edit->palette().color(QPalette::Text);
  c->SaveControlColors();
  // Record C1 gives edCC001 bkcolor 65280 (0x00FF00, green) and colorx 255 (red text). These
  // differ, so nothing is inverted.
  c->ColorControls(colors);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 255, 0));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));

  colors.next();  // a record without colours
  c->ColorControls(colors);
  EXPECT_EQ(edit->palette().color(QPalette::Base), base);

  colors.first();
  c->ColorControls(colors);
  // After colouring C1 again, restoring brings back both the base colour and the text colour.
  c->RestoreControlColors();
  EXPECT_EQ(edit->palette().color(QPalette::Base), base);
  EXPECT_EQ(edit->palette().color(QPalette::Text), text);
}

// ---------------------------------------------------------------- end to end

class ColourWindow : public test::FakeWindow {
 public:
  // Passes the window's colour hooks to the manager once one is attached. Before that, the window
  // reports no colour management and ignores the calls.
  TColorManager* manager = nullptr;
  bool ColourManaged() const override { return manager && manager->Enabled(); }
  void ResetColours() override {
    if (manager) manager->ResetColours();
  }
  void ApplyColours(ClientDataSet& rows) override {
    if (manager) manager->ApplyColours(rows);
  }
};

class DemoColours : public ::testing::Test {
 protected:
  // Dialogs go through a scripted service, so modal filters answer without a user. Colour
  // management is switched on in the user settings before open, which is where Setup reads it.
  void SetUp() override {
    service = std::make_shared<ScriptedDialogService>();
    scoped = std::make_unique<ScopedDialogService>(service);
    TUserSettings(hosted.broker).SetColorManage(true);
    open();
  }
  // Both grids are created under window before the manager is built on it. Setup runs only after
  // ConnectServer has succeeded.
  void open() {
    grid = new DBGrid(&window);
    grid->setObjectName("gdHead");
    body = new DBGrid(&window);
    body->setObjectName("gdBody1");
    dm = std::make_unique<TdmQuorin>(&fake);
    dm->SetBroker(&hosted.broker);
    dm->ApplyWindowSettings();
    manager = std::make_unique<TColorManager>(&window, *dm, hosted.broker);
    fake.manager = manager.get();
    ASSERT_TRUE(dm->ConnectServer());
    manager->Setup();
    ASSERT_TRUE(manager->Enabled());
    grid->setDataSource(&dm->dsMain);
    body->setDataSource(&dm->dsBody1);
    // The manager takes the user's own condition from QueryCondition. RunQuery reopens the colour
    // rows for the same condition before the main rows, counts the calls, and reports whether the
    // main dataset opened.
    manager->QueryCondition = [this] { return query; };
    manager->RunQuery = [this](const std::string& where) {
      ++queries;
      dm->ReopenColourRows(where);
      dm->OpenMain(where);
      return dm->cdsMain.active();
    };
  }
  // Asks the head grid for the colours of column 0 in the given row, starting from white. An
  // unchanged white means no condition coloured that row.
  QColor cellBackground(int row) {
    DBGrid::CellState cell;
    cell.row = row;
    cell.column = 0;
    cell.field = grid->fieldOfColumn(0);
    QColor bg(Qt::white), fg(Qt::black);
    QFont f;
    grid->cellColors(cell, bg, fg, f);
    return bg;
  }
  // Fetches every main row and returns the CC003 texts in row order, so an index into the result
  // is also a grid row. The dataset is left at its end.
  std::vector<std::string> remarks() {
    std::vector<std::string> out;
    dm->cdsMain.fetchAll();
    for (dm->cdsMain.first(); !dm->cdsMain.eof(); dm->cdsMain.next())
      out.push_back(dm->cdsMain.fieldByName("CC003").asString());
    return out;
  }

  test::ClientFolder folder;
  test::HostedBroker hosted;
  std::shared_ptr<ScriptedDialogService> service;
  std::unique_ptr<ScopedDialogService> scoped;
  QWidget window;
  DBGrid* grid = nullptr;
  DBGrid* body = nullptr;
  ColourWindow fake;
  std::unique_ptr<TdmQuorin> dm;
  std::unique_ptr<TColorManager> manager;
  std::string query = "BOMMC.CC001 <= 'P000020'";
  int queries = 0;
};

// Every row whose CC003 contains 停用 must be grey (192 in each channel) and carry the condition's
// message. At least one such row must exist, or the loop would check nothing.
TEST_F(DemoColours, TheHeadGridIsPaintedFromTheServersEvaluation) {
  manager->RunQuery(query);
  ASSERT_TRUE(manager->Head());
  ASSERT_TRUE(manager->Head()->FindComponent("gdHead"));
  EXPECT_EQ(manager->Head()->FindComponent("gdHead")->Conditions.size(), 2u);
  auto rows = remarks();
  ASSERT_FALSE(rows.empty());
  int stopped = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].find("停用") == std::string::npos) continue;
    ++stopped;
    EXPECT_EQ(cellBackground(static_cast<int>(r)), QColor(192, 192, 192)) << r;
    EXPECT_EQ(manager->RowMessage(static_cast<int>(r)), "停用的元件群组") << r;
  }
  EXPECT_GT(stopped, 0);
}

// After the first filter there are fewer rows, and each of them contains 停用.
TEST_F(DemoColours, TheFilterNarrowsTheUsersQueryNotTheLastFilter) {
  manager->RunQuery(query);
  const size_t all = remarks().size();
  // The scripted dialog ticks condition 0 and accepts, as a user would.
  service->pushModal([](QDialog& d) {
    static_cast<TColorQBEForm&>(d).ColorCheck(0)->setChecked(true);  // 停用
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(manager->ShowColorFilter());
  auto stopped = remarks();
  ASSERT_FALSE(stopped.empty());
  EXPECT_LT(stopped.size(), all);
  for (const auto& r : stopped) EXPECT_NE(r.find("停用"), std::string::npos) << r;

  // Only group 0001 now: the first filter is not part of the condition.
  service->pushModal([](QDialog& d) {
    auto& f = static_cast<TColorQBEForm&>(d);
    f.ColorCheck(0)->setChecked(false);
    f.ColorCheck(1)->setChecked(true);
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(manager->ShowColorFilter());
  EXPECT_EQ(manager->LastFilterCondition().find("停用"), std::string::npos);
  // rfind(..., 0) == 0 checks that the stored condition starts with "(query) and".
  EXPECT_EQ(manager->LastFilterCondition().rfind("(" + query + ") and", 0), 0u);
  dm->cdsMain.fetchAll();
  for (dm->cdsMain.first(); !dm->cdsMain.eof(); dm->cdsMain.next())
    EXPECT_EQ(dm->cdsMain.fieldByName("CC002").asString(), "0001");
}

// Condition 0 names a column the server lacks, so the filtered query fails. The manager then shows
// the error, keeps the user's query as the last condition, and leaves the main dataset open.
TEST_F(DemoColours, AFilterTheServerRefusesRunsTheQueryAgain) {
  manager->Head()->FindComponent("gdHead")->Conditions[0].Value = "NO_SUCH_COLUMN = 1";
  service->pushModal([](QDialog& d) {
    static_cast<TColorQBEForm&>(d).ColorCheck(0)->setChecked(true);
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(manager->ShowColorFilter());
  EXPECT_NE(service->last().text.find("颜色筛选出错！！"), std::string::npos);
  EXPECT_EQ(manager->LastFilterCondition(), query);
  EXPECT_TRUE(dm->cdsMain.active());
}

// Saving a change to CC003 must recolour the row at once: adding 停用 turns it grey, and removing it
// turns it back.
TEST_F(DemoColours, ASavedDocumentIsColouredByWhatItHoldsNow) {
  // Documents no other test here lists.
  query = "BOMMC.CC001 > 'P000020'";
  manager->RunQuery(query);
  auto rows = remarks();
  int row = -1;
  // Picks the first row without 停用, so its colour starts out other than grey.
  for (size_t r = 0; r < rows.size() && row < 0; ++r)
    if (rows[r].find("停用") == std::string::npos) row = static_cast<int>(r);
  ASSERT_GE(row, 0);
  const QColor grey(192, 192, 192);
  ASSERT_NE(cellBackground(row), grey);
  const std::string remark = rows[static_cast<size_t>(row)];

  // Sets the window mode the data module sees while saving. The record is put into edit state only
  // in Edit mode, because the insert case has already appended one. The mode returns to Browse
  // afterwards.
  auto save = [&](WindowMode mode, const std::string& text) {
    fake.mode = mode;
    if (mode == WindowMode::Edit) dm->cdsMain.edit();
    dm->cdsMain.fieldByName("CC003").setAsString(text);
    const bool ok = dm->SaveDocument();
    fake.mode = WindowMode::Browse;
    return ok;
  };
  // Either way: a condition that starts or stops holding.
  struct Case {
    std::string remark;
    bool grey;
  } cases[] = {{remark + "停用", true}, {remark, false}};
  for (const Case& c : cases) {
    // setRecNo counts from 1 while grid rows count from 0, hence row + 1.
    dm->cdsMain.setRecNo(row + 1);
    ASSERT_TRUE(save(WindowMode::Edit, c.remark)) << service->last().text;
    EXPECT_EQ(cellBackground(row) == grey, c.grey) << c.remark;
  }

  // A new document gets its colours too.
  fake.mode = WindowMode::Insert;
  dm->cdsMain.append();
  dm->cdsMain.fieldByName("CC001").setAsString("P000021");
  dm->cdsMain.fieldByName("CC002").setAsString("C901");
  ASSERT_TRUE(save(WindowMode::Insert, "新建后停用")) << service->last().text;
  // recNo() - 1 turns the saved record's number back into a grid row.
  EXPECT_EQ(cellBackground(dm->cdsMain.recNo() - 1), grey);
  fake.mode = WindowMode::Edit;
  // The inserted document is removed again, with the window in Edit mode.
  EXPECT_TRUE(dm->DeleteDocument());
  fake.mode = WindowMode::Browse;
}

// Unticking colour management in the filter disables the manager and hides its filter action. The
// switch is stored in the user settings, where a new broker and a new manager read it as off.
TEST_F(DemoColours, SwitchingOffInTheFilterLastsAfterARestart) {
  service->pushModal([](QDialog& d) {
    static_cast<TColorQBEForm&>(d).ColorManageCheck()->setChecked(false);
    return int(QDialog::Accepted);
  });
  manager->ShowColorFilter();
  EXPECT_FALSE(manager->Enabled());
  EXPECT_FALSE(manager->FilterAction()->isVisible());

  // A new window of the same user reads the switch again.
  test::HostedBroker again;
  EXPECT_FALSE(TUserSettings(again.broker).ColorManage());
  TColorManager next(&window, *dm, again.broker);
  next.Setup();
  EXPECT_FALSE(next.Enabled());
}

}  // namespace
}  // namespace kv
