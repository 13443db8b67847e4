/*
 * TfrmDouble extends the single-document window with a grid of document lines (cdsBody1) beneath
 * the head pages. It also adds the document status actions (confirm, unconfirm, invalidate, send
 * for sign-off), attachments, document copy, a message-centre link and user-defined line fields.
 * Layout shows the body only while the browse page is hidden, and it writes the head or line
 * counter into status panels 2 and 3. Application focus changes drive EnterBody and LeaveBody.
 * EnterBody posts the head and keeps it in Edit while lines are typed. DoSave, setStatus and
 * DeriveLinesAgain all act through the TdmDouble data module, which DmDouble returns.
 */
#include "windows/DoubleForm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <optional>

#include "data/DocumentConditions.h"
#include "data/DoubleCD.h"
#include "data/FieldNameList.h"
#include "dialogs/ConfirmDate.h"
#include "dialogs/CopyDialog.h"
#include "dialogs/DocumentCopy.h"
#include "dialogs/SignOffInfo.h"
#include "dialogs/SignOffStatus.h"
#include "platform/qt/DataAware.h"
#include "services/Library.h"
#include "services/Logs.h"
#include "services/ScreenSettings.h"
#include "services/TextUtils.h"
#include "widgets/FDBGrid.h"
#include "widgets/PictureLibrary.h"
#include "windows/DataImport.h"

namespace kv {

namespace {

// Insert counts as editing too, so callers post or cancel a new record the same way as a changed
// one.
bool editingState(const ClientDataSet& ds) {
  return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert;
}

// Gives an empty icon when the picture library has no picture of that number.
QIcon picture(int number) {
  QPixmap pm;
  return PictureLibrary::loadBmp(number, pm) ? QIcon(pm) : QIcon();
}

// Status fields are often read-only on screen; the action writes them.
void writeField(Field& f, const std::string& value) {
  // The read-only flag is lifted only for the write. It is put back on both the normal and the
  // exception path, so a failed setAsString leaves the field as locked as before.
  const bool readOnly = f.readOnly();
  f.setReadOnly(false);
  try {
    // An empty value clears the field to null rather than storing empty text.
    if (value.empty())
      f.clear();
    else
      f.setAsString(value);
  } catch (...) {
    f.setReadOnly(readOnly);
    throw;
  }
  f.setReadOnly(readOnly);
}

}  // namespace

TfrmDouble::TfrmDouble(QWidget* parent, TdmRadicalClass dataModuleClass)
    : TfrmSingle(parent, dataModuleClass) {
  setObjectName("frmDouble");
  // The order matters: buildActions hangs a context menu on gdBody1, and buildStatusActions ends
  // in RefreshStatusDisplay, which needs every status action to exist.
  buildBody();
  buildActions();
  buildStatusActions();
  // The signal is application-wide; focusChanged filters it down to moves into or out of the body
  // grid.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

TfrmDouble::~TfrmDouble() = default;

// Null while there is no data module or when it is not a TdmDouble.
TdmDouble* TfrmDouble::DmDouble() { return dynamic_cast<TdmDouble*>(Dm()); }

// ------------------------------------------------------------ components

void TfrmDouble::buildBody() {
  // The head pages move into a splitter above the body.
  sprBody = new QSplitter(Qt::Vertical, ClientArea());
  sprBody->setObjectName("sprBody");
  sprBody->setChildrenCollapsible(false);
  // pgHead is swapped out of the client layout for the splitter and then re-added as the
  // splitter's first pane, so the head keeps its place in the window.
  ClientLayout()->replaceWidget(pgHead, sprBody);
  sprBody->addWidget(pgHead);
  pgBody = new QTabWidget(sprBody);
  pgBody->setObjectName("pgBody");
  // The body has a single page, so its tab is never shown.
  pgBody->tabBar()->hide();
  tbsBody1 = new QWidget(pgBody);
  tbsBody1->setObjectName("tbsBody1");
  pgBody->addTab(tbsBody1, QString());
  auto* layout = new QVBoxLayout(tbsBody1);
  layout->setContentsMargins(0, 0, 0, 0);
  gdBody1 = new TFDBGrid(tbsBody1);
  gdBody1->setObjectName("gdBody1");
  gdBody1->setTitleButtons(true);
  gdBody1->setEnterToTab(true);
  // The grid starts read-only; SetMode makes it editable outside Browse.
  gdBody1->setReadOnly(true);
  layout->addWidget(gdBody1);
  sprBody->addWidget(pgBody);
  sprBody->setStretchFactor(0, 0);
  // Extra height goes to the lines; the head pane keeps its size.
  sprBody->setStretchFactor(1, 1);
  pgHead->setMinimumHeight(152);
  // The grid is bound here only when a data module already exists.
  if (TdmDouble* dm = DmDouble()) gdBody1->setDataSource(&dm->dsBody1);
  // The filter lets eventFilter see the grid's Ctrl+Delete and F2 to F4 keys before the grid does.
  gdBody1->installEventFilter(this);
  connect(gdBody1, &DBGrid::titleClicked, this, [this](const QString& field) {
    if (TdmDouble* dm = DmDouble()) {
      // A refused sort ends quietly; the sort marks are redrawn either way.
      Guarded([&] {
        dm->SortBodyBy(field.toStdString());
        return true;
      });
      gdBody1->updateSortMarks();
    }
  });
  // Changing head page can show or hide the browse page, and that decides whether the body is
  // visible.
  connect(pgHead, &QTabWidget::currentChanged, this, [this](int) { Layout(); });

  pnlFoot = new QWidget(ClientArea());
  pnlFoot->setObjectName("pnlFoot");
  // Hidden by default; SetMode enables it whenever the window is not browsing.
  pnlFoot->setVisible(false);
  ClientLayout()->addWidget(pnlFoot);

  ImgConfirm = new QLabel(tbsHead1);
  ImgConfirm->setObjectName("ImgConfirm");
  ImgConfirm->setAlignment(Qt::AlignCenter);
  // Placed at the top right of the first head page; showStamp moves it again each time the stamp
  // changes.
  ImgConfirm->setGeometry(tbsHead1->width() - 125, 5, 120, 60);
}

void TfrmDouble::buildActions() {
  btnReFresh->setVisible(true);
  btnAttach = AddToolButton("btnAttach", 16, QStringLiteral("附件"));
  connect(btnAttach, &QToolButton::clicked, this, [this] { OpenAttachments(); });

  DropDownPopupMenu = new QMenu(this);
  DropDownPopupMenu->setObjectName("DropDownPopupMenu");
  KvPager = DropDownPopupMenu->addAction(QStringLiteral("消息中心"));
  KvPager->setObjectName("KvPager");
  connect(KvPager, &QAction::triggered, this, [this] { KvPagerClick(); });
  Attach = DropDownPopupMenu->addAction(QStringLiteral("附件"));
  Attach->setObjectName("Attach");
  // Hidden here. mnuCopy is later shown or hidden by UpdateActions from CopyShown.
  Attach->setVisible(false);
  mnuCopy = DropDownPopupMenu->addAction(QStringLiteral("复制单据"));
  mnuCopy->setObjectName("mnuCopy");
  mnuCopy->setVisible(false);
  connect(mnuCopy, &QAction::triggered, this, [this] { CopyDocument(); });
  btnFlow = AddToolButton("btnFlow", 15, QStringLiteral("消息中心"));
  btnFlow->setMenu(DropDownPopupMenu);
  btnFlow->setPopupMode(QToolButton::InstantPopup);

  popOpenF2Window = new QMenu(this);
  popOpenF2Window->setObjectName("popOpenF2Window");
  // Builds one look-up item; the number it carries picks DoF2, DoF3 or DoF4 as the captions say.
  auto lookUp = [this](const char* name, const QString& caption, int key) {
    QAction* a = popOpenF2Window->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, key] {
      // The control comes from the menu's "control" property, which the grid's context-menu
      // handler sets just before the popup.
      QWidget* control = popOpenF2Window->property("control").value<QWidget*>();
      // Copied because the DoF handlers take the key by reference and may change it.
      int k = key;
      if (key == 113) DoF2(k, control);
      if (key == 114) DoF3(k, control);
      if (key == 115) DoF4(k, control);
    });
    return a;
  };
  miOpenF2Window = lookUp("miOpenF2Window", QStringLiteral("F2 查询窗口"), 113);
  miOpenF3Window = lookUp("miOpenF3Window", QStringLiteral("F3 查询窗口"), 114);
  miOpenF4Window = lookUp("miOpenF4Window", QStringLiteral("F4 查询窗口"), 115);
  gdBody1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(gdBody1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    popOpenF2Window->setProperty("control", QVariant::fromValue<QWidget*>(gdBody1));
    popOpenF2Window->popup(gdBody1->viewport()->mapToGlobal(at));
  });

  miBodyToExcel = miExport->addAction(QStringLiteral("单身资料转Excel（含格式）"));
  miBodyToExcel->setObjectName("miBodyToExcel");
  miBodyToExcel->setShortcut(QKeySequence("Ctrl+F3"));
  connect(miBodyToExcel, &QAction::triggered, this, [this] { ExportBody(false); });
  miBodyToExcel2 = miExport->addAction(QStringLiteral("单身资料转Excel（不含格式）"));
  miBodyToExcel2->setObjectName("miBodyToExcel2");
  miBodyToExcel2->setShortcut(QKeySequence("Ctrl+F4"));
  connect(miBodyToExcel2, &QAction::triggered, this, [this] { ExportBody(true); });
  addAction(miBodyToExcel);
  addAction(miBodyToExcel2);
}

