/*
 * Date picker: parse() turns the caller's "YYYYMMDD" into the calendar's first selection, the
 * label above the calendar follows every selection change through showSelected(), and Enter, a
 * double-click or OK accepts. In Minguo mode only the shown years change (the label and the
 * navigation bar's year); selected() always answers in Gregorian "YYYYMMDD".
 */
#include "host/dialogs/DatePickerDialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

QDate DatePickerDialog::parse(const std::string& text) {
  // Anything but exactly eight digits is no date; eight digits that name no real day, such as
  // month 13, also give an invalid QDate from its constructor.
  if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return QDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
               std::stoi(text.substr(6, 2)));
}

DatePickerDialog::DatePickerDialog(const std::string& date, bool minguo, QWidget* parent)
    : QDialog(parent), minguo_(minguo) {
  setObjectName("frmInputDay");
  setWindowTitle("选择日期");
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName("calDate");
  calendar_->setGridVisible(true);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  QDate start = parse(date);
  // An invalid or absent start date falls back to today.
  calendar_->setSelectedDate(start.isValid() ? start : QDate::currentDate());
  // Minguo years count from 1911 with Gregorian months: the navigation bar's
  // year reads in them, the spin box that edits it stays Gregorian.
  if (minguo_) {
    connect(calendar_, &QCalendarWidget::currentPageChanged, this, [this] {
      showMinguoYear();
      // The same text is applied again once pending events have run, so it still holds if the
      // calendar redraws its navigation bar after this signal.
      QTimer::singleShot(0, this, [this] { showMinguoYear(); });
    });
    showMinguoYear();
  }

  shown_ = new QLabel(this);
  shown_->setObjectName("lblDate");
  shown_->setAlignment(Qt::AlignCenter);
  QFont f = shown_->font();
  f.setPointSizeF(f.pointSizeF() * 1.2);
  f.setBold(true);
  shown_->setFont(f);

  auto* buttons = new QDialogButtonBox(this);
  auto* today = buttons->addButton("今天(&T)", QDialogButtonBox::ActionRole);
  today->setObjectName("btnToday");
  auto* ok = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  auto* cancel = buttons->addButton("取消", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  // Today selects the current date without closing and returns focus to the calendar, so Enter
  // then accepts it.
  connect(today, &QPushButton::clicked, this, [this] {
    calendar_->setSelectedDate(QDate::currentDate());
    calendar_->setFocus();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Enter or a double-click on a day takes it.
  connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
  connect(calendar_, &QCalendarWidget::selectionChanged, this, &DatePickerDialog::showSelected);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(shown_);
  layout->addWidget(calendar_);
  layout->addWidget(buttons);
  calendar_->setFocus();
  showSelected();
}

QString DatePickerDialog::shownText() const {
  QDate d = calendar_->selectedDate();
  if (minguo_) {
    // Minguo years are the Gregorian year minus 1911: 2000 shows as 89.
    int y = d.year() - 1911;
    return QString("民国%1年%2月%3日")
        .arg(y)
        .arg(d.month(), 2, 10, QChar('0'))
        .arg(d.day(), 2, 10, QChar('0'));
  }
  return d.toString("yyyy年MM月dd日");
}

void DatePickerDialog::showMinguoYear() {
  // The year button is found by its Qt object name; if the calendar has none, the bar keeps the
  // Gregorian year.
  auto* year = calendar_->findChild<QToolButton*>("qt_calendar_yearbutton");
  if (year) year->setText(QString("民国%1年").arg(calendar_->yearShown() - 1911));
}

void DatePickerDialog::showSelected() { shown_->setText(shownText()); }

std::string DatePickerDialog::selected() const {
  // Always Gregorian, whatever minguo_ is.
  return calendar_->selectedDate().toString("yyyyMMdd").toStdString();
}

}  // namespace kv
