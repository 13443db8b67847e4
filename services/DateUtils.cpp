/*
 * Converts between calendar dates, times of day and the suite's day-count doubles, and between
 * those doubles and shown or stored texts. encodeDate builds a value through daysFromCivil, and
 * decodeDateTime goes back through split and civilFromDays; every text-producing function rests on
 * that decoding. Parsing functions split texts with threeParts or at fixed positions and re-enter
 * through encodeDate. now() returns the shared clock override, read under a mutex, before it falls
 * back to the system clock, and today() reduces now() to its date.
 */
#include "services/DateUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "services/TextUtils.h"

namespace kv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day number of 1970-01-01 counted from 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

// Guards gClockOverride, which setClockOverride writes and now() reads.
std::mutex gClockMutex;
std::optional<double> gClockOverride;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so each shifted year starts on 1
  // March and a leap day falls at its end. Example: 2000-03-01 gives era 5, yoe 0, doy 0, and
  // 5*146097-719468 = 11017.
  y -= m <= 2;
  // Rounds the era down for negative years as well, since integer division truncates toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The 153/5 formula gives the days before each month counted from March: 0, 31, 61, 92 and so
  // on.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

DateParts civilFromDays(int64_t z) {
  // Moves day 0 to 0000-03-01, the inverse of the final offset in daysFromCivil.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted in the March-based year before, so they belong to the next
  // civil year.
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Only the first character of a separator counts.
std::string_view firstChar(std::string_view s) {
  // Keeps the first UTF-8 character, lead byte plus its continuation bytes; an empty separator
  // stays empty.
  if (s.empty()) return s;
  size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return s.substr(0, n);
}

// Day number and milliseconds of the day, rounded to the millisecond.
void split(double dateTime, int64_t& day, int64_t& ms) {
  // Values that are not finite or lie beyond 3,000,000 days become day 0, midnight, which decodes
  // as 1899-12-30 00:00.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) {
    day = 0;
    ms = 0;
    return;
  }
  double whole = std::trunc(dateTime);
  day = static_cast<int64_t>(whole);
  // The fraction is taken by absolute value, so -1.25 gives day -1 and 21,600,000 ms (06:00).
  // Rounding can reach a whole day: 1.9999999999 rounds to 86,400,000 ms and becomes day 2, 0 ms.
  ms = std::llround(std::fabs(dateTime - whole) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++day;
  }
}

std::string formatDate(int mode, std::string_view sep, const DateParts& d) {
  std::string s(firstChar(sep));
  char buf[128];
  switch (mode) {
    case 1:
      // The %.4d and %.2d precisions zero-pad the numbers; modes 4 and 5 subtract 1911, so
      // 2024-03-05 in mode 4 with "/" gives "113/03/05".
      std::snprintf(buf, sizeof buf, "%.4d%s%.2d%s%.2d", d.year, s.c_str(), d.month, s.c_str(),
                    d.day);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.4d", d.month, s.c_str(), d.day, s.c_str(),
                    d.year);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.4d", d.day, s.c_str(), d.month, s.c_str(),
                    d.year);
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.2d", d.year - 1911, s.c_str(), d.month,
                    s.c_str(), d.day);
      break;
    case 5:
      std::snprintf(buf, sizeof buf, "%.3d%s%.2d%s%.2d", d.year - 1911, s.c_str(), d.month,
                    s.c_str(), d.day);
      break;
    default:
      return {};
  }
  return buf;
}

// Three parts split on the separator, each trimmed and read as an integer.
void threeParts(std::string_view text, std::string_view sep, int bad, int parts[3]) {
  std::string rest(text);
  for (int i = 0; i < 3; ++i) {
    // A part that is missing or does not read as an integer becomes `bad`.
    std::string part = Trim(SplitHead(rest, sep));
    parts[i] = ParseInt(part).value_or(bad);
  }
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<double> encodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month))
    return std::nullopt;
  // Example: 1970-01-01 gives 0 + 25569 = 25569, and 1899-12-30 gives -25569 + 25569 = 0.
  return static_cast<double>(
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kUnixEpochDay);
}

