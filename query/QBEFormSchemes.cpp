// The stored-scheme side of the query window: the list on its left and its
// save, open, delete and rename commands.
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/qt/DialogService.h"
#include "query/DocuCondition.h"
#include "query/QBEForm.h"
#include "services/DateUtils.h"
#include "services/TextUtils.h"

namespace kv {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Reloads the list from the store. It returns false when the window has no store, or when loading
// throws a SchemeError, whose text is shown.
bool TQBEForm::RefreshSchemes() {
  if (!schemes_) return false;
  try {
    FillSchemeList(schemes_->Load());
    return true;
  } catch (const SchemeError& e) {
    ShowError(e.what());
    return false;
  }
}

// fillingList_ stays set while items are created, so SchemeItemChanged ignores the changes this
// causes. Each item also keeps its name in UserRole; an in-place edit is compared against that
// name and renamed from it.
void TQBEForm::FillSchemeList(const std::vector<TQuerySchemes::Entry>& entries) {
  fillingList_ = true;
  lstCondition_->clear();
  for (const auto& e : entries) {
    auto* it = new QTreeWidgetItem(lstCondition_);
    it->setText(0, q(e.name));
    it->setData(0, Qt::UserRole, q(e.name));
    // A date that fails the validity check is shown as day 0 and is not converted.
    double day = IsValidStorageDate(e.date) ? StorageToDate(e.date) : 0;
    it->setText(1, q(DateToText(dates_.style, dates_.separator, day)));
    it->setFlags(it->flags() | Qt::ItemIsEditable);
  }
  // Because the list is sorted here, SchemeNames returns the names in ascending order.
  lstCondition_->sortItems(0, Qt::AscendingOrder);
  // Applying the style again gives the new items the icon of the current style.
  SetSchemeViewStyle(viewStyle_);
  fillingList_ = false;
}

// Style 0 gives 32-pixel icons and the others 16. Styles 0 and 1 get the standard file icon and
// styles 2 and 3 an empty one. Only style 3 shows the header and the date column.
void TQBEForm::SetSchemeViewStyle(int style) {
  viewStyle_ = style;
  // Large and small icons, a plain list, or the details with their columns.
  const bool details = style == 3;
  lstCondition_->setHeaderHidden(!details);
  lstCondition_->setColumnHidden(1, !details);
  const int side = style == 0 ? 32 : 16;
  lstCondition_->setIconSize(QSize(side, side));
  const QIcon icon =
      style <= 1 ? lstCondition_->style()->standardIcon(QStyle::SP_FileIcon) : QIcon();
  for (int i = 0; i < lstCondition_->topLevelItemCount(); ++i)
    lstCondition_->topLevelItem(i)->setIcon(0, icon);
}

std::vector<std::string> TQBEForm::SchemeNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < lstCondition_->topLevelItemCount(); ++i)
    out.push_back(lstCondition_->topLevelItem(i)->text(0).toStdString());
  return out;
}

void TQBEForm::SaveScheme() {
  if (!schemes_) return;
  // A pending cell edit is stored first.
  sg1()->setCurrentIndex(QModelIndex());
  Variant answer = AskSchemeName(this, *schemes_);
  // The answer's first element is the name, and the second, when present, says whether a scheme of
  // that name is replaced. An empty or missing name cancels the save.
  std::string name = answer.elementCount() > 0 ? answer[answer.lowBound()].toString() : "";
  if (name.empty()) return;
  bool replace = answer.elementCount() > 1 && answer[answer.lowBound() + 1].toBool();
  QuerySchemeContent content = Content();
  // Save returns an empty string on success. Any other text is shown after message 1, and the list
  // is not reloaded.
  std::string result = schemes_->Save(name, EncodeScheme(content), content.activePage, replace);
  if (!result.empty()) {
    ShowError(Message(1) + "\n" + result);
    return;
  }
  RefreshSchemes();
  if (OnSchemesChanged) OnSchemesChanged();
}

bool TQBEForm::ApplyScheme(const std::string& name, bool fromList) {
  if (!schemes_) return false;
  std::string text;
  int page = 0;
  // Find fills in the stored text and page. The text is passed through ToDisplay before it is
  // decoded, and any exception from decoding or restoring becomes false.
  if (!schemes_->Find(name, text, page)) return false;
  try {
    Restore(DecodeScheme(schemes_->ToDisplay(text), page));
    return true;
  } catch (const std::exception&) {
    if (fromList) ShowError(Message(4));
    return false;
  }
}

// Nothing happens without a store or a current item. The user must answer Yes, and a non-empty
// text from Delete is shown with the list left as it was.
void TQBEForm::DeleteScheme() {
  auto* it = lstCondition_->currentItem();
  if (!schemes_ || !it) return;
  std::string name = it->text(0).toStdString();
  MessageRequest r;
  r.caption = windowTitle().toStdString();
  r.text = Message(5) + name;
  r.kind = DialogKind::Confirmation;
  r.buttons = dbYes | dbNo;
  r.owner = this;
  if (DialogService::instance().messageBox(r) != mrYes) return;
  std::string result = schemes_->Delete(name);
  if (!result.empty()) {
    ShowError(result);
    return;
  }
  RefreshSchemes();
  if (OnSchemesChanged) OnSchemesChanged();
}

// Checks run in order: blank after trimming (message 8), more than 20 characters (9), an unchanged
// name (true, with no call to the store), then a name already in the list (10). Only after these
// does the store rename the scheme.
bool TQBEForm::RenameScheme(const std::string& oldName, const std::string& newName) {
  if (!schemes_) return false;
  if (Trim(newName).empty()) {
    ShowError(Message(8));
    return false;
  }
  if (CharCount(newName) > 20) {
    ShowError(Message(9));
    return false;
  }
  if (newName == oldName) return true;
  for (const auto& n : SchemeNames())
    if (n == newName) {
      ShowError(Message(10));
      return false;
    }
  std::string result = schemes_->Rename(oldName, newName);
  if (!result.empty()) {
    ShowError(Message(11) + "\n" + result);
    return false;
  }
  // fillingList_ keeps these caption changes from re-entering SchemeItemChanged. Every item whose
  // UserRole holds the old name gets the new one in both places.
  fillingList_ = true;
  for (int i = 0; i < lstCondition_->topLevelItemCount(); ++i) {
    auto* it = lstCondition_->topLevelItem(i);
    if (it->data(0, Qt::UserRole).toString().toStdString() != oldName) continue;
    it->setText(0, q(newName));
    it->setData(0, Qt::UserRole, q(newName));
  }
  fillingList_ = false;
  if (OnSchemeRenamed) OnSchemeRenamed(oldName, newName);
  return true;
}

// Runs after a caption is edited in place. Edits to column 1 and changes the code makes itself are
// ignored.
void TQBEForm::SchemeItemChanged(QTreeWidgetItem* item, int column) {
  if (fillingList_ || column != 0) return;
  std::string oldName = item->data(0, Qt::UserRole).toString().toStdString();
  std::string newName = item->text(0).toStdString();
  // The caption stays the old name until the server renamed the scheme.
  fillingList_ = true;
  // If the rename is refused, the old caption stays shown, because RenameScheme writes the new
  // name only on success.
  item->setText(0, q(oldName));
  fillingList_ = false;
  RenameScheme(oldName, newName);
}

}  // namespace kv
