// Copying a document: the copy dialog's rows, the source condition, and a
// component group copied into a new one on the server created in process
// (the data module stands behind a small window of the test's own).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "componentgroup/QuorinCD.h"
#include "dialogs/CopyDialog.h"
#include "dialogs/DocumentCopy.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DialogService.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dialogs/InProcessServer.h"

namespace kv {
namespace {

TEST(CopySource, TheConditionNamesTheSourceByItsKeys) {
  struct Case {
    std::string table;
    std::vector<std::string> fields, values;
    std::string condition;
  } cases[] = {
      {"BOMMC", {"CC001", "CC002"}, {"A01", "G1"}, "BOMMC.CC001='A01' and BOMMC.CC002='G1'"},
      {"BOMMC", {"CC001"}, {"O'Brien"}, "BOMMC.CC001='O''Brien'"},
      {"", {"CC001", "CC002"}, {"A", "B"}, "CC001='A' and CC002='B'"},
  };
  // Each key becomes field='value', prefixed by the table when one is given, and the keys are
  // joined with "and". Single quotes inside a value are doubled.
  for (const Case& c : cases)
    EXPECT_EQ(TDocumentCopy::SourceCondition(c.table, c.fields, c.values), c.condition);
}

class CopyDialogRows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The head has two key fields with display labels and one record, whose keys fill the dialog's
    // source rows.
    head.fieldDefs() = {{"CC001", FieldType::String, 20, AttrKey, {}},
                        {"CC002", FieldType::String, 4, AttrKey, {}},
                        {"CC003", FieldType::String, 40, 0, {}}};
    head.createDataSet();
    head.appendRecord({Variant("P000001"), Variant("0001"), Variant("备注")});
    head.fieldByName("CC001").setDisplayLabel("主件");
    head.fieldByName("CC002").setDisplayLabel("元件群组");
    service = std::make_shared<ScriptedDialogService>();
    scoped = std::make_unique<ScopedDialogService>(service);
  }
  std::unique_ptr<TfrmCopy> dialog(const std::string& keys, TLoadCopySource load = {}) {
    // The key list is a comma-separated string; the loader is empty unless a test passes one.
    return std::make_unique<TfrmCopy>(nullptr, TKvDialogContext{}, head, source, keys, false,
                                      std::move(load));
  }
  ClientDataSet head{"cdsMain"};
  DataSource source{&head};
  std::shared_ptr<ScriptedDialogService> service;
  std::unique_ptr<ScopedDialogService> scoped;
};

TEST_F(CopyDialogRows, OneRowPerKeyFilledWithTheCurrentDocument) {
  auto d = dialog("CC001,CC002");
  EXPECT_EQ(d->windowTitle(), QStringLiteral("复制"));
  // Rows are numbered from 1, one per key, filled from the current record; the rest are hidden.
  EXPECT_EQ(d->Source(1)->text(), QStringLiteral("P000001"));
  EXPECT_EQ(d->Source(2)->text(), QStringLiteral("0001"));
  EXPECT_FALSE(d->Source(1)->isHidden());
  EXPECT_TRUE(d->Source(3)->isHidden());
  EXPECT_FALSE(d->DestButton(1)->isHidden());
  EXPECT_TRUE(d->DestButton(2)->isHidden());  // the last key has no look-up

  auto single = dialog("CC001");
  // With a single key, its look-up button stays shown.
  EXPECT_FALSE(single->DestButton(1)->isHidden());

  // An unknown key raises an error message and the rows stop before it, so only the first row
  // shows.
  auto broken = dialog("CC001,NOPE,CC002");
  EXPECT_EQ(service->last().text, "Error happend in KvCopy");
  EXPECT_FALSE(broken->Source(1)->isHidden());
  EXPECT_TRUE(broken->Source(2)->isHidden());
}

TEST_F(CopyDialogRows, AnEmptySourceKeyLoadsNothing) {
  int loads = 0;
  auto d = dialog("CC001,CC002", [&](const std::vector<std::string>&, TCopyValues&) {
    ++loads;
    return true;
  });
  // With the second key blank, OK stays on the source page and names the field by its display
  // label. The loader is never called.
  d->Source(2)->clear();
  d->BBOKClick();
  EXPECT_EQ(loads, 0);
  EXPECT_FALSE(d->OnDestinationPage());
  EXPECT_EQ(service->last().text, "元件群组 不可空白 !");
}

