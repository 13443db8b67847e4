/*
 * Runs a single-table document window: pgHead holds the head data pages and a browse page with
 * gdHead, a read-only multi-select grid over the main dataset. SetMode drives ApplyPageRights and
 * UpdateActions, which enable pages, buttons and actions from the mode, the rights set and the
 * dataset state. Add, edit, save, cancel and delete wrap the base window's steps; reconcile errors
 * caught by WatchConflicts set flags that SaveFailed reads to warn the user or offer a reload.
 * Opening runs LoadRights, then OpenDocument, then FirstShow, which runs the open mode once.
 */
#include "windows/SingleForm.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "data/DocumentConditions.h"
#include "data/FieldNameList.h"
#include "data/SingleCD.h"
#include "dialogs/DocumentExport.h"
#include "dialogs/Options.h"
#include "platform/UserDefIni.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DataAware.h"
#include "query/ColorManager.h"
#include "query/DocumentQuery.h"
#include "query/QBEForm.h"
#include "services/KeelsonIni.h"
#include "services/Library.h"
#include "services/Logs.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"
#include "windows/DataImport.h"
#include "windows/FieldPicks.h"

namespace kv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The computer's default voucher formats, shared with the host's print dialog.
TUserDefIni voucherDefaults() {
  std::string folder;
  // Reading the install path may throw; the error is dropped and the ini is built on whatever
  // folder was read, so the voucher menus still open.
  try {
    folder = TKeelsonIniC().installPath;
  } catch (const std::exception&) {
  }
  return TUserDefIni(folder);
}

// Decides IsNumericControl's answer, which gates the +, * and / keys; Calculator itself writes to
// whatever field it found, whatever its type.
bool numericType(FieldType t) {
  switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::LargeInt:
      return true;
    default:
      return false;
  }
}

// Edit and Insert are the states with unposted changes; printing, export, save and reload all
// check for them.
bool editingState(const ClientDataSet& ds) {
  return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert;
}

}  // namespace

// Order matters: buildUserFieldPage fills tbsUDF, which buildPages creates, and buildActions
// places items around menus and buttons that the base window has already made.
TfrmSingle::TfrmSingle(QWidget* parent, TdmRadicalClass dataModuleClass)
    : TfrmBase(parent, dataModuleClass), serverCalls_(DataModule()) {
  setObjectName("frmSingle");
  buildPages();
  buildActions();
  buildUserFieldPage();
}

TfrmSingle::~TfrmSingle() = default;

// Null when the data module is not a TdmSingle; every caller checks for that before use.
TdmSingle* TfrmSingle::DmSingle() { return dynamic_cast<TdmSingle*>(Dm()); }

// ------------------------------------------------------------ components

void TfrmSingle::buildPages() {
  // Hidden head panel: screen settings can move controls onto it through the Header place, and
  // ApplyPageRights enables it from rights element 0.
  pnlHead = new QWidget(ClientArea());
  pnlHead->setObjectName("pnlHead");
  pnlHead->setVisible(false);
  ClientLayout()->addWidget(pnlHead);
  pgHead = new QTabWidget(ClientArea());
  pgHead->setObjectName("pgHead");
  // On the tab bar only: a style sheet on the pages would restyle (and slow
  // down) every control and grid on them.
  pgHead->tabBar()->setStyleSheet("QTabBar::tab { min-width: 80px; min-height: 20px; }");
  // Pages are appended, so tbsHead1 is 0, tbsUDF is 1 and tbsBrowse is 2; DataPageCount counts
  // every page before the browse page.
  auto page = [this](const char* name, const QString& caption) {
    auto* w = new QWidget(pgHead);
    w->setObjectName(name);
    pgHead->addTab(w, caption);
    return w;
  };
  tbsHead1 = page("tbsHead1", QStringLiteral("详细字段"));
  tbsUDF = page("tbsUDF", QStringLiteral("自定义信息"));
  tbsBrowse = page("tbsBrowse", QStringLiteral("信息浏览"));
  // The window starts browsing, where the data pages are disabled: disabled
  // before their controls exist, browsing does not have to disable each one.
  tbsHead1->setEnabled(false);
  tbsUDF->setEnabled(false);
  auto* layout = new QVBoxLayout(tbsBrowse);
  layout->setContentsMargins(0, 0, 0, 0);
  // Read-only with row multi-selection, which batch printing and select-all work on.
  gdHead = new TFDBGrid(tbsBrowse);
  gdHead->setObjectName("gdHead");
  gdHead->setReadOnly(true);
  gdHead->setMultiSelect(true);
  gdHead->setTitleButtons(true);
  layout->addWidget(gdHead);
  ClientLayout()->addWidget(pgHead, 1);
  if (TdmBase* dm = Dm()) gdHead->setDataSource(&dm->dsMain);
  // The viewport filter gives linkHover the mouse moves and clicks; the grid filter gives
  // eventFilter its Space and Enter keys. Mouse tracking makes moves arrive with no button held.
  gdHead->viewport()->installEventFilter(this);
  gdHead->viewport()->setMouseTracking(true);
  gdHead->installEventFilter(this);
  connect(gdHead, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& i) { headGridDoubleClicked(i); });
  // The selection column, titled MultiSelected, is not sorted; sorting errors go through Guarded,
  // and the sort marks are redrawn afterwards.
  connect(gdHead, &DBGrid::titleClicked, this, [this](const QString& field) {
    if (TdmSingle* dm = DmSingle(); dm && field.toStdString() != "MultiSelected") {
      Guarded([&] {
        dm->SortBy(field.toStdString());
        return true;
      });
      gdHead->updateSortMarks();
    }
  });
  // Vetoes a page change by going back to previousPage_, the last page accepted here or set by
  // ShowPage. With the empty-data rights (elements 15 to 29), page 1, tbsUDF, checks element 16
  // and is refused.
  connect(pgHead, &QTabWidget::currentChanged, this, [this](int index) {
    ClientDataSet* ds = MainDataSet();
    bool editing = ds && editingState(*ds);
    // Page i (1..14) stays closed when rights element 15 + i is present.
    if (index >= 1 && index <= 14 && index < DataPageCount() &&
        Rights.test(static_cast<size_t>(15 + index))) {
      pgHead->setCurrentIndex(previousPage_);
      return;
    }
    // When IsFocusPageOne is set, this also keeps an editing user off the browse page.
    if (editing && index == DataPageCount() && IsFocusPageOne) {
      pgHead->setCurrentIndex(previousPage_);
      return;
    }
    previousPage_ = index;
  });
}

