/*
 * Implements the two-page copy dialog. The constructor builds eight hidden key rows on each page,
 * and setUp shows and labels one row per key field of the head. BBOKClick on the source page hands
 * the typed keys to the owner's load callback and turns to the destination page. On that page, the
 * destination edits are bound to the head's data source, so the user types the new keys straight
 * into the inserted record; OK then only checks them. ShowCopyDialog runs the dialog modally and
 * copies out the values captured by the callback.
 */
#include "dialogs/CopyDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "data/FieldNameList.h"
#include "platform/MessageService.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/qt/DBEdit.h"
#include "services/CodeConverter.h"
#include "widgets/LookUpRequest.h"

namespace kv {

TfrmCopy::TfrmCopy(QWidget* owner, TKvDialogContext context, ClientDataSet& head,
                   DataSource& headSource, const std::string& keyList, bool allowEmpty,
                   TLoadCopySource load)
    : TfrmKvDialog(owner, std::move(context)), allowEmpty_(allowEmpty), load_(std::move(load)) {
  setObjectName("frmCopy");
  setWindowTitle(QStringLiteral("复制"));
  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  auto* source = new QGroupBox(QStringLiteral("来源"), pages_);
  source->setObjectName("grpSource");
  auto* sg = new QGridLayout(source);
  auto* dest = new QGroupBox(QStringLiteral("目的"), pages_);
  dest->setObjectName("grpDest");
  auto* dg = new QGridLayout(dest);
  // Every row starts hidden; only the rows that the key list fills are shown later by setUp.
  for (int i = 0; i < kRows; ++i) {
    const QString n = QString::number(i + 1);
    lblSource_[i] = new QLabel(source);
    lblSource_[i]->setObjectName("lblSource" + n);
    edSource_[i] = new QLineEdit(source);
    edSource_[i]->setObjectName("edSource" + n);
    lblSource_[i]->setBuddy(edSource_[i]);
    sg->addWidget(lblSource_[i], i, 0);
    sg->addWidget(edSource_[i], i, 1);
    lblDest_[i] = new QLabel(dest);
    lblDest_[i]->setObjectName("lblDest" + n);
    edDest_[i] = new DBEdit(dest);
    edDest_[i]->setObjectName("edDest" + n);
    lblDest_[i]->setBuddy(edDest_[i]);
    btnDest_[i] = new QPushButton(QStringLiteral("…"), dest);
    btnDest_[i]->setObjectName("btnDest" + n);
    btnDest_[i]->setFixedWidth(24);
    btnDest_[i]->setFocusPolicy(Qt::NoFocus);
    connect(btnDest_[i], &QPushButton::clicked, this, [this, i] { DoF2(edDest_[i]); });
    dg->addWidget(lblDest_[i], i, 0);
    dg->addWidget(edDest_[i], i, 1);
    dg->addWidget(btnDest_[i], i, 2);
    for (QWidget* w : {static_cast<QWidget*>(lblSource_[i]), static_cast<QWidget*>(edSource_[i]),
                       static_cast<QWidget*>(lblDest_[i]), static_cast<QWidget*>(edDest_[i]),
                       static_cast<QWidget*>(btnDest_[i])}) {
      // Tag holds the 1-based row number on every widget of the row.
      w->setProperty("Tag", i + 1);
      w->hide();
    }
  }
  // The stretch after the last row keeps the visible rows packed at the top.
  sg->setRowStretch(kRows, 1);
  dg->setRowStretch(kRows, 1);
  pages_->addWidget(source);
  pages_->addWidget(dest);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BBPrior_ = new QPushButton(QStringLiteral("上一步(&P)"), this);
  BBPrior_->setObjectName("BBPrior");
  BBPrior_->hide();
  BBOK_ = new QPushButton(QStringLiteral("下一步(&N)"), this);
  BBOK_->setObjectName("BBOK");
  // As the default button, Next (and later OK) is triggered by Enter.
  BBOK_->setDefault(true);
  BBCancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
  BBCancel_->setObjectName("BBCancel");
  buttons->addWidget(BBPrior_);
  buttons->addWidget(BBOK_);
  buttons->addWidget(BBCancel_);
  layout->addLayout(buttons);
  connect(BBOK_, &QPushButton::clicked, this, &TfrmCopy::BBOKClick);
  connect(BBCancel_, &QPushButton::clicked, this, &QDialog::reject);

  ConvertTexts();
  setUp(head, headSource, keyList);
  pages_->setCurrentIndex(0);
  setMinimumWidth(380);
}

bool TfrmCopy::OnDestinationPage() const { return pages_->currentIndex() == 1; }

std::string TfrmCopy::fromDatabase(const std::string& text) const {
  // Without a converter the text passes through unchanged, and the same holds for toDatabase.
  return Converter() ? Converter()->FromDatabase(Variant(text)).toString() : text;
}

std::string TfrmCopy::toDatabase(const std::string& text) const {
  return Converter() ? Converter()->ToDatabase(Variant(text)).toString() : text;
}

void TfrmCopy::showMessage(const std::string& text) {
  MessageBoxSpec spec;
  spec.text = text;
  spec.kind = DialogKind::Warning;
  spec.buttons = dbOK;
  MessageService::instance().showMessage(spec);
}

void TfrmCopy::setUp(ClientDataSet& head, DataSource& source, const std::string& keyList) {
  const std::vector<std::string> keys = splitFieldNames(keyList);
  // At most kRows keys get a row; any further keys in the list are ignored.
  const int n = std::min<int>(static_cast<int>(keys.size()), kRows);
  for (int i = 0; i < n; ++i) {
    Field* f = head.findField(keys[i]);
    // An unknown key field stops setup with a message, leaving this row and every later row
    // hidden.
    if (!f) {
      showMessage("Error happend in KvCopy");
      return;
    }
    const QString label = QString::fromStdString(f->displayLabel());
    lblSource_[i]->setText(label);
    lblDest_[i]->setText(label);
    // Binding to the head's data source means typing here writes directly into the new record's
    // key field.
    edDest_[i]->setDataSource(&source);
    edDest_[i]->setDataField(QString::fromStdString(f->fieldName()));
    // The source row starts with the current document's key value, converted to display form.
    edSource_[i]->setText(QString::fromStdString(fromDatabase(f->asString())));
    for (QWidget* w : {static_cast<QWidget*>(lblSource_[i]), static_cast<QWidget*>(edSource_[i]),
                       static_cast<QWidget*>(lblDest_[i]), static_cast<QWidget*>(edDest_[i])})
      w->show();
    // The last key is typed, not looked up; a single key keeps its button.
    btnDest_[i]->setVisible(i == 0 || i < n - 1);
  }
}

bool TfrmCopy::checkKeys() {
  for (int i = 0; i < kRows; ++i) {
    // When empty keys are allowed, no row is checked at all; hidden rows are always skipped.
    if (edSource_[i]->isHidden() || edDest_[i]->isHidden() || allowEmpty_) continue;
    // The source text is checked again here along with the new key.
    if (edSource_[i]->text().trimmed().isEmpty() || edDest_[i]->text().trimmed().isEmpty()) {
      showMessage(lblDest_[i]->text().toStdString() + fromDatabase(" 不可空白 !"));
      edDest_[i]->setFocus();
      return false;
    }
  }
  return true;
}

void TfrmCopy::BBOKClick() {
  // On the destination page OK only checks the keys; values_ was already filled by the load
  // callback.
  if (OnDestinationPage()) {
    if (checkKeys()) accept();
    return;
  }
  std::vector<std::string> values;
  for (int i = 0; i < kRows; ++i) {
    if (edSource_[i]->isHidden()) continue;
    const std::string text = edSource_[i]->text().toStdString();
    // Empty text and text of spaces only both count as blank.
    if (text.find_first_not_of(' ') == std::string::npos) {
      showMessage(lblDest_[i]->text().toStdString() + fromDatabase(" 不可空白 !"));
      edSource_[i]->setFocus();
      return;
    }
    values.push_back(toDatabase(text));
  }
  // Without a callback, or when it does not start the new document, the dialog stays on the source
  // page so the keys can be changed.
  if (!load_ || !load_(values, values_)) return;
  pages_->setCurrentIndex(1);
  BBOK_->setText(QStringLiteral("确定"));
  edDest_[0]->setFocus();
}

void TfrmCopy::DoF2(QWidget* control) {
  // The owner window's look-up answers for the destination keys.
  if (auto* e = qobject_cast<DBEdit*>(control); e && parentWidget()) {
    LookUpRequestEvent request(e);
    QApplication::sendEvent(parentWidget(), &request);
    return;
  }
  TfrmKvDialog::DoF2(control);
}

bool ShowCopyDialog(QWidget* owner, TKvDialogContext context, ClientDataSet& head, bool allowEmpty,
                    const std::string& keyList, DataSource& headSource, TLoadCopySource load,
                    TCopyValues& values) {
  // A minimized owner is restored first so that the modal dialog appears over a visible window.
  if (owner && owner->isMinimized()) owner->showNormal();
  TfrmCopy dialog(owner, std::move(context), head, headSource, keyList, allowEmpty,
                  std::move(load));
  // On Cancel, values is left untouched.
  if (dialog.ShowModal() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

}  // namespace kv
