#pragma once
// Texts and font of the framework's small dialogs, so that a window can show
// them in the user's language: captions of the controls and the messages
// the dialog shows itself. Defaults are the component's own (English);
// windows assign their translated set.

#include <QFont>
#include <string>

namespace kv {

struct TKvUserMessages {
  std::string DataSetMessage = "DataSource does not reference an active DataSet";
  std::string SearchedTextBlank = "The search string cannot be blank.";
  // Formatted with the search text at "%s".
  std::string SearchedTextNotFound = "Search string \"%s\" not found";
};

struct TKvUserDialogInfo {
  std::string BtnClose = "Cl&ose";
  std::string BtnNext = "&Next";
  std::string ChkCaseSentitive = "&Case sentitive";
  std::string ChkWholeWords = "&Whole words only";
  std::string GrpDirection = "Direction";
  std::string GrpFields = "&Search Field";
  std::string GrpOptions = "Options";
  std::string GrpOrigin = "Origin";
  std::string LblSearchText = "&Text to find";
  std::string RbBackward = "&Backward";
  std::string RbForward = "Forwar&d";
  std::string RbFromCursor = "&From cursor";
  std::string RbFromBeginning = "From b&eginning";
};

struct TKvUserIntl {
  QFont DialogFont{QStringLiteral("MS Sans Serif"), 9};
  TKvUserMessages UserMessages;
  TKvUserDialogInfo UserDialogInfo;
};

}  // namespace kv