void TfrmSingle::buildActions() {
  // Each action is owned by the window and added to it as well as to its menu, so its shortcut
  // works while the menu is closed; a null before-item appends, and a null menu adds it to no
  // menu.
  auto action = [this](QMenu* menu, QAction* before, const char* name, const QString& caption,
                       const QKeySequence& key, std::function<void()> run) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    if (menu) menu->insertAction(before, a);
    addAction(a);
    return a;
  };
  // Saving and cancelling sit after the record actions of the data menu.
  QAction* sep = dataNavSeparator;
  // F12 saves from anywhere in the window.
  miOK = action(mnData, sep, "miOK", QStringLiteral("确定"), Qt::Key_F12, [this] { DoSave(); });
  miCancel =
      action(mnData, sep, "miCancel", QStringLiteral("取消"), {}, [this] { DoCancel(true); });
  miPreview =
      action(mnData, sep, "miPreview", QStringLiteral("预览(&B)"), {}, [this] { Print(true); });
  miPrint =
      action(mnData, sep, "miPrint", QStringLiteral("打印(&T)"), {}, [this] { Print(false); });
  miVoucherFormats = new QMenu(QStringLiteral("凭证格式"), this);
  miVoucherFormats->setObjectName("miVoucherFormats");
  mnData->insertMenu(sep, miVoucherFormats);
  // Filled the first time the data menu opens; later openings only re-mark this computer's default
  // format.
  connect(mnData, &QMenu::aboutToShow, this,
          [this] { ShowVoucherFormats(miVoucherFormats, false); });

  popPrint = new QMenu(this);
  popPrint->setObjectName("popPrint");
  miDirectPrint = action(popPrint, nullptr, "miDirectPrint", QStringLiteral("直接打印"), {},
                         [this] { Print(false); });
  miPriewPrint = action(popPrint, nullptr, "miPriewPrint", QStringLiteral("打印预览"), {},
                        [this] { Print(true); });
  miVoucherFormatsPrint = popPrint->addMenu(QStringLiteral("凭证格式"));
  miVoucherFormatsPrint->setObjectName("miVoucherFormatsPrint");
  connect(popPrint, &QMenu::aboutToShow, this,
          [this] { ShowVoucherFormats(miVoucherFormatsPrint, false); });
  // MenuButtonPopup splits the button, and its arrow opens popPrint.
  btnPrint->setMenu(popPrint);
  btnPrint->setPopupMode(QToolButton::MenuButtonPopup);

  // Ctrl+P and Ctrl+N step to the prior and next record in this window.
  miPrior->setShortcut(QKeySequence("Ctrl+P"));
  miNext->setShortcut(QKeySequence("Ctrl+N"));

  // Export, batch and tools menus go before the exit menu.
  QAction* exitMenu = mnExitMenu->menuAction();
  miExport = new QMenu(QStringLiteral("汇出(&E)"), this);
  miExport->setObjectName("miExport");
  MainMenu->insertMenu(exitMenu, miExport);
  miTable2Excel = action(miExport, nullptr, "miTable2Excel", QStringLiteral("资料转Excel(含格式)"),
                         QKeySequence("Ctrl+F1"), [this] { ExportHead(false); });
  miTable2Excel2 =
      action(miExport, nullptr, "miTable2Excel2", QStringLiteral("资料转Excel(不含格式)"),
             QKeySequence("Ctrl+F2"), [this] { ExportHead(true); });
  P1 = new QMenu(QStringLiteral("整批处理(&P)"), this);
  P1->setObjectName("P1");
  MainMenu->insertMenu(exitMenu, P1);
  miBBPrint =
      action(P1, nullptr, "miBBPrint", QStringLiteral("整批打印"), {}, [this] { BatchPrint(); });
  miBBSelectAll = action(P1, nullptr, "miBBSelectAll", QStringLiteral("全选"), {},
                         [this] { SelectAllRows(true); });
  miBBUnSelectAll = action(P1, nullptr, "miBBUnSelectAll", QStringLiteral("全不选"), {},
                           [this] { SelectAllRows(false); });
  miTools = new QMenu(QStringLiteral("工具(&T)"), this);
  miTools->setObjectName("miTools");
  MainMenu->insertMenu(exitMenu, miTools);
  miCacl = action(miTools, nullptr, "miCacl", QStringLiteral("计算器"), {},
                  [this] { Calculator(QApplication::focusWidget()); });
  miOptions =
      action(miTools, nullptr, "miOptions", QStringLiteral("选项(&O)"), {}, [this] { Options(); });

  // Toolbar: save and cancel after the record buttons; colour filter and
  // calculator at the end.
  btnOK = AddToolButton("btnOK", 6, QStringLiteral("保存"));
  btnCancel = AddToolButton("btnCancel", 7, QStringLiteral("取消"));
  // Insert positions count the existing actions: btnOK goes in before action 5, which then becomes
  // action 6, so btnCancel lands right after btnOK.
  ToolBar1->insertWidget(ToolBar1->actions().at(5), btnOK);
  ToolBar1->insertWidget(ToolBar1->actions().at(6), btnCancel);
  connect(btnOK, &QToolButton::clicked, this, [this] { DoSave(); });
  connect(btnCancel, &QToolButton::clicked, this, [this] { DoCancel(true); });
  ToolBar1->addSeparator();
  btnCalculator = AddToolButton("btnCalculator", 20, QStringLiteral("计算器"));
  connect(btnCalculator, &QToolButton::clicked, this,
          [this] { Calculator(QApplication::focusWidget()); });
  // Filled by BuildConditionMenu in FirstShow and attached to btnQuery only if it has items.
  mnCondition = new QMenu(this);
  mnCondition->setObjectName("mnCondition");
}

void TfrmSingle::buildUserFieldPage() {
  // Twelve rows are taller than the head pages usually are: the page
  // scrolls rather than cut rows off.
  auto* layout = new QVBoxLayout(tbsUDF);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(tbsUDF);
  scroll->setObjectName("sbxUDF");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroll);
  auto* fields = new QWidget;
  fields->setObjectName("pnlUDF");
  int n = 0;
  // Numbers 1 to 12 and 51 to 62 give 24 edits, and n, their order, sets each caption and place:
  // edUDF51 is n 13, so it goes in column 1, row 0, at x 420, y 8.
  auto add = [&](int number) {
    char name[16];
    std::snprintf(name, sizeof name, "edUDF%02d", number);
    auto* ed = new TKvBtnDBEdit(fields);
    ed->setObjectName(name);
    ed->setCaption(QStringLiteral("自定义项%1").arg(++n));
    int column = (n - 1) / 12, row = (n - 1) % 12;
    ed->setGeometry(90 + column * 330, 8 + row * 26, 200, 22);
    UserFieldEdits.push_back(ed);
    // Only UDF01 to UDF12 get a drop-down twin, named cboUDF with the same number.
    if (number > 12) return;
    // The list lies on its edit until the field is bound.
    std::snprintf(name, sizeof name, "cboUDF%02d", number);
    auto* list = new TKvDBComboBox(fields);
    list->setObjectName(name);
    list->setGeometry(ed->geometry());
    UserFieldLists.push_back(list);
  };
  for (int i = 1; i <= 12; ++i) add(i);
  for (int i = 51; i <= 62; ++i) add(i);
  // Two columns of twelve, each edit with its look-up button.
  fields->resize(90 + 330 + 200 + 2 + 22 + 12, 8 + 12 * 26 + 4);
  scroll->setWidget(fields);
}

// ------------------------------------------------------------ pages

int TfrmSingle::DataPageCount() const { return pgHead->indexOf(tbsBrowse); }

bool TfrmSingle::BrowsePageShown() const { return pgHead->currentWidget() == tbsBrowse; }

// Out-of-range indexes are ignored. previousPage_ is set first, so if the currentChanged check
// refuses the page it goes back to this same index, and ShowPage is not held back by the page
// rights.
void TfrmSingle::ShowPage(int index) {
  if (index < 0 || index >= pgHead->count()) return;
  previousPage_ = index;
  pgHead->setCurrentIndex(index);
}

// Focus goes only to a shown, enabled, focusable control; null is allowed and ignored.
void TfrmSingle::FocusWhenPossible(QWidget* w) {
  if (w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) w->setFocus();
}

