// Labelled edits, look-up buttons and the numbered pictures.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "WidgetTestSupport.h"
#include "platform/qt/DataAware.h"
#include "platform/qt/DialogService.h"
#include "platform/qt/PropertyFacade.h"
#include "widgets/F2Button.h"
#include "widgets/LabelledEdits.h"
#include "widgets/LookUpRequest.h"
#include "widgets/PictureLibrary.h"

using namespace kv;

namespace {

// A window that records the look-up requests it receives.
class LookUpWindow : public QWidget {
 public:
  // The control named by each look-up request is stored here, in the order the requests arrive.
  std::vector<QWidget*> requests;
  // A request event is consumed, by returning true, after it is recorded. Every other event goes
  // on to QWidget::event.
  bool event(QEvent* e) override {
    if (e->type() == LookUpRequestEvent::eventType()) {
      requests.push_back(static_cast<LookUpRequestEvent*>(e)->control());
      return true;
    }
    return QWidget::event(e);
  }
};

}  // namespace

// The label is placed at the default spacing of 4, on the chosen side. On the left or right it is
// centred vertically: 50 + (21 - 40) / 2 is 50 - 9, which is 41.
TEST(LabelledEdit, LabelIsPlacedByPositionAndSpacing) {
  QWidget w;
  w.resize(400, 200);
  auto* e = new TKvDBEdit(&w);
  test::showActive(w);  // a hidden widget reports its moves when it is shown
  e->setGeometry(100, 50, 120, 21);
  e->setCaption(QStringLiteral("主件"));
  QLabel* l = e->editLabel();
  ASSERT_EQ(l->objectName(), QStringLiteral("EditLabel"));
  // The label is a sibling of the edit, not its child, so it can sit outside the edit's rectangle.
  EXPECT_EQ(l->parentWidget(), &w);
  EXPECT_EQ(l->buddy(), e);
  // Making the label taller than the edit makes the centring offset negative.
  l->setFixedSize(40, 40);  // taller than the edit
  struct Case {
    TLabelPosition pos;
    QPoint at;
  };
  const Case cases[] = {
      {EditLabel::lpAbove, {100, 50 - 40 - 4}},
      {EditLabel::lpBelow, {100, 50 + 21 + 4}},
      {EditLabel::lpLeft, {100 - 40 - 4, 50 + (21 - 40) / 2}},  // -19 / 2 is -9
      {EditLabel::lpRight, {100 + 120 + 4, 41}},
  };
  for (const auto& c : cases) {
    e->setLabelPosition(c.pos);
    EXPECT_EQ(l->pos(), c.at) << c.pos;
  }
  e->setLabelSpacing(-3);  // ignored
  EXPECT_EQ(e->labelSpacing(), 4);
  e->setLabelSpacing(10);
  // Right of the edit at spacing 10: 100 + 120 + 10 is 230, with y still 41.
  EXPECT_EQ(l->pos(), QPoint(230, 41));
  e->move(0, 100);
  // Moving the edit to (0, 100) takes the label along: 0 + 120 + 10 is 130, and 100 - 9 is 91.
  EXPECT_EQ(l->pos(), QPoint(130, 91));
}

// The button is a square as tall as the edit, placed 2 px to its right by default: 80 + 100 + 2 is
// 182. Enabled state, visibility and parent pass from the edit to its label and its button.
TEST(LabelledEdit, LabelAndButtonFollowParentStateAndVisibility) {
  QWidget w, other;
  w.resize(300, 100);
  auto* e = new TKvBtnDBEdit(&w);
  test::showActive(w);
  e->setGeometry(80, 10, 100, 22);
  EXPECT_EQ(e->button()->objectName(), QStringLiteral("F2Button"));
  EXPECT_EQ(e->button()->geometry(), QRect(182, 10, 22, 22));
  e->setButtonSpacing(5);
  EXPECT_EQ(e->button()->geometry().left(), 185);
  e->setEnabled(false);
  EXPECT_FALSE(e->editLabel()->isEnabled());
  EXPECT_FALSE(e->button()->isEnabled());
  e->hide();
  EXPECT_TRUE(e->editLabel()->isHidden());
  EXPECT_TRUE(e->button()->isHidden());
  e->show();
  EXPECT_FALSE(e->editLabel()->isHidden());
  e->setParent(&other);
  EXPECT_EQ(e->editLabel()->parentWidget(), &other);
  EXPECT_EQ(e->button()->parentWidget(), &other);
  delete e;  // takes its label and button along
  EXPECT_TRUE(other.findChildren<QLabel*>().isEmpty());
}

// Inside the ComponentLoading scope, binding a field gives the control the field's display label
// as its caption. A caption set before a later binding is kept.
TEST(LabelledEdit, DataAwareEditsTakeTheFieldLabelWhileLoading) {
  ClientDataSet ds("cdsMain");
  ds.addField("CC001", FieldType::String, 20).setDisplayLabel("主件");
  ds.addField("CC002", FieldType::String, 10).setDisplayLabel("元件群组");
  DataSource src(&ds);
  QWidget w;
  TKvDBEdit* loaded;
  TKvDBComboBox* combo;
  {
    ComponentLoading loading;
    loaded = new TKvDBEdit(&w);
    loaded->setDataSource(&src);
    loaded->setDataField("CC001");
    combo = new TKvDBComboBox(&w);
    combo->setDataSource(&src);
    combo->setDataField("CC002");
  }
  EXPECT_EQ(loaded->caption(), QStringLiteral("主件"));
  EXPECT_EQ(combo->caption(), QStringLiteral("元件群组"));
  auto* later = new TKvDBEdit(&w);
  later->setCaption(QStringLiteral("自定"));
  later->setDataSource(&src);
  later->setDataField("CC001");
  EXPECT_EQ(later->caption(), QStringLiteral("自定"));
}

