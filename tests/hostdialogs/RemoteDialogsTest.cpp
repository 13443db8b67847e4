// The dialogs with the host logged in to talus-server: look-up packets,
// phrases, printing and attachments go over the wire like in process.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <fstream>

#include "host/dialogs/AttachmentDialog.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/PhraseDialog.h"
#include "platform/ClassRegistry.h"
#include "tests/hostdialogs/HostDialogsSupport.h"
#include "tests/load/DaemonProcess.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The fixture is given the daemon's port, so every broker call and dialog below goes to that
// separate server process rather than staying in process.
TEST(RemoteDialogs, LookupPhrasesPrintingAndAttachmentsOverTheWire) {
  test::DaemonProcess daemon(KV_TALUS_SERVER);
  daemon.start();
  fs::path folder = daemon.folder() / "host";
  fs::create_directories(folder);
  test::HostFixture f("ZHANGSAN", "KVN01", "DEMO", folder, daemon.port());

  f.onDialog<LookupDialog>([](LookupDialog& d) {
    EXPECT_TRUE(test::waitFor([&] { return !d.loading(); }));
    EXPECT_EQ(d.loadedCount(), 3000);  // in packets of 200 and 2,000
    // The filter narrows the 3,000 loaded rows to this one code, so pick accepts that row and
    // GetLookupData returns it as a one-row array whose first column is checked below.
    d.filterEdit()->setText("C001234");
    return d.pick() ? QDialog::Accepted : QDialog::Rejected;
  });
  Variant rows = f.broker.GetLookupData("INVMB", "01", Variant::arrayOf({}));
  ASSERT_EQ(rows.elementCount(), 1);
  EXPECT_EQ(rows[0][0].toString(), "C001234");

  f.onDialog<PhraseDialog>([](PhraseDialog& d) {
    d.filterEdit()->setText("远程加入的常用语");
    EXPECT_TRUE(d.addOwn());
    return QDialog::Accepted;
  });
  std::string text;
  EXPECT_EQ(f.broker.GetPhrase(text), 0);  // own phrases come first
  EXPECT_EQ(text, "远程加入的常用语");

  Variant who =
      Variant::arrayOf({Variant("ZHANGSAN"), Variant("KVN01"), Variant("BOMI21"), Variant(0)});
  f.onDialog<QDialog>([](QDialog&) { return QDialog::Accepted; });  // the first format
  // The call's arguments are the same user, company and program as in Init below, then a flag and
  // the document number paired with the line "0001".
  EXPECT_TRUE(
      f.host
          ->call("PrintDocument",
                 {who, Variant::arrayOf({Variant(false),
                                         Variant::arrayOf({Variant("P000003"), Variant("0001")})})})
          .toBool());
  EXPECT_TRUE(QFile::exists(f.dialogs->lastPdf()));

  std::string bytes;
  // Each byte is the top eight bits of a wrapped 32-bit product. The file is a million bytes that
  // are not text, so the byte-for-byte compare after the round trip catches truncation or any text
  // re-encoding on the wire.
  for (unsigned i = 0; i < 1000000; ++i) bytes += static_cast<char>(i * 2654435761u >> 24);
  fs::path file = folder / "规格书.bin", saved = folder / "saved.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  auto attach = ClassRegistry::instance().create(HostDialogs::kAttachProgId);
  // The last element joins the document number and line from the print call with "||".
  attach->call("Init", {Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("BOMI21"),
                                          Variant("P000003||0001")})});
  f.onDialog<AttachmentDialog>([&](AttachmentDialog& d) {
    EXPECT_TRUE(d.add(QString::fromStdString(file.string()), "远程"));
    // This is registered inside the attachment handler because the file dialog only opens during
    // saveCurrentAs. Accepting it with the saved path makes the save write there.
    f.onDialog<QFileDialog>([&](QFileDialog& files) {
      files.selectFile(QString::fromStdString(saved.string()));
      return QDialog::Accepted;
    });
    EXPECT_TRUE(d.saveCurrentAs());
    return QDialog::Accepted;
  });
  attach->call("ShowModal");
  std::ifstream in(saved, std::ios::binary);
  // The attachment travelled to the server with add and back with saveCurrentAs, so the saved copy
  // must equal the original bytes.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace
}  // namespace kv