// Page i up to 14 opens for editing only with rights element i, and later pages open with no
// check: tbsUDF, page 1, needs element 1. In Browse every data page is disabled, and only then is
// the browse tab visible.
void TfrmSingle::ApplyPageRights() {
  const bool editing = Mode() != WindowMode::Browse;
  const int pages = DataPageCount();
  for (int i = 0; i < pages; ++i) {
    QWidget* page = pgHead->widget(i);
    page->setEnabled(editing && (i > 14 || Rights.test(static_cast<size_t>(i))));
  }
  tbsBrowse->setEnabled(true);
  pgHead->setTabVisible(pages, Mode() == WindowMode::Browse);
  pnlHead->setEnabled(editing && Rights.test(0));
  // Buttons on the head pages work only while editing; key fields are
  // typed only for a new document.
  for (int i = 0; i < pages; ++i)
    for (auto* b : pgHead->widget(i)->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      b->setEnabled(editing);
  // Each edit bound to a key field, matched case-insensitively, is locked in Edit mode only.
  if (TdmSingle* dm = DmSingle())
    for (const auto& key : splitFieldNames(dm->KeyFields()))
      for (auto* edit : findChildren<DBEdit*>())
        if (SameTextAscii(edit->dataField().toStdString(), key))
          edit->setEnabled(Mode() != WindowMode::Edit);
}

// ------------------------------------------------------------ mode and enabling

void TfrmSingle::SetMode(WindowMode mode) {
  // The base runs first, so Mode() already holds the new mode when the page rights are set.
  TfrmBase::SetMode(mode);
  ApplyPageRights();
  if (mode == WindowMode::Browse && BrowsePageShown() == false && DataPageCount() > 0 &&
      !pgHead->isTabVisible(DataPageCount()))
    ShowPage(0);
}

bool TfrmSingle::CanPrintNow() const {
  // const_cast because MainDataSet and DmSingle are non-const members.
  auto* self = const_cast<TfrmSingle*>(this);
  ClientDataSet* ds = self->MainDataSet();
  TdmSingle* dm = self->DmSingle();
  // Printing needs an open, posted, non-empty dataset, the CanPrint flag, print permission and a
  // print key; a null data module also blocks it.
  return ds && ds->active() && !editingState(*ds) && !(ds->bof() && ds->eof()) && CanPrint &&
         hasPermitted(paPrint) && dm && !dm->PrintKey().empty();
}

void TfrmSingle::UpdateActions() {
  TfrmBase::UpdateActions();
  // The action members stay null until buildActions has made them, so nothing is enabled before
  // then.
  if (!miOK) return;  // still building
  const bool editing = Mode() != WindowMode::Browse;
  ClientDataSet* ds = MainDataSet();
  const bool withData = ds && ds->active() && !editingState(*ds) && !(ds->bof() && ds->eof());
  miOK->setEnabled(editing);
  btnOK->setEnabled(editing);
  miCancel->setEnabled(editing);
  btnCancel->setEnabled(editing);
  const bool print = CanPrintNow();
  for (QAction* a : {miPreview, miPriewPrint, miPrint, miDirectPrint}) a->setEnabled(print);
  btnPrint->setEnabled(print);
  miVoucherFormats->setEnabled(print);
  miVoucherFormatsPrint->setEnabled(print);
  // Export needs data and CanPrint, but not the print permission or the print key.
  miTable2Excel->setEnabled(withData && CanPrint);
  miTable2Excel2->setEnabled(withData && CanPrint);
  UpdateBatchActions(print);
  // The colour filter follows the query button's state.
  if (colours_)
    colours_->FilterAction()->setEnabled(btnQuery->isEnabled() && btnQuery->isVisible());
}

void TfrmSingle::UpdateBatchActions(bool printEnabled) {
  miBBPrint->setEnabled(printEnabled);
  // Select-all also needs Browse mode, and unselect-all follows select-all.
  miBBSelectAll->setEnabled(Mode() == WindowMode::Browse && printEnabled);
  miBBUnSelectAll->setEnabled(miBBSelectAll->isEnabled());
}

// ------------------------------------------------------------ record operations

bool TfrmSingle::DoAdd(bool clear) {
  TdmSingle* dm = DmSingle();
  if (!dm) return false;
  // clear drops values carried over from the last document; ImportDocuments passes true, while
  // AfterSaved passes false to keep them.
  if (clear) dm->ResetCarryOver();
  ResetConflict();
  // Page 0 comes first, so the new record starts on the first head page.
  ShowPage(0);
  bool ok = TfrmBase::DoAdd();
  if (ok) FocusWhenPossible(AddFocusControl);
  return ok;
}

bool TfrmSingle::DoEdit() {
  // Editing starts on page 0 when it begins from the browse page or when IsFocusPageOne is set.
  if (IsFocusPageOne || BrowsePageShown()) ShowPage(0);
  ResetConflict();
  bool ok = TfrmBase::DoEdit();
  if (ok) FocusWhenPossible(EditFocusControl);
  return ok;
}

bool TfrmSingle::DoDelete(bool ask) {
  // The key is taken before the base delete, while the row still exists. After a delete, the
  // server deletes the document's attachments by that key, and std::erase removes the key from the
  // local list without changing the order of the rest.
  std::string key = DocumentKeyText();
  bool ok = TfrmBase::DoDelete(ask);
  if (ok) {
    serverCalls_.DeleteAttachments(key);
    std::erase(attachmentKeys_, key);
    RefreshRecordRights();
  }
  return ok;
}

bool TfrmSingle::QueryByExample(std::string& where, std::string& order, int& topRows) {
  if (!query_) return false;
  return query_->Query(where, order, topRows);
}

void TfrmSingle::BuildConditionMenu(QMenu* menu) {
  if (!query_) return;
  // Replaces the callback each time the menu is built; running a stored scheme then shows the
  // browse page and focuses the grid.
  query_->OnRun = [this](const std::string& where, const std::string& order) {
    // A stored scheme carries its own row limit.
    RunQuery(where, order, query_->Form().TopRowLimit());
    ShowPage(DataPageCount());
    FocusWhenPossible(gdHead);
  };
  query_->BuildConditionMenu(menu);
}

bool TfrmSingle::DoQuery() {
  std::string where, order;
  // The default top-row limit comes from system setting SYS151, and is 0 when that does not parse;
  // the query form may change it.
  int top = ParseInt(Brokers().SysInfo.Value("SYS151")).value_or(0);
  bool ok = false;
  if (QueryByExample(where, order, top)) ok = RunQuery(where, order, top);
  // The browse page is shown even when the query was cancelled.
  ShowPage(DataPageCount());
  FocusWhenPossible(gdHead);
  return ok;
}

bool TfrmSingle::RunQuery(const std::string& where, const std::string& order, int topRows) {
  TdmSingle* dm = DmSingle();
  if (!dm) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = false;
  try {
    if (serverCalls_.SqlType() == 0) serverCalls_.SetTopRow(topRows);
    SetCondition(dm->cdsMain, RewriteQueryCondition(where), order);
    SetMode(WindowMode::Browse);
    ok = dm->cdsMain.active();
  } catch (const AbortException&) {
  } catch (const std::exception& e) {
    // A plain abort is silent and leaves ok false. For other errors the wait cursor is popped
    // during the dialogs and pushed back afterwards, so the single restore below still balances
    // the pushes.
    QApplication::restoreOverrideCursor();
    try {
      Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
      Brokers().ShowMessageByCode("W", "000001", dbOK, false);
    } catch (const std::exception&) {
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  return ok;
}

void TfrmSingle::SetCondition(ClientDataSet& dataSet, const std::string& where,
                              const std::string& order) {
  TfrmBase::SetCondition(dataSet, where, order);
  // Only the main dataset hides nested fields and refreshes actions; other datasets get just the
  // base behaviour.
  if (&dataSet == MainDataSet()) {
    hideNestedFields();
    UpdateActions();
  }
}

// The lines travel inside the head rows; the head grid shows only the head.
void TfrmSingle::hideNestedFields() {
  if (ClientDataSet* ds = MainDataSet(); ds && ds->active())
    for (Field* f : ds->fields())
      if (f->isNested()) f->setVisible(false);
}

bool TfrmSingle::ColourManaged() const { return colours_ && colours_->Enabled(); }

void TfrmSingle::ResetColours() {
  if (colours_) colours_->ResetColours();
}

void TfrmSingle::ApplyColours(ClientDataSet& colourRows) {
  if (colours_) colours_->ApplyColours(colourRows);
}

void TfrmSingle::prepareColours() {
  TdmBase* dm = Dm();
  // Made once, and only when the data module has a server object; the colour manager reruns
  // queries through RunQuery with the query object's current order and row limit.
  if (colours_ || !dm || !dm->ServerObject.isObject()) return;
  colours_ = new TColorManager(this, *dm, Brokers());
  colours_->QueryCondition = [this] { return query_ ? query_->CurrentCondition() : std::string(); };
  colours_->RunQuery = [this](const std::string& where) {
    return RunQuery(where, query_ ? query_->OrderText() : std::string(),
                    query_ ? query_->Form().TopRowLimit() : 0);
  };
  ToolBar1->addAction(colours_->FilterAction());
  colours_->Setup();
  // IsColorManage mirrors whether the manager came up enabled.
  IsColorManage = colours_->Enabled();
  // The colour rows stay empty until the first query.
  if (colours_->Enabled()) dm->ReopenColourRows("1=2");
}

// The number a new document shows while numbering is automatic.
std::string TfrmSingle::NewNumber() const { return newNumber_; }

bool TfrmSingle::PrepareNewNumber() {
  TdmSingle* dm = DmSingle();
  // Returns true when no number is needed (no numbering, or not inserting). A blank answer or the
  // text unKnow counts as failure and shows message E000033; because newNumber_ is cleared first,
  // a failure leaves it empty.
  newNumber_.clear();
  if (!dm || !dm->Numbering() || Mode() != WindowMode::Insert) return true;
  std::string number = Brokers().QueryMaxSeq(dm->cdsMain, dm->MasterTable, dm->KeyFields());
  if (number.empty() || number == "unKnow") {
    Brokers().ShowMessageByCode("E", "000033", dbOK, false);
    return false;
  }
  newNumber_ = number;
  return true;
}

bool TfrmSingle::DoSave() {
  TdmSingle* dm = DmSingle();
  if (!dm) return false;
  // Conflict flags are cleared, so only reconcile errors from this save reach SaveFailed.
  ResetConflict();
  const WindowMode mode = Mode();
  bool ok = false;
  bool stopped = false;
  try {
    // Inside Guarded the steps run in order: the required check, then post, then a new number
    // (insert only), then apply to the server; a false from any step ends the save.
    ok = Guarded([&] {
      ClientDataSet& ds = dm->cdsMain;
      // Empty required fields are named before anything is posted.
      if (!CheckRequired(ds)) {
        // stopped tells a failed check apart from a failed post or apply.
        stopped = true;
        return false;
      }
      if (editingState(ds)) ds.post();
      if (mode == WindowMode::Insert && !PrepareNewNumber()) return false;
      return dm->ApplyDataSet(ds);
    });
  } catch (const std::exception& e) {
    // Errors that escape Guarded are logged and shown, then handled as a failed save.
    WriteErrorReport(&e, "SingleCF-DoSave", "D");
    Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
    ok = false;
  }
  if (!ok && stopped) {
    // A check said why: the document stays as it is, editable.
    UpdateActions();
    return false;
  }
  ForcedDiscard = !ok;
  if (!ok) {
    SaveFailed();
    return false;
  }
  // Uses the mode captured at the start, since AfterSaved must know whether this save was an
  // insert.
  AfterSaved(mode);
  return true;
}

void TfrmSingle::AfterSaved(WindowMode mode) {
  // A single-document window (open modes 7 and 8) returns to Browse, sets the return code to 1 and
  // closes on the next event-loop pass, after DoSave has returned.
  if (SingleDocument) {
    SetMode(WindowMode::Browse);
    ReturnCode = 1;
    QTimer::singleShot(0, this, [this] { close(); });
  } else if (IsKeepOnAdd && mode == WindowMode::Insert) {
    DoAdd(false);
  } else {
    SetMode(WindowMode::Browse);
  }
}

void TfrmSingle::SaveFailed() {
  // The document stays as typed, in edit state, for correction.
  try {
    Brokers().ShowMessageByCode("E", "000008", dbOK, false);
  } catch (const std::exception&) {
  }
  ClientDataSet* ds = MainDataSet();
  // The save may have posted the record out of edit state; putting it back into edit keeps the
  // typed values open for correction.
  if (ds && ds->active() && !editingState(*ds) && !(ds->bof() && ds->eof())) {
    try {
      ds->edit();
    } catch (const std::exception&) {
    }
  }
  UpdateActions();
  // A deleted document only gets a warning; a changed one gets a question, and the default answer,
  // also used when the dialog fails, is No.
  if (documentDeleted_ && Mode() == WindowMode::Edit) {
    // Reloading would show an empty window and lose the typing; the user
    // keeps the document on screen and cancels when done with it.
    std::string said =
        Translate("TfrmSingle", "sDocumentDeleted",
                  "该单据已被其他用户删除，您的修改无法保存。输入的资料仍保留在画面上。");
    try {
      Brokers().MessageDialog(ToDisplay(said), DialogKind::Warning, dbOK, 0, dbOK);
    } catch (const std::exception&) {
    }
  } else if (saveConflict_ && Mode() == WindowMode::Edit) {
    // Reloading drops what was typed: only when the user says so.
    std::string ask =
        lineDeleted_
            ? Translate("TfrmSingle", "sLineDeleted",
                        "该单据的一笔单身资料已被其他用户删除，您的修改无法保存。是否放弃您的修改并"
                        "重新读取该单据？\n选“否”则保留输入的资料，删除该笔单身后即可保存。")
            : Translate("TfrmSingle", "sReloadDocument",
                        "该单据已被其他用户修改。是否放弃您的修改并重新读取该单据？");
    int answer = mrNo;
    try {
      answer =
          Brokers().MessageDialog(ToDisplay(ask), DialogKind::Confirmation, dbYes | dbNo, 0, dbNo);
    } catch (const std::exception&) {
    }
    if (answer == mrYes) ReloadCurrentDocument();
  }
}

void TfrmSingle::WatchConflicts(ClientDataSet& ds, bool lines) {
  // The existing handler is kept and called last, so any other reconcile handling still runs.
  auto previous = ds.OnReconcileError;
  ds.OnReconcileError = [this, previous, lines](ClientDataSet& d, ReconcileRow& r,
                                                const UpdateError& e, UpdateKind k,
                                                ReconcileAction& a) {
    // These flags are cleared again by ResetConflict at the start of add, edit and save, and after
    // a cancel or a reload.
    applyRejected_ = true;
    // 4: deleted by someone else, 5: changed by someone else.
    if (e.errorCode == 4 || e.errorCode == 5) saveConflict_ = true;
    // Code 4 also records what was deleted: a line when lines is true, otherwise the whole
    // document; rejected line rows are also handed to LineRejected.
    if (e.errorCode == 4) (lines ? lineDeleted_ : documentDeleted_) = true;
    if (lines) LineRejected(r, e);
    if (previous) previous(d, r, e, k, a);
  };
}

bool TfrmSingle::ReloadCurrentDocument() {
  TdmSingle* dm = DmSingle();
  if (!dm || !dm->cdsMain.active()) return false;
  ClientDataSet& ds = dm->cdsMain;
  auto keys = splitFieldNames(dm->KeyFields());
  // The original key: the user may not change it, but read it as stored.
  std::string where = conditions::ExactKey(ds, keys, dm->MasterTable);
  // The key condition is built first, while the current row is still there; then the pending edit
  // and all cached updates are dropped before the dataset reopens on that key.
  if (editingState(ds)) ds.cancel();
  ds.cancelUpdates();
  ForcedDiscard = false;
  ResetConflict();
  SetCondition(ds, where, "");
  SetMode(WindowMode::Browse);
  // True only when the document still exists on the server and was read back.
  return ds.active() && !(ds.bof() && ds.eof());
}

bool TfrmSingle::DoCancel(bool ask) {
  bool ok = TfrmBase::DoCancel(ask);
  if (ok) {
    ForcedDiscard = false;
    ResetConflict();
    // A single-document window returns an empty value and closes its dataset once the cancel
    // succeeds.
    if (SingleDocument) {
      ReturnValue = Variant();
      if (ClientDataSet* ds = MainDataSet()) ds->close();
    }
  }
  return ok;
}

bool TfrmSingle::CheckRequired(ClientDataSet& dataSet) {
  if (Mode() == WindowMode::Browse) return true;
  TdmSingle* dm = DmSingle();
  if (dm && &dataSet == &dm->cdsMain) {
    // Key fields must be filled, except the numbered one while numbering is on, since that field
    // gets its number at save. With keys A and B and B numbered, the list is the dataset's name, a
    // colon and A.
    std::string keys;
    for (const auto& k : splitFieldNames(dm->KeyFields()))
      if (!(dm->Numbering() && SameTextAscii(k, dm->NumberedField())))
        keys += (keys.empty() ? "" : ",") + k;
    // The key check runs before the base required-field check, so a missing key is reported first.
    if (Field* f = FirstMissing(dataSet, dataSet.name() + ":" + keys)) {
      ReportMissing(dataSet, *f);
      return false;
    }
  }
  return TfrmBase::CheckRequired(dataSet);
}

// ------------------------------------------------------------ printing

void TfrmSingle::Print(bool preview) {
  if (!CanPrintNow()) return;
  // PrintPreview is set only for the length of the call, and is reset even after an error.
  PrintPreview = preview;
  try {
    PrintDocument(preview);
  } catch (const std::exception& e) {
    Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
  }
  PrintPreview = false;
}

bool TfrmSingle::PrintDocument(bool preview) {
  TdmSingle* dm = DmSingle();
  if (!dm) return false;
  return serverCalls_.PrintDocument(dm->PrintKey(), WindowHandle(), preview,
                                    dm->DocumentKeyValues());
}

std::string TfrmSingle::VoucherDocType() {
  TdmSingle* dm = DmSingle();
  // The document type is the value of the first key field; it is empty when there is no open
  // dataset, no key or no such field.
  if (!dm || !dm->cdsMain.active()) return {};
  auto keys = splitFieldNames(dm->KeyFields());
  Field* f = keys.empty() ? nullptr : dm->cdsMain.findField(keys.front());
  return f ? f->asString() : std::string();
}

void TfrmSingle::ShowVoucherFormats(QMenu* menu, bool reload) {
  TdmSingle* dm = DmSingle();
  if (!dm || !menu) return;
  // Each menu's list is built once unless reload asks for a rebuild; each item's data holds the
  // raw format name, and its text holds the display form.
  if (menu->isEmpty() || reload) {
    menu->clear();
    auto* group = new QActionGroup(menu);
    // ExclusiveOptional allows at most one checked item, and none when there is no local default.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto formats = serverCalls_.VoucherFormats(dm->PrintKey());
    for (const auto& [name, order] : formats) {
      QAction* a = menu->addAction(q(ToDisplay(name)));
      a->setCheckable(true);
      a->setData(q(name));
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, a] { ChooseVoucherFormat(a); });
    }
    if (formats.empty()) menu->addAction(QStringLiteral("<无格式>"))->setEnabled(false);
  }
  std::string chosen =
      voucherDefaults().GetDefaultFormat(UpperAscii(dm->PrintKey()), VoucherDocType());
  for (QAction* a : menu->actions())
    if (a->isCheckable())
      a->setChecked(!SameTextAscii(chosen, TUserDefIni::NoDefault) &&
                    a->text().toStdString() == chosen);
}

void TfrmSingle::ChooseVoucherFormat(QAction* item) {
  TdmSingle* dm = DmSingle();
  if (!dm || !item) return;
  // The triggered item has flipped already: its state before is the other one.
  const bool wasChecked = !item->isChecked();
  // The mark is reverted until the user confirms, so a refusal or a failed write leaves it as it
  // was.
  item->setChecked(wasChecked);
  std::string caption = item->text().toStdString();
  std::string text =
      wasChecked ? Translate("TfrmSingle", "sCancelDefault", "是否要取消本机默认格式?")
                 : ReplaceAll(Translate("TfrmSingle", "sSetDefault", "将格式[%s]设为本机默认格式?"),
                              "%s", caption);
  int answer = Brokers().ShowMessageByCode("W", "100079", dbOK, false, {Variant(ToDisplay(text))});
  // Both OK and Yes count as consent.
  if (answer != mrOk && answer != mrYes) return;
  TUserDefIni defaults = voucherDefaults();
  std::string key = UpperAscii(dm->PrintKey());
  // Unchecking clears the local default; checking stores the item's caption as the default.
  bool saved = wasChecked ? defaults.ClearDefaultFormat(key, VoucherDocType())
                          : defaults.SetDefaultFormat(key, VoucherDocType(), caption);
  if (!saved) {
    Brokers().ShowMessageByCode(
        "E", "000032", dbOK, false,
        {Variant(ToDisplay(Translate("TfrmSingle", "sUpdateFailed", "更新失败!")))});
    return;
  }
  item->setChecked(!wasChecked);
  // The two menus are separate and show the same default, so both are re-marked.
  ShowVoucherFormats(miVoucherFormats, false);
  ShowVoucherFormats(miVoucherFormatsPrint, false);
}

void TfrmSingle::BatchPrint() {
  TdmSingle* dm = DmSingle();
  if (!dm || !miBBPrint->isEnabled()) return;
  // Gets the selected rows as bookmarks; rows that are no longer valid fail bookmarkValid and are
  // skipped.
  std::vector<Bookmark> rows = gdHead->selectedBookmarks();
  if (rows.empty()) return;
  ClientDataSet& ds = dm->cdsMain;
  // Painting is off while the cursor moves from row to row. The first error stops the rest, and
  // both paths turn painting back on and clear the selection.
  setUpdatesEnabled(false);
  try {
    for (const Bookmark& b : rows) {
      if (!ds.bookmarkValid(b)) continue;
      ds.gotoBookmark(b);
      PrintDocument(false);
    }
  } catch (const std::exception& e) {
    setUpdatesEnabled(true);
    gdHead->unselectAll();
    Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
    return;
  }
  setUpdatesEnabled(true);
  gdHead->unselectAll();
  UpdateActions();
}

void TfrmSingle::SelectAllRows(bool on) {
  TdmSingle* dm = DmSingle();
  if (!dm || !dm->cdsMain.active()) return;
  if (on) {
    // All rows are fetched first, so the selection covers the whole result and not only the rows
    // loaded so far.
    dm->FetchAll(dm->cdsMain);
    gdHead->selectAll();
  } else {
    gdHead->unselectAll();
  }
  gdHead->viewport()->update();
  UpdateActions();
}

bool TfrmSingle::HeadRowSelected(int recNo) const {
  // recNo counts from 1 and grid rows from 0, so record 1 is row 0; a recNo of 0 or less is never
  // selected.
  return gdHead && recNo > 0 && gdHead->isRowSelected(recNo - 1);
}

void TfrmSingle::ExportHead(bool asText) {
  TdmSingle* dm = DmSingle();
  if (!dm || !miTable2Excel->isEnabled()) return;
  // One exporter, made on first use, serves both head and body export; !asText asks for formatted
  // output.
  if (!exporter_) exporter_ = std::make_unique<TDocumentExport>(this, *dm, &KvConverter());
  exporter_->Table2Excel(!asText);
}

void TfrmSingle::ExportBody(bool asText) {
  TdmSingle* dm = DmSingle();
  if (!dm || !miTable2Excel->isEnabled()) return;
  if (!exporter_) exporter_ = std::make_unique<TDocumentExport>(this, *dm, &KvConverter());
  exporter_->BodyToExcel(!asText);
}

TKvDialogContext TfrmSingle::DialogContext() {
  TKvDialogContext context;
  context.Broker = &Brokers();
  context.Converter = &KvConverter();
  context.DateMode = DateMode;
  context.DateSeparator = DateSeparator;
  context.Caption = windowTitle();
  // Dialogs built outside the window translate through this window's Translate.
  context.Translate = [this](const std::string& owner, const std::string& key,
                             const std::string& text) { return Translate(owner, key, text); };
  return context;
}

void TfrmSingle::Options() {
  TKvDialogContext context = DialogContext();
  TOptionsOwner owner;
  owner.DocumentWindow = true;
  owner.ReadSetting = [this](const std::string& setting, const std::string& item, bool def) {
    return ReadUserInputSetting(setting, item, def);
  };
  TfrmOptions dialog(this, context, owner);
  // Settings change only when the dialog is confirmed; the colour manager and the data module then
  // take the new values.
  if (!dialog.Execute()) return;
  IsKeepOnAdd = dialog.IsKeepOnAdd();
  IsFocusPageOne = dialog.IsFocusPageOne();
  IsColorManage = dialog.IsColorManage();
  if (colours_) colours_->SetEnabled(IsColorManage);
  if (TdmBase* dm = Dm()) dialog.ApplyTo(*dm);
}

// ------------------------------------------------------------ attachments

std::string TfrmSingle::DocumentKeyText() {
  TdmSingle* dm = DmSingle();
  if (!dm || !dm->cdsMain.active()) return {};
  std::map<std::string, std::string> overrides;
  // While inserting with numbering, the numbered field's value is replaced by the number
  // PrepareNewNumber prepared.
  if (Mode() == WindowMode::Insert && dm->Numbering() && !dm->NumberedField().empty())
    overrides[dm->NumberedField()] = NewNumber();
  return conditions::KeyText(dm->cdsMain, splitFieldNames(dm->KeyFields()), overrides);
}

void TfrmSingle::LoadAttachmentKeys() { attachmentKeys_ = serverCalls_.AttachmentKeys(); }

bool TfrmSingle::HasAttachment() {
  std::string key = DocumentKeyText();
  // binary_search expects attachmentKeys_ in ascending order as loaded; an empty key is never
  // looked up.
  return !key.empty() && std::binary_search(attachmentKeys_.begin(), attachmentKeys_.end(), key);
}

// ------------------------------------------------------------ calculator

bool TfrmSingle::IsNumericControl(QWidget* control, Field** field) const {
  *field = nullptr;
  // A data-aware edit gives the field it is bound to, and a grid gives its selected column's
  // field. A cell editor, whose parent is the viewport and whose grandparent is the grid, gives
  // the grid's field.
  if (auto* edit = qobject_cast<DBEdit*>(control)) {
    if (ClientDataSet* ds = edit->dataSource() ? edit->dataSource()->dataSet() : nullptr)
      *field = ds->findField(edit->dataField().toStdString());
  } else if (auto* grid = qobject_cast<DBGrid*>(control)) {
    *field = grid->selectedField();
  } else if (control &&
             qobject_cast<DBGrid*>(control->parentWidget() ? control->parentWidget()->parentWidget()
                                                           : nullptr)) {
    *field = qobject_cast<DBGrid*>(control->parentWidget()->parentWidget())->selectedField();
  }
  // Only a numeric type answers true, but *field is left set either way.
  return *field && numericType((*field)->dataType());
}

void TfrmSingle::Calculator(QWidget* control) {
  Field* field = nullptr;
  IsNumericControl(control, &field);
  std::string start;
  // The start value is the field's text, or else a plain line edit's text; commas are removed so
  // grouped numbers parse.
  if (field)
    start = field->text();
  else if (auto* line = qobject_cast<QLineEdit*>(control))
    start = line->text().toStdString();
  start = ReplaceAll(start, ",", "");
  std::string result = Brokers().CalcValue(start);
  // A blank result leaves nothing to write.
  if (Trim(result).empty()) return;
  if (field) {
    // Read-only fields and disabled controls are not written; otherwise the dataset goes into edit
    // first if needed.
    if (field->readOnly() || !control->isEnabled()) return;
    ClientDataSet& ds = field->dataSet();
    Guarded([&] {
      if (!editingState(ds)) ds.edit();
      double v = std::stod(result);
      // A percentage field stores the hundredth of what it shows.
      if (field->text() != field->displayText() && !field->text().empty() &&
          field->text().back() == '%')
        v *= 100;
      field->setAsFloat(v);
      return true;
    });
  } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
    if (!line->isReadOnly() && line->isEnabled()) line->setText(q(result));
  }
}

