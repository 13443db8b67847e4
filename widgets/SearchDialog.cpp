/*
 * Runs the search window over the dataset behind a grid and performs single search steps through
 * the loaded rows. Execute checks for an active dataset, seeds the window's controls from the
 * dialog's settings, fills the field list with the visible fields and hands the window to the
 * dialog service. Search moves the record pointer row by row, comparing each row's display text
 * through Matches. It restores the pointer when nothing matches, with fetching on demand switched
 * off and controls disabled for the scan.
 */
#include "widgets/SearchDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DialogService.h"
#include "widgets/SearchDlgForm.h"

namespace kv {

TkvSearchDialog::TkvSearchDialog(QObject* owner) : QObject(owner) {
  setObjectName("kvSearchDialog1");
}

TkvSearchDialog::~TkvSearchDialog() = default;

ClientDataSet& TkvSearchDialog::CheckDataSet() const {
  // The grid, its data source and an active dataset are all required; otherwise the localized
  // data-set message is raised.
  ClientDataSet* ds = SearchGrid && SearchGrid->dataSource() ? SearchGrid->dataSet() : nullptr;
  if (!ds || !ds->active()) throw ESearchError(Texts().UserMessages.DataSetMessage);
  return *ds;
}

bool TkvSearchDialog::Matches(const QString& shown, const QString& text, bool wholeValue,
                              bool caseSensitive) {
  QString cell = shown;
  while (!cell.isEmpty() && cell.back().isSpace()) cell.chop(1);
  QString wanted = text;
  if (!caseSensitive) {
    cell = cell.toUpper();
    wanted = wanted.toUpper();
  }
  return wholeValue ? cell == wanted : cell.contains(wanted);
}

bool TkvSearchDialog::Search(ClientDataSet& ds, const std::string& fieldName, const QString& text,
                             const TSearchOptions& o) {
  Field* field = ds.findField(fieldName);
  if (!field) return false;
  ds.checkBrowseMode();
  // Only the loaded rows: nothing is fetched while searching.
  const bool fetch = ds.fetchOnDemand;
  ds.fetchOnDemand = false;
  ds.disableControls();
  const int count = ds.recordCount();
  const int start = ds.recNo();
  const bool forward = o.direction == TSearchDirection::sdForward;
  int row;
  // From the beginning starts at row 1 forward or the last row backward. From the cursor starts
  // next to the current row, so repeating a search skips the current match: at record 5 of 20
  // going backward, the scan runs 4, 3, 2, 1.
  if (o.origin == TSearchOrigin::soFromBeginning)
    row = forward ? 1 : count;
  else
    row = forward ? start + 1 : start - 1;
  bool found = false;
  for (; row >= 1 && row <= count; row += forward ? 1 : -1) {
    ds.setRecNo(row);
    if (Matches(QString::fromStdString(field->displayText()), text, o.wholeValue,
                o.caseSensitive)) {
      found = true;
      break;
    }
  }
  // The pointer is put back only when it started on a real record and has moved.
  if (!found && start >= 1 && ds.recNo() != start) ds.setRecNo(start);
  ds.enableControls();
  ds.fetchOnDemand = fetch;
  return found;
}

bool TkvSearchDialog::Execute() {
  ClientDataSet& ds = CheckDataSet();
  QWidget* parent = SearchGrid ? SearchGrid->window() : nullptr;
  TfrmSearchDlg dlg(*this, parent);
  dlg.setWindowTitle(Caption);
  dlg.cbbText->setEditText(SearchText);
  dlg.chkCase->setChecked(CaseSensitive);
  dlg.chkWholeWords->setChecked(WholeWordsOnly);
  (Direction == TSearchDirection::sdForward ? dlg.rbForward : dlg.rbBackward)->setChecked(true);
  (Origin == TSearchOrigin::soFromCursor ? dlg.rbCursor : dlg.rbBeginning)->setChecked(true);

  // One entry per visible field: "label<TAB>name".
  std::vector<QString> entries;
  for (Field* f : ds.fields())
    if (f->visible())
      entries.push_back(QString::fromStdString(f->displayLabel()) + '\t' +
                        QString::fromStdString(f->fieldName()));
  // The whole "label<TAB>name" string is compared, so equal labels are ordered by field name.
  if (SortFields == TSearchSortFields::sfSortByFieldName)
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
      return QString::localeAwareCompare(a, b) < 0;
    });
  {
    // Blocking signals keeps the filling and the first selection from calling OnSelectField.
    QSignalBlocker quiet(dlg.cbbFields);
    for (const QString& e : entries) {
      dlg.cbbFields->addItem(e.section('\t', 0, 0));
      // FieldNames stays index-aligned with the cbbFields items, which FieldName relies on.
      dlg.FieldNames.push_back(e.section('\t', 1).toStdString());
    }
    dlg.cbbFields->setCurrentIndex(entries.empty() ? -1 : 0);
  }

  dlg.ApplyTexts(Texts());
  if (OnInitDialog) OnInitDialog(dlg);
  int result = DialogService::instance().execModal(dlg);
  // The text is kept however the window closes; Close rejects, so closing that way returns false.
  SearchText = dlg.Text();
  return result == QDialog::Accepted;
}

}  // namespace kv