std::optional<double> encodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return std::nullopt;
  // Example: 06:00:00.000 is 21,600,000 ms, a quarter day, 0.25.
  return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
}

double composeDateTime(double date, double time) {
  // For negative dates the time moves the value further from zero: -1 with 0.25 gives -1.25, which
  // split reads as day -1 plus six hours.
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

void decodeDateTime(double dateTime, DateParts& date, TimeParts& time) {
  int64_t day, ms;
  split(dateTime, day, ms);
  // split counts days from 1899-12-30, while civilFromDays counts from 1970-01-01.
  date = civilFromDays(day - kUnixEpochDay);
  time.hour = static_cast<int>(ms / 3600000);
  time.minute = static_cast<int>(ms / 60000 % 60);
  time.second = static_cast<int>(ms / 1000 % 60);
  time.msec = static_cast<int>(ms % 1000);
}

DateParts decodeDate(double dateTime) {
  DateParts d;
  TimeParts t;
  decodeDateTime(dateTime, d, t);
  return d;
}

TimeParts decodeTime(double dateTime) {
  DateParts d;
  TimeParts t;
  decodeDateTime(dateTime, d, t);
  return t;
}

void setClockOverride(std::optional<double> dateTime) {
  std::lock_guard lock(gClockMutex);
  gClockOverride = dateTime;
}

double now() {
  {
    std::lock_guard lock(gClockMutex);
    if (gClockOverride) return *gClockOverride;
  }
  using namespace std::chrono;
  auto t = system_clock::now();
  std::time_t secs = system_clock::to_time_t(t);
  int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
  // Before 1970 the count is negative and % keeps its sign, so 1000 is added back.
  if (ms < 0) ms += 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  double date = encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(0);
  // A leap second (60) is clamped to 59 so that encodeTime accepts it.
  double time = encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, ms).value_or(0);
  return composeDateTime(date, time);
}

double today() {
  double n = now();
  DateParts d = decodeDate(n);
  // The truncated value is used only when the decoded date cannot be encoded again.
  return encodeDate(d.year, d.month, d.day).value_or(std::trunc(n));
}

std::string DateToText(int mode, std::string_view separator, double date) {
  // Zero, the origin date itself, is shown as empty text.
  if (date == 0) return {};
  return formatDate(mode, separator, decodeDate(date));
}

std::string DateTimeToText(int mode, std::string_view separator, double dateTime) {
  if (dateTime == 0) return {};
  DateParts d;
  TimeParts t;
  decodeDateTime(dateTime, d, t);
  std::string out = formatDate(mode, separator, d);
  // An unknown mode gives empty text without the time; otherwise the time follows as "
  // hh:mm:ss:zzz".
  if (out.empty()) return out;
  char buf[64];
  std::snprintf(buf, sizeof buf, " %.2d:%.2d:%.2d:%.3d", t.hour, t.minute, t.second, t.msec);
  return out + buf;
}

double TextToDate(std::string_view text, int mode, std::string_view separator) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return 0;
  int p[3];
  threeParts(trimmed, firstChar(separator), -1, p);
  // Any part that is missing, zero or negative, or a mode outside 1..5, gives 0.
  if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0 || mode < 1 || mode > 5) return 0;
  int64_t year;
  int month, day;
  switch (mode) {
    case 1:
      year = p[0], month = p[1], day = p[2];
      break;
    case 2:
      year = p[2], month = p[0], day = p[1];
      break;
    case 3:
      year = p[2], month = p[1], day = p[0];
      break;
    default:
      year = int64_t{p[0]} + 1911, month = p[1], day = p[2];
      break;
  }
  // The year is 64-bit so that adding 1911 to a large part cannot overflow before this check.
  if (year > 9999) return 0;
  auto first = encodeDate(static_cast<int>(year), month, 1);
  if (!first) return 0;
  // A day past the month's end rolls on into the following months.
  return *first + (day - 1);
}

