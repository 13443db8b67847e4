#pragma once
// TfrmCopy ("复制"): the two pages of copying a document. On the source page
// the user names the document to copy by its keys (the current document's
// keys to begin with); Next asks the owner window to load it and start a
// new document; on the destination page the user types the new document's
// keys straight into the new record; OK checks them and hands back what the
// window captured. Works for any key list of up to eight fields.

#include <functional>
#include <string>
#include <vector>

#include "dialogs/DocumentCopy.h"
#include "dialogs/KvDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kv {

class ClientDataSet;
class DataSource;
class DBEdit;

// The owner window's source loading: loads the source document by its key
// texts, captures it and starts the new document; true when it started.
using TLoadCopySource =
    std::function<bool(const std::vector<std::string>& keyValues, TCopyValues& values)>;

class TfrmCopy : public TfrmKvDialog {
  Q_OBJECT

 public:
  static constexpr int kRows = 8;

  TfrmCopy(QWidget* owner, TKvDialogContext context, ClientDataSet& head, DataSource& headSource,
           const std::string& keyList, bool allowEmpty, TLoadCopySource load);

  QLineEdit* Source(int i) const { return edSource_[i - 1]; }
  DBEdit* Dest(int i) const { return edDest_[i - 1]; }
  QPushButton* DestButton(int i) const { return btnDest_[i - 1]; }
  QPushButton* OKButton() const { return BBOK_; }
  bool OnDestinationPage() const;
  const TCopyValues& Values() const { return values_; }

  // The Next / OK button.
  void BBOKClick();

 protected:
  void DoF2(QWidget* control) override;

 private:
  void setUp(ClientDataSet& head, DataSource& source, const std::string& keyList);
  bool checkKeys();
  std::string fromDatabase(const std::string& text) const;
  std::string toDatabase(const std::string& text) const;
  void showMessage(const std::string& text);

  bool allowEmpty_;
  TLoadCopySource load_;
  TCopyValues values_;
  QStackedWidget* pages_;
  QLabel* lblSource_[kRows];
  QLineEdit* edSource_[kRows];
  QLabel* lblDest_[kRows];
  DBEdit* edDest_[kRows];
  QPushButton* btnDest_[kRows];
  QPushButton *BBOK_, *BBCancel_, *BBPrior_;
};

// Shows the copy dialog over the owner; true and the captured values when
// it closed with OK.
bool ShowCopyDialog(QWidget* owner, TKvDialogContext context, ClientDataSet& head, bool allowEmpty,
                    const std::string& keyList, DataSource& headSource, TLoadCopySource load,
                    TCopyValues& values);

}  // namespace kv
