#include "windows/PlainDocumentForm.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/DoubleCD.h"
#include "platform/qt/DataAware.h"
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
  addActions({miOK, miCancel});
  connect(miOK, &QAction::triggered, this, [this] { DoSave(); });
  connect(miCancel, &QAction::triggered, this, [this] { DoCancel(true); });

  btnOK = new QToolButton(ToolBar1);
  btnOK->setObjectName("btnOK");
  btnCancel = new QToolButton(ToolBar1);
  btnCancel->setObjectName("btnCancel");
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
  SetMode(WindowMode::Browse);
}

void TfrmPlainDocument::showHeadFields() {
  TdmBase* dm = Dm();
  if (!dm || !dm->cdsMain.active()) return;
  for (Field* f : dm->cdsMain.fields())
    if (f->isNested()) f->setVisible(false);
}

void TfrmPlainDocument::OpenDocument() {
  TfrmBase::OpenDocument();
  showHeadFields();
  prepareQuery();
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
    if (Field* f = FirstMissing(ds, ds.name() + ":" + dm->KeyFields())) {
      ReportMissing(ds, *f);
      return false;
    }
  }
  return TfrmBase::CheckRequired(ds);
}

bool TfrmPlainDocument::DoSave() {
  TdmBase* dm = Dm();
  if (!dm || Mode() == WindowMode::Browse) return true;
  ClientDataSet& ds = dm->cdsMain;
  bool applied = false;
  bool ok = runGuarded(this, [&] {
    gdHead->commitEditor();
    if (!CheckRequired(ds)) return;
    if (auto* doc = dynamic_cast<TdmDouble*>(dm)) {
      applied = doc->SaveDocument();
    } else {
      if (ds.state() != DataSetState::Browse) ds.post();
      applied = dm->ApplyDataSet(ds);
    }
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
  if (ok) showHeadFields();
  return ok;
}

}  // namespace kv