std::string ShownDateToStorage(std::string_view text, int mode, std::string_view separator) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return "0";
  int p[3];
  std::string_view sep = firstChar(separator);
  if (!sep.empty()) {
    threeParts(trimmed, sep, 0, p);
  } else {
    std::string_view t(trimmed);
    auto piece = [&](size_t at, size_t len) {
      return at < t.size() ? ParseInt(t.substr(at, len)).value_or(0) : 0;
    };
    p[0] = piece(0, 4);
    p[1] = piece(4, 2);
    p[2] = piece(6, 2);
  }
  // The parts are not checked against the calendar; only zero or negative parts give "0". Modes
  // other than 2 to 5 take year-month-day.
  if (p[0] <= 0 || p[1] <= 0 || p[2] <= 0) return "0";
  int64_t year;
  int month, day;
  switch (mode) {
    case 2:
      year = p[2], month = p[0], day = p[1];
      break;
    case 3:
      year = p[2], month = p[1], day = p[0];
      break;
    case 4:
    case 5:
      year = int64_t{p[0]} + 1911, month = p[1], day = p[2];
      break;
    default:
      year = p[0], month = p[1], day = p[2];
      break;
  }
  return ZeroPad(year, 4) + ZeroPad(month, 2) + ZeroPad(day, 2);
}

namespace {
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

double StorageToDate(std::string_view text) {
  // Only exactly eight digits are accepted; an impossible date such as 20230230 gives 0 through
  // encodeDate.
  if (text.size() != 8 || !allDigits(text)) return 0;
  int y = ParseInt(text.substr(0, 4)).value_or(0);
  int m = ParseInt(text.substr(4, 2)).value_or(0);
  int d = ParseInt(text.substr(6, 2)).value_or(0);
  if (y == 0 || m == 0 || d == 0) return 0;
  return encodeDate(y, m, d).value_or(0);
}

bool IsValidStorageDate(std::string_view text) {
  if (text.empty()) return true;
  if (StorageToDate(text) == 0) return false;
  // Both sides are eight digits, so text order equals date order; empty text counts as valid.
  return text >= "17530101" && text <= "99991231";
}

double StorageToDateTime(std::string_view text) {
  // A field that is past the end or not all digits reads as 0, so "20240105" gives that date at
  // 00:00.
  auto field = [&](size_t at, size_t len) -> int {
    if (at >= text.size()) return 0;
    std::string_view piece = text.substr(at, len);
    return allDigits(piece) ? ParseInt(piece).value_or(0) : 0;
  };
  int y = field(0, 4), m = field(4, 2), d = field(6, 2);
  int h = field(8, 2), n = field(10, 2), s = field(12, 2), ms = field(14, 3);
  auto time = encodeTime(h, n, s, ms);
  if (!time) return 0;
  // When any date field is 0, only the time of day is returned.
  if (y != 0 && m != 0 && d != 0) {
    auto date = encodeDate(y, m, d);
    if (!date) return 0;
    return composeDateTime(*date, *time);
  }
  return *time;
}

// A date of 0 decodes as 1899-12-30 and gives "18991230".
std::string DateToStorage(double date) {
  DateParts d = decodeDate(date);
  return ZeroPad(d.year, 4) + ZeroPad(d.month, 2) + ZeroPad(d.day, 2);
}

std::string DateTimeToStorage(double dateTime) {
  DateParts d;
  TimeParts t;
  decodeDateTime(dateTime, d, t);
  return ZeroPad(d.year, 4) + ZeroPad(d.month, 2) + ZeroPad(d.day, 2) + ZeroPad(t.hour, 2) +
         ZeroPad(t.minute, 2) + ZeroPad(t.second, 2) + ZeroPad(t.msec, 3);
}

}  // namespace kv
