#pragma once
// TkvSearchDialog: quick search in the rows a grid has loaded. The user types
// a text, picks a field and steps from match to match; nothing is sent to
// the server (the dataset does not fetch further packets while searching).
//
// A row matches when the field's own shown text (its display text, trailing
// blanks removed) contains the search text, or equals it with whole-value
// matching; case is ignored unless asked for. The field is found by name,
// so a selection column or columns the user moved do not change what is
// compared. Without a match the current record stays where it was.

#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

#include "widgets/UserIntl.h"

namespace kv {

class ClientDataSet;
class DBGrid;
class TfrmSearchDlg;

// The dialog cannot search (no grid, no data source, inactive dataset).
class ESearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TSearchDirection { sdForward, sdBackward };
enum class TSearchOrigin { soFromCursor, soFromBeginning };
enum class TSearchSortFields { sfSortByFieldName, sfSortByFieldNo };

struct TSearchOptions {
  TSearchDirection direction = TSearchDirection::sdForward;
  TSearchOrigin origin = TSearchOrigin::soFromCursor;
  bool wholeValue = false;
  bool caseSensitive = false;
};

class TkvSearchDialog : public QObject {
  Q_OBJECT

 public:
  explicit TkvSearchDialog(QObject* owner = nullptr);
  ~TkvSearchDialog() override;

  QString Caption = QStringLiteral("Search text");
  DBGrid* SearchGrid = nullptr;
  bool CaseSensitive = false;
  bool WholeWordsOnly = false;
  TSearchDirection Direction = TSearchDirection::sdForward;
  TSearchOrigin Origin = TSearchOrigin::soFromCursor;
  TSearchSortFields SortFields = TSearchSortFields::sfSortByFieldName;
  bool ShowMessages = true;
  const TKvUserIntl* UserIntl = nullptr;
  // Kept between runs and shown again.
  QString SearchText;

  // Hooks of the owning window.
  std::function<void(TfrmSearchDlg& dialog)> OnInitDialog;
  std::function<void(TfrmSearchDlg& dialog, const std::string& fieldName, const QString& label)>
      OnSelectField;
  // May abort the search by raising AbortException.
  std::function<void(TfrmSearchDlg& dialog)> BeforeSearch;
  std::function<void(TfrmSearchDlg& dialog, bool& found)> AfterSearch;

  // Runs the search window until it is closed (through the dialog service);
  // whether it closed with OK (it offers only Close).
  bool Execute();

  // The searched dataset; raises ESearchError when there is none active.
  ClientDataSet& CheckDataSet() const;
  // One search in the loaded rows of dataSet; true leaves it on the match.
  static bool Search(ClientDataSet& dataSet, const std::string& fieldName, const QString& text,
                     const TSearchOptions& options);
  // Whether a shown text matches the search text.
  static bool Matches(const QString& shown, const QString& text, bool wholeValue,
                      bool caseSensitive);

  const TKvUserIntl& Texts() const { return UserIntl ? *UserIntl : defaults_; }

 private:
  TKvUserIntl defaults_;
};

}  // namespace kv
