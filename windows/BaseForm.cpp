/*
 * A base document window that builds a menu bar, a toolbar of picture buttons and a five-panel
 * status bar around a client area. It drives the data module's main dataset through add, edit,
 * delete, cancel and navigation commands. Command paths end in SetMode or ApplyRights, and both
 * call UpdateActions to enable items from the dataset state, the Can* flags and the permissions.
 * The Rights bit set feeds those flags, per record when element 31 is set. A required-field list
 * of the form "dataset:field,field;..." drives the focus to the first empty field, grid widths are
 * kept in a per-user view file, and quick search works on the focused grid.
 */
#include "windows/BaseForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <pugixml.hpp>

#include "data/BaseCD.h"
#include "data/SingleCD.h"
#include "platform/IniFile.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DBComboDlg.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DataSetTableModel.h"
#include "services/KeelsonIni.h"
#include "services/Library.h"
#include "services/Logs.h"
#include "widgets/PictureLibrary.h"
#include "windows/QuickSearch.h"

namespace kv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Splits on sep and keeps empty pieces: "a;;b" gives "a", "", "b"; "" gives one empty string; "a;"
// gives "a", "". The loop runs while start <= size, so a trailing separator still yields its empty
// last piece.
std::vector<std::string> splitText(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t p = text.find(sep, start);
    if (p == std::string_view::npos) p = text.size();
    out.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

// Runs fn with the dataset's delete and scroll handlers suspended.
void withoutRecordEvents(ClientDataSet& ds, const std::function<void()>& fn) {
  // The handlers are moved out and restored on both the normal and the exception path. A delete
  // inside fn therefore neither fires the handlers nor leaves them cleared.
  auto beforeDelete = std::move(ds.BeforeDelete), afterDelete = std::move(ds.AfterDelete);
  auto beforeScroll = std::move(ds.BeforeScroll), afterScroll = std::move(ds.AfterScroll);
  ds.BeforeDelete = nullptr;
  ds.AfterDelete = nullptr;
  ds.BeforeScroll = nullptr;
  ds.AfterScroll = nullptr;
  auto restore = [&] {
    ds.BeforeDelete = std::move(beforeDelete);
    ds.AfterDelete = std::move(afterDelete);
    ds.BeforeScroll = std::move(beforeScroll);
    ds.AfterScroll = std::move(afterScroll);
  };
  try {
    fn();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace

// The order of construction matters. The menus and toolbar must exist before TQuickSearch, which
// takes ToolBar1, and before ApplyRights, whose UpdateActions touches the menu actions and
// buttons.
TfrmBase::TfrmBase(QWidget* parent, TdmRadicalClass dataModuleClass)
    : TfrmRadical(parent, dataModuleClass) {
  setObjectName("frmBase");
  DefaultCloseAction = CloseAction::Free;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildMenus();
  buildToolBar();
  clientArea_ = new QWidget(this);
  clientArea_->setObjectName("pnlClient");
  clientLayout_ = new QVBoxLayout(clientArea_);
  clientLayout_->setContentsMargins(2, 2, 2, 2);
  buildStatusBar();
  kvSearch_ = std::make_unique<TQuickSearch>(*this, ToolBar1);
  // setMenuBar puts the menu bar above the layout's items, so the toolbar, client area and status
  // bar stack below it.
  layout->setMenuBar(MainMenu);
  layout->addWidget(ToolBar1);
  layout->addWidget(clientArea_, 1);
  layout->addWidget(Status);
  resize(800, 560);
  ApplyRights();
}

TfrmBase::~TfrmBase() = default;

// Null when the data module is not a TdmBase; the commands below check for that and then do
// nothing.
TdmBase* TfrmBase::Dm() { return dynamic_cast<TdmBase*>(&DataModule()); }

ClientDataSet* TfrmBase::MainDataSet() {
  TdmBase* dm = Dm();
  return dm ? &dm->cdsMain : nullptr;
}

// ------------------------------------------------------------ components

void TfrmBase::buildMenus() {
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  // Adds a named action, sets its shortcut only when key is non-empty, and runs the callback when
  // the action is triggered.
  auto action = [this](QMenu* menu, const char* name, const QString& caption,
                       const QKeySequence& key, std::function<void()> run) {
    auto* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
  };
  auto menu = [this](const char* name, const QString& caption) {
    QMenu* m = MainMenu->addMenu(caption);
    m->setObjectName(name);
    return m;
  };
  mnData = menu("mnData", QStringLiteral("资料(&D)"));
  miAdd = action(mnData, "miAdd", "新增(&A)", Qt::Key_F5, [this] { DoAdd(); });
  miQuery = action(mnData, "miQuery", "查询(&Q)", Qt::Key_F6, [this] { DoQuery(); });
  miEdit = action(mnData, "miEdit", "更改(&E)", Qt::Key_F7, [this] { DoEdit(); });
  miDelete = action(mnData, "miDelete", "删除(&D)", Qt::Key_F8, [this] { DoDelete(true); });
  // The view item has no handler; UpdateActions hides and disables it on each call.
  miViewItem = action(mnData, "miViewItem", "查看文档(&V)", Qt::Key_F10, [] {});
  dataNavSeparator = mnData->addSeparator();
  miFirst = action(mnData, "miFirst", "第一个(&F)", QKeySequence("Ctrl+H"), [this] { GoFirst(); });
  miPrior = action(mnData, "miPrior", "上一个(&P)", {}, [this] { GoPrior(); });
  miNext = action(mnData, "miNext", "下一个(&N)", {}, [this] { GoNext(); });
  miLast = action(mnData, "miLast", "最后一个(&L)", QKeySequence("Ctrl+E"), [this] { GoLast(); });
  mnData->addSeparator();
  NG = action(mnData, "NG", "保存视图(&G)", {}, [this] { SaveView(); });

  mnFunction = menu("mnFunction", QStringLiteral("功能(&F)"));
  // The checkable item sets the toolbar's visibility from its checked state, which starts on.
  miToolBar = action(mnFunction, "miToolBar", "工具栏(&S)", QKeySequence("Ctrl+S"),
                     [this] { ToolBar1->setVisible(miToolBar->isChecked()); });
  miToolBar->setCheckable(true);
  miToolBar->setChecked(true);
  miManager = action(mnFunction, "miManager", "管理字段(&M)", QKeySequence("Ctrl+M"), [this] {
    if (TdmBase* dm = Dm()) dm->SetAuditFieldsVisible(miManager->isChecked());
  });
  miManager->setCheckable(true);
  mnFunction->addSeparator();
  mnSearch = action(mnFunction, "mnSearch", "快速定位(&F)", QKeySequence("Ctrl+F"),
                    [this] { QuickSearch(); });
  // Quick search is enabled, each time the menu opens, only when a grid of this window has the
  // focus. The Ctrl+F shortcut follows that last state, and QuickSearch itself also returns when
  // no grid is focused.
  connect(mnFunction, &QMenu::aboutToShow, this,
          [this] { mnSearch->setEnabled(FocusedGrid() != nullptr); });

  mnExitMenu = menu("mnExit", QStringLiteral("退出(&X)"));
  miExit = action(mnExitMenu, "miExit", "退出(&X)", {}, [this] { DoExit(); });
  // Shortcuts work while the menu bar is hidden or the focus is in a grid.
  addActions(mnData->actions());
  addActions(mnFunction->actions());
  addActions(mnExitMenu->actions());
}

// New menus go before the exit menu, so the exit menu stays last.
QMenu* TfrmBase::AddMenu(const char* name, const QString& caption) {
  auto* menu = new QMenu(caption, MainMenu);
  menu->setObjectName(name);
  MainMenu->insertMenu(mnExitMenu->menuAction(), menu);
  return menu;
}

// When the picture cannot be loaded, the button has no icon but still gets its tooltip and its
// place.
QToolButton* TfrmBase::AddToolButton(const char* name, int picture, const QString& hint) {
  auto* b = new QToolButton(ToolBar1);
  b->setObjectName(name);
  QPixmap pm;
  if (PictureLibrary::loadBmp(picture, pm)) b->setIcon(QIcon(pm));
  b->setToolTip(hint);
  b->setAutoRaise(true);
  ToolBar1->addWidget(b);
  return b;
}

// A widget added to a toolbar is shown through its action, so the matching action is hidden rather
// than the widget itself.
void TfrmBase::SetToolButtonVisible(QToolButton* button, bool visible) {
  for (QAction* a : ToolBar1->actions())
    if (ToolBar1->widgetForAction(a) == button) a->setVisible(visible);
}

void TfrmBase::buildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(24, 24));
  btnAdd = AddToolButton("btnAdd", 1, "新增");
  // Add starts disabled; UpdateActions sets its real state when the constructor's ApplyRights
  // runs.
  btnAdd->setEnabled(false);
  btnQuery = AddToolButton("btnQuery", 2, "查询");
  btnEdit = AddToolButton("btnEdit", 3, "更改");
  btnDelete = AddToolButton("btnDelete", 4, "删除");
  btnPrint = AddToolButton("btnPrint", 5, "打印");
  ToolBar1->addSeparator();
  btnFirst = AddToolButton("btnFirst", 9, "第一个");
  btnPrior = AddToolButton("btnPrior", 10, "上一个");
  btnNext = AddToolButton("btnNext", 12, "下一个");
  btnLast = AddToolButton("btnLast", 13, "最后一个");
  btnReFresh = AddToolButton("btnReFresh", 14, "重取");
  SetToolButtonVisible(btnReFresh, false);  // the refresh of lines comes with the body
  connect(btnAdd, &QToolButton::clicked, this, [this] { DoAdd(); });
  connect(btnQuery, &QToolButton::clicked, this, [this] { DoQuery(); });
  connect(btnEdit, &QToolButton::clicked, this, [this] { DoEdit(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { DoDelete(true); });
  connect(btnPrint, &QToolButton::clicked, this, [this] { DoPrint(); });
  connect(btnFirst, &QToolButton::clicked, this, [this] { GoFirst(); });
  connect(btnPrior, &QToolButton::clicked, this, [this] { GoPrior(); });
  connect(btnNext, &QToolButton::clicked, this, [this] { GoNext(); });
  connect(btnLast, &QToolButton::clicked, this, [this] { GoLast(); });
  connect(btnReFresh, &QToolButton::clicked, this, [this] { DoRefresh(); });
}

void TfrmBase::buildStatusBar() {
  Status = new QStatusBar(this);
  Status->setObjectName("Status");
  Status->setSizeGripEnabled(false);
  // Panel 0 shows the mode word, 1 is the message panel, 2 a fixed caption, 3 the record counter
  // and 4 the server address.
  const char* initial[5] = {"浏览", "", "单据笔数", "0/0", ""};
  // A width of 0 sets no minimum width.
  const int widths[5] = {60, 0, 70, 90, 160};
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(QString::fromUtf8(initial[i]), Status);
    l->setObjectName(QString("StatusPanel%1").arg(i));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setContentsMargins(4, 0, 4, 0);
    if (widths[i] > 0) l->setMinimumWidth(widths[i]);
    // The message panel takes what is left; its text must never widen the window.
    if (i == 1) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (i == 2 || i == 3) l->setAlignment(Qt::AlignCenter);
    // Only panel 1 gets stretch 1, so it absorbs the spare width.
    Status->addWidget(l, i == 1 ? 1 : 0);
    panels_[static_cast<size_t>(i)] = l;
  }
}

// Panel numbers outside 0..4 are ignored.
void TfrmBase::SetStatusPanel(int panel, const std::string& text) {
  if (panel >= 0 && panel < 5) panels_[static_cast<size_t>(panel)]->setText(q(text));
}

QString TfrmBase::StatusPanel(int panel) const {
  return panel >= 0 && panel < 5 ? panels_[static_cast<size_t>(panel)]->text() : QString();
}

// ------------------------------------------------------------ mode and rights

std::string TfrmBase::ModeWord(WindowMode mode, const std::string& languageCode) {
  // Code pages 936 and 950 select the Chinese words; any other code, including an empty one, gives
  // English.
  const bool chinese = languageCode == "936" || languageCode == "950";
  switch (mode) {
    case WindowMode::Browse:
      return chinese ? "浏览" : "Browse";
    case WindowMode::Edit:
      return chinese ? "更改" : "Edit";
    case WindowMode::Insert:
      return chinese ? "新增" : "Insert";
  }
  return {};
}

void TfrmBase::SetMode(WindowMode mode) {
  mode_ = mode;
  std::string word = ModeWord(mode, LanguageCode());
  // The English words go out as they are; only the Chinese ones pass through ToDisplay.
  SetStatusPanel(0,
                 word == "Browse" || word == "Edit" || word == "Insert" ? word : ToDisplay(word));
  UpdateActions();
}

bool TfrmBase::DataSetEditing(ClientDataSet* ds) const {
  return ds && (ds->state() == DataSetState::Insert || ds->state() == DataSetState::Edit);
}

bool TfrmBase::DataSetEmpty(ClientDataSet* ds) const {
  // No dataset, a closed one, or one with bof and eof both true counts as empty.
  return !ds || !ds->active() || (ds->bof() && ds->eof());
}

void TfrmBase::UpdateActions() {
  ClientDataSet* ds = MainDataSet();
  const bool editing = DataSetEditing(ds);
  // Record commands need a non-empty dataset that is not being edited; add and query only need it
  // not to be editing.
  const bool withData = !editing && !DataSetEmpty(ds);
  auto set = [](QAction* a, QWidget* b, bool on) {
    if (a) a->setEnabled(on);
    if (b) b->setEnabled(on);
  };
  set(miAdd, btnAdd, !editing && CanAdd && hasPermitted(paAdd));
  set(miQuery, btnQuery, !editing && CanQuery && hasPermitted(paQuery));
  set(miEdit, btnEdit, withData && CanEdit && hasPermitted(paEdit));
  set(miDelete, btnDelete, withData && CanDelete && hasPermitted(paDelete));
  set(nullptr, btnPrint, withData && CanPrint && hasPermitted(paPrint));
  set(miFirst, btnFirst, withData);
  set(miPrior, btnPrior, withData);
  set(miNext, btnNext, withData);
  set(miLast, btnLast, withData);
  // Exit is offered only in browse mode.
  miExit->setEnabled(mode_ == WindowMode::Browse);
  miViewItem->setVisible(false);
  miViewItem->setEnabled(false);
  // EX_POWER wins over the computed enabling.
  ApplyControlOverrides();
}

void TfrmBase::ApplyRights() {
  // Rights is indexed by element number; the numbers below are positions in that bit set.
  auto has = [this](int e) { return Rights.test(static_cast<size_t>(e)); };
  CanQuery = has(37);
  CanAdd = has(36);
  CanPrint = has(42);
  CanSendSignOff = has(43);
  // When element 31 is set, the edit, delete, confirm, unconfirm and invalidate flags are left as
  // RefreshRecordRights set them from the current record.
  if (!has(31)) {
    CanEdit = has(38);
    CanDelete = has(39);
    CanConfirm = has(40);
    CanUnconfirm = has(41);
    CanInvalidate = has(45);
  }
  UpdateActions();
}

void TfrmBase::RefreshRecordRights() {
  if (ClientDataSet* ds = MainDataSet()) RefreshRecordRights(*ds);
}

void TfrmBase::RefreshRecordRights(ClientDataSet& ds) {
  auto has = [this](int e) { return Rights.test(static_cast<size_t>(e)); };
  // The current record chooses a block of elements. An empty creator, or the user's own ID, uses
  // block 0; a group named in GroupList (quoted with ' or ") uses 47; any other creator uses 54.
  if (has(31)) {
    auto text = [&](const char* name) {
      Field* f = ds.active() ? ds.findField(name) : nullptr;
      return f ? Trim(f->asString()) : std::string();
    };
    const std::string creator = text("CREATOR"), group = text("USR_GROUP");
    int first = 54;
    if (creator.empty() || SameTextAscii(creator, Brokers().UserID))
      first = 0;
    else if (GroupList.find("'" + group + "'") != std::string::npos ||
             GroupList.find("\"" + group + "\"") != std::string::npos)
      first = 47;
    // Own records use 38..42 and 45; the group's and others' are contiguous.
    auto element = [first](int k) { return first == 0 ? (k == 5 ? 45 : 38 + k) : first + k; };
    // Example: for a group record, element(2) is 49. For an own record, element(2) is 40 and
    // element(5) is 45.
    CanEdit = has(element(0));
    CanDelete = has(element(1));
    CanConfirm = has(element(2));
    CanUnconfirm = has(element(3));
    CanPrint = has(element(4));
    CanInvalidate = has(element(5));
  }
  ApplyRights();
  long long total = 0;
  if (TdmBase* dm = Dm()) total = dm->RecordCount;
  // The counter never shows fewer documents than the grid holds (rows
  // added here are not counted by the server yet).
  if (ds.active()) total = std::max<long long>(total, ds.recordCount());
  const int recNo = ds.active() ? ds.recNo() : 0;
  // Example: record 3 of a total of 120 shows "3/120"; with no current record (recNo 0) only "120"
  // is shown.
  SetStatusPanel(
      3, recNo > 0 ? std::to_string(recNo) + "/" + std::to_string(total) : std::to_string(total));
}

// ------------------------------------------------------------ record operations

bool TfrmBase::Guarded(const std::function<bool()>& fn) {
  // Only AbortException becomes false; any other exception reaches the caller.
  try {
    return fn();
  } catch (const AbortException&) {
    return false;
  }
}

bool TfrmBase::CanChangeDocument() {
  // Only a single-document data module can refuse the change; any other module allows it.
  if (auto* single = dynamic_cast<TdmSingle*>(Dm())) return single->CanChangeDocument();
  return true;
}

bool TfrmBase::DoAdd() {
  TdmBase* dm = Dm();
  if (!dm) return false;
  return Guarded([&] {
    dm->LoadToday();
    // The condition "1=2" matches no row, so the main dataset reopens without documents. The key
    // fields serve as the order.
    SetCondition(dm->cdsMain, "1=2", dm->KeyFields());
    SetMode(WindowMode::Insert);
    // SetCondition leaves the dataset closed when the open fails, and then the window goes back to
    // browse.
    if (!dm->cdsMain.active()) {
      SetMode(WindowMode::Browse);
      return false;
    }
    dm->cdsMain.append();
    // Insert mode is set again after append, so UpdateActions sees the dataset in its insert
    // state.
    SetMode(WindowMode::Insert);
    return true;
  });
}

bool TfrmBase::DoEdit() {
  TdmBase* dm = Dm();
  if (!dm) return false;
  ClientDataSet& ds = dm->cdsMain;
  return Guarded([&] {
    if (!CanChangeDocument() || !ds.active() || DataSetEditing(&ds) || DataSetEmpty(&ds))
      return false;
    dm->LoadToday();
    // Edit mode is set before edit() and again after it. A failing edit restores browse mode
    // before the exception goes on to Guarded.
    SetMode(WindowMode::Edit);
    try {
      ds.edit();
    } catch (...) {
      SetMode(WindowMode::Browse);
      throw;
    }
    SetMode(WindowMode::Edit);
    return true;
  });
}

bool TfrmBase::DoDelete(bool ask) {
  TdmBase* dm = Dm();
  if (!dm) return false;
  ClientDataSet& ds = dm->cdsMain;
  bool ok = false;
  try {
    // Deletion needs an active, non-editing, non-empty dataset that may be changed. When ask is
    // set, the user must also answer OK to question C/000001.
    if (ds.active() && !DataSetEditing(&ds) && !DataSetEmpty(&ds) && CanChangeDocument() &&
        (!ask || Brokers().ShowMessageByCode("C", "000001", dbOK, false) == mrOk)) {
      withoutRecordEvents(ds, [&] {
        if (auto* single = dynamic_cast<TdmSingle*>(dm)) {
          ok = single->DeleteDocument();
        } else {
          // A generic data module deletes and applies at once, with zero errors allowed. On any
          // error, the change is undone and the cursor returns to the saved record if that record
          // still exists.
          Bookmark here = ds.bookmark();
          ds.deleteRecord();
          ok = ds.applyUpdates(0) == 0;
          if (!ok) {
            ds.cancelUpdates();
            if (ds.bookmarkValid(here)) ds.gotoBookmark(here);
          }
        }
      });
      // A refused delete keeps the document, here and on the server.
      if (!ok) throw std::runtime_error("删除被应用服务器拒绝");
    }
  } catch (const AbortException&) {
    ok = false;
  } catch (const std::exception& e) {
    ok = false;
    // Any other failure, including the refused-delete error thrown above, is logged and shown as
    // E/000007; a failure to show that message is swallowed.
    WriteErrorReport(&e, "BaseCF-484", "D");
    try {
      Brokers().ShowMessageByCode("E", "000007", dbOK, false);
    } catch (const std::exception&) {
    }
  }
  // Every path ends in browse mode, with rights and the counter refreshed for the record now
  // current.
  SetMode(WindowMode::Browse);
  RefreshRecordRights(ds);
  return ok;
}

bool TfrmBase::DoCancel(bool ask) {
  TdmBase* dm = Dm();
  if (!dm) return false;
  ClientDataSet& ds = dm->cdsMain;
  // Discarding cancels an open edit first, then drops every logged change, and returns to browse
  // mode.
  auto discard = [&] {
    if (ds.active()) {
      if (DataSetEditing(&ds)) ds.cancel();
      ds.cancelUpdates();
    }
    SetMode(WindowMode::Browse);
  };
  // Changes are pending when the log holds any, or when the current edit has a real user change.
  // With none pending, the window discards without asking.
  const bool pending = ds.active() && (ds.changeCount() > 0 || UserChanged(ds));
  bool goOn = true;
  if (pending && ask) {
    // Insert mode asks with C/000004; the other modes ask with C/000002.
    const char* code = mode_ == WindowMode::Insert ? "000004" : "000002";
    goOn = Guarded([&] { return Brokers().ShowMessageByCode("C", code, dbOK, false) == mrOk; });
  }
  if (goOn) {
    discard();
    // Open modes 7 and 8 also clear the return value and close the dataset after a cancel.
    if (OpenMode == 7 || OpenMode == 8) {
      ReturnValue = Variant();
      ds.close();
    }
    return true;
  }
  // When the user declines, an edit is still discarded if ForcedDiscard is set and KeepChanges
  // returns false.
  if (mode_ == WindowMode::Edit && ForcedDiscard && !KeepChanges()) discard();
  return false;
}

// The audit stamp an edit starts with is no change of the user's: only a
// value that differs from the stored one counts.
bool TfrmBase::UserChanged(ClientDataSet& ds) {
  if (!ds.modified()) return false;
  // Outside edit state, for example in insert state, any modification counts.
  if (ds.state() != DataSetState::Edit) return true;
  for (Field* f : ds.fields()) {
    // Fields without a column, nested fields and audit fields are skipped. The first other field
    // whose value differs from its old value counts as a change.
    if (f->columnIndex() < 0 || f->isNested() || TdmRadical::IsAuditField(f->fieldName())) continue;
    if (!(f->value() == f->oldValue())) return true;
  }
  return false;
}

bool TfrmBase::DoExit() {
  // close() runs closeEvent, which asks CloseQuery first; the result is true even when the close
  // is refused.
  close();
  return true;
}

void TfrmBase::GoFirst() {
  if (ClientDataSet* ds = MainDataSet(); ds && ds->active())
    Guarded([&] {
      ds->first();
      return true;
    });
}

void TfrmBase::GoPrior() {
  if (ClientDataSet* ds = MainDataSet(); ds && ds->active() && !ds->bof())
    Guarded([&] {
      ds->prior();
      return true;
    });
}

void TfrmBase::GoNext() {
  ClientDataSet* ds = MainDataSet();
  if (!ds || !ds->active()) return;
  Guarded([&] {
    ds->next();
    // Landing on the end fetches the next packet (scroll handler) and moves on.
    if (ds->eof()) ds->next();
    return true;
  });
}

void TfrmBase::GoLast() {
  ClientDataSet* ds = MainDataSet();
  if (!ds || !ds->active()) return;
  Guarded([&] {
    // Example: with 50 rows fetched and the cursor on row 50, the next packet is fetched and the
    // cursor steps onto its first row. When all rows are fetched, or the packet is empty, nothing
    // moves.
    if (ds->eof() || ds->recNo() == ds->recordCount()) {
      // At the end of the fetched rows: the next packet, not the last row.
      if (!ds->allFetched() && ds->getNextPacket() > 0) {
        ds->next();
        return true;
      }
      return false;
    }
    ds->last();
    return true;
  });
}

// ------------------------------------------------------------ required fields

std::string TfrmBase::MergedFieldList(const std::string& text) {
  // Parses "ds:f1,f2;ds2:f3". Entries without a colon, a dataset name or any field are dropped. A
  // dataset met again (case-insensitive) is merged into one entry placed at its latest position,
  // keeping the first spelling and dropping repeated fields (case-sensitive). Example:
  // "cdsMain:A,B; cdsLine:C;CDSMAIN:B,D" gives "cdsLine:C;cdsMain:A,B,D".
  struct Entry {
    std::string dataSet;
    std::vector<std::string> fields;
  };
  std::vector<Entry> entries;
  for (const std::string& raw : splitText(text, ';')) {
    std::string entry = Trim(raw);
    auto colon = entry.find(':');
    if (colon == std::string::npos) continue;
    Entry e{Trim(entry.substr(0, colon)), {}};
    for (const std::string& f : splitText(entry.substr(colon + 1), ','))
      if (std::string name = Trim(f); !name.empty()) e.fields.push_back(name);
    if (e.dataSet.empty() || e.fields.empty()) continue;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) {
      return UpperAscii(x.dataSet) == UpperAscii(e.dataSet);
    });
    if (same != entries.end()) {
      Entry merged = std::move(*same);
      merged.fields.insert(merged.fields.end(), e.fields.begin(), e.fields.end());
      entries.erase(same);
      e = std::move(merged);
    }
    std::vector<std::string> unique;
    for (auto& f : e.fields)
      if (std::find(unique.begin(), unique.end(), f) == unique.end()) unique.push_back(f);
    e.fields = std::move(unique);
    entries.push_back(std::move(e));
  }
  std::string out;
  for (const Entry& e : entries) {
    if (!out.empty()) out += ";";
    out += e.dataSet + ":";
    for (size_t i = 0; i < e.fields.size(); ++i) out += (i ? "," : "") + e.fields[i];
  }
  return out;
}