// The master-detail data module on the demo data, and the window's part of
// the copy (load the source, start the new document) done by the test.
TEST(CopyDocument, TheNewGroupKeepsEveryComponentOfItsSource) {
  // A temporary client folder and an in-process server under user LISI are set up, and the data
  // module is bound to the test's fake window.
  test::ClientFolder folder;
  test::HostedBroker hosted("LISI");
  auto service = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped(service);
  test::FakeWindow window;
  TdmQuorin dm(&window);
  dm.SetBroker(&hosted.broker);
  dm.ApplyWindowSettings();
  ASSERT_TRUE(dm.ConnectServer());
  dm.OpenMain("BOMMC.CC001 = 'P000001' AND BOMMC.CC002 = '0001'");
  ASSERT_FALSE(dm.cdsMain.isEmpty());
  // The copy must reproduce the source's remark and its components, in order.
  const std::string remark = dm.cdsMain.fieldByName("CC003").asString();
  std::vector<std::string> components;
  for (dm.cdsBody1.first(); !dm.cdsBody1.eof(); dm.cdsBody1.next())
    components.push_back(dm.cdsBody1.fieldByName("CD003").asString());
  // More than one component is needed for the order check and the row-number sum to mean
  // something.
  ASSERT_GT(components.size(), 1u);

  // A parent none of whose groups uses those components (a component
  // belongs to one group of a parent).
  std::string target;
  // Parents P000002 to P000059 are tried, and a candidate is rejected if any of its groups uses
  // one of the components or if its own code is one of them.
  for (int p = 2; p < 60 && target.empty(); ++p) {
    char code[16];
    std::snprintf(code, sizeof code, "P%06d", p);
    dm.OpenMain("BOMMC.CC001 = '" + std::string(code) + "'");
    bool clash = false;
    for (dm.cdsMain.first(); !dm.cdsMain.eof() && !clash; dm.cdsMain.next())
      for (dm.cdsBody1.first(); !dm.cdsBody1.eof(); dm.cdsBody1.next())
        clash |= std::find(components.begin(), components.end(),
                           dm.cdsBody1.fieldByName("CD003").asString()) != components.end();
    if (!clash && std::find(components.begin(), components.end(), code) == components.end())
      target = code;
  }
  ASSERT_FALSE(target.empty());
  // The search moved the main data set, so the source is reopened before copying.
  dm.OpenMain("BOMMC.CC001 = 'P000001' AND BOMMC.CC002 = '0001'");

  TDocumentCopy copy(dm);
  int extras = 0;
  // Each line reports its record number, so lines numbered 1 to n sum to n(n+1)/2; three lines,
  // for example, give 6.
  copy.RowExtra = [](ClientDataSet& lines) { return Variant(lines.recNo()); };
  copy.AfterRow = [&](const Variant& v) { extras += static_cast<int>(v.toInt()); };
  TLoadCopySource load = [&](const std::vector<std::string>& keys, TCopyValues& v) {
    // This is the window's share of the copy: capture the source values, switch to insert mode and
    // append the new head.
    if (!copy.Capture(keys, "", v)) return false;
    window.mode = WindowMode::Insert;
    dm.cdsMain.append();
    return true;
  };
  // The scripted modal answers the dialog: the first OK goes to the destination page, the new keys
  // are set on the appended head, and the second OK finishes.
  service->pushModal([&](QDialog& d) {
    auto& c = static_cast<TfrmCopy&>(d);
    c.BBOKClick();  // next: the source as it was filled in
    EXPECT_TRUE(c.OnDestinationPage());
    dm.cdsMain.fieldByName("CC001").setAsString(target);
    dm.cdsMain.fieldByName("CC002").setAsString("9901");
    c.BBOKClick();
    return d.result();
  });
  TCopyValues values;
  ASSERT_TRUE(ShowCopyDialog(nullptr, TKvDialogContext{}, dm.cdsMain, false, dm.KeyFields(),
                             dm.dsMain, load, values));
  // Paste writes the captured lines into the new head before the save.
  ASSERT_TRUE(copy.Paste(values));
  EXPECT_EQ(extras, static_cast<int>(components.size() * (components.size() + 1) / 2));
  ASSERT_TRUE(dm.SaveDocument()) << (service->shown().empty() ? "" : service->last().text);

  // The new group must be one head carrying the source's remark and the hosted user as creator,
  // with every line moved to group 9901.
  dm.OpenMain("BOMMC.CC001 = '" + target + "' AND BOMMC.CC002 = '9901'");
  ASSERT_EQ(dm.cdsMain.recordCount(), 1);
  EXPECT_EQ(dm.cdsMain.fieldByName("CC003").asString(), remark);
  EXPECT_EQ(dm.cdsMain.fieldByName("CREATOR").asString(), "LISI");
  std::vector<std::string> copied;
  for (dm.cdsBody1.first(); !dm.cdsBody1.eof(); dm.cdsBody1.next()) {
    copied.push_back(dm.cdsBody1.fieldByName("CD003").asString());
    EXPECT_EQ(dm.cdsBody1.fieldByName("CD002").asString(), "9901");
  }
  EXPECT_EQ(copied, components);

  // A head that is not being inserted takes nothing.
  EXPECT_FALSE(copy.Paste(values));
  // The refusal's message says the copy was cancelled.
  EXPECT_NE(service->last().text.find("复制行动因此取消"), std::string::npos);
}

TEST(CopyDocument, AMissingSourceSaysSo) {
  test::ClientFolder folder;
  test::HostedBroker hosted("LISI");
  auto service = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped(service);
  test::FakeWindow window;
  TdmQuorin dm(&window);
  dm.SetBroker(&hosted.broker);
  dm.ApplyWindowSettings();
  ASSERT_TRUE(dm.ConnectServer());
  TDocumentCopy copy(dm);
  TCopyValues values;
  // The quote in NO'SUCH has to go through the condition's quoting. Nothing matches, so Capture
  // fails with a message.
  EXPECT_FALSE(copy.Capture({"NO'SUCH", "0001"}, "", values));
  EXPECT_EQ(service->last().text, "来源信息不存在!!");
}

}  // namespace
}  // namespace kv
