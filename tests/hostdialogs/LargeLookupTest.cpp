// The look-up window on the 100,000 items of talus-gen: the first rows
// show while the rest is still being read, the window keeps answering keys
// meanwhile, and filtering narrows at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <cstdlib>

#include "host/dialogs/LookupDialog.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/hostdialogs/HostDialogsSupport.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(LargeLookup, FirstRowsShowBeforeTheListIsReadAndFilteringNeverWaitsForIt) {
  fs::path folder = fs::temp_directory_path() / ("large-lookup-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::string gen = std::string(KV_TALUS_GEN) + " --out '" + (folder / "BIG.db").string() +
                    "' --items 100000 --groups 50 --lines 2 > /dev/null";
  ASSERT_EQ(std::system(gen.c_str()), 0);
  talus::setDataFolder(folder.string());
  talus::registerTalusClasses();
  {
    test::HostFixture f("ZHANGSAN", "KVN01", "BIG", folder);
    int loadedAtFirst = -1, shownWhileLoading = -1;
    bool keyWhileLoading = false;
    f.onDialog<LookupDialog>([&](LookupDialog& d) {
      d.show();
      // What the user sees when the window opens: the first packet only.
      loadedAtFirst = d.loadedCount();
      EXPECT_TRUE(d.loading());
      // A key typed now is handled between two packets.
      QApplication::processEvents();
      QKeyEvent key(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9");
      QApplication::sendEvent(d.filterEdit(), &key);
      QApplication::processEvents();
      keyWhileLoading = d.filterEdit()->text() == "9" && d.loading();
      shownWhileLoading = d.shownCount();
      EXPECT_TRUE(test::waitFor([&] { return !d.loading(); }));
      return d.pick() ? QDialog::Accepted : QDialog::Rejected;
    });
    TLookupCaller caller;
    f.broker.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);
    EXPECT_EQ(loadedAtFirst, LookupDialog::kFirstPacket);
    EXPECT_TRUE(keyWhileLoading);
    EXPECT_GE(shownWhileLoading, 0);

    // The whole list: every item read, the filter narrows what is there.
    f.onDialog<LookupDialog>([&](LookupDialog& d) {
      EXPECT_TRUE(test::waitFor([&] { return !d.loading(); }));
      EXPECT_EQ(d.loadedCount(), 100000);
      EXPECT_FALSE(d.cut());
      d.filterEdit()->setText("C09999");
      EXPECT_EQ(d.shownCount(), 10);  // C099990 to C099999
      return QDialog::Rejected;
    });
    f.broker.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);

    // Below the list's size, the row limit cuts it and the window says so.
    talus::openAccountStore("BIG")->execute(
        "INSERT INTO KVSYS (SY001, SY002, SY003) VALUES ('', 'LOOKUP_MAX_ROWS', '5000')");
    f.onDialog<LookupDialog>([&](LookupDialog& d) {
      EXPECT_TRUE(test::waitFor([&] { return !d.loading(); }));
      EXPECT_EQ(d.loadedCount(), 5000);
      EXPECT_TRUE(d.cut());
      EXPECT_NE(d.findChild<QLabel*>("lblCount")->text().indexOf("服务器的笔数上限"), -1);
      return QDialog::Rejected;
    });
    f.broker.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace kv
