/*
 * Tests date serials that count days from 1899-12-30, with the time of day as the fraction. It
 * covers their text forms in five display modes and the 8-digit and 17-digit storage texts. For
 * each form it checks how invalid, empty and out-of-range input is answered, usually with 0, "" or
 * "0".
 */
#include <gtest/gtest.h>

#include <cmath>

#include "services/DateUtils.h"

using namespace kv;

namespace {
// Unwraps encodeDate's optional, so it is used only for valid dates.
double date(int y, int m, int d) { return encodeDate(y, m, d).value(); }
}  // namespace

TEST(DateHelpers, EncodeAndDecode) {
  EXPECT_EQ(date(1899, 12, 30), 0);
  // 1899-12-31 is 1, so 1900-01-01 is 2.
  EXPECT_EQ(date(1900, 1, 1), 2);
  EXPECT_EQ(date(2024, 3, 5), 45356);
  EXPECT_FALSE(encodeDate(2023, 2, 29));
  EXPECT_TRUE(encodeDate(2024, 2, 29));
  // Years run from 1 to 9999; the round trip below starts at year 1.
  EXPECT_FALSE(encodeDate(0, 1, 1));
  EXPECT_FALSE(encodeDate(10000, 1, 1));
  EXPECT_FALSE(encodeTime(24, 0, 0, 0));
  EXPECT_FALSE(encodeTime(0, 0, 0, 1000));

  double dt = composeDateTime(date(2024, 3, 5), encodeTime(13, 14, 15, 678).value());
  DateParts d;
  TimeParts t;
  decodeDateTime(dt, d, t);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 14);
  EXPECT_EQ(t.second, 15);
  EXPECT_EQ(t.msec, 678);

  // Before the origin the fraction still counts from midnight.
  double early = composeDateTime(date(1899, 12, 29), encodeTime(6, 0, 0, 0).value());
  // -1.25 is day -1 plus a quarter day for 6:00; the sign covers both parts, so decoding must
  // still read the fraction as time from midnight.
  EXPECT_DOUBLE_EQ(early, -1.25);
  decodeDateTime(early, d, t);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(t.hour, 6);

  // Rounding to the millisecond may carry into the next day.
  decodeDateTime(date(2024, 12, 31) + 0.9999999999, d, t);
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(t.hour, 0);

  // The last day of every month round-trips, including the leap rules of 1600, 1900, 2000 and
  // 2100.
  for (int y : {1, 1600, 1753, 1899, 1900, 2000, 2100, 9999})
    for (int m = 1; m <= 12; ++m) {
      DateParts back = decodeDate(date(y, m, daysInMonth(y, m)));
      EXPECT_EQ(back.year, y);
      EXPECT_EQ(back.month, m);
      EXPECT_EQ(back.day, daysInMonth(y, m));
    }
}

TEST(DateHelpers, ClockOverride) {
  double fixed = date(2024, 3, 15) + encodeTime(10, 20, 30, 456).value();
  // While set, now() returns the fixed value and today() returns its whole day; nullopt brings
  // back the real clock.
  setClockOverride(fixed);
  EXPECT_EQ(now(), fixed);
  EXPECT_EQ(today(), date(2024, 3, 15));
  setClockOverride(std::nullopt);
  EXPECT_GT(today(), date(2020, 1, 1));
}

TEST(DateToText, AllModes) {
  double d = date(2024, 3, 5);
  struct {
    int mode;
    const char* sep;
    const char* text;
  } cases[] = {{1, "/", "2024/03/05"},    {2, "/", "03/05/2024"}, {3, "-", "05-03-2024"},
               {4, "/", "113/03/05"},     {5, "/", "113/03/05"},  {1, "", "20240305"},
               {1, "-/", "2024-03-05"},  // only the first character of the separator
               {1, "年", "2024年03年05"}, {0, "/", ""},           {6, "/", ""}};
  for (const auto& c : cases) EXPECT_EQ(DateToText(c.mode, c.sep, d), c.text) << c.mode;
  EXPECT_EQ(DateToText(4, "/", date(1920, 6, 1)), "09/06/01");
  EXPECT_EQ(DateToText(5, "/", date(1920, 6, 1)), "009/06/01");
  EXPECT_EQ(DateToText(1, "/", 0), "");
}

TEST(DateToText, WithTime) {
  double dt = date(2024, 3, 5) + encodeTime(7, 8, 9, 10).value();
  // The time follows a space as hh:mm:ss:mmm, with a colon before the milliseconds.
  EXPECT_EQ(DateTimeToText(1, "/", dt), "2024/03/05 07:08:09:010");
  EXPECT_EQ(DateTimeToText(2, ".", dt), "03.05.2024 07:08:09:010");
  EXPECT_EQ(DateTimeToText(3, "/", dt), "05/03/2024 07:08:09:010");
  EXPECT_EQ(DateTimeToText(4, "/", dt), "113/03/05 07:08:09:010");
  EXPECT_EQ(DateTimeToText(5, "/", dt), "113/03/05 07:08:09:010");
  EXPECT_EQ(DateTimeToText(1, "/", 0), "");
  EXPECT_EQ(DateTimeToText(9, "/", dt), "");
}

