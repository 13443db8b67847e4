// host-dialogs-tour FOLDER: screenshots of the host's dialogs as a module
// opens them (through the broker's calls on a host object logged in to the
// embedded server with the demo data). Each modal dialog is shown, left to
// settle (a look-up window until its list is read), written to FOLDER as
// "<object name>[-n].png" and taken as confirmed.

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <map>

#include "host/dialogs/HostDialogs.h"
#include "host/dialogs/LookupDialog.h"
#include "platform/ClassRegistry.h"
#include "platform/qt/DialogService.h"
#include "services/Brokers.h"
#include "tests/support/DemoLogin.h"
#include "tests/support/DemoServer.h"
#include "tests/support/HostDialogsSetup.h"
#include "tests/support/TourPictures.h"

namespace kv {
namespace {

using test::settle;

class TourService : public DialogService {
 public:
  explicit TourService(QString folder) : folder_(std::move(folder)) {}
  int failed = 0;
  // Runs on a dialog after it settled, before the picture.
  std::function<void(QDialog&)> prepare;

  int messageBox(const MessageRequest& r) override {
    std::printf("message: %s\n", r.text.c_str());
    return mrOk;
  }
  int execModal(QDialog& d) override {
    d.show();
    d.raise();
    d.activateWindow();
    settle(300);
    if (auto* lookup = qobject_cast<LookupDialog*>(&d)) {
      QElapsedTimer t;
      t.start();
      while (lookup->loading() && t.elapsed() < 30000) settle(50);
    }
    if (prepare) {
      prepare(d);
      prepare = nullptr;
      settle(200);
    }
    QString name = d.objectName();
    int n = ++count_[name];
    if (n > 1) name += QString("-%1").arg(n);
    QString path = QDir(folder_).filePath(name + ".png");
    bool ok = d.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    if (!ok) ++failed;
    if (auto* lookup = qobject_cast<LookupDialog*>(&d)) return lookup->pick() ? 1 : 0;
    d.hide();
    return QDialog::Accepted;
  }

 private:
  QString folder_;
  std::map<QString, int> count_;
};

int run(const QString& folder) {
  QDir().mkpath(folder);
  test::DemoServer demo("host-dialogs-tour");
  auto tour = std::make_shared<TourService>(folder);
  ScopedDialogService scope(tour);

  const HostLogin l = test::demoLogin("ZHANGSAN");
  auto session = std::make_shared<HostSession>(l);
  session->open();
  auto host = std::make_shared<HostAutomation>(session);
  // Its own settings and print files, beside the pictures' folder, not in it.
  auto dialogs = test::installHostDialogs(host, demo.folder);
  dialogs->openFile = [](const QString&) { return true; };

  TBrokers b;
  test::attachBroker(b, host, l, false);

  // F2 on the parent item with "P0001" typed; F2 on a line's component (several rows).
  TLookupCaller caller;
  caller.Text = "P0001";
  b.GetLookupData("INVMB", "01", Variant::arrayOf({}), 0, caller);
  caller.Text = "";
  caller.FlagA = Variant(true);
  tour->prepare = [](QDialog& d) {
    auto* lookup = qobject_cast<LookupDialog*>(&d);
    lookup->filterEdit()->setText("轴承");
  };
  b.GetLookupData("C", "25", Variant::arrayOf({Variant("P000001")}), 0, caller);
  b.InputDay(false, "20260105");
  b.InputDay(true, "20260105");
  std::string text = "配";
  b.GetPhrase(text);
  text = "温度";
  b.ShowCharacters(text);

  // Printing: the format list, then the preview.
  Variant who =
      Variant::arrayOf({Variant("ZHANGSAN"), Variant("KVN01"), Variant("BOMI21"), Variant(0)});
  host->call("PrintDocument",
             {who, Variant::arrayOf(
                       {Variant(true), Variant::arrayOf({Variant("P000001"), Variant("0001")})})});

  // Attachments of a document with two files.
  auto server = session->server();
  const std::string key = "P000001||0001";
  for (auto [name, description, size] : {std::tuple{"总装图.pdf", "总装图 A 版", 183421},
                                         std::tuple{"检验规范.docx", "来料检验", 52210}}) {
    try {
      server->call("AttachAdd",
                   {Variant("BOMI21"), Variant(key), Variant(name), Variant(description),
                    Variant(QByteArray(size, 'k').toBase64().toStdString())});
    } catch (const std::exception&) {
    }
  }
  auto attach = createObject(HostDialogs::kAttachProgId);
  attach->call("Init", {Variant::arrayOf({Variant("KVN01"), Variant("ZHANGSAN"), Variant("BOMI21"),
                                          Variant(key), Variant("CC001||CC002"), Variant("1")})});
  attach->call("ShowModal");
  return tour->failed;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  return kv::test::tourMain(argc, argv, "host-dialogs-tour", kv::run);
}