void TfrmDouble::buildStatusActions() {
  btnConfirm = AddToolButton("btnConfirm", 12, QStringLiteral("审核"));
  btnUnConfirm = AddToolButton("btnUnConfirm", 13, QStringLiteral("撤销审核"));
  btnInvalid = AddToolButton("btnInvalid", 14, QStringLiteral("作废"));
  // Checkable so the button can stay down while the document is invalid (invalidDown).
  btnInvalid->setCheckable(true);
  btnSepSluice = ToolBar1->addSeparator();
  btnSepSluice->setObjectName("btnSepSluice");
  popSluice = new QMenu(this);
  popSluice->setObjectName("popSluice");
  auto item = [this](const char* name, const QString& caption) {
    QAction* a = popSluice->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  miGoConfirm = item("miGoConfirm", QStringLiteral("送签-审核"));
  miGoUnConfirm = item("miGoUnConfirm", QStringLiteral("送签-取消审核"));
  miGoInvalid = item("miGoInvalid", QStringLiteral("送签-作废"));
  // The numbers 1, 2 and 3 choose the sign-off action; SendForSignOff checks the matching enabling
  // and puts the number into the job data.
  connect(miGoConfirm, &QAction::triggered, this, [this] { SendForSignOff(1); });
  connect(miGoUnConfirm, &QAction::triggered, this, [this] { SendForSignOff(2); });
  connect(miGoInvalid, &QAction::triggered, this, [this] { SendForSignOff(3); });
  popSluice->addSeparator();
  miViewSluice_ = item("miViewSluice", QStringLiteral("查看Sluice签核状况"));
  connect(miViewSluice_, &QAction::triggered, this, [this] { ViewSignOffStatus(); });
  popSluice->addSeparator();
  item("mConfirmErp", QStringLiteral("审核'已核准'单据"));
  item("mUpdateConfirm", QStringLiteral("修改'已核准'单据"));
  btnSluice = AddToolButton("btnSluice", 18, QString());
  btnSluice->setMenu(popSluice);
  btnSluice->setPopupMode(QToolButton::InstantPopup);
  // Hidden until RefreshStatusDisplay decides its visibility.
  btnSluice->setVisible(false);

  mnFunction->addSeparator();
  miConfirm = mnFunction->addAction(QStringLiteral("单据审核"));
  miConfirm->setObjectName("miConfirm");
  miUnConfirm = mnFunction->addAction(QStringLiteral("撤销审核"));
  miUnConfirm->setObjectName("miUnConfirm");
  miInvalid = mnFunction->addAction(QStringLiteral("单据作废"));
  miInvalid->setObjectName("miInvalid");
  miInvalid->setCheckable(true);
  // The current first item is taken before inserting, so the two batch items and a separator land
  // ahead of P1's existing items in that order. If P1 is empty, the inserts append.
  QAction* first = P1->actions().isEmpty() ? nullptr : P1->actions().first();
  miBBConfirm = new QAction(QStringLiteral("整批审核"), this);
  miBBConfirm->setObjectName("miBBConfirm");
  miBBCancelConfirm = new QAction(QStringLiteral("整批撤销审核"), this);
  miBBCancelConfirm->setObjectName("miBBCancelConfirm");
  P1->insertAction(first, miBBConfirm);
  P1->insertAction(first, miBBCancelConfirm);
  P1->insertSeparator(first);
  // One handler per button; the captured pointer picks the action.
  for (QToolButton* b : {btnConfirm, btnUnConfirm, btnInvalid})
    connect(b, &QToolButton::clicked, this, [this, b] {
      if (b == btnConfirm) ConfirmDocument();
      if (b == btnUnConfirm) UnconfirmDocument();
      if (b == btnInvalid) InvalidateDocument();
    });
  connect(miConfirm, &QAction::triggered, this, [this] { ConfirmDocument(); });
  connect(miUnConfirm, &QAction::triggered, this, [this] { UnconfirmDocument(); });
  connect(miInvalid, &QAction::triggered, this, [this] { InvalidateDocument(); });
  // Sets the first enabling once every status action exists.
  RefreshStatusDisplay();
}

// ------------------------------------------------------------ layout

void TfrmDouble::Layout() {
  // Layout can run before buildBody has made the splitter; it does nothing then.
  if (!sprBody) return;
  const bool browse = BrowsePageShown();
  pgBody->setVisible(!browse);
  sprBody->handle(1)->setVisible(!browse);
  if (!browse) {
    // The head pane gets at least 190 pixels and the body the rest, but never under 100. For
    // example, a 500-pixel splitter with the head's minimum of 152 splits 190/310, and a 250-pixel
    // splitter gives 190/100.
    int head = std::max(pgHead->minimumHeight(), 190);
    sprBody->setSizes({head, std::max(100, sprBody->height() - head)});
  }
  TdmDouble* dm = DmDouble();
  if (!dm) return;
  if (browse) {
    SetStatusPanel(2, ToDisplay(Translate("TfrmDouble", "sHeadRecCount", "单头笔数")));
    ClientDataSet& h = dm->cdsMain;
    // The larger of the module's count and the loaded rows. Record 3 of 40 shows "3/40"; with no
    // current record (recNo 0) only "40" shows.
    long long total = std::max<long long>(dm->RecordCount, h.active() ? h.recordCount() : 0);
    int recNo = h.active() ? h.recNo() : 0;
    SetStatusPanel(
        3, recNo > 0 ? std::to_string(recNo) + "/" + std::to_string(total) : std::to_string(total));
  } else {
    SetStatusPanel(2, ToDisplay(Translate("TfrmDouble", "sBodyRecCount", "单身笔数")));
    SetStatusPanel(3, dm->BodyCounterText());
  }
}

void TfrmDouble::ShowBody() {
  // Leaves the browse page for the first head page first, since the body is hidden while browsing.
  if (BrowsePageShown()) ShowPage(0);
  pgBody->setCurrentIndex(0);
  Layout();
}

void TfrmDouble::FocusBody() {
  ShowBody();
  gdBody1->setFocus();
  BodyGridToFirstColumn();
}

bool TfrmDouble::HeadPageShown() const { return BrowsePageShown(); }

bool TfrmDouble::BodyGridFocused() const {
  QWidget* f = QApplication::focusWidget();
  return f && (f == gdBody1 || gdBody1->isAncestorOf(f));
}

void TfrmDouble::BodyGridToFirstColumn() {
  // Selects the first visible column whose field is editable; if there is none, the selection
  // stays where it was.
  for (int c = 0; c < gdBody1->model()->columnCount(); ++c) {
    Field* f = gdBody1->fieldOfColumn(c);
    if (f && !f->readOnly() && !gdBody1->isColumnHidden(c)) {
      gdBody1->setSelectedField(f->fieldName());
      return;
    }
  }
}

// ------------------------------------------------------------ enabling

bool TfrmDouble::DocumentLocked() {
  std::string field = StatusField();
  ClientDataSet* ds = MainDataSet();
  // With no status field or no open main dataset the document never counts as locked; otherwise
  // StatusLocks decides from the status text.
  if (field.empty() || !ds || !ds->active()) return false;
  Field* f = ds->findField(field);
  return f && StatusLocks(f->asString());
}

void TfrmDouble::SetMode(WindowMode mode) {
  TfrmSingle::SetMode(mode);
  // Reached through the base class before the body exists, so only the base behaviour runs then.
  if (!gdBody1) return;
  gdBody1->setReadOnly(mode == WindowMode::Browse);
  // The grid and the foot panel follow the mode; Layout then recounts the status panels.
  pnlFoot->setEnabled(mode != WindowMode::Browse);
  Layout();
}

void TfrmDouble::RefreshRecordRights(ClientDataSet& dataSet) {
  TfrmSingle::RefreshRecordRights(dataSet);
  Layout();
}

void TfrmDouble::UpdateActions() {
  TfrmSingle::UpdateActions();
  // A null btnConfirm means the constructor has not built the status actions yet.
  if (!btnConfirm) return;  // still building
  // A locked status turns edit and delete off even when the rights and permitted actions allow
  // them.
  if (DocumentLocked()) {
    for (QAction* a : {miEdit, miDelete}) a->setEnabled(false);
    for (QToolButton* b : {btnEdit, btnDelete}) b->setEnabled(false);
  }
  ClientDataSet* main = MainDataSet();
  mnuCopy->setVisible(CopyShown());
  // A copy needs a browsing window and a current record in the open main dataset.
  mnuCopy->setEnabled(CopyShown() && Mode() == WindowMode::Browse && main && main->active() &&
                      !main->isEmpty());
  miBodyToExcel->setEnabled(miTable2Excel->isEnabled());
  miBodyToExcel2->setEnabled(miTable2Excel2->isEnabled());
  ClientDataSet* ds = MainDataSet();
  const bool empty = !ds || !ds->active() || (ds->bof() && ds->eof());
  // Attachments need a record or Edit mode, so a document being inserted cannot take attachments.
  btnAttach->setEnabled(AttachmentsOn && (!empty || Mode() == WindowMode::Edit));
  btnReFresh->setEnabled(Mode() == WindowMode::Browse && !empty);
  RefreshStatusDisplay();
}

void TfrmDouble::UpdateBatchActions(bool printEnabled) {
  StatusInputs in;
  in.statusField = StatusField();
  in.modeBrowse = Mode() == WindowMode::Browse;
  in.canConfirm = CanConfirm;
  in.canUnconfirm = CanUnconfirm;
  in.permitConfirm = hasPermitted(paConfirm);
  in.permitUnconfirm = hasPermitted(paUnconfirm);
  in.batchPrint = printEnabled;
  // The number of head rows marked in the head grid.
  in.selectedRows = static_cast<int>(gdHead->selectedBookmarks().size());
  StatusEnabling e = StatusActionsFor(in);
  miBBPrint->setEnabled(e.batchPrint);
  // Select-all also requires Browse, and unselect-all simply follows it.
  miBBSelectAll->setEnabled(e.selectAll && in.modeBrowse);
  miBBUnSelectAll->setEnabled(miBBSelectAll->isEnabled());
  // The batch status items exist only once buildStatusActions has run.
  if (miBBConfirm) {
    miBBConfirm->setEnabled(e.batchConfirm);
    miBBCancelConfirm->setEnabled(e.batchCancelConfirm);
  }
}

StatusEnabling TfrmDouble::statusEnabling() {
  ClientDataSet* ds = MainDataSet();
  StatusInputs in;
  in.statusField = StatusField();
  // A status field the main dataset lacks counts as none, so the fieldByName below is never asked
  // for a missing field.
  if (ds && !in.statusField.empty() && ds->findField(in.statusField) == nullptr)
    in.statusField.clear();
  in.mainActive = ds && ds->active();
  // Browsing here means open and neither editing nor inserting.
  in.browsing = in.mainActive && !editingState(*ds);
  in.empty = !in.mainActive || (ds->bof() && ds->eof());
  // The status is read only when there is a current record; otherwise it stays empty.
  if (!in.statusField.empty() && in.mainActive && !in.empty)
    in.status = ds->fieldByName(in.statusField).asString();
  in.canConfirm = CanConfirm;
  in.canUnconfirm = CanUnconfirm;
  in.canInvalidate = CanInvalidate;
  in.canSendSignOff = CanSendSignOff;
  in.permitConfirm = hasPermitted(paConfirm);
  in.permitUnconfirm = hasPermitted(paUnconfirm);
  in.permitInvalidate = hasPermitted(paInvalidate);
  return StatusActionsFor(in);
}

void TfrmDouble::RefreshStatusDisplay() {
  if (!btnConfirm) return;
  StatusEnabling e = statusEnabling();
  btnConfirm->setEnabled(e.confirm);
  miConfirm->setEnabled(e.confirm);
  btnUnConfirm->setEnabled(e.unconfirm);
  miUnConfirm->setEnabled(e.unconfirm);
  btnInvalid->setEnabled(e.invalidate);
  miInvalid->setEnabled(e.invalidate);
  btnInvalid->setChecked(e.invalidDown);
  miInvalid->setChecked(e.invalidDown);
  miGoConfirm->setEnabled(e.goConfirm);
  miGoUnConfirm->setEnabled(e.goUnconfirm);
  miGoInvalid->setEnabled(e.goInvalid);
  showStamp(e.stamp);
  // Shown according to SignOffVisible, given whether a sign-off form is named and two system
  // settings.
  btnSluice->setVisible(SignOffVisible(!SignOffForm().empty(), Brokers().SysInfo.Value("SYS060"),
                                       Brokers().SysInfo.Value("SYS174"), false));
}

void TfrmDouble::showStamp(StatusStamp stamp) {
  // Language code "437" gives the English words; every other code gives the Chinese ones.
  const bool english = LanguageCode() == "437";
  QString text;
  switch (stamp) {
    case StatusStamp::Confirmed:
      text = english ? "CONFIRMED" : QStringLiteral("已审核");
      break;
    case StatusStamp::Invalid:
      text = english ? "INVALID" : QStringLiteral("已作废");
      break;
    case StatusStamp::NoGood:
      text = english ? "NO GOOD" : QStringLiteral("不合格");
      break;
    case StatusStamp::None:
      break;
  }
  ImgConfirm->setText(text);
  // The red frame is applied only when there is a stamp to show.
  ImgConfirm->setStyleSheet(text.isEmpty() ? QString()
                                           : "color: rgb(200,0,0); border: 3px solid rgb(200,0,0);"
                                             " font-size: 18px; font-weight: bold;");
  ImgConfirm->setVisible(!text.isEmpty());
  // Anchored 5 pixels from the right edge of the first head page, and never left of x = 0.
  ImgConfirm->move(std::max(0, tbsHead1->width() - ImgConfirm->width() - 5), 5);
}

// Picture 17 when the document has an attachment, otherwise 16.
void TfrmDouble::setAttachmentImage() { btnAttach->setIcon(picture(HasAttachment() ? 17 : 16)); }

// ------------------------------------------------------------ record operations

bool TfrmDouble::DoAdd(bool clear) {
  TdmDouble* dm = DmDouble();
  if (!dm) return false;
  // Nothing below runs unless the base class started the new document.
  if (!TfrmSingle::DoAdd(clear)) return false;
  Layout();
  // A new document needs open lines even when the body was never opened.
  if (!dm->cdsBody1.active() && dm->cdsMain.active()) dm->cdsBody1.open();
  showStamp(StatusStamp::None);
  ApplyRights();
  // A body that has lost both its index fields and its index name gets the module's line order
  // back.
  if (dm->cdsBody1.active() && dm->cdsBody1.indexFieldNames().empty() &&
      dm->cdsBody1.indexName().empty())
    dm->RestoreBodyOrder();
  FocusWhenPossible(AddFocusControl);
  return true;
}

bool TfrmDouble::DoEdit() {
  // A locked status refuses the edit before the base class is asked.
  if (DocumentLocked()) return false;
  TdmDouble* dm = DmDouble();
  if (!dm) return false;
  bool ok = TfrmSingle::DoEdit();
  // Runs on failure too, so the counters match whatever mode the base class left.
  Layout();
  if (!ok) return false;
  if (dm->cdsBody1.active()) {
    Guarded([&] {
      // The current line is remembered, the body moved to its first line and back again when the
      // bookmark is still valid. An error here ends quietly and does not undo the edit.
      Bookmark here = dm->cdsBody1.bookmark();
      dm->cdsBody1.first();
      if (dm->cdsBody1.bookmarkValid(here)) dm->cdsBody1.gotoBookmark(here);
      return true;
    });
  }
  FocusWhenPossible(EditFocusControl);
  return true;
}

bool TfrmDouble::DoDelete(bool ask) {
  if (DocumentLocked()) return false;
  bool ok = TfrmSingle::DoDelete(ask);
  // Browse only after a successful delete. The rights are re-applied and the icon reset to the
  // no-attachment picture in both cases.
  if (ok) SetMode(WindowMode::Browse);
  ApplyRights();
  btnAttach->setIcon(picture(16));
  return ok;
}

bool TfrmDouble::RunQuery(const std::string& where, const std::string& order, int topRows) {
  bool ok = TfrmSingle::RunQuery(where, order, topRows);
  Layout();
  if (!ok) return false;
  // Kept for DoRefresh's re-query and for the copy capture's order.
  queryWhere_ = where;
  queryOrder_ = order;
  TdmDouble* dm = DmDouble();
  if (dm && dm->cdsMain.active()) {
    // A fresh result is shown from its first document, with its lines opened.
    if (!dm->cdsBody1.active()) dm->cdsBody1.open();
    Guarded([&] {
      dm->cdsMain.first();
      return true;
    });
  }
  // The attachment marks are reloaded for the new result, so the icon shows the current document's
  // state.
  LoadAttachmentKeys();
  setAttachmentImage();
  return true;
}

void TfrmDouble::SetCondition(ClientDataSet& dataSet, const std::string& where,
                              const std::string& order) {
  TfrmSingle::SetCondition(dataSet, where, order);
  TdmDouble* dm = DmDouble();
  // Only when the head was the dataset given: lines are opened for a head that has just opened.
  if (dm && &dataSet == &dm->cdsMain && dm->cdsMain.active() && !dm->cdsBody1.active())
    Guarded([&] {
      dm->cdsBody1.open();
      return true;
    });
}

bool TfrmDouble::DoCancel(bool ask) {
  TdmDouble* dm = DmDouble();
  if (dm && dm->cdsBody1.active() && editingState(dm->cdsBody1) && ask) {
    // The line is part of the document: the question covers it.
  }
  bool ok = TfrmSingle::DoCancel(ask);
  // A line still being edited after an accepted cancel is cancelled too.
  if (ok && dm && dm->cdsBody1.active() && editingState(dm->cdsBody1)) dm->cdsBody1.cancel();
  ApplyRights();
  Layout();
  return ok;
}

void TfrmDouble::LineRejected(const ReconcileRow& row, const UpdateError& error) {
  TdmDouble* dm = DmDouble();
  // Only error code 4 is recorded; any other rejection leaves deletedLine_ as it was.
  if (!dm || error.errorCode != 4) return;
  // Cleared first so values from an earlier rejection are not mixed in.
  deletedLine_.clear();
  auto headKeys = splitFieldNames(dm->KeyFields());
  auto bodyKeys = splitFieldNames(dm->BodyKeyFields());
  // Takes the body key fields after the head's by position. With head keys A,B and body keys A,B,C
  // only C and its old value are kept.
  for (size_t i = headKeys.size(); i < bodyKeys.size(); ++i)
    deletedLine_.emplace_back(bodyKeys[i], row.oldValue(bodyKeys[i]));
}

void TfrmDouble::showDeletedLine() {
  TdmDouble* dm = DmDouble();
  if (!dm || deletedLine_.empty() || !dm->cdsBody1.active()) return;
  std::string fields;
  std::vector<Variant> values;
  for (const auto& [name, value] : deletedLine_) {
    // Builds "C;D"-style field names with one value per field. A single field is located by its
    // plain value, several by an array.
    fields += (fields.empty() ? "" : ";") + name;
    values.push_back(value);
  }
  Guarded([&] {
    ClientDataSet& b = dm->cdsBody1;
    // A pending line is posted first, because locate moves the record.
    if (editingState(b)) b.post();
    if (!b.locate(fields, values.size() == 1 ? values.front() : Variant::arrayOf(values)))
      return false;
    FocusBody();
    return true;
  });
}

bool TfrmDouble::CheckRequired(ClientDataSet& dataSet) {
  TdmDouble* dm = DmDouble();
  if (Mode() == WindowMode::Browse || !dm || &dataSet != &dm->cdsBody1)
    return TfrmSingle::CheckRequired(dataSet);
  // A line: its own key fields (after the head's) first, then the list.
  auto headKeys = splitFieldNames(dm->KeyFields());
  auto bodyKeys = splitFieldNames(dm->BodyKeyFields());
  std::string own;
  // The line's own keys skip the numbered field when the module numbers lines. With head key A,
  // body keys A,B,C and C numbered, the list becomes "cdsBody1:B".
  for (size_t i = headKeys.size(); i < bodyKeys.size(); ++i)
    if (!(dm->BodyNumbering() && SameTextAscii(bodyKeys[i], dm->BodyNumberedField())))
      own += (own.empty() ? "" : ",") + bodyKeys[i];
  if (Field* f = own.empty() ? nullptr : FirstMissing(dataSet, dataSet.name() + ":" + own)) {
    FocusBody();
    gdBody1->setSelectedField(f->fieldName());
    // The grid's column is selected before the message, so the focus is already on the missing
    // field.
    Brokers().ShowMessageByCode("E", "000003", dbOK, false, {Variant(f->displayLabel())});
    return false;
  }
  // Then the configured list is checked by TfrmBase directly, passing over TfrmSingle's version.
  return TfrmBase::CheckRequired(dataSet);
}

bool TfrmDouble::DoSave() {
  TdmDouble* dm = DmDouble();
  if (!dm) return false;
  // Clears any earlier conflict state before this save.
  ResetConflict();
  const WindowMode mode = Mode();
  bool ok = false;
  // A stop keeps the document editable for the user to correct. Any other failure sets
  // ForcedDiscard and runs SaveFailed.
  bool stopped = false;  // a check stopped the save before the apply
  try {
    ok = Guarded([&] {
      // A line being edited is settled first, so it is part of the document that gets checked and
      // saved.
      dm->LeaveBody();
      // Empty required fields are named before anything is posted.
      if (!CheckRequired(dm->cdsMain)) {
        stopped = true;
        return false;
      }
      if (editingState(dm->cdsMain)) dm->cdsMain.post();
      // The empty-body check runs only when the body is visible and taller than 5 pixels.
      const bool bodyShown = pgBody->isVisible() && gdBody1->isVisible() && pgBody->height() > 5;
      if (bodyShown && (!dm->cdsBody1.active() || dm->cdsBody1.recordCount() == 0)) {
        std::string text = ToDisplay(Translate("TfrmDouble", "sNoBody", "单身没有资料"));
        // BodyRequiredMode 2 refuses a document without lines. Mode 1 warns and goes on only on
        // OK. Any other value does not check.
        if (BodyRequiredMode == 2) {
          Brokers().ShowMessageByCode("E", "000032", dbOK, false, {Variant(text)});
          stopped = true;
          return false;
        }
        if (BodyRequiredMode == 1 &&
            Brokers().ShowMessageByCode("W", "100079", dbOK, false, {Variant(text)}) != mrOk) {
          stopped = true;
          return false;
        }
      }
      if (mode == WindowMode::Insert && !PrepareNewNumber()) {
        stopped = true;
        return false;
      }
      // The number before saving is kept, to compare with the one the server finally used.
      remembered_ = NewNumber();
      ServerCalls().SetIsSeq(dm->Numbering());
      bool saved = dm->SaveDocument();
      // A false result without a rejected apply means a check refused the save, so it counts as a
      // stop.
      if (!saved && !ApplyRejected()) stopped = true;
      return saved;
    });
    // An abort inside Guarded also gives false; unless the apply was rejected it is treated as a
    // stop.
    if (!ok && !ApplyRejected()) stopped = true;
  } catch (const std::exception& e) {
    // Any other exception is logged with a tag and shown, and counts as a real failure rather than
    // a stop. A failure while showing it is swallowed.
    std::runtime_error logged(std::string("DoubleCF-876 :") + e.what());
    WriteErrorReport(&logged, "Radical", "D");
    try {
      Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
    } catch (const std::exception&) {
    }
    ok = false;
    stopped = false;
  }
  if (!ok) {
    if (stopped) {
      // A rule said why: the document stays editable as it is.
      ClientDataSet& h = dm->cdsMain;
      // The head may have been posted above; it is put back into Edit when it still has a record.
      if (h.active() && !editingState(h) && !(h.bof() && h.eof()))
        Guarded([&] {
          h.edit();
          return true;
        });
      UpdateActions();
    } else {
      ForcedDiscard = true;
      SaveFailed();
      // Kept: the line that went is the one to delete before saving again.
      if (LastSaveFoundLineDeleted() && Mode() != WindowMode::Browse) showDeletedLine();
    }
    return false;
  }
  ForcedDiscard = false;
  numberChangedTo_.clear();
  if (mode == WindowMode::Insert && dm->Numbering()) {
    std::string used = ServerCalls().LastSequenceNumber();
    // For example, kept "A001" but server used "A002": the user is told A002 under the field's
    // label. AfterSaved then re-finds the document by it.
    if (!used.empty() && used != remembered_) {
      numberChangedTo_ = used;
      Field* f = dm->cdsMain.findField(dm->NumberedField());
      Guarded([&] {
        Brokers().ShowMessageByCode(
            "I", "000006", dbOK, false,
            {Variant(f ? f->displayLabel() : dm->NumberedField()), Variant(used)});
        return true;
      });
    }
  }
  AfterSaved(mode);
  ApplyRights();
  return true;
}

void TfrmDouble::AfterSaved(WindowMode mode) {
  TdmDouble* dm = DmDouble();
  // A single-document window or a missing module takes TfrmSingle's handling.
  if (SingleDocument || !dm) {
    TfrmSingle::AfterSaved(mode);
    return;
  }
  // Keep-on-add starts the next new document after an insert; after an edit the window only
  // browses. Requery makes the next refresh rerun the query.
  if (IsKeepOnAdd) {
    Requery = true;
    if (mode == WindowMode::Insert)
      DoAdd(false);
    else
      SetMode(WindowMode::Browse);
    return;
  }
  Requery = false;
  SetMode(WindowMode::Browse);
  // When the server changed the number, the list is reopened on the saved document's exact key,
  // with the numbered field replaced by the number used.
  if (mode == WindowMode::Insert && !numberChangedTo_.empty()) {
    std::map<std::string, std::string> overrides{{dm->NumberedField(), numberChangedTo_}};
    SetCondition(dm->cdsMain,
                 conditions::ExactKey(dm->cdsMain, splitFieldNames(dm->KeyFields()),
                                      dm->MasterTable, overrides),
                 "");
  }
  Layout();
}

void TfrmDouble::DoRefresh() {
  TdmDouble* dm = DmDouble();
  // Refresh works only while browsing a non-empty head.
  if (!dm || Mode() != WindowMode::Browse || !dm->cdsMain.active() || dm->cdsMain.isEmpty()) return;
  // The M11_TABLE server parameter names the head table when set; otherwise the module's
  // MasterTable is used.
  std::string table = Brokers().ServerParam("M11_TABLE");
  if (table.empty()) table = dm->MasterTable;
  auto keys = splitFieldNames(dm->KeyFields());
  std::string where, order;
  // The first refresh after Requery was cleared reloads only the current document and sets Requery
  // again. Later refreshes rerun the last query from the current document on. A where of "All",
  // trimmed and in any case, counts as no condition.
  if (!Requery) {
    where = conditions::ExactKey(dm->cdsMain, keys, table);
    Requery = true;
  } else {
    where = conditions::Joined(conditions::FromCurrent(dm->cdsMain, keys, table, SQLType),
                               SameTextAscii(Trim(queryWhere_), "All") ? "" : queryWhere_);
    order = queryOrder_;
  }
  SetCondition(dm->cdsMain, ToStorage(where), order);
  Layout();
  LoadAttachmentKeys();
  setAttachmentImage();
}

void TfrmDouble::OpenAttachments() {
  // Attachments are not offered while a document is being inserted.
  if (!AttachmentsOn || Mode() == WindowMode::Insert) return;
  TdmDouble* dm = DmDouble();
  if (!dm) return;
  std::string keyNames;
  // Key field names are joined with "||", e.g. "A||B".
  for (const auto& k : splitFieldNames(dm->KeyFields()))
    keyNames += (keyNames.empty() ? "" : "||") + k;
  try {
    ServerCalls().ShowAttachments(DocumentKeyText(), keyNames, WindowHandle());
  } catch (const std::exception& e) {
    Brokers().MessageDialog(ToDisplay(e.what()), DialogKind::Error, dbOK, 0, dbOK);
  }
  // The marks are reloaded even after an error, so the icon follows the server.
  LoadAttachmentKeys();
  setAttachmentImage();
}

void TfrmDouble::ImportLines(const ImportedDocument& doc) {
  TdmDouble* dm = DmDouble();
  // Only the lines are entered here; a document without lines changes nothing.
  if (!dm || doc.lines.empty()) return;
  if (editingState(dm->cdsMain)) dm->cdsMain.post();
  // The head goes into Edit so the appended lines belong to a document being changed.
  dm->cdsMain.edit();
  for (const auto& line : doc.lines) {
    dm->cdsBody1.append();
    for (const auto& [name, value] : line)
      if (Field* f = dm->cdsBody1.findField(name)) f->setText(value);
    dm->cdsBody1.post();
  }
}

// ------------------------------------------------------------ body grid

bool TfrmDouble::inBody(QWidget* w) const {
  return w && (w == gdBody1 || gdBody1->isAncestorOf(w));
}

void TfrmDouble::focusChanged(QWidget* old, QWidget* now) {
  // Entering the grid from outside starts line entry. Leaving it for another control of this
  // window settles the line. Focus moving to another window or to nothing leaves the line as it
  // is.
  if (inBody(now) && !inBody(old))
    EnterBody();
  else if (inBody(old) && !inBody(now) && now && now->window() == this)
    LeaveBody();
}

void TfrmDouble::EnterBody() {
  TdmDouble* dm = DmDouble();
  // Line entry starts only when editing with an editable, open body that is not already editing a
  // line.
  if (!dm || Mode() == WindowMode::Browse || gdBody1->readOnly() || !dm->cdsBody1.active() ||
      editingState(dm->cdsBody1))
    return;
  ClientDataSet& h = dm->cdsMain;
  // A head that cannot be posted yet says which field is missing and keeps
  // the user in the head.
  if (editingState(h) && !CheckRequired(h)) return;
  runGuarded(this, [&] {
    if (editingState(h)) h.post();
    // The current line is remembered across the head's post and edit and returned to when still
    // valid. An empty body gets its first line appended.
    Bookmark here = dm->cdsBody1.bookmark();
    h.edit();
    if (dm->cdsBody1.bookmarkValid(here)) dm->cdsBody1.gotoBookmark(here);
    if (dm->cdsBody1.recordCount() == 0) dm->cdsBody1.append();
  });
  Layout();
}

void TfrmDouble::LeaveBody() {
  TdmDouble* dm = DmDouble();
  // Does nothing unless a line is being edited. The module's LeaveBody errors end quietly.
  if (!dm || !dm->cdsBody1.active() || !editingState(dm->cdsBody1)) return;
  Guarded([&] {
    dm->LeaveBody();
    return true;
  });
  Layout();
}

void TfrmDouble::DeleteLine() {
  TdmDouble* dm = DmDouble();
  // Deleting needs an editing window, an editable grid and at least one line.
  if (!dm || Mode() == WindowMode::Browse || gdBody1->readOnly() || !dm->cdsBody1.active() ||
      dm->cdsBody1.recordCount() == 0)
    return;
  Guarded([&] {
    if (Brokers().ShowMessageByCode("C", "000005", dbOK, false) != mrOk) return false;
    // A line still being inserted was never stored, so it is cancelled rather than deleted.
    if (dm->cdsBody1.state() == DataSetState::Insert)
      dm->cdsBody1.cancel();
    else
      dm->cdsBody1.deleteRecord();
    return true;
  });
  Layout();
}

bool TfrmDouble::EnterWhileEditing(QWidget* focus) {
  if (inBody(focus)) return false;
  int page = pgHead->currentIndex();
  if (page >= 0 && page < DataPageCount()) {
    QWidget* last = LastControlOf(pgHead->widget(page));
    int lastDataPage = -1;
    // Finds the last visible data page. With pages 0 to 2 and page 2 hidden, Enter on the last
    // control of page 1 moves into the lines.
    for (int i = 0; i < DataPageCount(); ++i)
      if (pgHead->isTabVisible(i)) lastDataPage = i;
    // The last head field leads into the lines instead of saving.
    if (last && (focus == last || last->isAncestorOf(focus)) && page == lastDataPage) {
      FocusBody();
      return true;
    }
  }
  return TfrmSingle::EnterWhileEditing(focus);
}

bool TfrmDouble::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    QWidget* focus = QApplication::focusWidget();
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    // Ctrl+Delete in the grid deletes the current line, and the event is consumed.
    if (ctrl && k->key() == Qt::Key_Delete && inBody(focus)) {
      DeleteLine();
      return true;
    }
    // Ctrl+Down from any control of this window jumps to the lines.
    if (ctrl && k->key() == Qt::Key_Down && focus && isAncestorOf(focus)) {
      FocusBody();
      return true;
    }
    // Look-up keys on the read-only body grid do nothing.
    if (inBody(focus) && gdBody1->readOnly() &&
        (k->key() == Qt::Key_F2 || k->key() == Qt::Key_F3 || k->key() == Qt::Key_F4))
      return true;
  }
  return TfrmSingle::eventFilter(watched, e);
}

