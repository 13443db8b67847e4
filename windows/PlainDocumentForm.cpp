/*
 * A document window whose only editor is a head grid over the data module's main rows. The
 * constructor adds save and cancel as menu actions and tool buttons, plus export and options
 * menus. OpenDocument then hides nested fields and builds the query and the colour manager, each
 * made once and only when the data module has a server object. DoSave checks the required fields,
 * then saves through the document data module when there is one or posts and applies the main rows
 * otherwise. When the save fails, it keeps the record in edit.
 */
#include "windows/PlainDocumentForm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/DoubleCD.h"
#include "dialogs/DocumentExport.h"
#include "dialogs/Options.h"
#include "dialogs/UserSettings.h"
#include "platform/qt/DataAware.h"
#include "query/ColorManager.h"
#include "query/DocumentQuery.h"
#include "services/Library.h"
#include "widgets/FDBGrid.h"
#include "widgets/PictureLibrary.h"

namespace kv {

TfrmPlainDocument::TfrmPlainDocument(QWidget* parent, TdmRadicalClass dataModuleClass)
    : TfrmBase(parent, dataModuleClass) {
  setObjectName("frmPlainDocument");
  gdHead = new TFDBGrid(ClientArea());
  gdHead->setObjectName("gdHead");
  ClientLayout()->addWidget(gdHead);
  if (TdmBase* dm = Dm()) gdHead->setDataSource(&dm->dsMain);

  miOK = new QAction(QStringLiteral("确定"), this);
  miOK->setObjectName("miOK");
  miOK->setShortcut(Qt::Key_F12);
  miCancel = new QAction(QStringLiteral("取消"), this);
  miCancel->setObjectName("miCancel");
  mnData->insertActions(dataNavSeparator, {miOK, miCancel});
  // Adding the actions to the window keeps their shortcuts, such as F12 for save, active within
  // it.
  addActions({miOK, miCancel});
  connect(miOK, &QAction::triggered, this, [this] { DoSave(); });
  connect(miCancel, &QAction::triggered, this, [this] { DoCancel(true); });

  btnOK = new QToolButton(ToolBar1);
  btnOK->setObjectName("btnOK");
  btnCancel = new QToolButton(ToolBar1);
  btnCancel->setObjectName("btnCancel");
  // value gives null when the tool bar has fewer than six actions, and the buttons then go at its
  // end.
  QAction* before = ToolBar1->actions().value(5);  // after delete, before print
  for (auto [b, picture, hint] : {std::tuple{btnOK, 6, "保存"}, std::tuple{btnCancel, 7, "取消"}}) {
    QPixmap pm;
    if (PictureLibrary::loadBmp(picture, pm)) b->setIcon(QIcon(pm));
    b->setToolTip(QString::fromUtf8(hint));
    b->setAutoRaise(true);
    ToolBar1->insertWidget(before, b);
  }
  connect(btnOK, &QToolButton::clicked, this, [this] { DoSave(); });
  connect(btnCancel, &QToolButton::clicked, this, [this] { DoCancel(true); });
  SetToolButtonVisible(btnPrint, false);  // nothing to print without a document layout

  QMenu* mnExport = AddMenu("miExport", QStringLiteral("汇出(&E)"));
  miTable2Excel = mnExport->addAction(QStringLiteral("资料转Excel(含格式)"));
  miTable2Excel->setObjectName("miTable2Excel");
  miTable2Excel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  miTable2Excel2 = mnExport->addAction(QStringLiteral("资料转Excel(不含格式)"));
  miTable2Excel2->setObjectName("miTable2Excel2");
  miTable2Excel2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
  connect(miTable2Excel, &QAction::triggered, this, [this] { DoTable2Excel(true); });
  connect(miTable2Excel2, &QAction::triggered, this, [this] { DoTable2Excel(false); });
  QMenu* mnTools = AddMenu("miTools", QStringLiteral("工具(&T)"));
  miOptions = mnTools->addAction(QStringLiteral("选项(&O)"));
  miOptions->setObjectName("miOptions");
  connect(miOptions, &QAction::triggered, this, [this] { DoOptions(); });
  addActions({miTable2Excel, miTable2Excel2, miOptions});
  // Starts in browse mode, so the grid is read-only until an add or an edit.
  SetMode(WindowMode::Browse);
}

TfrmPlainDocument::~TfrmPlainDocument() = default;

// False until prepareColours has made the colour manager.
bool TfrmPlainDocument::ColourManaged() const { return colours_ && colours_->Enabled(); }

void TfrmPlainDocument::ResetColours() {
  if (colours_) colours_->ResetColours();
}

void TfrmPlainDocument::ApplyColours(ClientDataSet& colourRows) {
  if (colours_) colours_->ApplyColours(colourRows);
}

void TfrmPlainDocument::prepareColours() {
  TdmBase* dm = Dm();
  if (colours_ || !dm || !dm->ServerObject.isObject()) return;
  colours_ = new TColorManager(this, *dm, Brokers());
  // The colour filter reads and runs its condition through the document query, keeping the query's
  // order; without a query, the condition and the order are empty.
  colours_->QueryCondition = [this] { return query_ ? query_->CurrentCondition() : std::string(); };
  colours_->RunQuery = [this](const std::string& where) {
    ApplyQueryCondition(where, query_ ? query_->OrderText() : std::string());
    showHeadFields();
    // The filter's result is whether the main rows are open after the query.
    return Dm()->cdsMain.active();
  };
  ToolBar1->addAction(colours_->FilterAction());
  colours_->Setup();
  // The colour rows' provider, on no rows until the next query.
  if (colours_->Enabled()) dm->ReopenColourRows("1=2");
}

bool TfrmPlainDocument::DoOptions() {
  TdmBase* dm = Dm();
  TKvDialogContext context;
  context.Broker = &Brokers();
  context.Converter = &KvConverter();
  context.Caption = windowTitle();
  TOptionsOwner owner;
  owner.DocumentWindow = true;
  owner.ReadSetting = [this](const std::string& setting, const std::string& item, bool def) {
    return ReadUserInputSetting(setting, item, def);
  };
  owner.MoneyDecimals =
      dm ? std::max(0, dm->CurrencyDigits(Brokers().GetSetting("SYS003"), CurrencyKind::cdtMoney))
         : 2;
  TfrmOptions options(this, context, owner);
  if (!options.Execute()) return false;
  IsKeepOnAdd = options.IsKeepOnAdd();
  IsFocusPageOne = options.IsFocusPageOne();
  // The colour setting applies only once the colour manager exists.
  if (colours_) colours_->SetEnabled(options.IsColorManage());
  if (dm) options.ApplyTo(*dm);
  return true;
}

bool TfrmPlainDocument::DoTable2Excel(bool formatted) {
  // Only a single-table data module can export; the exporter is made on first use and reused, and
  // the result is true only when the export finished.
  auto* dm = dynamic_cast<TdmSingle*>(Dm());
  if (!dm) return false;
  if (!export_) export_ = std::make_unique<TDocumentExport>(this, *dm, &KvConverter());
  return export_->Table2Excel(formatted) == TExportResult::Done;
}

void TfrmPlainDocument::showHeadFields() {
  TdmBase* dm = Dm();
  if (!dm || !dm->cdsMain.active()) return;
  // Nested fields are hidden so the grid shows only head columns; nothing happens while the main
  // rows are closed.
  for (Field* f : dm->cdsMain.fields())
    if (f->isNested()) f->setVisible(false);
}

void TfrmPlainDocument::OpenDocument() {
  // The order matters: the base opens the rows and the fields are hidden, then the query is
  // prepared, which needs open rows, then the colour manager, whose filter reads the query.
  TfrmBase::OpenDocument();
  showHeadFields();
  prepareQuery();
  prepareColours();
}

void TfrmPlainDocument::prepareQuery() {
  TdmBase* dm = Dm();
  if (!dm || !dm->cdsMain.active() || !dm->ServerObject.isObject()) return;
  if (!query_) {
    query_ = new TDocumentQuery(this, *dm, Brokers(), &KvConverter());
    query_->OnRun = [this](const std::string& where, const std::string& order) {
      ApplyQueryCondition(where, order);
      showHeadFields();
      prepareQuery();
    };
    mnCondition_ = new QMenu(btnQuery);
    mnCondition_->setObjectName("mnCondition");
    btnQuery->setMenu(mnCondition_);
    btnQuery->setPopupMode(QToolButton::MenuButtonPopup);
  }
  query_->Prepare();
  query_->BuildConditionMenu(mnCondition_);
}

bool TfrmPlainDocument::DoQuery() {
  if (!query_) return false;
  std::string where, order;
  int topRows = 0;
  // False when there is no query yet or when Query returns false.
  if (!query_->Query(where, order, topRows)) return false;
  ApplyQueryCondition(where, order);
  showHeadFields();
  prepareQuery();
  return true;
}

void TfrmPlainDocument::SetMode(WindowMode mode) {
  TfrmBase::SetMode(mode);
  // The grid is the editor: writable only while a document is being
  // changed, and a click below the rows adds one only while adding.
  gdHead->setReadOnly(mode == WindowMode::Browse);
  gdHead->setAllowInsert(mode == WindowMode::Insert);
}

void TfrmPlainDocument::UpdateActions() {
  const bool editing = Mode() != WindowMode::Browse;
  if (miTable2Excel) {
    TdmBase* dm = Dm();
    // Export needs browsing, open non-empty rows and the print right.
    const bool rows = !editing && dm && dm->cdsMain.active() && !dm->cdsMain.isEmpty();
    miTable2Excel->setEnabled(rows && CanPrint);
    miTable2Excel2->setEnabled(rows && CanPrint);
  }
  // The colour filter is enabled together with the query button.
  if (colours_) colours_->FilterAction()->setEnabled(btnQuery && btnQuery->isEnabled());
  if (miOK) {
    miOK->setEnabled(editing);
    miCancel->setEnabled(editing);
    btnOK->setEnabled(editing);
    btnCancel->setEnabled(editing);
  }
  TfrmBase::UpdateActions();
}

bool TfrmPlainDocument::DoAdd() {
  if (!TfrmBase::DoAdd()) return false;
  showHeadFields();
  // The first field is selected so typing starts in the first column; with no fields, the name is
  // empty.
  gdHead->setSelectedField(
      Dm()->cdsMain.fields().empty() ? std::string() : Dm()->cdsMain.fields().front()->fieldName());
  gdHead->setFocus(Qt::OtherFocusReason);
  return true;
}

bool TfrmPlainDocument::DoEdit() {
  if (!TfrmBase::DoEdit()) return false;
  gdHead->setFocus(Qt::OtherFocusReason);
  return true;
}

bool TfrmPlainDocument::CheckRequired(ClientDataSet& ds) {
  if (Mode() == WindowMode::Browse) return true;
  TdmBase* dm = Dm();
  if (dm && &ds == &dm->cdsMain) {
    // The main rows' key fields are checked first, named as the dataset name, a colon and the key
    // list; the first missing one is reported.
    if (Field* f = FirstMissing(ds, ds.name() + ":" + dm->KeyFields())) {
      ReportMissing(ds, *f);
      return false;
    }
  }
  return TfrmBase::CheckRequired(ds);
}

bool TfrmPlainDocument::DoSave() {
  TdmBase* dm = Dm();
  // There is nothing to save without a data module or while browsing, and that counts as success.
  if (!dm || Mode() == WindowMode::Browse) return true;
  ClientDataSet& ds = dm->cdsMain;
  bool applied = false;
  bool ok = runGuarded(this, [&] {
    // The cell being typed is written to its field before the checks read it.
    gdHead->commitEditor();
    if (!CheckRequired(ds)) return;
    if (auto* doc = dynamic_cast<TdmDouble*>(dm)) {
      applied = doc->SaveDocument();
    } else {
      if (ds.state() != DataSetState::Browse) ds.post();
      applied = dm->ApplyDataSet(ds);
    }
    // The message shows only when the apply returned false; a stop in CheckRequired leaves applied
    // false without a message.
    if (!applied) Brokers().ShowMessageByCode("E", "000008", dbOK, false);
  });
  ok = ok && applied;
  ForcedDiscard = !ok;
  if (ok) {
    SetMode(WindowMode::Browse);
    RefreshRecordRights(ds);
  } else if (ds.active() && ds.state() == DataSetState::Browse && !ds.isEmpty()) {
    // The document stays open for correction.
    runGuarded(this, [&] { ds.edit(); });
  }
  return ok;
}

bool TfrmPlainDocument::DoCancel(bool ask) {
  bool ok = TfrmBase::DoCancel(ask);
  // Nested fields are hidden again only when the cancel went through.
  if (ok) showHeadFields();
  return ok;
}

}  // namespace kv
