#pragma once
// TfrmQuorin: the window of component groups. The framework's master-detail
// window shows the head pages, the browse grid and the lines; this window
// adds what is particular to component groups: its data module, its head
// controls, the look-ups on F2 and F3 (items, components, existing groups,
// dates, phrases), the small-unit display switch, the date masks of the
// lines and the check of the current line's dates before a save.

#include <memory>

#include "windows/DoubleForm.h"
#include "windows/FieldPicks.h"

namespace kv {

class TdmQuorin;
class TKvBtnDBEdit;
class TKvDBComboBox;
class TKvDBEdit;
class TQuorinLookups;

class TfrmQuorin : public TfrmDouble {
  Q_OBJECT

 public:
  explicit TfrmQuorin(QWidget* parent = nullptr);
  ~TfrmQuorin() override;

  TdmQuorin& DmQuorin();

  TKvBtnDBEdit* edCC001 = nullptr;
  TKvDBEdit *edCC001C1 = nullptr, *edCC001C2 = nullptr, *edCC002 = nullptr;
  TKvDBEdit *edCC001C3 = nullptr, *edCC001C4 = nullptr;
  TKvDBComboBox* cboCC001C4 = nullptr;
  TKvBtnDBEdit* edCC003 = nullptr;

  void LoadClientSettings() override;
  void OpenDocument() override;
  bool DoSave() override;

 protected:
  void DoF2(int& key, QWidget* control) override;
  void DoF3(int& key, QWidget* control) override;

 private:
  void ShowColumnsWidths();
  // Status panel 1: what F2 does in the line's current column.
  void ShowLineHint();
  TFieldPicks picks_;
  std::unique_ptr<TQuorinLookups> lookups_;
};

}  // namespace kv