// Key presses go to TfrmSingle unchanged.
void TfrmDouble::keyPressEvent(QKeyEvent* e) { TfrmSingle::keyPressEvent(e); }

// ------------------------------------------------------------ copy

bool TfrmDouble::CopyDocument() {
  TdmDouble* dm = DmDouble();
  // A copy needs a browsing window and a current head record.
  if (!dm || !CopyShown() || Mode() != WindowMode::Browse || !dm->cdsMain.active() ||
      dm->cdsMain.isEmpty())
    return false;
  TDocumentCopy copy(*dm);
  TCopyValues values;
  // The dialog calls LoadCopySource to capture the chosen source and start a new document. When
  // the dialog is accepted, Paste fills that document with the values.
  bool ok = ShowCopyDialog(
      this, DialogContext(), dm->cdsMain, false, dm->KeyFields(), dm->dsMain,
      [&](const std::vector<std::string>& keys, TCopyValues& v) {
        return LoadCopySource(copy, keys, v);
      },
      values);
  // Cancelled after Next: the new document stays, with the keys typed.
  if (ok) ok = Guarded([&] { return copy.Paste(values); });
  Layout();
  UpdateActions();
  return ok;
}

bool TfrmDouble::LoadCopySource(TDocumentCopy& copy, const std::vector<std::string>& keyValues,
                                TCopyValues& values) {
  TdmDouble* dm = DmDouble();
  if (!dm || Mode() == WindowMode::Insert) return false;
  std::string where, order;
  // The list's current where and order are read first, so a failed capture can reopen it.
  for (const auto& [name, value] : dm->cdsMain.params()) {
    if (name == "where") where = value.toString();
    if (name == "order") order = value.toString();
  }
  if (!Guarded([&] { return copy.Capture(keyValues, queryOrder_, values); })) {
    // The user's list comes back rather than an empty one.
    Guarded([&] {
      SetCondition(dm->cdsMain, where, order);
      return true;
    });
    Layout();
    return false;
  }
  // Starts the new document that receives the copy.
  return DoAdd(true);
}