// ------------------------------------------------------------ link columns

bool TfrmSingle::IsLinkColumn(const std::string& fieldName) const {
  return kv::IsLinkColumn(linkColumns_, fieldName);
}

bool TfrmSingle::FollowLink(ClientDataSet& ds, const std::string& fieldName) {
  Field* clicked = ds.findField(fieldName);
  // A blank value has no link to follow.
  if (!clicked || Trim(clicked->asString()).empty()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool done = false;
  try {
    // Link definitions for the clicked field come from the server. ChooseLink picks one by the
    // row's values, LinkCondition builds the target's condition from the fields named by MR004 and
    // MR005, and then program MR006 runs.
    auto rows = serverCalls_.LinkDefinitions(clicked->fieldName());
    auto valueOf = [&](const std::string& name) {
      Field* f = ds.findField(name);
      return f ? f->asString() : std::string();
    };
    if (auto link = ChooseLink(rows, valueOf)) {
      if (auto condition = LinkCondition(*link, valueOf(link->MR004), valueOf(link->MR005))) {
        RunOtherProgram(link->MR006, *condition);
        done = true;
      }
    }
  } catch (const std::exception& e) {
    // Errors are logged but not shown, and the cursor is restored either way.
    WriteErrorReport(&e, "SingleCF-Link", "D");
  }
  QApplication::restoreOverrideCursor();
  return done;
}

bool TfrmSingle::linkHover(QObject* viewport, QEvent* e) {
  auto* grid = qobject_cast<DBGrid*>(viewport->parent());
  // Links work only while browsing.
  if (!grid || Mode() != WindowMode::Browse) return false;
  auto* me = static_cast<QMouseEvent*>(e);
  QModelIndex index = grid->indexAt(me->position().toPoint());
  Field* field = index.isValid() ? grid->fieldOfColumn(index.column()) : nullptr;
  // A cell is a link only with Ctrl held, in a link column, and with a non-blank value.
  bool overLink = field && (me->modifiers() & Qt::ControlModifier) &&
                  IsLinkColumn(field->fieldName()) && !index.data().toString().trimmed().isEmpty();
  if (e->type() == QEvent::MouseMove) {
    if (overLink) {
      grid->viewport()->setCursor(Qt::PointingHandCursor);
      QToolTip::showText(me->globalPosition().toPoint(),
                         QStringLiteral("按住CTRL并单击鼠标以跟踪链接"), grid);
    } else {
      grid->viewport()->unsetCursor();
    }
    linkArmed_ = overLink;
    return false;
  }
  // Pressing on a link makes its cell current, so its row is the one followed; the event is then
  // eaten so the grid does not also handle the click.
  if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && overLink) {
    grid->setCurrentIndex(index);
    if (ClientDataSet* ds = grid->dataSet()) FollowLink(*ds, field->fieldName());
    grid->viewport()->unsetCursor();
    linkArmed_ = false;
    return true;
  }
  if (e->type() == QEvent::MouseButtonRelease) {
    grid->viewport()->unsetCursor();
    linkArmed_ = false;
  }
  return false;
}