void TfrmBase::MergeFieldList(const std::string& text) {
  // A text equal to the stored list skips the parse.
  if (text == requiredFields_) return;
  requiredFields_ = MergedFieldList(text);
}

// Each required id becomes a field name. A data-aware edit or combo of that name gives its bound
// field. An id that is neither a control here nor a main-dataset field loses its leading lowercase
// letters ("edCC001" becomes "CC001"); an id left empty is dropped.
std::vector<std::string> TfrmBase::RequiredComponents() {
  std::vector<std::string> fields;
  ClientDataSet* main = MainDataSet();
  for (const std::string& id : FormatDocument().RequiredComponents()) {
    std::string name = id;
    QWidget* control = findChild<QWidget*>(q(id));
    if (auto* e = qobject_cast<DBEdit*>(control); e && e->field()) {
      name = e->field()->fieldName();
    } else if (auto* c = qobject_cast<DBComboBox*>(control); c && c->field()) {
      name = c->field()->fieldName();
    } else if (main && !main->findField(id)) {
      // A control this window does not have: its name after the kind prefix.
      size_t start = 0;
      while (start < id.size() && std::islower(static_cast<unsigned char>(id[start]))) ++start;
      name = id.substr(start);
    }
    if (!name.empty()) fields.push_back(name);
  }
  return fields;
}