// Properties are set and read by name: enumerations go as their names ("lpAbove"), GlyphIndex goes
// to the button, and ButtonHint becomes the button's tooltip.
TEST(LabelledEdit, PropertiesBySystemNames) {
  QWidget w;
  auto* e = new TKvBtnDBEdit(&w);
  auto* c = new TKvComboBox(&w);
  PropertyFacade::set(e, "Caption", std::string("备注"));
  EXPECT_EQ(e->editLabel()->text(), QStringLiteral("备注"));
  PropertyFacade::set(e, "LabelPosition", std::string("lpAbove"));
  EXPECT_EQ(e->labelPosition(), EditLabel::lpAbove);
  EXPECT_EQ(PropertyFacade::get(e, "LabelPosition").toString(), "lpAbove");
  PropertyFacade::set(e, "GlyphIndex", 11);
  EXPECT_EQ(e->button()->glyphIndex(), 11);
  PropertyFacade::set(e, "ButtonHint", std::string("常用语查询"));
  EXPECT_EQ(e->button()->toolTip(), QStringLiteral("常用语查询"));
  PropertyFacade::set(c, "Caption", std::string("状态"));
  EXPECT_EQ(c->editLabel()->text(), QStringLiteral("状态"));
  PropertyFacade::set(c, "LabelSpacing", 7);
  EXPECT_EQ(c->labelSpacing(), 7);
}

// A number from 1 to maxBmpId gives one glyph and no text. The number 0 gives the text "0" and no
// glyph, and a number past the top gives no glyph at all.
TEST(GSpeedButton, GlyphIndexLoadsPicturesByNumber) {
  TGSpeedButton b;
  b.setGlyphIndex(PictureLibrary::kLookUpGlyph);
  EXPECT_TRUE(b.hasGlyph());
  EXPECT_TRUE(b.text().isEmpty());
  EXPECT_EQ(b.numGlyphs(), 1);
  b.setGlyphIndex(0);
  EXPECT_FALSE(b.hasGlyph());
  EXPECT_EQ(b.text(), QStringLiteral("0"));
  b.setGlyphIndex(PictureLibrary::maxBmpId() + 1);
  EXPECT_FALSE(b.hasGlyph());
  // Every number up to the highest has a picture, from the theme or drawn.
  for (int id = 1; id <= PictureLibrary::maxBmpId(); ++id) {
    QPixmap pm;
    EXPECT_TRUE(PictureLibrary::loadBmp(id, pm)) << id;
    EXPECT_EQ(pm.height(), 16) << id;
  }
  EXPECT_EQ(PictureLibrary::named("CHECKED").size(), QSize(13, 13));
}

// The button sits 2 px right of its edit and is as tall as it: 10 + 100 + 2 is 112, and after the
// resize 10 + 150 + 2 is 162. A second button that names the same edit is refused with one
// message.
TEST(F2Button, ServesOneEditAndSendsTheLookUpRequest) {
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  LookUpWindow w;
  w.resize(300, 100);
  auto* edit = new QLineEdit(&w);
  auto* b1 = new TF2Button(&w);
  auto* b2 = new TF2Button(&w);
  test::showActive(w);
  edit->setGeometry(10, 10, 100, 24);
  EXPECT_EQ(b1->glyphIndex(), 8);
  EXPECT_TRUE(b1->setF2Control(edit));
  EXPECT_EQ(b1->geometry(), QRect(112, 10, 24, 24));
  edit->resize(150, 24);
  EXPECT_EQ(b1->geometry().left(), 162);
  EXPECT_FALSE(b2->setF2Control(edit));
  EXPECT_EQ(b2->f2Control(), nullptr);
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->last().text, "不能同时有两个 F2Button 指到同一个 Edit.");
  // A click sends the request with the edit and moves focus to it. When the edit is disabled, or
  // the button has no edit, a click sends nothing.
  QTest::mouseClick(b1, Qt::LeftButton);
  ASSERT_EQ(w.requests.size(), 1u);
  EXPECT_EQ(w.requests[0], edit);
  EXPECT_TRUE(edit->hasFocus());
  edit->setEnabled(false);
  QTest::mouseClick(b1, Qt::LeftButton);
  EXPECT_EQ(w.requests.size(), 1u);
  QTest::mouseClick(b2, Qt::LeftButton);  // no edit: nothing
  EXPECT_EQ(w.requests.size(), 1u);
}

// With no OnDialog set, a click posts a look-up request to the window. Once OnDialog is set, the
// handler runs instead and no request is sent.
TEST(TKvBtnDBEdit, ButtonSendsTheRequestUnlessTheWindowHandlesIt) {
  LookUpWindow w;
  auto* e = new TKvBtnDBEdit(&w);
  e->setGeometry(60, 10, 100, 24);
  test::showActive(w);
  QTest::mouseClick(e->button(), Qt::LeftButton);
  ASSERT_EQ(w.requests.size(), 1u);
  EXPECT_EQ(w.requests[0], e);
  int dialogs = 0;
  e->OnDialog = [&](TKvBtnDBEdit&) { ++dialogs; };
  QTest::mouseClick(e->button(), Qt::LeftButton);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(w.requests.size(), 1u);
}
