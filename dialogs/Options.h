#pragma once
// TfrmOptions ("选项"): a document window's options, stored for the user on
// the application server — going on with the next new document after a
// save, the first page when editing, colour management, fuzzy input, and
// how quantities and amounts show (thousands separator, trailing zeros).
//
// OK stores only what changed since the dialog was shown; an OK without
// changes stores nothing. Settings that cannot be stored are reported once,
// together. ApplyTo() makes the number choices show at once.

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "dialogs/KvDialog.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QFrame;

namespace kv {

class TdmBase;

// What the options read of a document window.
struct TOptionsOwner {
  bool DocumentWindow = false;
  // The window's user-setting reader (setting, item, default).
  std::function<bool(const std::string&, const std::string&, bool)> ReadSetting;
  int MoneyDecimals = 2;  // the window's money decimals (sys003)
};

class TfrmOptions : public TfrmKvDialog {
  Q_OBJECT

 public:
  TfrmOptions(QWidget* owner, TKvDialogContext context, TOptionsOwner document = {});

  // Loads, shows modally, saves on OK; true on OK.
  bool Execute();

  // Final states, read by the window after the dialog closed.
  bool IsKeepOnAdd() const;
  bool IsFocusPageOne() const;
  bool IsColorManage() const;
  bool FastInputEnabled() const;
  bool QuantityThousand() const;
  bool QuantityAutoZero() const;
  bool MoneyThousand() const;
  bool MoneyAutoZero() const;

  // The data module shows numbers with the chosen separators and zeros,
  // at once.
  void ApplyTo(TdmBase& dm) const;

  // What the last save could not store (empty when all went well).
  const std::string& SaveErrors() const { return saveErrors_; }

  // "#,##0.00" and friends; decimals characters "0" with auto zero, else "#".
  static std::string NumberFormat(bool thousand, bool autoZero, int decimals);
  // 9999999.9 in that format.
  static std::string Example(bool thousand, bool autoZero, int decimals);

  void LoadOptions();
  void TakeSnapshot();
  void SaveOptions();
  void lstTypeClick();
  void RefreshExamples();

 private:
  QCheckBox* check(const char* name, const QString& caption, QWidget* parent);
  std::map<std::string, std::string> state() const;

  TOptionsOwner document_;
  QTabWidget* pgMain_;
  QListWidget* lstType_;
  QFrame* pnlNumber_;
  QFrame* pnlMoney_;
  QLabel* lblNumberExample_;
  QLabel* lblMoneyExample_;
  QCheckBox *chkKeepOnAdd_, *chkFocusPageOne_, *chkColorManage_, *chkFastInput_;
  QCheckBox *chkNumberThousand_, *chkNumberAutoZero_, *chkMoneyThousand_, *chkMoneyAutoZero_;
  std::map<std::string, std::string> snapshot_;
  std::string saveErrors_;
};

}  // namespace kv
