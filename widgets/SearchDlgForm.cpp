/*
 * Builds the search window's controls in code and performs one search per click of Next. The
 * owning TkvSearchDialog seeds the controls before showing the window and supplies the texts,
 * hooks and dataset. The window reads its controls into TSearchOptions and calls
 * TkvSearchDialog::Search. FieldNames must stay parallel to the cbbFields items, because FieldName
 * maps the current index into it. An event filter turns Return and Escape in the text box into
 * Next and Close.
 */
#include "widgets/SearchDlgForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/dataset/DataSetTypes.h"
#include "platform/qt/DialogService.h"
#include "widgets/SearchDialog.h"

namespace kv {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmSearchDlg::TfrmSearchDlg(TkvSearchDialog& search, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      search_(search) {
  setObjectName("frmSearchDlg");
  setWindowTitle(search.Caption);

  lblText_ = new QLabel(this);
  cbbText = new QComboBox(this);
  cbbText->setObjectName("cbbText");
  cbbText->setEditable(true);
  // Typing a search never adds an entry to the drop-down list.
  cbbText->setInsertPolicy(QComboBox::NoInsert);
  cbbText->setMinimumWidth(220);
  lblText_->setBuddy(cbbText);
  // The filter sits on the combo's line edit, because that widget receives the key presses.
  cbbText->lineEdit()->installEventFilter(this);

  grpFields_ = new QGroupBox(this);
  cbbFields = new QComboBox(grpFields_);
  cbbFields->setObjectName("cbbFields");
  auto* fieldsLayout = new QVBoxLayout(grpFields_);
  fieldsLayout->addWidget(cbbFields);

  grpOptions_ = new QGroupBox(this);
  chkCase = new QCheckBox(grpOptions_);
  chkCase->setObjectName("chkCase");
  chkWholeWords = new QCheckBox(grpOptions_);
  chkWholeWords->setObjectName("chkWholeWords");
  auto* optionsLayout = new QVBoxLayout(grpOptions_);
  optionsLayout->addWidget(chkCase);
  optionsLayout->addWidget(chkWholeWords);

  grpDirection_ = new QGroupBox(this);
  rbForward = new QRadioButton(grpDirection_);
  rbForward->setObjectName("rbForward");
  rbBackward = new QRadioButton(grpDirection_);
  rbBackward->setObjectName("rbBackward");
  auto* directionLayout = new QVBoxLayout(grpDirection_);
  directionLayout->addWidget(rbForward);
  directionLayout->addWidget(rbBackward);

  grpOrigin_ = new QGroupBox(this);
  rbCursor = new QRadioButton(grpOrigin_);
  rbCursor->setObjectName("rbCursor");
  rbBeginning = new QRadioButton(grpOrigin_);
  rbBeginning->setObjectName("rbBeginning");
  auto* originLayout = new QVBoxLayout(grpOrigin_);
  originLayout->addWidget(rbCursor);
  originLayout->addWidget(rbBeginning);

  btnNext = new QPushButton(this);
  btnNext->setObjectName("btnNext");
  // As the dialog's default button, Next is also triggered by Return pressed elsewhere in the
  // window.
  btnNext->setDefault(true);
  btnClose = new QPushButton(this);
  btnClose->setObjectName("btnClose");

  auto* textRow = new QHBoxLayout;
  textRow->addWidget(lblText_);
  textRow->addWidget(cbbText, 1);
  auto* groups = new QGridLayout;
  groups->addWidget(grpFields_, 0, 0);
  groups->addWidget(grpOptions_, 0, 1);
  groups->addWidget(grpDirection_, 1, 0);
  groups->addWidget(grpOrigin_, 1, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(textRow);
  left->addLayout(groups);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnNext);
  buttons->addWidget(btnClose);
  buttons->addStretch(1);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(buttons);
  // The window takes its layout's size hint and cannot be resized, so it grows to fit longer texts
  // set by ApplyTexts.
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnNext, &QPushButton::clicked, this, &TfrmSearchDlg::btnNextClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // This also fires while Execute fills the list, which is why Execute blocks signals there.
  connect(cbbFields, &QComboBox::currentIndexChanged, this, &TfrmSearchDlg::fieldChanged);
}

QString TfrmSearchDlg::Text() const { return cbbText->currentText(); }

std::string TfrmSearchDlg::FieldName() const {
  int i = cbbFields->currentIndex();
  // An index of -1 or one out of range, such as with an empty list, gives an empty name.
  return i >= 0 && i < static_cast<int>(FieldNames.size()) ? FieldNames[i] : std::string();
}

bool TfrmSearchDlg::SelectLabel(const QString& label) {
  // findText matches exactly and case-sensitively by default; a label not in the list leaves the
  // selection unchanged.
  int i = cbbFields->findText(label);
  if (i < 0) return false;
  cbbFields->setCurrentIndex(i);
  return true;
}

void TfrmSearchDlg::ApplyTexts(const TKvUserIntl& intl) {
  setFont(intl.DialogFont);
  const TKvUserDialogInfo& t = intl.UserDialogInfo;
  btnClose->setText(qs(t.BtnClose));
  btnNext->setText(qs(t.BtnNext));
  chkCase->setText(qs(t.ChkCaseSentitive));
  chkWholeWords->setText(qs(t.ChkWholeWords));
  grpDirection_->setTitle(qs(t.GrpDirection));
  grpFields_->setTitle(qs(t.GrpFields));
  grpOptions_->setTitle(qs(t.GrpOptions));
  grpOrigin_->setTitle(qs(t.GrpOrigin));
  lblText_->setText(qs(t.LblSearchText));
  rbBackward->setText(qs(t.RbBackward));
  rbForward->setText(qs(t.RbForward));
  rbCursor->setText(qs(t.RbFromCursor));
  rbBeginning->setText(qs(t.RbFromBeginning));
}

void TfrmSearchDlg::fieldChanged(int index) {
  // The index is -1 when the list is emptied, and the hook is skipped then.
  if (search_.OnSelectField && index >= 0)
    search_.OnSelectField(*this, FieldName(), cbbFields->itemText(index));
}

void TfrmSearchDlg::message(const std::string& text, bool error) {
  MessageRequest r;
  r.caption = windowTitle().toStdString();
  r.text = text;
  r.kind = error ? DialogKind::Error : DialogKind::Information;
  r.buttons = dbOK;
  r.owner = this;
  DialogService::instance().messageBox(r);
}

void TfrmSearchDlg::btnNextClick() {
  try {
    // BeforeSearch runs before any check, even for a blank text; an AbortException thrown from it
    // ends the click quietly.
    if (search_.BeforeSearch) search_.BeforeSearch(*this);
    const TKvUserMessages& texts = search_.Texts().UserMessages;
    // The blank check applies only when messages are shown; with ShowMessages off, a blank text is
    // searched as it stands.
    if (search_.ShowMessages && Text().trimmed().isEmpty()) {
      message(texts.SearchedTextBlank, true);
      cbbText->setFocus();
      return;
    }
    // Checked on every click, so a dataset closed while the window is open raises ESearchError,
    // shown by the handler below.
    ClientDataSet& ds = search_.CheckDataSet();
    TSearchOptions o;
    o.direction =
        rbBackward->isChecked() ? TSearchDirection::sdBackward : TSearchDirection::sdForward;
    o.wholeValue = chkWholeWords->isChecked();
    o.caseSensitive = chkCase->isChecked();
    // A search from the beginning runs once from the first or last row and switches the window to
    // From cursor. A match ends the click here; otherwise the scan continues from the cursor
    // below.
    if (rbBeginning->isChecked()) {
      o.origin = TSearchOrigin::soFromBeginning;
      bool found = TkvSearchDialog::Search(ds, FieldName(), Text(), o);
      // The next Next continues after this match.
      rbCursor->setChecked(true);
      if (found) return;
    }
    o.origin = TSearchOrigin::soFromCursor;
    bool found = TkvSearchDialog::Search(ds, FieldName(), Text(), o);
    if (search_.AfterSearch) search_.AfterSearch(*this, found);
    if (!found && search_.ShowMessages) {
      QString t = qs(texts.SearchedTextNotFound);
      // Every "%s" is replaced by the search text: "'%s' not found" with "abc" reads "'abc' not
      // found".
      t.replace(QStringLiteral("%s"), Text());
      message(t.toStdString(), false);
    }
  } catch (const AbortException&) {
    // The window's handler has said why.
  } catch (const std::exception& e) {
    // Errors such as ESearchError are shown in an error box with the exception's text.
    message(e.what(), true);
  }
}

bool TfrmSearchDlg::eventFilter(QObject* watched, QEvent* e) {
  // Only key presses in the text box are handled; Escape and Return are consumed so that QDialog's
  // own handling of them does not also run.
  if (watched == cbbText->lineEdit() && e->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_Escape:
        // Going through btnClose makes Escape end the window the way Close does, by rejecting it.
        btnClose->click();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        btnNext->click();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TfrmSearchDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  cbbText->setFocus();
  // Selecting the carried-over SearchText each time the window opens lets typing replace it at
  // once.
  cbbText->lineEdit()->selectAll();
}

}  // namespace kv
