// Quick search in a grid's loaded rows: matching rules, stepping through the
// matches of a field, the dialog's own messages, and a grid whose columns do
// not follow the dataset's field order.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "WidgetTestSupport.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DialogService.h"
#include "widgets/SearchDialog.h"
#include "widgets/SearchDlgForm.h"

using namespace kv;

namespace {

TEST(SearchDialog, MatchingRules) {
  struct Case {
    const char* cell;
    const char* text;
    bool whole, caseSensitive, match;
  } cases[] = {
      {"A01-1", "A01", true, false, false},  // whole value must be equal
      {"A01-1", "A01", false, false, true},  // otherwise contained
      {"A01   ", "A01", true, false, true},  // trailing blanks of the cell ignored
      {"A01   ", "A01", false, false, true},
      {"xABCx", "abc", false, false, true},  // case ignored unless asked for
      {"xABCx", "abc", false, true, false},
      {"元件群组", "群组", false, false, true},
      {"", "A", false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TkvSearchDialog::Matches(QString::fromUtf8(c.cell), QString::fromUtf8(c.text),
                                       c.whole, c.caseSensitive),
              c.match)
        << c.cell << " / " << c.text;
}

// Rows whose remark holds "停用" at 2 and 4.
std::unique_ptr<ClientDataSet> rows() {
  auto ds = test::headDataSet(5);
  for (int r : {2, 4}) {
    ds->setRecNo(r);
    ds->edit();
    ds->fieldByName("CC003").setAsString("停用 " + std::to_string(r));
    ds->post();
  }
  ds->first();
  return ds;
}

TEST(SearchDialog, StepsThroughTheMatchesAndStaysPutWithoutOne) {
  auto ds = rows();
  TSearchOptions fwd;
  EXPECT_TRUE(TkvSearchDialog::Search(*ds, "CC003", "停用", fwd));
  EXPECT_EQ(ds->recNo(), 2);
  EXPECT_TRUE(TkvSearchDialog::Search(*ds, "CC003", "停用", fwd));
  EXPECT_EQ(ds->recNo(), 4);
  EXPECT_FALSE(TkvSearchDialog::Search(*ds, "CC003", "停用", fwd));  // no more
  EXPECT_EQ(ds->recNo(), 4);

  TSearchOptions back{TSearchDirection::sdBackward};
  EXPECT_TRUE(TkvSearchDialog::Search(*ds, "CC003", "停用", back));
  EXPECT_EQ(ds->recNo(), 2);

  ds->last();  // forward from the last record: not found at once
  EXPECT_FALSE(TkvSearchDialog::Search(*ds, "CC003", "停用", fwd));
  EXPECT_EQ(ds->recNo(), 5);

  TSearchOptions top{TSearchDirection::sdForward, TSearchOrigin::soFromBeginning};
  EXPECT_TRUE(TkvSearchDialog::Search(*ds, "CC003", "停用", top));
  EXPECT_EQ(ds->recNo(), 2);
  EXPECT_FALSE(TkvSearchDialog::Search(*ds, "NOSUCH", "停用", fwd));
  EXPECT_EQ(ds->recNo(), 2);
}

// The dialog over a grid that shows a selection column and whose columns
// the user moved: the chosen field is searched, whatever column shows it.
struct GridFixture {
  std::unique_ptr<ClientDataSet> ds = rows();
  DataSource source{ds.get()};
  QWidget window;
  DBGrid grid{&window};
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  TkvSearchDialog search;
  GridFixture() {
    grid.setDataSource(&source);
    grid.setSelectionField("SEL");
    grid.horizontalHeader()->moveSection(grid.columnOf("CC003"), 0);
    search.SearchGrid = &grid;
  }
};

TEST(SearchDialog, NextStepsThroughAFieldAndSaysWhenThereAreNoMore) {
  GridFixture f;
  std::vector<int> positions;
  std::vector<std::string> fieldLabels;
  f.dialogs->pushModal([&](QDialog& d) {
    auto& dlg = static_cast<TfrmSearchDlg&>(d);
    for (int i = 0; i < dlg.cbbFields->count(); ++i)
      fieldLabels.push_back(dlg.cbbFields->itemText(i).toStdString());
    EXPECT_TRUE(dlg.SelectLabel("备注"));
    dlg.cbbText->setEditText("停用");
    for (int i = 0; i < 3; ++i) {
      dlg.btnNext->click();
      positions.push_back(f.ds->recNo());
    }
    return int(QDialog::Rejected);
  });
  f.search.Execute();
  EXPECT_EQ(positions, (std::vector<int>{2, 4, 4}));
  // One entry per visible field, sorted by label.
  EXPECT_EQ(fieldLabels.size(), 5u);
  ASSERT_EQ(f.dialogs->shown().size(), 2u);  // the dialog, then the miss
  EXPECT_EQ(f.dialogs->shown()[1].text, "Search string \"停用\" not found");
  EXPECT_EQ(f.dialogs->shown()[1].kind, DialogKind::Information);
  EXPECT_EQ(f.search.SearchText.toStdString(), "停用");  // kept for the next time
}

TEST(SearchDialog, FromTheBeginningThenOnFromThatMatch) {
  GridFixture f;
  f.ds->last();
  std::vector<int> positions;
  f.dialogs->pushModal([&](QDialog& d) {
    auto& dlg = static_cast<TfrmSearchDlg&>(d);
    dlg.SelectLabel("备注");
    dlg.cbbText->setEditText("停用");
    dlg.rbBeginning->setChecked(true);
    dlg.btnNext->click();
    positions.push_back(f.ds->recNo());
    EXPECT_TRUE(dlg.rbCursor->isChecked());
    dlg.btnNext->click();
    positions.push_back(f.ds->recNo());
    return int(QDialog::Rejected);
  });
  f.search.Execute();
  EXPECT_EQ(positions, (std::vector<int>{2, 4}));
}

TEST(SearchDialog, BlankTextAndMissingDataSetAreRefused) {
  GridFixture f;
  f.dialogs->pushModal([&](QDialog& d) {
    auto& dlg = static_cast<TfrmSearchDlg&>(d);
    dlg.cbbText->setEditText("  ");
    dlg.btnNext->click();
    return int(QDialog::Rejected);
  });
  f.search.Execute();
  ASSERT_EQ(f.dialogs->shown().size(), 2u);
  EXPECT_EQ(f.dialogs->shown()[1].text, "The search string cannot be blank.");
  EXPECT_EQ(f.dialogs->shown()[1].kind, DialogKind::Error);
  EXPECT_EQ(f.ds->recNo(), 1);

  f.ds->close();
  EXPECT_THROW(f.search.Execute(), ESearchError);
  TkvSearchDialog none;
  EXPECT_THROW(none.Execute(), ESearchError);
}

}  // namespace