void TfrmBase::LoadRequiredFields() {
  std::vector<std::string> names = RequiredComponents();
  std::string fields;
  for (const std::string& n : names) fields += (fields.empty() ? "" : ",") + n;
  // The control fields are appended under cdsMain and merged, so loading again adds no duplicates.
  MergeFieldList(requiredFields_ + ";cdsMain:" + fields);
}

Field* TfrmBase::FirstMissing(ClientDataSet& ds, const std::string& list) {
  for (const std::string& raw : splitText(list, ';')) {
    auto colon = raw.find(':');
    // Only the first entry naming ds (case-insensitive) is checked; entries for other datasets are
    // skipped.
    if (colon == std::string::npos || !SameTextAscii(Trim(raw.substr(0, colon)), ds.name()))
      continue;
    for (const std::string& name : splitText(raw.substr(colon + 1), ',')) {
      Field* f = ds.findField(Trim(name));
      // Fields that are missing, read-only, hidden, not data fields or nested are skipped. The
      // first field whose trimmed text is empty is returned.
      if (!f || f->readOnly() || !f->visible() || f->fieldKind() != FieldKind::Data ||
          f->isNested())
        continue;
      if (Trim(f->asString()).empty()) return f;
    }
    return nullptr;
  }
  return nullptr;
}