// ------------------------------------------------------------ status actions

bool TfrmDouble::setStatus(const std::string& status, const std::string* confirmDate) {
  TdmDouble* dm = DmDouble();
  if (!dm) return false;
  ClientDataSet& h = dm->cdsMain;
  // Without a status field in the head nothing is written.
  Field* field = h.findField(StatusField());
  if (!field) return false;
  bool ok = Guarded([&] {
    h.edit();
    // Outside Edit mode the edit is not stamped; the server's revision
    // check needs it like any change.
    dm->StampAudit(h);
    writeField(*field, status);
    if (confirmDate)
      if (Field* d = h.findField(ConfirmDateField())) writeField(*d, *confirmDate);
    h.post();
    // The edited head alone is applied to the server; its result decides success.
    return dm->ApplyDataSet(h);
  });
  if (!ok) {
    // Nothing of a refused action stays behind: the document is as stored.
    Guarded([&] {
      if (editingState(h)) h.cancel();
      if (h.changeCount() > 0) h.cancelUpdates();
      return true;
    });
    Brokers().ShowMessageByCode("E", "000008", dbOK, false);
  }
  // The buttons and stamp follow the outcome either way.
  UpdateActions();
  return ok;
}

bool TfrmDouble::ConfirmDocument() {
  // The enabling is checked again because a button or menu item can be triggered with stale
  // enabling.
  if (!statusEnabling().confirm) return false;
  TdmDouble* dm = DmDouble();
  // With no confirm-date field configured, only the status is set to "Y".
  if (ConfirmDateField().empty()) return setStatus("Y", nullptr);
  Field* date = dm->cdsMain.findField(ConfirmDateField());
  // A confirm-date field is configured but the head lacks it: an error is shown and nothing is
  // written.
  if (!date) {
    Brokers().MessageDialog("There is no ConfirmDate !", DialogKind::Error, dbOK, 0, dbOK);
    return false;
  }
  // Made once and reused for later confirmations.
  if (!confirmDate_) confirmDate_ = new TKvConfirmDateForm(this, DialogContext());
  confirmDate_->PrepareConfirmDate(Brokers().SysInfo.Value("SYS025"), date->asString(),
                                   date->displayLabel());
  // Cancelling the date dialog leaves the document unchanged.
  if (confirmDate_->ShowModal() != QDialog::Accepted) return false;
  const std::string chosen = confirmDate_->ResultDate();
  return setStatus("Y", &chosen);
}

