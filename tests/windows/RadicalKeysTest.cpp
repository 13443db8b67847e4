// The root window's keys: look-up keys with the active control, the look-up
// request of look-up buttons, Enter to the next field outside grids.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

#include "WidgetTestSupport.h"
#include "widgets/GSpeedButton.h"
#include "widgets/LabelledEdits.h"
#include "windows/RadicalForm.h"

using namespace kv;

namespace {

// Records the key code and control of every F2 and F3 after the base handler has run. When swallow
// is set, F2's key is then zeroed.
class KeysForm : public TfrmRadical {
 public:
  std::vector<std::pair<int, QWidget*>> looked;
  bool swallow = false;
  void DoF2(int& key, QWidget* control) override {
    TfrmRadical::DoF2(key, control);
    looked.push_back({key, control});
    if (swallow) key = 0;
  }
  void DoF3(int& key, QWidget* control) override {
    TfrmRadical::DoF3(key, control);
    looked.push_back({key, control});
  }
};

}  // namespace

TEST(TfrmRadical, LookUpKeysAndButtonsReachTheWindow) {
  KeysForm w;
  w.resize(400, 200);
  auto* edCC001 = new TKvBtnDBEdit(&w);
  edCC001->setGeometry(80, 10, 120, 24);
  auto* edCC002 = new QLineEdit(&w);
  edCC002->setGeometry(80, 50, 120, 24);
  test::showActive(w);
  edCC002->setFocus();
  // 113 and 114 are the Windows virtual-key codes of F2 and F3, which is what the recorded pairs
  // are compared against.
  QTest::keyClick(edCC002, Qt::Key_F2);
  QTest::keyClick(edCC002, Qt::Key_F3);
  ASSERT_EQ(w.looked.size(), 2u);
  EXPECT_EQ(w.looked[0], std::make_pair(113, static_cast<QWidget*>(edCC002)));
  EXPECT_EQ(w.looked[1].first, 114);
  // The look-up button focuses its edit and asks as F2 does.
  QTest::mouseClick(edCC001->button(), Qt::LeftButton);
  // A click on the edit's look-up button adds one record carrying F2's code and the edit itself,
  // and leaves the edit focused.
  ASSERT_EQ(w.looked.size(), 3u);
  EXPECT_EQ(w.looked[2], std::make_pair(113, static_cast<QWidget*>(edCC001)));
  EXPECT_TRUE(edCC001->hasFocus());
}

TEST(TfrmRadical, RootLookUpFocusesAGrid) {
  KeysForm w;
  auto* grid = new QTableWidget(3, 2, &w);
  auto* edit = new QLineEdit(&w);
  edit->move(0, 150);
  test::showActive(w);
  edit->setFocus();
  int key = 113;
  // The qualified call bypasses KeysForm's override, so only the root behaviour runs and nothing
  // is recorded.
  w.TfrmRadical::DoF2(key, grid);
  EXPECT_TRUE(grid->hasFocus());
  // Given a control that is not a grid, the root handler leaves focus where it was.
  w.TfrmRadical::DoF2(key, edit);  // not a grid: nothing
  EXPECT_TRUE(grid->hasFocus());
}

TEST(TfrmRadical, EnterMovesToTheNextFieldOutsideGrids) {
  KeysForm w;
  auto* first = new QLineEdit(&w);
  auto* second = new QLineEdit(&w);
  auto* memo = new QPlainTextEdit(&w);
  auto* grid = new QTableWidget(3, 2, &w);
  second->move(0, 30);
  memo->setGeometry(0, 60, 200, 60);
  grid->setGeometry(0, 130, 200, 100);
  test::showActive(w);
  first->setFocus();
  // Enter in a single-line edit moves focus to the next field.
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_TRUE(second->hasFocus());
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_TRUE(memo->hasFocus());
  // Focus stays in the multi-line edit, and the key is typed into it as a newline.
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("\n"));
  grid->setFocus();
  grid->setCurrentCell(0, 0);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_TRUE(grid->hasFocus());  // left to the grid
}
