#pragma once
// The colour filter ("颜色筛选"): one check box per condition of the head
// grid, ticked to narrow the query to the documents those conditions
// colour, and the colour-management switch.
//
// OK copies the ticks back into the conditions. A changed switch is stored
// for the user where the window reads it (TUserSettings), so it lasts; a
// switch that cannot be stored is reported. Cancel changes nothing.

#include <QDialog>
#include <vector>

#include "query/ColorConditions.h"

class QCheckBox;
class QFrame;
class QVBoxLayout;

namespace kv {

class TUserSettings;

class TColorQBEForm : public QDialog {
  Q_OBJECT

 public:
  explicit TColorQBEForm(QWidget* owner = nullptr, TUserSettings* settings = nullptr);

  // Shows the dialog modally; true on OK. colorManage is the switch's state
  // before and after.
  bool ShowColorFilter(bool& colorManage, TColorConditions& conditions);
  // The switch's panel is hidden unless asked for.
  void SetSwitchVisible(bool on);

  QCheckBox* ColorCheck(int index) const;
  QCheckBox* ColorManageCheck() const { return chkColorManage_; }

 private:
  void build(const TColorConditions& conditions);
  void switchChanged(bool on);

  TUserSettings* settings_;
  QFrame* pnlColorManage_;
  QCheckBox* chkColorManage_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  std::vector<QCheckBox*> checks_;
};

}  // namespace kv