bool TfrmDouble::UnconfirmDocument() {
  if (!statusEnabling().unconfirm) return false;
  return setStatus("N", nullptr);
}

bool TfrmDouble::InvalidateDocument() {
  StatusEnabling e = statusEnabling();
  if (!e.invalidate) {
    // Refreshing the display resets the checked state of the refused toggle.
    RefreshStatusDisplay();  // a checkable button must not stay down
    return false;
  }
  // A toggle: an invalid document goes back to "N", and any other becomes "V".
  return setStatus(e.invalidDown ? "N" : "V", nullptr);
}

bool TfrmDouble::SendForSignOff(int action) {
  StatusEnabling e = statusEnabling();
  // Actions 1 and 2 check goConfirm and goUnconfirm; every other number checks goInvalid.
  if (!(action == 1 ? e.goConfirm : action == 2 ? e.goUnconfirm : e.goInvalid)) return false;
  TdmDouble* dm = DmDouble();
  // The default urgency is 1 with the current user; when details are asked for, the dialog
  // replaces them, and cancelling it stops the job.
  Variant info = Variant::arrayOf({Variant(1), Variant(Brokers().UserID)});
  if (AskSignOffDetails && !AskSignOffInfo(this, DialogContext(), Brokers().UserID, info))
    return false;
  std::string keyNames;
  for (const auto& k : splitFieldNames(dm->KeyFields()))
    keyNames += (keyNames.empty() ? "" : "||") + k;
  // The job: document, urgency, person, action, its keys, status field and
  // the module's sign-off form; the rest is the work flow's.
  std::vector<Variant> data(14, Variant(std::string()));
  data[0] = Variant(DocumentKeyText());
  // The info array is read from its own low bound: first the urgency, then the person.
  data[1] = info[info.lowBound()];
  data[2] = info[info.lowBound() + 1];
  data[3] = Variant(action);
  data[4] = Variant(keyNames);
  data[5] = Variant(StatusField());
  data[6] = Variant(SignOffForm());
  return Guarded([&] { return Brokers().SendWork(1, Variant::arrayOf(std::move(data))); });
}

