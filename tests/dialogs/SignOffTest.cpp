// The sign-off dialogs: the history grid and its text file, and the sending
// information checked against the staff table of the server created in
// process.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs/SignOffInfo.h"
#include "dialogs/SignOffStatus.h"
#include "platform/qt/DialogService.h"
#include "tests/dialogs/InProcessServer.h"

namespace kv {
namespace {

// Wraps strings as one Variant array, one element per grid column of a sign-off step.
Variant step(std::vector<std::string> values) {
  std::vector<Variant> v;
  for (auto& s : values) v.emplace_back(s);
  return Variant::arrayOf(std::move(v));
}

// Each element of Fill's array becomes one row. A Null element gives a row whose cells are never
// created, so item() returns nullptr there. TextWidth turns a pixel width into the character width
// used when saving, e.g. 85 to 15 and 37 to 9.
TEST(SignOffStatus, OneRowPerStepNumberedAndSavedAsText) {
  auto service = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped(service);
  TfrmSLInfo info;
  info.Fill(Variant::arrayOf(
      {step({"1", "1", "主管", "20240301", "20240302", "同意", "U01", "王五", "U01", "王五"}),
       Variant(Null), step({"3", "1", "经理签核人员", "", "", "", "", "", "", ""})}));
  QTableWidget* g = info.Grid();
  ASSERT_EQ(g->rowCount(), 3);
  EXPECT_EQ(g->item(0, 0)->text(), "1");
  EXPECT_EQ(g->item(1, 0), nullptr);  // a blank step has no number
  EXPECT_EQ(g->item(2, 0)->text(), "3");
  EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("主管"));
  EXPECT_EQ(g->horizontalHeaderItem(7)->text(), QStringLiteral("收件者编号"));
  EXPECT_EQ(g->columnWidth(7), 85);

  EXPECT_EQ(TfrmSLInfo::TextWidth(85), 15);
  EXPECT_EQ(TfrmSLInfo::TextWidth(37), 9);
  EXPECT_EQ(TfrmSLInfo::TextWidth(49), 11);  // 5.5 goes to the even 6
  EXPECT_EQ(TfrmSLInfo::TextWidth(61), 12);  // 7 exactly

  const auto dir = std::filesystem::temp_directory_path() / ("slinfo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string opened;
  info.OpenFile = [&](const std::string& p) { opened = p; };
  info.AskFileName = [&] { return (dir / "history").string(); };
  // The name given has no extension, and ".txt" is added before saving; OpenFile then gets the
  // saved path. Each column is padded to its TextWidth, so column 7 at 85 pixels takes 15
  // characters.
  ASSERT_TRUE(info.N1Click());
  EXPECT_EQ(opened, (dir / "history.txt").string());
  std::ifstream in(opened);
  std::string title, first;
  std::getline(in, title);
  std::getline(in, first);
  // 序号 in 9 characters, then 关号 ...
  EXPECT_EQ(title.rfind("序号       关号", 0), 0u) << title;
  // U01 in the 收件者编号 column: 3 characters and 12 blanks.
  EXPECT_NE(first.find("U01            "), std::string::npos) << first;

  // A folder that does not exist makes N1Click return false and show its message with the caption
  // "Information".
  info.AskFileName = [&] { return (dir / "no" / "such" / "h.txt").string(); };
  EXPECT_FALSE(info.N1Click());
  EXPECT_EQ(service->last().text, "文档保存失败 !");
  EXPECT_EQ(service->last().caption, "Information");
  std::filesystem::remove_all(dir);
}

// The dialog starts with the user passed in and the first urgency. OK with an empty person shows a
// message naming 表单关系人, and an unknown person is also refused; both leave Result empty. A known
// person at urgency index 1 gives [2, "LISI"].
TEST(SignOffInfo, ThePersonMustBeGivenAndKnown) {
  test::ClientFolder folder;
  test::HostedBroker hosted;
  auto service = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped(service);
  TKvDialogContext c;
  c.Broker = &hosted.broker;
  TfrmSetSLINFO d(nullptr, c, "ZHANGSAN");
  EXPECT_EQ(d.Urgency()->currentText(), QStringLiteral("1.一般"));
  EXPECT_EQ(d.Person()->text(), "ZHANGSAN");

  d.Person()->clear();
  d.btnOKClick();
  EXPECT_TRUE(d.Result().isEmpty());
  EXPECT_NE(service->last().text.find("表单关系人"), std::string::npos) << service->last().text;

  d.Person()->setText("NOBODY");
  d.btnOKClick();
  EXPECT_TRUE(d.Result().isEmpty());

  d.Person()->setText("LISI");
  d.Urgency()->setCurrentIndex(1);
  d.btnOKClick();
  ASSERT_TRUE(d.Result().isArray());
  EXPECT_EQ(d.Result()[0].toInt(), 2);
  EXPECT_EQ(d.Result()[1].toString(), "LISI");
}

}  // namespace
}  // namespace kv