void TfrmSingle::headGridDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  // A double-click in the selection column toggles that row; a double-click anywhere else opens
  // the first head page.
  if (gdHead->isSelectionColumn(index.column())) {
    gdHead->toggleRowSelected(index.row());
    UpdateActions();
    return;
  }
  ShowPage(0);
}

// ------------------------------------------------------------ open mode 11

int TfrmSingle::ImportDocuments(const std::string& xml) {
  std::vector<ImportedDocument> docs;
  try {
    docs = ParseDataImport(xml);
  } catch (const DataImportError& e) {
    // A parse error shows message E000032 with the error's text, and nothing is saved.
    Brokers().ShowMessageByCode("E", "000032", dbOK, false, {Variant(ToDisplay(e.what()))});
    return 0;
  }
  TdmSingle* dm = DmSingle();
  if (!dm || docs.empty()) return 0;
  // Keep-on-add is turned off, so AfterSaved does not start another document between imports.
  IsKeepOnAdd = false;
  int saved = 0;
  for (const auto& doc : docs) {
    // A document that failed before is abandoned for the next one.
    if (Mode() != WindowMode::Browse) {
      // The leftover document is cancelled without asking, with ForcedDiscard set first, as after
      // a failed save.
      ForcedDiscard = true;
      TfrmBase::DoCancel(false);
    }
    // DoAdd(true) starts each import from a cleared document; a document that cannot be added is
    // skipped.
    if (!DoAdd(true)) continue;
    bool filled = Guarded([&] {
      for (const auto& [name, value] : doc.head)
        if (Field* f = dm->cdsMain.findField(name)) f->setText(value);
      ImportLines(doc);
      return true;
    });
    // Counts only documents that were filled and saved; the return value is that count.
    if (filled && DoSave()) ++saved;
  }
  // If the last document's save failed, it is discarded the same way.
  if (Mode() != WindowMode::Browse) {
    ForcedDiscard = true;
    TfrmBase::DoCancel(false);
  }
  return saved;
}

