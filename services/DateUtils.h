#pragma once
// Dates as the suite keeps them: a double counting days since 1899-12-30, the
// fraction being the time of day (the same value as Variant::dateTime). For
// days before that origin the fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00).
//
// Storage texts: "YYYYMMDD" for dates, seventeen digits
// "YYYYMMDDhhnnsszzz" for date-times. Shown texts follow a date mode:
// 1 year-month-day, 2 month-day-year, 3 day-month-year, 4 and 5 Minguo year
// (year minus 1911, at least two or three digits)-month-day.

#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct DateParts {
  int year = 0, month = 0, day = 0;
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, msec = 0;
};

bool isLeapYear(int year);
// 0 for a month outside 1..12.
int daysInMonth(int year, int month);
// Nothing when the date or time is invalid (years 1..9999).
std::optional<double> encodeDate(int year, int month, int day);
std::optional<double> encodeTime(int hour, int minute, int second, int msec);
// Date plus time of day, correct for days before the origin as well.
double composeDateTime(double date, double time);
DateParts decodeDate(double dateTime);
TimeParts decodeTime(double dateTime);
// Both at once, rounded to the millisecond (23:59:59.9996 is the next day).
void decodeDateTime(double dateTime, DateParts& date, TimeParts& time);
// Local date (midnight) and local date-time now.
double today();
double now();
// Fixes the clock for today() and now(); nothing restores the real clock.
void setClockOverride(std::optional<double> dateTime);

// Shown and stored dates.
std::string DateToText(int mode, std::string_view separator, double date);
std::string DateTimeToText(int mode, std::string_view separator, double dateTime);
double TextToDate(std::string_view text, int mode, std::string_view separator);
std::string ShownDateToStorage(std::string_view text, int mode, std::string_view separator);
double StorageToDate(std::string_view text);
bool IsValidStorageDate(std::string_view text);
double StorageToDateTime(std::string_view text);

// "YYYYMMDD" of a date, "YYYYMMDDhhnnsszzz" of a date-time (storage forms).
std::string DateToStorage(double date);
std::string DateTimeToStorage(double dateTime);

}  // namespace kv