void TfrmDouble::ViewSignOffStatus() { ShowSignOffStatus(this, SignOffHistory()); }

// ------------------------------------------------------------ message centre

std::string TfrmDouble::MessageCentreMessage() {
  TdmDouble* dm = DmDouble();
  // A link is only made for a browsing, non-empty head whose key condition the module can build.
  if (!dm || !dm->cdsMain.active() || dm->cdsMain.state() != DataSetState::Browse ||
      dm->cdsMain.isEmpty())
    return {};
  std::string condition;
  if (!dm->KeyCondition(condition)) return {};
  MessageCentreLink link;
  link.programTitle = Brokers().ProgramName(Brokers().ProgramCode);
  link.systemIdentifier = TBrokers::SystemIdentifier;
  link.company = Brokers().CompanyID;
  link.programCode = Brokers().ProgramCode;
  link.keyCondition = condition;
  for (const auto& k : splitFieldNames(dm->KeyFields()))
    if (Field* f = dm->cdsMain.findField(k))
      link.keyLines.emplace_back(f->displayLabel(), f->asString());
  return MessageCentreText(link);
}

void TfrmDouble::KvPagerClick() {
  std::string message = MessageCentreMessage();
  if (message.empty()) return;
  QWidget* menu = nullptr;
  // The last top-level widget with that object name is the one used.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "KVN_Keelson_MainMenu") menu = w;
  if (menu) {
    // The size adds one byte, so the terminating zero of c_str travels with the text.
    QByteArray data(message.c_str(), static_cast<qsizetype>(message.size() + 1));
    QMetaObject::invokeMethod(menu, "copyData", Qt::DirectConnection,
                              Q_ARG(qulonglong, static_cast<qulonglong>(winId())), Q_ARG(int, 0),
                              Q_ARG(QByteArray, data));
  } else {
    Brokers().MessageDialog(ToDisplay("目标窗口没找到！"), DialogKind::Custom, dbOK, 0, dbOK);
  }
  // The window is minimised whether or not the menu was found.
  showMinimized();
}