// ------------------------------------------------------------ user-defined fields

void TfrmSingle::BindUserFields() {
  TdmSingle* dm = DmSingle();
  if (!dm) return;
  // Code pages 950 and 936 ask for Chinese captions.
  const bool chinese = LanguageCode() == "950" || LanguageCode() == "936";
  std::string master = Brokers().ServerParam("M11_TABLE");
  if (master.empty()) master = dm->MasterTable;
  std::map<std::string, TKvBtnDBEdit*> edits;
  for (TKvBtnDBEdit* edit : UserFieldEdits) edits[edit->objectName().toStdString()] = edit;
  std::map<std::string, TKvDBComboBox*> lists;
  for (TKvDBComboBox* list : UserFieldLists) lists[list->objectName().toStdString()] = list;
  std::map<std::string, std::string> captions;
  bool captionsRead = false;
  std::string numbered;
  int bound = 0;
  // Field names UDF01 to UDF100 are tried; a name binds only when the dataset has the field and an
  // edit edUDFnn exists, so only 01 to 12 and 51 to 62 can bind.
  for (int n = 1; n <= 100; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "UDF%02d", n);
    Field* f = dm->cdsMain.findField(name);
    auto edit = edits.find(std::string("ed") + name);
    if (!f || edit == edits.end()) continue;
    ++bound;
    // Captions are read from the server once, on the first bindable field, and not at all when no
    // field binds.
    if (!captionsRead) {
      captions = serverCalls_.UserFieldCaptions("03", master, chinese);
      captionsRead = true;
    }
    std::string caption;
    if (auto c = captions.find(name); c != captions.end()) caption = c->second;
    if (caption.empty()) {
      // A field with no caption gets the numbered default with its binding order: the thirteenth
      // bound field shows 13, even if it is UDF51.
      if (numbered.empty()) numbered = Translate("TfrmSingle", "sUDFCaption", "自定义项%d");
      caption = ReplaceAll(numbered, "%d", std::to_string(bound));
    }
    f->setDisplayLabel(ToDisplay(caption));
    f->setVisible(false);  // shown on its page, not in the grids
    TKvBtnDBEdit* ed = edit->second;
    ed->setDataSource(&dm->dsMain);
    ed->setDataField(name);
    ed->setCaption(q(f->displayLabel()));
    // The edit's button goes through DoF2, the same path as a key press.
    ed->OnDialog = [this](TKvBtnDBEdit& sender) {
      int key = 113;
      DoF2(key, &sender);
    };
    // A cboUDFnn list exists only for 01 to 12.
    if (auto list = lists.find(std::string("cbo") + name); list != lists.end()) {
      TKvDBComboBox* cbo = list->second;
      cbo->setDataSource(&dm->dsMain);
      cbo->setDataField(name);
      cbo->setCaption(q(f->displayLabel()));
      // Out of sight: the edit serves the field unless the company's screen
      // settings place the list (they are applied after this).
      cbo->move(-cbo->width() - 2000, cbo->y());
    }
  }
}

