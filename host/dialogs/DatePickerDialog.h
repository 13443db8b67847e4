#pragma once
// The date picker behind ShowInputDay: a calendar on the given date
// ("YYYYMMDD"; today when empty or not a date), its years counted in the
// Minguo calendar (from 1911) when the caller asks, a "今天" button. The
// answer is the chosen date as "YYYYMMDD", or "" when cancelled.

#include <QDate>
#include <QDialog>
#include <string>

class QCalendarWidget;
class QLabel;

namespace kv {

class DatePickerDialog : public QDialog {
  Q_OBJECT
 public:
  DatePickerDialog(const std::string& date, bool minguo, QWidget* parent = nullptr);

  QCalendarWidget* calendar() const { return calendar_; }
  // The selected date as "YYYYMMDD".
  std::string selected() const;
  // The selected date as the user reads it ("民国115年01月05日" or "2026/01/05").
  QString shownText() const;

  // "YYYYMMDD" as a date; invalid when it is none.
  static QDate parse(const std::string& text);

 private:
  void showSelected();
  void showMinguoYear();
  QCalendarWidget* calendar_ = nullptr;
  QLabel* shown_ = nullptr;
  bool minguo_ = false;
};

}  // namespace kv