// ------------------------------------------------------------ user-defined fields

std::vector<UserDefinedField> TfrmDouble::UserDefinedFields(std::string_view group,
                                                            std::string_view flag) const {
  // Other groups go to TfrmSingle.
  if (group != "Z01D") return TfrmSingle::UserDefinedFields(group, flag);
  // Outside a line change all Z01D rules apply. During one, only rules that use the changed field
  // as a line field do. With bodyChanged_ "QTY", a rule relating the head's "QTY" does not count.
  if (bodyChanged_.empty()) return bodyRules_;
  std::vector<UserDefinedField> out;
  for (const auto& r : bodyRules_)
    for (size_t i = 0; i < r.related.size(); ++i)
      if (!HeadRelated(r, i) && SameTextAscii(r.related[i], bodyChanged_)) {
        out.push_back(r);
        break;
      }
  return out;
}

bool TfrmDouble::HeadRelated(const UserDefinedField& rule, size_t i) const {
  auto* dm = const_cast<TfrmDouble*>(this)->DmDouble();
  // A related field without a table name belongs to the lines. Otherwise it is a head field when
  // its table matches the head table, compared case-insensitively.
  if (!dm || i >= rule.relatedTables.size() || rule.relatedTables[i].empty()) return false;
  std::string master = const_cast<TfrmDouble*>(this)->Brokers().ServerParam("M11_TABLE");
  if (master.empty()) master = dm->MasterTable;
  return SameTextAscii(rule.relatedTables[i], master);
}

void TfrmDouble::HookBodyDerivation() {
  TdmDouble* dm = DmDouble();
  if (!dm) return;
  for (size_t r = 0; r < bodyRules_.size(); ++r)
    for (size_t i = 0; i < bodyRules_[r].related.size(); ++i) {
      const std::string name = bodyRules_[r].related[i];
      const bool head = HeadRelated(bodyRules_[r], i);
      Field* f = (head ? dm->cdsMain : dm->cdsBody1).findField(name);
      // Each field is hooked once; the handler it already had still runs first.
      if (!f || bodyHooked_.count(f)) continue;
      bodyHooked_.insert(f);
      auto previous = f->OnChange;
      if (head) {
        // Only noted: the lines are derived again after the head is posted.
        f->OnChange = [this, previous, name](Field& sender) {
          if (previous) previous(sender);
          // A head change only records the rule indexes, each once; the lines are derived later in
          // AfterHeadPost.
          if (Mode() == WindowMode::Browse) return;
          for (size_t k = 0; k < bodyRules_.size(); ++k)
            for (size_t j = 0; j < bodyRules_[k].related.size(); ++j)
              if (HeadRelated(bodyRules_[k], j) && SameTextAscii(bodyRules_[k].related[j], name) &&
                  std::find(noted_.begin(), noted_.end(), k) == noted_.end())
                noted_.push_back(k);
        };
      } else {
        f->OnChange = [this, previous, name](Field& sender) {
          if (previous) previous(sender);
          // A non-empty bodyChanged_ means a pass is already running. Fields written by that pass
          // do not start another one.
          if (Mode() == WindowMode::Browse || !bodyChanged_.empty()) return;
          TdmDouble* d = DmDouble();
          if (!d) return;
          // Set during the pass, so UserDefinedFields hands the pass only the rules about this
          // field. Errors are swallowed and the name cleared either way.
          bodyChanged_ = name;
          try {
            d->BeginUserDefinedPass();
            d->ApplyUserDefinedDefaults(sender.dataSet(), "Z01D", "N");
          } catch (const std::exception&) {
          }
          bodyChanged_.clear();
        };
      }
    }
}

