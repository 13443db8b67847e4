#pragma once
// TfrmSearchDlg: the window of the quick search. It exists only while the
// search dialog runs; Next searches with the options shown, Close ends it.

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kv {

class TkvSearchDialog;
struct TKvUserIntl;

class TfrmSearchDlg : public QDialog {
  Q_OBJECT

 public:
  TfrmSearchDlg(TkvSearchDialog& search, QWidget* parent = nullptr);

  QComboBox* cbbText;
  QComboBox* cbbFields;
  std::vector<std::string> FieldNames;  // parallel to cbbFields
  QCheckBox* chkCase;
  QCheckBox* chkWholeWords;
  QRadioButton *rbForward, *rbBackward;
  QRadioButton *rbCursor, *rbBeginning;
  QPushButton *btnNext, *btnClose;

  QString Text() const;
  // The selected field's name; empty with none.
  std::string FieldName() const;
  // Selects the entry whose shown label is label; false when there is none.
  bool SelectLabel(const QString& label);
  void ApplyTexts(const TKvUserIntl& intl);

  void btnNextClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void fieldChanged(int index);
  void message(const std::string& text, bool error);

  TkvSearchDialog& search_;
  QLabel* lblText_;
  QGroupBox *grpFields_, *grpOptions_, *grpDirection_, *grpOrigin_;
};

}  // namespace kv
