/*
 * Runs the common-phrase picker: the constructor builds the widgets and calls reload(), which
 * reads every phrase from the server into all_ and hands over to applyFilter(). applyFilter()
 * rebuilds the list from all_ by the trimmed filter text and then calls updateButtons(), which
 * enables each button from the current item and the filter text. Each list item keeps the bare
 * phrase under Qt::UserRole and its own-phrase flag under Qt::UserRole + 1. addOwn() and
 * deleteOwn() change the server first and then reload, so the list always shows the server's
 * state.
 */
#include "host/dialogs/PhraseDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/DialogService.h"

namespace kv {

namespace {

// Goes through DialogService::instance() rather than a message box of its own, so whichever
// service is installed decides how the error appears.
void showError(QWidget* owner, const QString& text) {
  MessageRequest r;
  r.caption = "常用语";
  r.text = text.toStdString();
  r.kind = DialogKind::Error;
  r.buttons = dbOK;
  r.owner = owner;
  DialogService::instance().messageBox(r);
}

}  // namespace

PhraseDialog::PhraseDialog(std::shared_ptr<Dispatch> server, const std::string& text,
                           QWidget* parent)
    : QDialog(parent), server_(std::move(server)) {
  setObjectName("frmPhrase");
  setWindowTitle("常用语");
  auto* label = new QLabel("文字(&F)：", this);
  filter_ = new QLineEdit(QString::fromStdString(text), this);
  filter_->setObjectName("edFilter");
  filter_->setPlaceholderText("输入文字筛选，或新增为个人常用语");
  label->setBuddy(filter_);
  list_ = new QListWidget(this);
  list_->setObjectName("lstPhrases");
  auto* hint = new QLabel("★ 为个人常用语，可以删除；其余为公司常用语。", this);
  hint->setObjectName("lblHint");

  auto* buttons = new QDialogButtonBox(this);
  add_ = buttons->addButton("加为个人常用语(&A)", QDialogButtonBox::ActionRole);
  add_->setObjectName("btnAdd");
  delete_ = buttons->addButton("删除(&D)", QDialogButtonBox::ActionRole);
  delete_->setObjectName("btnDelete");
  ok_ = buttons->addButton("选用", QDialogButtonBox::AcceptRole);
  ok_->setObjectName("btnOK");
  ok_->setDefault(true);
  auto* cancel = buttons->addButton("取消", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  connect(add_, &QPushButton::clicked, this, [this] { addOwn(); });
  connect(delete_, &QPushButton::clicked, this, [this] { deleteOwn(); });
  // Accepts only when a row is current, so OK pressed on an empty list leaves the dialog open.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (chosenIndex() >= 0) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
  // Activating an item (double-click or Enter in the list) accepts at once, without the OK check.
  connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });

  // Down in the text goes to the list, as in the look-up window.
  filter_->installEventFilter(this);

  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(filter_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addWidget(hint);
  layout->addWidget(buttons);
  resize(460, 380);
  // Runs last because applyFilter() needs the list and buttons; the text passed in narrows the
  // list from the start.
  reload();
}

// Down or PageDown in the filter moves focus to the list and selects row 0 if nothing is current;
// returning true keeps the edit from handling the key. With an empty list the key passes on
// normally.
bool PhraseDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_ && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && list_->count() > 0) {
      list_->setFocus();
      if (!list_->currentItem()) list_->setCurrentRow(0);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PhraseDialog::reload() {
  all_.clear();
  try {
    // Each returned row is read as [text, flag], and a flag of "Y" marks the user's own phrase;
    // every index is taken from lowBound so the array base does not matter.
    Variant rows = server_->call("GetPhrases", {Variant(std::string())});
    for (int i = 0; i < rows.elementCount(); ++i) {
      const Variant& r = rows[rows.lowBound() + i];
      all_.push_back({QString::fromStdString(r[r.lowBound()].toString()),
                      r[r.lowBound() + 1].toString() == "Y"});
    }
  } catch (const std::exception& e) {
    // all_ was cleared first, so a failed read leaves an empty list, and applyFilter() below still
    // runs to refresh the buttons.
    showError(this, QString("无法读取常用语：%1").arg(e.what()));
  }
  applyFilter();
}

void PhraseDialog::applyFilter() {
  QString f = filter_->text().trimmed();
  // Remembers the current phrase by its text, not its row, because rows shift once the list is
  // rebuilt.
  QString current = list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : "";
  list_->clear();
  for (const auto& p : all_) {
    // An empty filter shows every phrase; otherwise it is a case-insensitive substring match, so
    // "配" keeps any phrase containing it.
    if (!f.isEmpty() && !p.text.contains(f, Qt::CaseInsensitive)) continue;
    // Own phrases get a star prefix and the rest an ideographic-space pad; the bare text is kept
    // in UserRole so the prefix never reaches chosenText().
    auto* item = new QListWidgetItem((p.own ? "★ " : "　 ") + p.text, list_);
    item->setData(Qt::UserRole, p.text);
    item->setData(Qt::UserRole + 1, p.own);
    if (p.text == current) list_->setCurrentItem(item);
  }
  // Falls back to the first row when the earlier phrase is gone or there was none.
  if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
  updateButtons();
}

void PhraseDialog::updateButtons() {
  auto* item = list_->currentItem();
  // Delete needs an own phrase, Add a non-blank filter and OK any current item.
  delete_->setEnabled(item && item->data(Qt::UserRole + 1).toBool());
  add_->setEnabled(!filter_->text().trimmed().isEmpty());
  ok_->setEnabled(item != nullptr);
}

// The row in the filtered list as shown, not the index into all_.
int PhraseDialog::chosenIndex() const { return list_->currentItem() ? list_->currentRow() : -1; }

std::string PhraseDialog::chosenText() const {
  auto* item = list_->currentItem();
  return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

bool PhraseDialog::addOwn() {
  QString text = filter_->text().trimmed();
  // A blank filter adds nothing and makes no server call.
  if (text.isEmpty()) return false;
  try {
    server_->call("AddPhrase", {Variant(text.toStdString())});
  } catch (const std::exception& e) {
    showError(this, QString("无法新增常用语：%1").arg(e.what()));
    return false;
  }
  // After reloading, the new phrase is made current; it matches the unchanged filter, so it is in
  // the list.
  reload();
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toString() == text) list_->setCurrentRow(i);
  return true;
}

bool PhraseDialog::deleteOwn() {
  auto* item = list_->currentItem();
  // Company phrases and an empty selection return false without asking.
  if (!item || !item->data(Qt::UserRole + 1).toBool()) return false;
  QString text = item->data(Qt::UserRole).toString();
  MessageRequest r;
  r.caption = "常用语";
  r.text = QString("确定要删除个人常用语「%1」吗？").arg(text).toStdString();
  r.kind = DialogKind::Confirmation;
  r.buttons = dbOK | dbCancel;
  // Cancel is the default so that pressing Enter in the confirmation does not delete.
  r.defaultButton = dbCancel;
  r.owner = this;
  if (DialogService::instance().messageBox(r) != mrOk) return false;
  try {
    server_->call("DeletePhrase", {Variant(text.toStdString())});
  } catch (const std::exception& e) {
    showError(this, QString("无法删除常用语：%1").arg(e.what()));
    return false;
  }
  // The deleted text is no longer present, so applyFilter() falls back to the first row.
  reload();
  return true;
}

}  // namespace kv