bool TfrmBase::CheckRequired(ClientDataSet& ds) {
  // Browse mode needs no check.
  if (mode_ == WindowMode::Browse) return true;
  Field* missing = FirstMissing(ds, requiredFields_);
  if (!missing) return true;
  ReportMissing(ds, *missing);
  return false;
}

namespace {

// The data-aware control showing a field of a dataset, when one is visible.
QWidget* controlOf(QWidget* window, ClientDataSet& ds, const Field& field) {
  // Only DBEdit and DBComboBox controls are considered. The first visible one bound to this field
  // of this dataset wins.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    DataSource* source = nullptr;
    Field* f = nullptr;
    if (auto* e = qobject_cast<DBEdit*>(w)) {
      source = e->dataSource();
      f = e->field();
    } else if (auto* c = qobject_cast<DBComboBox*>(w)) {
      source = c->dataSource();
      f = c->field();
    }
    if (f == &field && source && source->dataSet() == &ds && w->isVisibleTo(window)) return w;
  }
  return nullptr;
}

}  // namespace

void TfrmBase::ReportMissing(ClientDataSet& ds, Field& field) {
  Guarded([&] {
    // Message E/000003 names the field by its display label before the focus moves.
    Brokers().ShowMessageByCode("E", "000003", dbOK, false, {Variant(field.displayLabel())});
    return true;
  });
  auto* focusedGrid = qobject_cast<DBGrid*>(QApplication::focusWidget());
  // A detail dataset whose grid already has the focus only gets its column selected.
  if (&ds != MainDataSet() && focusedGrid && focusedGrid->dataSet() == &ds) {
    focusedGrid->setSelectedField(field.fieldName());
    return;
  }
  if (QWidget* control = controlOf(this, ds, field)) {
    // Bring every enclosing page forward, outermost last, while it can be.
    for (QWidget* w = control; w && w != this; w = w->parentWidget()) {
      // A page's parent is the tab widget's internal stack, so the tab widget sits two levels up.
      // A hidden tab is skipped, and a tab widget that is hidden or disabled ends the walk.
      auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget()
                                                               : nullptr);
      if (!tabs) continue;
      int index = tabs->indexOf(w);
      if (index < 0) continue;
      if (!tabs->isTabVisible(index)) continue;
      if (!tabs->isVisibleTo(this) || !tabs->isEnabled()) break;
      tabs->setCurrentIndex(index);
    }
    control->setFocus(Qt::OtherFocusReason);
    return;
  }
  // A document shown only in a grid: its column takes the focus.
  for (DBGrid* grid : findChildren<DBGrid*>()) {
    if (grid->dataSet() != &ds || !grid->isVisibleTo(this)) continue;
    grid->setSelectedField(field.fieldName());
    grid->setFocus(Qt::OtherFocusReason);
    return;
  }
}