TEST(TextToDate, Modes) {
  struct {
    const char* text;
    int mode;
    double expected;
  } cases[] = {
      {"2024/03/05", 1, date(2024, 3, 5)},
      {"03/05/2024", 2, date(2024, 3, 5)},
      {"05/03/2024", 3, date(2024, 3, 5)},
      {"113/03/05", 4, date(2024, 3, 5)},
      {"113/3/5", 5, date(2024, 3, 5)},
      {" 2024 / 3 / 5 ", 1, date(2024, 3, 5)},
      {"2023/02/30", 1, date(2023, 3, 2)},  // rolls into March
      {"2023/2023/01", 1, 0},               // impossible month
      {"2023/13/01", 1, 0},
      {"2023/00/01", 1, 0},
      {"2023/01", 1, 0},
      {"2023/a/01", 1, 0},
      {"", 1, 0},
      {"   ", 1, 0},
      {"2024/03/05", 0, 0},
      {"2024/03/05", 6, 0},
      {"10000/01/01", 1, 0},
      {"-5/01/01", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToDate(c.text, c.mode, "/"), c.expected) << c.text;
}

TEST(ShownDateToStorage, Modes) {
  struct {
    const char* text;
    int mode;
    const char* sep;
    const char* storage;
  } cases[] = {
      {"03/05/2024", 2, "/", "20240305"},
      {"2024/3/5", 1, "/", "20240305"},
      {"5/3/2024", 3, "/", "20240305"},
      {"113/03/05", 4, "/", "20240305"},
      {"113/03/05", 5, "/", "20240305"},
      {"2024/03/05", 9, "/", "20240305"},
      {"20240305", 1, "", "20240305"},
      {"2024035", 1, "", "20240305"},
      {"2023/02/30", 1, "/", "20230230"},  // no calendar check here
      {"", 1, "/", "0"},
      {"  ", 1, "/", "0"},
      {"2024/0/05", 1, "/", "0"},
      {"2024/x/05", 1, "/", "0"},
      {"2024", 1, "", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShownDateToStorage(c.text, c.mode, c.sep), c.storage) << c.text;
}

TEST(StorageDates, ReadAndCheck) {
  EXPECT_EQ(StorageToDate("20240305"), date(2024, 3, 5));
  // A date is read only from exactly eight digits that form a real date; anything else gives 0.
  for (const char* bad :
       {"", "2024035", "202403051", "20240230", "00000305", "20240005", "2024030x", "abcdefgh"})
    EXPECT_EQ(StorageToDate(bad), 0) << bad;

  // Empty text counts as valid; otherwise the range is 17530101 to 99991231.
  EXPECT_TRUE(IsValidStorageDate(""));
  EXPECT_TRUE(IsValidStorageDate("17530101"));
  EXPECT_TRUE(IsValidStorageDate("99991231"));
  EXPECT_TRUE(IsValidStorageDate("20240229"));
  EXPECT_FALSE(IsValidStorageDate("17521231"));
  EXPECT_FALSE(IsValidStorageDate("20240230"));
  EXPECT_FALSE(IsValidStorageDate("2024"));
}

TEST(StorageDates, DateTimes) {
  double dt = date(2024, 3, 5) + encodeTime(13, 14, 15, 678).value();
  EXPECT_NEAR(StorageToDateTime("20240305131415678"), dt, 1e-9);
  EXPECT_EQ(DateTimeToStorage(dt), "20240305131415678");
  EXPECT_EQ(DateToStorage(dt), "20240305");
  // No date part: the time alone.
  EXPECT_NEAR(StorageToDateTime("00000000120000000"), 0.5, 1e-12);
  EXPECT_NEAR(StorageToDateTime("2024xx05120000000"), 0.5, 1e-12);
  // Conversion failures.
  EXPECT_EQ(StorageToDateTime("20241305120000000"), 0);
  EXPECT_EQ(StorageToDateTime("20240305250000000"), 0);
  EXPECT_EQ(StorageToDateTime(""), 0);
  // Short text: the missing parts count as 0.
  EXPECT_EQ(StorageToDateTime("20240305"), date(2024, 3, 5));
}

TEST(TextToDate, HugeNumbersGiveNeutralResults) {
  EXPECT_EQ(TextToDate("2147483647/01/01", 4, "/"), 0);
  // In mode 4, 1911 is added to the year: 2147483647 + 1911 = 2147485558, which the storage text
  // holds without wrapping, while TextToDate gives 0.
  EXPECT_EQ(ShownDateToStorage("2147483647/01/01", 4, "/"),
            "2147485558"
            "0101");
  EXPECT_EQ(TextToDate("99999999999/01/01", 1, "/"), 0);
}