void TfrmSingle::SetUserFieldHints() {
  for (TKvBtnDBEdit* edit : UserFieldEdits) {
    // Only edits bound by BindUserFields get a hint; the button hint drops the first four
    // characters of the tooltip.
    if (!edit->field()) continue;
    UserFieldLookup l =
        ReadUserFieldLookup(FormatDocument(), {}, edit->objectName().toStdString(), Brokers());
    QString hint = QString::fromStdString(UserFieldHint(l, edit->caption().toStdString()));
    edit->setToolTip(hint);
    edit->setButtonHint(hint.mid(4));
  }
}

void TfrmSingle::PickUserField(QWidget* control, Field& field, const UserFieldLookup& lookup) {
  // Nothing is picked while browsing or into a read-only field.
  if (Mode() == WindowMode::Browse || field.readOnly()) return;
  TFieldPicks picks(Brokers());
  picks.DateMode = DateMode;
  picks.ActiveControl = control;
  if (lookup.Phrases()) {
    Guarded([&] { return picks.PickPhrase(field); });
    return;
  }
  std::vector<Variant> values;
  // Condition values come from the field's own dataset first, then from the main one; a missing
  // field gives an empty string, so the values stay in the order of conditionFields.
  for (const std::string& name : lookup.conditionFields) {
    Field* f = field.dataSet().findField(name);
    if (!f && DmSingle()) f = DmSingle()->cdsMain.findField(name);
    values.push_back(Variant(f ? f->asString() : std::string()));
  }
  runGuarded(this, [&] {
    picks.PickJoinedValues(field, Variant::arrayOf(std::move(values)), lookup.table,
                           lookup.queryNo);
  });
}

void TfrmSingle::DoF2(int& key, QWidget* control) {
  // The base handles F2 first; if it set key to 0, the key was handled there.
  TfrmBase::DoF2(key, control);
  if (key == 0) return;
  auto* edit = qobject_cast<TKvBtnDBEdit*>(control);
  if (!edit ||
      std::find(UserFieldEdits.begin(), UserFieldEdits.end(), edit) == UserFieldEdits.end())
    return;
  Field* f = edit->field();
  if (!f) return;
  // Setting key to 0 tells the caller that F2 was handled.
  key = 0;
  PickUserField(
      edit, *f,
      ReadUserFieldLookup(FormatDocument(), {}, edit->objectName().toStdString(), Brokers()));
}

std::vector<UserDefinedField> TfrmSingle::UserDefinedFields(std::string_view group,
                                                            std::string_view flag) const {
  (void)flag;
  // Only group Z01 has rules, and flag is not used.
  if (group != "Z01") return {};
  // With no field changing, every head rule applies; during a change, only rules whose related
  // fields name that field apply, compared case-insensitively.
  if (changedField_.empty()) return headRules_;
  std::vector<UserDefinedField> out;
  for (const auto& r : headRules_)
    for (const auto& f : r.related)
      if (SameTextAscii(f, changedField_)) {
        out.push_back(r);
        break;
      }
  return out;
}

void TfrmSingle::HookDerivationRules() {
  TdmSingle* dm = DmSingle();
  if (!dm) return;
  for (const auto& rule : headRules_)
    for (const auto& name : rule.related) {
      Field* f = dm->cdsMain.findField(name);
      // hooked_ keeps a field from being wrapped twice when rules share it or when hooking runs
      // again.
      if (!f || hooked_.count(f)) continue;
      hooked_.insert(f);
      auto previous = f->OnChange;
      // The previous OnChange runs first. changedField_ both filters the rules in
      // UserDefinedFields and stops recursion when the defaults write the same field; it is
      // cleared even after an error.
      f->OnChange = [this, previous, name](Field& sender) {
        if (previous) previous(sender);
        if (Mode() == WindowMode::Browse || changedField_ == name) return;
        changedField_ = name;
        try {
          if (TdmSingle* d = DmSingle()) d->ApplyUserDefinedDefaults(sender.dataSet(), "Z01", "N");
        } catch (const std::exception&) {
        }
        changedField_.clear();
      };
    }
}

// ------------------------------------------------------------ opening

void TfrmSingle::LoadClientSettings() {
  TfrmBase::LoadClientSettings();
  // Attachments are turned off after the base has read the client settings, so those settings
  // cannot turn them on for this window.
  AttachmentsOn = false;
}

void TfrmSingle::LoadRights() {
  // The first show fetches the documents (the host's condition, else all):
  // the connect need not read them as well.
  if (TdmSingle* dm = DmSingle()) dm->FetchAtFirstShow = true;
  TfrmBase::LoadRights();
  // The query object is made once, on the first rights load that has a TdmSingle.
  if (TdmSingle* dm = DmSingle(); dm && !query_) {
    query_ = std::make_unique<TDocumentQuery>(this, *dm, Brokers(), &KvConverter());
    query_->Prepare();
  }
  ShowPage(0);
  BindUserFields();
  // Rules are fetched before hooking, since HookDerivationRules reads headRules_.
  headRules_ = serverCalls_.DerivationRules("Z01");
  HookDerivationRules();
  if (TdmSingle* dm = DmSingle()) WatchConflicts(dm->cdsMain);
}

