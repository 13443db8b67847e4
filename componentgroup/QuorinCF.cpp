#include "componentgroup/QuorinCF.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTabWidget>

#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinLayout.h"
#include "componentgroup/QuorinLookups.h"
#include "platform/qt/DataAware.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"

namespace kv {

namespace {

std::unique_ptr<TdmRadical> NewQuorinDataModule(DocumentWindow* window) {
  return std::make_unique<TdmQuorin>(window);
}

template <class T>
T* named(const std::map<QString, QWidget*>& controls, const char* name) {
  auto it = controls.find(QString::fromLatin1(name));
  return it == controls.end() ? nullptr : qobject_cast<T*>(it->second);
}

}  // namespace

TfrmQuorin::TfrmQuorin(QWidget* parent)
    : TfrmDouble(parent, &NewQuorinDataModule), picks_(Brokers()) {
  setObjectName("frmQuorin");
  lookups_ = std::make_unique<TQuorinLookups>(DmQuorin(), picks_);
  auto controls = BuildQuorinHeadControls(*tbsHead1, DmQuorin().dsMain);
  edCC001 = named<TKvBtnDBEdit>(controls, "edCC001");
  edCC001C1 = named<TKvDBEdit>(controls, "edCC001C1");
  edCC001C2 = named<TKvDBEdit>(controls, "edCC001C2");
  edCC002 = named<TKvDBEdit>(controls, "edCC002");
  edCC001C3 = named<TKvDBEdit>(controls, "edCC001C3");
  edCC001C4 = named<TKvDBEdit>(controls, "edCC001C4");
  cboCC001C4 = named<TKvDBComboBox>(controls, "cboCC001C4");
  edCC003 = named<TKvBtnDBEdit>(controls, "edCC003");
  // The editors' buttons act as F2 while the document is being edited.
  InstallQuorinGridEditors(*gdHead, *gdBody1, [this](DBGrid&, Field&, QLineEdit& editor) {
    if (Mode() == WindowMode::Browse) return;
    int key = 113;
    DoF2(key, &editor);
  });
  pgHead->setMinimumHeight(kQuorinHeadHeight);
  ShowColumnsWidths();
  // The status bar says what F2 does in the line's current column.
  connect(gdBody1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowLineHint(); });
  // The lines' hint is no use while the list fills the window.
  connect(pgHead, &QTabWidget::currentChanged, this, [this] { ShowLineHint(); });
  // Tab from the last head field goes on into the lines.
  QWidget::setTabOrder(edCC003, gdBody1);
}

TfrmQuorin::~TfrmQuorin() = default;

// Widths in characters that let a line be read without scrolling; the date
// columns leave room for their editors' drop-down button.
void TfrmQuorin::ShowColumnsWidths() {
  TdmQuorin& dm = DmQuorin();
  const std::pair<const char*, int> head[] = {
      {"CC001C1", 24}, {"CC001C2", 20}, {"CC001C5", 14}, {"CC003", 40}};
  const std::pair<const char*, int> lines[] = {{"CD003C1", 24}, {"CD003C2", 20}, {"CD003C5", 14},
                                               {"CD005", 18},   {"CD006", 18},   {"CD007", 30}};
  for (auto [name, width] : head) dm.cdsMain.fieldByName(name).setDisplayWidth(width);
  for (auto [name, width] : lines) dm.cdsBody1.fieldByName(name).setDisplayWidth(width);
}

void TfrmQuorin::ShowLineHint() {
  Field* f = BrowsePageShown() ? nullptr : gdBody1->selectedField();
  QString hint = f ? QuorinGridEditorHint(f->fieldName()) : QString();
  if (f && hint.isEmpty()) hint = BodyUserFieldHint(f->fieldName());
  SetStatusPanel(1, hint.toStdString());
}

TdmQuorin& TfrmQuorin::DmQuorin() { return static_cast<TdmQuorin&>(DataModule()); }

void TfrmQuorin::LoadClientSettings() {
  TfrmDouble::LoadClientSettings();
  AddFocusControl = edCC001;
  EditFocusControl = edCC003;
  DmQuorin().ApplyWindowSettings();
}

void TfrmQuorin::OpenDocument() {
  TfrmDouble::OpenDocument();
  TdmQuorin& dm = DmQuorin();
  dm.ApplySmallUnitSetting();
  edCC001C4->setVisible(dm.cdsMain.fieldByName("CC001C4").visible());
  const std::string mask = dm.DateFieldEditMask();
  for (const char* name : {"CD005", "CD006"}) {
    Field& date = dm.cdsBody1.fieldByName(name);
    date.setEditMask(mask);
  }
}

bool TfrmQuorin::DoSave() {
  // A date still in the cell editor counts: it reaches the line first.
  if (!runGuarded(this, [&] { gdBody1->commitEditor(); })) return false;
  if (!DmQuorin().DocumentSaveCheck()) return false;
  return TfrmDouble::DoSave();
}

void TfrmQuorin::DoF2(int& key, QWidget* control) {
  TfrmDouble::DoF2(key, control);
  if (key == 0) return;
  runGuarded(this, [&] { lookups_->Run(key, control, *gdBody1); });
}

void TfrmQuorin::DoF3(int& key, QWidget* control) {
  TfrmDouble::DoF3(key, control);
  if (key == 0) return;
  runGuarded(this, [&] { lookups_->Run(key, control, *gdBody1); });
}

}  // namespace kv
