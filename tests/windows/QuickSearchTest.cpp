// The document window's quick search: the dialog in the window's language,
// its misses and blank texts as coded messages, and the grid's column kept
// in step with the chosen field.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "WidgetTestSupport.h"
#include "data/BaseCD.h"
#include "platform/Dispatch.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DialogService.h"
#include "widgets/SearchDlgForm.h"
#include "windows/QuickSearch.h"
#include "windows/RadicalForm.h"

using namespace kv;

namespace {

// The data module's ConnectServer always returns false, so the window works on local data with no
// server.
class OfflineModule : public TdmBase {
 public:
  using TdmBase::TdmBase;
  bool ConnectServer() override { return false; }
};

std::unique_ptr<TdmRadical> offline(DocumentWindow* w) {
  return std::make_unique<OfflineModule>(w);
}

// Members are built in declaration order, and that order matters. The scripted dialog scope exists
// before the window. The four-row head dataset exists before its data source. The grid, owned by
// the window, is bound to that source in the constructor.
struct SearchWindow {
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  TfrmRadical window{nullptr, &offline};
  std::unique_ptr<ClientDataSet> ds = test::headDataSet(4);
  DataSource source{ds.get()};
  DBGrid* grid = new DBGrid(&window);
  TQuickSearch search{window};
  SearchWindow() {
    // The fake host answers GetMessage with "%s" only for message code 000032, and with "?" for
    // any other code.
    auto host = std::make_shared<DispatchObject>("PelionWorkCenter.Application");
    host->addMethod("GetMessage",
                    [](Args& a) { return Variant(a.at(1).toString() == "000032" ? "%s" : "?"); });
    window.Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    grid->setDataSource(&source);
  }
};

TEST(QuickSearch, TheDialogSpeaksChineseAndStartsOnTheGridsColumn) {
  SearchWindow w;
  // Selecting CC003 in the grid must make the dialog open on that field's label, 备注.
  w.grid->setSelectedField("CC003");
  std::string caption, field, next;
  w.dialogs->pushModal([&](QDialog& d) {
    auto& dlg = static_cast<TfrmSearchDlg&>(d);
    caption = dlg.windowTitle().toStdString();
    field = dlg.cbbFields->currentText().toStdString();
    next = dlg.btnNext->text().toStdString();
    // The field is chosen by its label 用量 before the dialog is rejected. The grid must then select
    // QTY even though the search was cancelled.
    dlg.SelectLabel("用量");
    return int(QDialog::Rejected);
  });
  w.search.Run(*w.grid);
  EXPECT_EQ(caption, "快速定位");
  EXPECT_EQ(field, "备注");
  EXPECT_EQ(next, "下一个(&N)");
  // Choosing a field in the dialog selects its column.
  ASSERT_NE(w.grid->selectedField(), nullptr);
  EXPECT_EQ(w.grid->selectedField()->fieldName(), "QTY");
}

TEST(QuickSearch, MissesAndBlankTextsAreCodedMessages) {
  struct Case {
    const char* text;
    const char* message;
    int recNo;
  } cases[] = {
      {"备注3", nullptr, 3}, {"没有", "\"没有\"没有找到", 1}, {"", "查找的值不可为空。", 1}};
  for (const Case& c : cases) {
    // A new window per case restarts the dataset at record 1 and empties the list of shown
    // dialogs.
    SearchWindow w;
    w.dialogs->pushModal([&](QDialog& d) {
      auto& dlg = static_cast<TfrmSearchDlg&>(d);
      dlg.SelectLabel("备注");
      dlg.cbbText->setEditText(QString::fromUtf8(c.text));
      dlg.btnNext->click();
      return int(QDialog::Rejected);
    });
    w.search.Run(*w.grid);
    EXPECT_EQ(w.ds->recNo(), c.recNo) << c.text;
    if (!c.message) {
      // A hit shows only the search dialog itself; a miss or blank text adds an error as the
      // second shown dialog, and the record stays at 1.
      EXPECT_EQ(w.dialogs->shown().size(), 1u) << c.text;
      continue;
    }
    ASSERT_EQ(w.dialogs->shown().size(), 2u) << c.text;
    EXPECT_EQ(w.dialogs->shown()[1].kind, DialogKind::Error);
    EXPECT_NE(w.dialogs->shown()[1].text.find(c.message), std::string::npos)
        << w.dialogs->shown()[1].text;
  }
}

}  // namespace