void TfrmSingle::OpenDocument() {
  TfrmBase::OpenDocument();
  // The user-defined page's tab is hidden, so Enter and Ctrl+Tab skip it.
  pgHead->setTabVisible(pgHead->indexOf(tbsUDF), false);
  hideNestedFields();
  prepareColours();
  FastInputEnabled = ReadUserInputSetting("InputSettings004", "FastInputEnabled", true);
  // Other languages: every drop-down bound to a writable head field must be filled.
  if (LanguageCode() != "936" && DmSingle()) {
    std::string fields;
    // Each visible, enabled combo with a DataField property is added, except the cboUDF lists; the
    // list joins RequiredFields() under cdsMain.
    for (auto* box : findChildren<QComboBox*>()) {
      QVariant field = box->property("DataField");
      if (!box->isVisible() || !box->isEnabled() || !field.isValid() ||
          box->objectName().contains("cboUDF"))
        continue;
      fields += (fields.empty() ? "" : ",") + field.toString().toStdString();
    }
    if (!fields.empty()) MergeFieldList(RequiredFields() + ";cdsMain:" + fields);
  }
}

void TfrmSingle::FirstShow() {
  TfrmBase::FirstShow();
  // The screen settings are in place now: a list still out of sight must
  // not take the focus from Tab or Enter.
  for (TKvDBComboBox* list : UserFieldLists)
    if (list->field() && list->geometry().right() < 0) list->setFocusPolicy(Qt::NoFocus);
  // Open mode 10 gets no user-field hints.
  if (OpenMode != 10) SetUserFieldHints();
  // Link columns are loaded here and drive the Ctrl+click links in the grid.
  linkColumns_ = serverCalls_.LinkColumns();
  BuildConditionMenu(mnCondition);
  if (!mnCondition->isEmpty()) {
    btnQuery->setMenu(mnCondition);
    btnQuery->setPopupMode(QToolButton::MenuButtonPopup);
  }
  // The open mode runs only once, on the first show.
  if (!openModeRun_) {
    openModeRun_ = true;
    RunOpenMode();
  }
}

void TfrmSingle::RunOpenMode() {
  TdmSingle* dm = DmSingle();
  if (!dm) return;
  // Outside mode 11 the host's text is a condition for the main dataset; in mode 11 it is import
  // data, so pending documents are opened instead.
  if (!HostParamText.empty() && OpenMode != 11) {
    try {
      // The window's own step: a master-detail window reopens the lines too.
      SetCondition(dm->cdsMain, HostParamText, "");
    } catch (const std::exception& e) {
      WriteErrorReport(&e, "Class BaseCF-476", "D");
      // The error is logged, then rethrown to FirstShow's caller.
      throw;
    }
  } else {
    dm->OpenPendingDocuments();
  }
  // 1 adds, 3 edits, 5 prints the current document, 7 and 8 add or edit one document with host
  // defaults and close after a save, and 11 imports and then closes on the next event-loop pass.
  switch (OpenMode) {
    case 1:
      DoAdd(true);
      break;
    case 3:
      DoEdit();
      break;
    case 5:
      Print(false);
      break;
    case 7:
    case 8:
      dm->HostDefaults = OpenModeParam;
      SingleDocument = true;
      if (OpenMode == 7)
        DoAdd(true);
      else
        DoEdit();
      break;
    case 11:
      if (!Trim(HostParamText).empty()) {
        ImportDocuments(HostParamText);
        QTimer::singleShot(0, this, [this] { close(); });
      }
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ keys

QWidget* TfrmSingle::LastControlOf(QWidget* page) const {
  QWidget* last = nullptr;
  // The focus chain is circular, so the walk stops back at the page. The last tab-focusable,
  // enabled descendant that is visible to the page wins, even while the page itself is hidden.
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w)) continue;
    if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(page) && w->isEnabled()) last = w;
  }
  return last;
}

bool TfrmSingle::EnterWhileEditing(QWidget* focus) {
  // Multi-line editors and item views keep Enter for themselves.
  if (!focus || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
      qobject_cast<QAbstractItemView*>(focus))
    return false;
  int page = pgHead->currentIndex();
  if (page < 0 || page >= DataPageCount()) return false;
  QWidget* last = LastControlOf(pgHead->widget(page));
  // Enter moves on only from the page's last control, or from inside it, such as a combo's editor.
  if (!last || (focus != last && !last->isAncestorOf(focus))) return false;
  int lastDataPage = -1;
  for (int i = 0; i < DataPageCount(); ++i)
    if (pgHead->isTabVisible(i)) lastDataPage = i;
  // On the last visible data page Enter saves; otherwise the next visible data page opens. With
  // tbsUDF hidden, page 0 is the last visible one, so Enter there saves.
  if (page == lastDataPage) {
    DoSave();
  } else {
    int next = page + 1;
    while (next < DataPageCount() && !pgHead->isTabVisible(next)) ++next;
    ShowPage(next);
    focusNextChild();
  }
  return true;
}

bool TfrmSingle::eventFilter(QObject* watched, QEvent* e) {
  // Mouse events on the head grid's viewport go to linkHover first, which eats only a click that
  // follows a link.
  if (gdHead && watched == gdHead->viewport() &&
      (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress ||
       e->type() == QEvent::MouseButtonRelease)) {
    if (linkHover(watched, e)) return true;
  }
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    QWidget* focus = QApplication::focusWidget();
    const bool editing = Mode() != WindowMode::Browse;
    // Space in the selection column toggles the current row.
    if (watched == gdHead && k->key() == Qt::Key_Space) {
      QModelIndex i = gdHead->currentIndex();
      if (i.isValid() && gdHead->isSelectionColumn(i.column())) {
        gdHead->toggleRowSelected(i.row());
        UpdateActions();
        return true;
      }
    }
    // Enter in the browse grid opens the record's first page.
    if (watched == gdHead && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        BrowsePageShown()) {
      ShowPage(0);
      return true;
    }
    // Only Enter with no modifier, from a control inside this window, is handled here.
    if (editing && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        k->modifiers() == Qt::NoModifier && focus && isAncestorOf(focus) &&
        EnterWhileEditing(focus))
      return true;
    // "+", "*" and "/" in a number field open the calculator.
    if (editing && (k->text() == "+" || k->text() == "*" || k->text() == "/") && focus &&
        isAncestorOf(focus)) {
      Field* field = nullptr;
      // The grid itself is left out, so these keys still reach it.
      if (IsNumericControl(focus, &field) && !qobject_cast<QAbstractItemView*>(focus)) {
        Calculator(focus);
        return true;
      }
    }
  }
  return TfrmBase::eventFilter(watched, e);
}

void TfrmSingle::keyPressEvent(QKeyEvent* e) {
  const bool editing = Mode() != WindowMode::Browse;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  // Returns the first visible tab from `from` in the step's direction, or -1 when there is none.
  auto visiblePage = [this](int from, int step) {
    for (int i = from; i >= 0 && i < pgHead->count(); i += step)
      if (pgHead->isTabVisible(i)) return i;
    return -1;
  };
  if (ctrl && ((e->key() == Qt::Key_Tab && !shift) || e->key() == Qt::Key_PageDown)) {
    int next = visiblePage(pgHead->currentIndex() + 1, 1);
    // Forward wraps to page 0, and while editing the browse page counts as the end. While editing,
    // ApplyPageRights hides the browse tab, so with tbsUDF hidden too, Ctrl+Tab from page 0 finds
    // nothing and stays on 0.
    if (next < 0 || (editing && next == DataPageCount())) next = 0;
    ShowPage(next);
    e->accept();
    return;
  }
  if (ctrl && (e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && shift) ||
               e->key() == Qt::Key_PageUp)) {
    int prev = visiblePage(pgHead->currentIndex() - 1, -1);
    // Backward wraps to the last visible data page while editing, otherwise to the last visible
    // page.
    if (prev < 0) prev = visiblePage(editing ? DataPageCount() - 1 : pgHead->count() - 1, -1);
    ShowPage(prev);
    e->accept();
    return;
  }
  TfrmBase::keyPressEvent(e);
}

void TfrmSingle::showEvent(QShowEvent* e) { TfrmBase::showEvent(e); }

}  // namespace kv