void TfrmDouble::AfterHeadPost() {
  TfrmSingle::AfterHeadPost();
  if (noted_.empty()) return;
  std::vector<size_t> rules;
  // noted_ is emptied before any check, so declined or line-less cases do not carry old rules
  // over.
  rules.swap(noted_);  // forgotten whatever the answer
  TdmDouble* dm = DmDouble();
  if (!dm || !dm->cdsBody1.active() || dm->cdsBody1.recordCount() == 0) return;
  if (Brokers().ShowMessageByCode("W", "200399", dbOK, false) != mrOk) return;
  DeriveLinesAgain(rules);
}

void TfrmDouble::DeriveLinesAgain(const std::vector<size_t>& rules) {
  TdmDouble* dm = DmDouble();
  ClientDataSet& h = dm->cdsMain;
  ClientDataSet& b = dm->cdsBody1;
  Guarded([&] {
    if (editingState(b)) b.post();
    // Lines change only as part of their document being edited.
    if (!editingState(h)) h.edit();
    Bookmark here = b.bookmark();
    dm->BeginUserDefinedPass();
    // Screen updates are held back while every line is walked.
    b.disableControls();
    try {
      for (b.first(); !b.eof(); b.next()) {
        for (size_t k : rules) {
          const UserDefinedField& rule = bodyRules_[k];
          Field* target = b.findField(rule.name);
          Variant value;
          if (!target || !dm->DeriveUserDefined(rule, b, value)) continue;
          // A line is edited only when a derived value differs, and posted after its rules run.
          if (target->asString() == value.toString()) continue;
          if (!editingState(b)) b.edit();
          dm->StoreUserDefined(*target, value);
        }
        if (editingState(b)) b.post();
      }
    } catch (...) {
      // On an error the line is cancelled, the position and screen updates are restored, and the
      // error is rethrown to Guarded.
      if (editingState(b)) b.cancel();
      if (b.bookmarkValid(here)) b.gotoBookmark(here);
      b.enableControls();
      throw;
    }
    if (b.bookmarkValid(here)) b.gotoBookmark(here);
    b.enableControls();
    return true;
  });
  Layout();
}

void TfrmDouble::BindBodyUserFields() {
  TdmDouble* dm = DmDouble();
  if (!dm) return;
  const bool chinese = LanguageCode() == "950" || LanguageCode() == "936";
  const std::string table = Brokers().ServerParam("D11_TABLE");
  TMT_Doc& doc = FormatDocument();
  std::optional<std::map<std::string, std::string>> captions;  // one call, when needed
  int bound = 0;
  for (Field* f : dm->cdsBody1.fields()) {
    const std::string name = f->fieldName();
    // Only visible fields whose names start with "UDF" are bound. bound counts them in order, so
    // the third one without any caption is named "自定义项3".
    if (!f->visible() || name.rfind("UDF", 0) != 0) continue;
    ++bound;
    // The company's own label stays; else the program's caption.
    if (doc.GetFieldValue("gdBody1", name, "DisplayLabel").empty()) {
      // The captions are fetched from the server at most once, and only when a field lacks its own
      // label.
      if (!captions) captions = ServerCalls().UserFieldCaptions("02", table, chinese);
      auto c = captions->find(UpperAscii(name));
      std::string caption = c == captions->end() ? std::string() : c->second;
      if (caption.empty())
        caption = ReplaceAll(Translate("TfrmSingle", "sUDFCaption", "自定义项%d"), "%d",
                             std::to_string(bound));
      f->setDisplayLabel(ToDisplay(caption));
    }
    if (Trim(doc.GetFieldValue("gdBody1", name, "ControlType")) == "Combo") {
      ValueMap items;
      std::string lines = doc.GetFieldValue("gdBody1", name, "Items");
      // Carriage returns count as line breaks, and blank lines are skipped, so each item's text is
      // also its value.
      for (char& c : lines)
        if (c == '\r') c = '\n';
      while (!lines.empty()) {
        std::string item = Trim(SplitHead(lines, "\n"));
        if (!item.empty()) items.add(QString::fromStdString(item), QString::fromStdString(item));
      }
      gdBody1->setPickList(name, items);
      // A combo field has a pick list and no look-up.
      bodyLookups_.erase(name);
      continue;
    }
    bodyLookups_[name] = ReadUserFieldLookup(doc, "gdBody1", name, Brokers());
    gdBody1->setDialogEditor(name, [this](DBGrid&, Field&, QLineEdit& editor) {
      if (Mode() == WindowMode::Browse) return;
      // The grid's dialog button acts like F2 on the editor, outside Browse only.
      int key = 113;
      DoF2(key, &editor);
    });
  }
}

QString TfrmDouble::BodyUserFieldHint(const std::string& fieldName) const {
  auto it = bodyLookups_.find(fieldName);
  // Fields without a look-up have no hint.
  if (it == bodyLookups_.end()) return {};
  TdmDouble* dm = const_cast<TfrmDouble*>(this)->DmDouble();
  Field* f = dm ? dm->cdsBody1.findField(fieldName) : nullptr;
  return QString::fromStdString(UserFieldHint(it->second, f ? f->displayLabel() : fieldName));
}

void TfrmDouble::DoF2(int& key, QWidget* control) {
  TfrmSingle::DoF2(key, control);
  // A key set to 0 was handled by the base class; only the body grid is looked at here.
  if (key == 0 || !inBody(control)) return;
  TdmDouble* dm = DmDouble();
  Field* f = gdBody1->selectedField();
  if (!dm || !f || gdBody1->readOnly()) return;
  auto it = bodyLookups_.find(f->fieldName());
  if (it == bodyLookups_.end()) return;
  // The key is taken once the field has a look-up, even in Browse or on a read-only field, so
  // nothing else handles it.
  key = 0;
  if (Mode() == WindowMode::Browse || f->readOnly()) return;
  ClientDataSet& b = dm->cdsBody1;
  if (!Guarded([&] {
        // The line is put into Edit, or a first line appended to an empty body, before the pick.
        if (!editingState(b)) b.isEmpty() ? b.append() : b.edit();
        return true;
      }))
    return;
  PickUserField(control, *f, it->second);
}

// ------------------------------------------------------------ opening

void TfrmDouble::LoadClientSettings() {
  TfrmSingle::LoadClientSettings();
  // Attachments are always on for this window, whatever the base settings say.
  AttachmentsOn = true;
}

void TfrmDouble::LoadRights() {
  TfrmSingle::LoadRights();
  if (TdmDouble* dm = DmDouble()) WatchConflicts(dm->cdsBody1, true);
  // The derivation rules are loaded and hooked once the rights are known.
  bodyRules_ = ServerCalls().DerivationRules("Z01D");
  HookBodyDerivation();
}

void TfrmDouble::FirstShow() {
  TfrmSingle::FirstShow();
  // Open mode 10 skips binding the line user fields.
  if (OpenMode != 10) BindBodyUserFields();
}

void TfrmDouble::OpenDocument() {
  TfrmSingle::OpenDocument();
  // Requery is set so the first refresh reruns the whole query.
  Requery = true;
  LoadAttachmentKeys();
  // ProgramKind 2 or below is kept as the body rule; anything above becomes 0, e.g. 3 gives 0.
  BodyRequiredMode = Brokers().ProgramKind <= 2 ? Brokers().ProgramKind : 0;
  RefreshStatusDisplay();
  Layout();
}

}  // namespace kv