// ------------------------------------------------------------ conditions

void TfrmBase::SetCondition(ClientDataSet& ds, const std::string& where, const std::string& order) {
  TdmBase* dm = Dm();
  // The main dataset's condition and order are kept in lastWhere_ and lastOrder_.
  if (dm && &ds == &dm->cdsMain) {
    lastWhere_ = where;
    lastOrder_ = order;
    // The colour rows follow the documents; only a window with colour
    // conditions keeps them open.
    if (ColourManaged() && dm->cdsMainColor.provider()) {
      try {
        dm->cdsMainColor.close();
        dm->cdsMainColor.params() = {{"where", Variant(ToStorage(where))},
                                     {"order", Variant(order)}};
        // A failure reopening the colour rows is ignored and does not stop the main open.
        dm->cdsMainColor.open();
      } catch (const std::exception&) {
      }
    }
  }
  ds.close();
  // The word All (any case, trimmed) means no condition.
  const std::string condition = SameTextAscii(Trim(where), "All") ? std::string() : where;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    ds.params() = {{"where", Variant(ToStorage(condition))}, {"order", Variant(order)}};
    ds.open();
  } catch (const std::exception& e) {
    // A failed open is logged and leaves the dataset closed, which DoAdd detects through active().
    WriteErrorReport(&e, "knlBase-103", "D");
    try {
      ds.close();
    } catch (...) {
    }
  }
  // The wait cursor is restored on both paths, because the catch does not rethrow.
  QApplication::restoreOverrideCursor();
}

void TfrmBase::ApplyQueryCondition(const std::string& where, const std::string& order) {
  if (ClientDataSet* ds = MainDataSet()) SetCondition(*ds, where, order);
}

bool TfrmBase::RefreshCurrentByKey() {
  TdmBase* dm = Dm();
  if (!dm) return false;
  ClientDataSet& ds = dm->cdsMain;
  // Builds "T.K1=1 and T.K2='a''b'" from the current key values. Numeric and byte types go in
  // bare; everything else is quoted, with embedded quotes doubled. An empty M11_TABLE leaves the
  // names without a prefix, and key fields not found are skipped.
  std::string table = Trim(Brokers().ServerParam("M11_TABLE"));
  std::string where;
  for (const std::string& raw : splitText(dm->KeyFields(), ',')) {
    Field* f = ds.active() ? ds.findField(Trim(raw)) : nullptr;
    if (!f) continue;
    std::string value;
    switch (f->dataType()) {
      case FieldType::SmallInt:
      case FieldType::Integer:
      case FieldType::Word:
      case FieldType::Float:
      case FieldType::Bytes:
        value = f->asString();
        break;
      default:
        value = "'" + ReplaceAll(f->asString(), "'", "''") + "'";
    }
    where += (where.empty() ? "" : " and ") + (table.empty() ? "" : table + ".") + f->fieldName() +
             "=" + value;
  }
  lastWhere_ = where;
  try {
    // Only the colour rows are reopened with this condition; the main dataset is not.
    dm->cdsMainColor.close();
    dm->cdsMainColor.params() = {{"where", Variant(ToStorage(where))}, {"order", Variant("")}};
    dm->cdsMainColor.open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ------------------------------------------------------------ grid view

std::string TfrmBase::ViewFile(bool shared) {
  // The folder comes from GridViewDataPath in the client ini, or else from the install path's
  // c_Data folder. The per-user file sits in a subfolder named by the user ID, the shared one
  // directly in the folder.
  TKeelsonIniC ini;
  std::string folder = IniFile(ini.filePath).readString("Client Components", "GridViewDataPath");
  if (Trim(folder).empty()) folder = ini.installPath + "c_Data/";
  std::filesystem::path p(folder);
  if (!shared) p /= Brokers().UserID;
  return (p / (ProgramCode() + "C.ugs")).string();
}

// Column widths the user dragged in the grids become the fields' display
// widths (in characters), which is what a view stores.
void TfrmBase::TakeGridWidths() {
  for (DBGrid* grid : findChildren<DBGrid*>()) {
    const int charWidth = std::max(1, QFontMetrics(grid->font()).averageCharWidth());
    // All widths are read before any is set: a changed field lays the
    // grid's columns out again.
    std::vector<std::pair<Field*, int>> widths;
    for (int c = 0; c < grid->gridModel().columnCount(); ++c)
      if (Field* f = grid->fieldOfColumn(c); f && !grid->isColumnHidden(c))
        widths.emplace_back(f, grid->columnWidth(c));
    for (auto [f, pixels] : widths) {
      // Pixels become characters after a 10-pixel margin, rounded to the nearest value. Example:
      // 130 px at 8 px per character gives (130-10+4)/8 = 15; the result is at least 1.
      const int chars = std::max(1, (pixels - 10 + charWidth / 2) / charWidth);
      if (chars == f->displayWidth()) continue;
      f->setDisplayWidth(chars);
      grid->setFieldWidth(f->fieldName(), pixels);  // the columns stay as dragged
    }
  }
}

void TfrmBase::SaveView() {
  TdmBase* dm = Dm();
  if (!dm) return;
  TakeGridWidths();
  const std::string file = ViewFile(false);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  IniFile ini(file);
  for (ClientDataSet* ds : dm->DataSets()) {
    // Each dataset's section is rewritten from scratch: every field is written as "index;width",
    // plus ";format" for numeric types.
    ini.eraseSection(ds->name());
    for (Field* f : ds->fields()) {
      std::string value = std::to_string(f->index()) + ";" + std::to_string(f->displayWidth());
      if (isNumericType(f->dataType())) value += ";" + f->displayFormat();
      ini.writeString(ds->name(), f->fieldName(), value);
    }
  }
  // Errors creating the directory are ignored; a failed save is logged as an alert.
  if (!ini.save()) WriteAlertLog(ProgramCode(), "grid view not saved: " + file);
}

void TfrmBase::LoadView() {
  TdmBase* dm = Dm();
  if (!dm) return;
  std::string file = ViewFile(false);
  // The user's own view is preferred, with the shared view as the fallback.
  if (!std::filesystem::exists(file)) file = ViewFile(true);
  if (!std::filesystem::exists(file)) return;
  IniFile ini(file);
  std::vector<Field*> sized;
  for (ClientDataSet* ds : dm->DataSets()) {
    for (const std::string& key : ini.readSection(ds->name())) {
      Field* f = ds->findField(key);
      std::string value = ini.readString(ds->name(), key);
      if (!f || Trim(value).empty()) continue;
      auto parts = splitText(value, ';');
      // parts has at least one element, because splitText never returns an empty list.
      auto index = ParseInt(Trim(parts[0]));
      auto width = parts.size() > 1 ? ParseInt(Trim(parts[1])) : std::nullopt;
      if (!index || !width) continue;  // a malformed value leaves the field alone
      f->setDisplayWidth(static_cast<int>(*width));
      if (isNumericType(f->dataType()) && parts.size() > 2 && !Trim(parts[2]).empty())
        f->setDisplayFormat(parts[2]);
      f->setIndex(static_cast<int>(*index));
      sized.push_back(f);
    }
  }
  // The grids show a saved width as it is, beyond their default cap.
  for (DBGrid* grid : findChildren<DBGrid*>()) {
    const int charWidth = std::max(1, QFontMetrics(grid->font()).averageCharWidth());
    for (Field* f : sized)
      if (grid->dataSet() == &f->dataSet())
        grid->setFieldWidth(f->fieldName(), f->displayWidth() * charWidth + 10);
  }
}

// ------------------------------------------------------------ date editors

void TfrmBase::DateFieldDBComboDlgExit(QWidget* control) {
  auto* editor = qobject_cast<DBComboDlg*>(control);
  TdmBase* dm = Dm();
  if (!editor || !dm) return;
  std::string text = editor->text().toStdString();
  if (!DateSeparator.empty()) text = ReplaceAll(text, DateSeparator, "");
  // Only a text that is empty once separators are removed continues. The field is then set to null
  // when it is editable, not already null, and uses the data module's date mask.
  if (!Trim(text).empty()) return;
  Field* f = editor->field();
  if (!f || !f->canModify() || f->isNull() || f->editMask() != dm->DateFieldEditMask()) return;
  Guarded([&] {
    f->clear();
    return true;
  });
}

// ------------------------------------------------------------ closing and keys

bool TfrmBase::CloseQuery() {
  if (mode_ == WindowMode::Browse) return true;
  // In edit or insert mode, question D/000002 or D/000001 decides. Yes saves, no discards without
  // asking again, and any other answer or an aborted question keeps the window open.
  const char* code = mode_ == WindowMode::Edit ? "000002" : "000001";
  int answer = mrCancel;
  Guarded([&] {
    answer = Brokers().ShowMessageByCode("D", code, dbYes, false);
    return true;
  });
  if (answer == mrYes) return DoSave();
  if (answer == mrNo) return DoCancel(false);
  return false;
}

void TfrmBase::closeEvent(QCloseEvent* e) {
  if (!CloseQuery()) {
    e->ignore();
    return;
  }
  TfrmRadical::closeEvent(e);
}

void TfrmBase::keyPressEvent(QKeyEvent* e) {
  // Escape without modifiers exits in browse mode and cancels, with a question, in the other
  // modes; the event is consumed either way.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    if (mode_ == WindowMode::Browse)
      DoExit();
    else
      DoCancel(true);
    e->accept();
    return;
  }
  TfrmRadical::keyPressEvent(e);
}

bool TfrmBase::readOnlyControl(QWidget* control) {
  if (!control) return false;
  // Any control whose readOnly property is true counts, whatever its class.
  QVariant v = control->property("readOnly");
  return v.isValid() && v.toBool();
}

// F2..F4 on a read-only control do nothing: subclasses stop when key is 0.
void TfrmBase::DoF2(int& key, QWidget* control) {
  if (readOnlyControl(control)) {
    key = 0;
    return;
  }
  TfrmRadical::DoF2(key, control);
}

void TfrmBase::DoF3(int& key, QWidget* control) {
  if (readOnlyControl(control)) {
    key = 0;
    return;
  }
  TfrmRadical::DoF3(key, control);
}

void TfrmBase::DoF4(int& key, QWidget* control) {
  if (readOnlyControl(control)) {
    key = 0;
    return;
  }
  TfrmRadical::DoF4(key, control);
}

// ------------------------------------------------------------ quick search

DBGrid* TfrmBase::FocusedGrid() const {
  QWidget* w = QApplication::focusWidget();
  // Only a focus inside this window counts: the grid itself, its direct child or a child's child
  // resolves to the grid.
  if (!w || w->window() != this) return nullptr;
  if (auto* g = qobject_cast<DBGrid*>(w)) return g;
  if (auto* g = qobject_cast<DBGrid*>(w->parentWidget())) return g;
  // An in-place editor sits in the grid's viewport.
  if (w->parentWidget()) return qobject_cast<DBGrid*>(w->parentWidget()->parentWidget());
  return nullptr;
}

void TfrmBase::RunSearchDialog(DBGrid& grid) { kvSearch_->Run(grid); }

void TfrmBase::QuickSearch() {
  DBGrid* grid = FocusedGrid();
  if (!grid) return;
  TdmBase* dm = Dm();
  // Fetching on scroll is off while the dialog runs and is restored on every exit, exceptions
  // included.
  const bool fetch = dm ? dm->FetchOnScroll : false;
  if (dm) dm->FetchOnScroll = false;
  try {
    RunSearchDialog(*grid);
  } catch (...) {
    if (dm) dm->FetchOnScroll = fetch;
    throw;
  }
  if (dm) dm->FetchOnScroll = fetch;
}

// ------------------------------------------------------------ opening

void TfrmBase::LoadClientSettings() {
  TfrmRadical::LoadClientSettings();
  // These two client settings are forced off after the base class loads them.
  ForcedDiscard = false;
  PrintPreview = false;
}

void TfrmBase::LoadRights() {
  TfrmRadical::LoadRights();
  TdmBase* dm = Dm();
  if (dm) {
    dm->SetAuditFieldsVisible(false);
    if (dm->ServerObject.isObject()) dm->SetupAfterConnect();
  }
  // After the rights load, browse mode and the record rights refresh the actions and the counter.
  SetMode(WindowMode::Browse);
  RefreshRecordRights();
  // Panel 4 shows "address - port" when an address is set.
  if (dm && !dm->MIDAS.address.empty())
    SetStatusPanel(4, dm->MIDAS.address + " - " + std::to_string(dm->MIDAS.port));
}

void TfrmBase::OpenDocument() {
  TfrmRadical::OpenDocument();
  IsFocusPageOne = ReadUserInputSetting("InputSettings001", "IsFocusPageOne", true);
  IsKeepOnAdd = ReadUserInputSetting("InputSettings002", "IsKeepOnAdd", true);
}

// Asks the server for the user's setting XML. Only an item whose trimmed text equals "True" gives
// true; unreadable XML, a missing item or any std::exception returns def.
bool TfrmBase::ReadUserInputSetting(const std::string& setting, const std::string& item, bool def) {
  try {
    TBrokers& b = Brokers();
    Variant xml =
        b.GetCounter("GetUserDefine", Variant::arrayOf({Variant(b.CompanyID), Variant(b.UserID),
                                                        Variant(b.ProgramCode), Variant(setting)}));
    pugi::xml_document doc;
    if (!xml.isText() || !doc.load_string(xml.toString().c_str())) return def;
    pugi::xml_node child = doc.document_element().child(item.c_str());
    if (!child) return def;
    return Trim(child.text().get()) == "True";
  } catch (const std::exception&) {
    return def;
  }
}

void TfrmBase::FirstShow() {
  TfrmRadical::FirstShow();
  // Open mode 10 skips the required-field list; the saved view loads in every mode.
  if (OpenMode != 10) LoadRequiredFields();
  LoadView();
  AfterFirstShow();
}

}  // namespace kv
