// The field-kind handlers of TdmRadical: how times, days, months, dates,
// year-months, years, percentages, durations and looked-up codes are shown,
// typed and checked.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "data/RadicalCD.h"
#include "services/Brokers.h"
#include "services/Library.h"

namespace kv {

namespace {

// Checks run only while the data set is in Edit or Insert state, so records that are browsed or
// loaded are never refused.
bool editing(const Field& f) {
  auto s = f.dataSet().state();
  return s == DataSetState::Edit || s == DataSetState::Insert;
}

// Trims the text and parses it, and anything unparsable counts as 0: " 7 " gives 7, while "ab"
// gives 0.
int toInt(std::string_view s) { return ParseInt(Trim(s)).value_or(0); }

std::string two(int n) { return ZeroPad(n, 2); }

// Gives the year digits of an edit mask: two for mode 4, three for mode 5 and four for every other
// mode.
std::string yearPart(int mode) { return mode == 4 ? "99" : (mode == 5 ? "999" : "9999"); }

// Takes the first four characters of today's storage form, which gives a month-day a year it can
// be checked against.
std::string currentYear() { return DateToStorage(kv::today()).substr(0, 4); }

}  // namespace

// --- time HHMM

void TdmRadical::TimeFieldGetText(Field& f, std::string& text, bool) {
  // Stored HHMM is shown with a colon after the first two characters, so "0930" shows as "09:30".
  // A null field shows empty, and a one-character value is shown as stored.
  std::string s = f.asString();
  text = f.isNull() ? std::string() : (s.size() >= 2 ? s.substr(0, 2) + ":" + s.substr(2) : s);
}

void TdmRadical::TimeFieldSetText(Field& f, const std::string& text) {
  // "  :  " is the time mask with nothing typed in it, so the field becomes null instead of
  // "0000".
  if (text == "  :  ") return f.clear();
  // Without a colon the whole text is taken as hours and the minutes become 0. Each part is padded
  // to two digits, so "9:5" is stored as "0905". Out-of-range values such as "25:70" are still
  // stored as "2570" and are left to TimeFieldValidate.
  auto colon = text.find(':');
  std::string h = text.substr(0, colon),
              m = colon == std::string::npos ? "" : text.substr(colon + 1);
  f.setAsString(two(toInt(h)) + two(toInt(m)));
}

void TdmRadical::TimeFieldValidate(Field& f) {
  std::string s = f.asString();
  if (!editing(f) || s.empty()) return;
  // The text must be exactly four characters, with hours 0-23 and minutes 0-59 that both parse, or
  // the check fails with 100187.
  auto h = ParseInt(s.substr(0, 2)), m = ParseInt(s.size() > 2 ? s.substr(2) : "");
  if (s.size() != 4 || !h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) Fail("100187");
}

// --- day and month

void TdmRadical::DayFieldSetText(Field& f, const std::string& text) {
  // Blank text clears the field. Any other text is stored as two digits, so "3" becomes "03", and
  // a non-number becomes "00", which DayFieldValidate refuses.
  if (Trim(text).empty()) return f.clear();
  f.setAsString(two(toInt(text)));
}

void TdmRadical::DayFieldValidate(Field& f) {
  if (!editing(f) || f.asString().empty()) return;
  int d = toInt(f.asString());
  // The range is 1-31 for every month, so "31" passes here even for a month with fewer days.
  if (d < 1 || d > 31) Fail("000005");
}

// Months are typed exactly like days, and only their check differs.
void TdmRadical::MonthFieldSetText(Field& f, const std::string& text) { DayFieldSetText(f, text); }

void TdmRadical::MonthFieldValidate(Field& f) {
  if (!editing(f) || f.asString().empty()) return;
  int m = toInt(f.asString());
  if (m < 1 || m > 12) Fail("100002");
}

// --- dates

std::string TdmRadical::DateFieldEditMask() const {
  // Modes 2 and 3 put the two-digit parts first and the year last, and every other mode puts the
  // year first. For example, mode 1 with "/" gives "9999/99/99;1; ".
  std::string y = yearPart(DateMode), s = DateSeparator;
  if (DateMode == 2 || DateMode == 3) return "99" + s + "99" + s + y + ";1; ";
  return y + s + "99" + s + "99;1; ";
}

void TdmRadical::DateFieldGetText(Field& f, std::string& text, bool) {
  text.clear();
  if (f.isNull()) return;
  // Date-time columns are formatted from their value. A string column is formatted only when it
  // holds a valid storage date, and otherwise its raw text is shown, so bad stored data stays
  // visible.
  if (isDateTimeType(f.dataType())) {
    text = DateToText(DateMode, DateSeparator, f.asDateTime());
    return;
  }
  std::string s = f.asString();
  if (s.empty() || !IsValidStorageDate(s)) {
    text = s;
    return;
  }
  text = DateToText(DateMode, DateSeparator, StorageToDate(s));
}

void TdmRadical::DateFieldSetText(Field& f, const std::string& text) {
  // Only a blank mask empties the field: typed digits that make no date are
  // refused, so the user sees why instead of losing what was typed.
  bool typed =
      std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  // A date-time column takes the parsed value when it is positive. Otherwise typed digits make the
  // input fail, and a mask with no digits clears the field.
  if (isDateTimeType(f.dataType())) {
    double d = TextToDate(text, DateMode, DateSeparator);
    if (d > 0) return f.setAsDateTime(d);
    if (typed) Fail("000005");
    return f.clear();
  }
  // For string columns "0" means the text made no date. With digits typed that fails, and without
  // digits the field gets an empty string, not null.
  std::string s = ShownDateToStorage(text, DateMode, DateSeparator);
  if (s == "0" && typed) Fail("000005");
  f.setAsString(s == "0" ? std::string() : s);
}

void TdmRadical::DateFieldValidate(Field& f) {
  // Date-time columns are skipped because DateFieldSetText already refused text that parses to no
  // date.
  if (!editing(f) || f.isNull() || isDateTimeType(f.dataType())) return;
  std::string s = f.asString();
  if (s.empty()) return;
  if (!IsValidStorageDate(s)) Fail("000005");
}

// Binds the mask and all three handlers to this object. The handlers capture this, so they must
// not fire after it is destroyed.
void TdmRadical::BindDateField(Field& f) {
  f.setEditMask(DateFieldEditMask());
  f.OnGetText = [this](Field& x, std::string& t, bool d) { DateFieldGetText(x, t, d); };
  f.OnSetText = [this](Field& x, const std::string& t) { DateFieldSetText(x, t); };
  f.OnValidate = [this](Field& x) { DateFieldValidate(x); };
}

void TdmRadical::DateTimeFieldGetText(Field& f, std::string& text, bool) {
  text.clear();
  if (f.isNull()) return;
  if (isDateTimeType(f.dataType())) {
    text = DateTimeToText(DateMode, DateSeparator, f.asDateTime());
    return;
  }
  std::string s = f.asString();
  if (s.empty()) return;
  // A zero from StorageToDateTime means the string is not a stored date-time, so its raw text is
  // shown instead.
  double d = StorageToDateTime(s);
  text = d != 0 ? DateTimeToText(DateMode, DateSeparator, d) : s;
}

// --- month-day MMDD

std::string TdmRadical::MDFieldEditMask() const { return "99" + DateSeparator + "99;1; "; }

void TdmRadical::MDFieldGetText(Field& f, std::string& text, bool) {
  std::string s = f.asString();
  text.clear();
  // Stored MMDD shows day first in mode 3 and month first in other modes, so "1225" in mode 3 with
  // "/" shows as "25/12". A value shorter than four characters shows empty.
  if (f.isNull() || s.size() < 4) return;
  std::string m = s.substr(0, 2), d = s.substr(2, 2);
  text = DateMode == 3 ? d + DateSeparator + m : m + DateSeparator + d;
}

void TdmRadical::MDFieldSetText(Field& f, const std::string& text) {
  // The blank mask is built from the current separator, so it matches only while DateSeparator is
  // unchanged.
  if (text == "  " + DateSeparator + "  ") return f.clear();
  auto sep = text.find(DateSeparator);
  std::string a = text.substr(0, sep),
              b = sep == std::string::npos ? "" : text.substr(sep + DateSeparator.size());
  int first = toInt(a), second = toInt(b);
  // Mode 3 swaps the parts back, so the stored form is always month then day: "25/12" in mode 3 is
  // stored as "1225".
  int month = DateMode == 3 ? second : first, day = DateMode == 3 ? first : second;
  f.setAsString(two(month) + two(day));
}

void TdmRadical::MDFieldValidate(Field& f) {
  if (!editing(f) || f.asString().empty()) return;
  // The stored MMDD is prefixed with the current year and checked as a full date, so whether
  // "0229" passes depends on this year.
  if (!IsValidStorageDate(currentYear() + f.asString())) Fail("000005");
}

// --- year-month YYYYMM

std::string TdmRadical::YMFieldEditMask() const {
  std::string y = yearPart(DateMode), s = DateSeparator;
  if (DateMode == 2 || DateMode == 3) return "99" + s + y + ";1; ";
  return y + s + "99;1; ";
}

void TdmRadical::YMFieldGetText(Field& f, std::string& text, bool) {
  text.clear();
  std::string s = f.asString();
  // Values shorter than six characters, or with a zero year or month, show empty.
  if (f.isNull() || s.size() < 6) return;
  int year = toInt(s.substr(0, 4));
  std::string month = s.substr(4, 2);
  if (year <= 0 || toInt(month) <= 0) return;
  // For stored "202403": modes 2 and 3 show "03/2024", mode 4 subtracts 1911 and shows "113/03",
  // mode 5 pads the result to three digits, and other modes show "2024/03".
  switch (DateMode) {
    case 2:
    case 3:
      text = month + DateSeparator + std::to_string(year);
      break;
    case 4:
      text = std::to_string(year - 1911) + DateSeparator + month;
      break;
    case 5:
      text = ZeroPad(year - 1911, 3) + DateSeparator + month;
      break;
    default:
      text = std::to_string(year) + DateSeparator + month;
  }
}

void TdmRadical::YMFieldSetText(Field& f, const std::string& text) {
  auto sep = text.find(DateSeparator);
  std::string a = Trim(text.substr(0, sep)),
              b = sep == std::string::npos ? "" : Trim(text.substr(sep + DateSeparator.size()));
  // This is a text comparison, so a part that is empty, exactly "0", or sorts before "0" stores an
  // empty string.
  if (!(a > "0") || !(b > "0")) return f.setAsString("");
  std::string year, month;
  if (DateMode == 2 || DateMode == 3) {
    month = a;
    year = b;
  } else {
    year = a;
    month = b;
  }
  // Modes 4 and 5 add 1911 back before padding, so "113/3" is stored as "202403".
  if (DateMode == 4 || DateMode == 5) year = std::to_string(toInt(year) + 1911);
  f.setAsString(PadLeft(year, 4, '0') + PadLeft(month, 2, '0'));
}

void TdmRadical::YMFieldValidate(Field& f) {
  if (!editing(f) || f.asString().empty()) return;
  std::string s = f.asString();
  int year = s.size() >= 4 ? toInt(s.substr(0, 4)) : 0;
  // The year must be 1753-9999 and the value at least six characters long (failing with 200820)
  // before the month is checked against 1-12.
  if (s.size() < 6 || year < 1753 || year > 9999) Fail("200820");
  int month = toInt(s.substr(4, 2));
  if (month < 1 || month > 12) Fail("100002");
}

// --- year YYYY

std::string TdmRadical::YearFieldEditMask() const { return yearPart(DateMode) + ";1; "; }

void TdmRadical::YearFieldGetText(Field& f, std::string& text, bool) {
  text.clear();
  if (f.isNull() || f.asString().empty()) return;
  int year = toInt(f.asString());
  // Stored "2024" shows as "113" in mode 4, as a three-digit "113" in mode 5 and as "2024"
  // otherwise.
  if (DateMode == 4)
    text = std::to_string(year - 1911);
  else if (DateMode == 5)
    text = ZeroPad(year - 1911, 3);
  else
    text = ZeroPad(year, 4);
}

void TdmRadical::YearFieldSetText(Field& f, const std::string& text) {
  // Modes 1-3 store the number padded to four digits, and modes 4 and 5 add 1911 first. Any other
  // mode stores an empty string. Empty text parses as 0, giving "0000" or "1911".
  int n = toInt(text);
  if (DateMode >= 1 && DateMode <= 3)
    f.setAsString(ZeroPad(n, 4));
  else if (DateMode == 4 || DateMode == 5)
    f.setAsString(ZeroPad(n + 1911, 4));
  else
    f.setAsString("");
}

// --- percent

void TdmRadical::PercentFieldGetText(Field& f, std::string& text, bool) {
  text.clear();
  if (f.isNull()) return;
  char buf[64];
  // The stored fraction is multiplied by 100 and shown with two decimals, so 0.125 shows as
  // "12.50%".
  std::snprintf(buf, sizeof buf, "%3.2f%%", f.asFloat() * 100);
  text = buf;
}

void TdmRadical::PercentFieldSetText(Field& f, const std::string& text) {
  // Only the text before '%' counts, and spaces around the dot left by the mask are dropped: "12 .
  // 5 %" becomes "12.5" and is stored as 0.125. Unparsable text stores 0.
  std::string number = Trim(text.substr(0, text.find('%')));
  auto dot = number.find('.');
  if (dot != std::string::npos)
    number = Trim(number.substr(0, dot)) + "." + Trim(number.substr(dot + 1));
  f.setAsFloat(Variant(number).toFloatDef(0) / 100);
}

// --- duration in seconds

void TdmRadical::SecondFldGetText(Field& f, std::string& text, bool) {
  text = f.isNull() ? std::string() : SecondsToSpan(f.asInteger());
}

void TdmRadical::SecondFldSetText(Field& f, const std::string& text) {
  // A bare "0" is accepted as zero seconds without having to match the full span format.
  if (Trim(text) == "0") return f.setAsInteger(0);
  auto parts = std::vector<std::string>{GetField(text, ":", 1), GetField(text, ":", 2),
                                        GetField(text, ":", 3)};
  auto h = ParseInt(Trim(parts[0])), m = ParseInt(Trim(parts[1])), s = ParseInt(Trim(parts[2]));
  // The text must be exactly ten characters, as in "0001:30:00", with parsable parts, hours not
  // negative and minutes and seconds 0-59, or it fails with 100187.
  if (text.size() != 10 || !h || !m || !s || *h < 0 || *m < 0 || *m > 59 || *s < 0 || *s > 59)
    Fail("100187");
  std::string span = ZeroPad(*h, 4) + ":" + two(*m) + ":" + two(*s);
  // The span is rebuilt as HHHH:MM:SS and turned into seconds by AddTimeSpans with a zero span.
  // The first result element is stored, or 0 when it is not an integer.
  f.setAsInteger(AddTimeSpans(span, "0000:00:00", 1)[0].toIntDef(0));
}

// --- numbers

std::string TdmRadical::NumberFieldDisplayFormat(int decimals) {
  // With no decimals up to seven optional digits are shown. Otherwise the decimals are fixed zeros
  // capped at 11, so 3 gives "#,##0.000".
  if (decimals <= 0) return "#,##0.#######";
  return "#,##0." + std::string(static_cast<size_t>(std::min(decimals, 11)), '0');
}

// --- code look-ups

bool TdmRadical::CodeLookup(Field& f, const std::string& text, const Variant& keys,
                            const std::string& queryNo, const std::string& table) {
  // Keys are converted to storage form one by one when an array is given. When no keys are given,
  // the typed text itself becomes the only key.
  std::string stored = Window().ToStorage(text);
  std::vector<Variant> k;
  if (keys.isArray()) {
    for (int i = keys.lowBound(); i <= keys.highBound(); ++i)
      k.push_back(Variant(Window().ToStorage(keys[i].toString())));
  } else {
    k.push_back(Variant(keys.isEmpty() ? stored : Window().ToStorage(keys.toString())));
  }
  TLookupCaller caller;
  caller.Text = stored;
  Variant answer =
      Broker().GetLookupData(table, queryNo, Variant::arrayOf(std::move(k)), 0, caller);
  // An answer with a row names the code; no row leaves the typed text for the
  // field's own check to judge.
  if (answer.isArray() && answer.elementCount() > 0) {
    const Variant& row = answer[answer.lowBound()];
    // The field takes the first element of the first row, or the row itself when it is not an
    // array.
    f.setValue(row.isArray() ? row[row.lowBound()] : row);
  } else {
    f.setAsString(stored);
  }
  // Focus goes back to the field either way, and the result is true whether or not a row was
  // found.
  f.focusControl();
  return true;
}

void TdmRadical::BarCodeFieldSetText(Field& f, const std::string& text, const Variant& keys,
                                     const std::string& queryNo, const std::string& table) {
  // Empty text makes the field null, unlike the other look-ups, which store an empty string.
  if (text.empty()) return f.clear();
  std::string sw = Setting("SYS053");
  std::string q = queryNo.empty() ? "63" : queryNo, t = table.empty() ? "INVMB" : table;
  // Setting "1" stores the text unchanged, "2" uses the query one above the base (default "63"
  // becomes "64"), and "3" uses the base query. Any other setting leaves the field as it was.
  if (sw == "1") return f.setAsString(Window().ToStorage(text));
  if (sw == "2")
    CodeLookup(f, text, keys, std::to_string(toInt(q) + 1), t);
  else if (sw == "3")
    CodeLookup(f, text, keys, q, t);
}

void TdmRadical::CostFieldSetText(Field& f, const std::string& text, const Variant& keys,
                                  const std::string& queryNo, const std::string& table) {
  if (text.empty()) return f.setAsString("");
  std::string sw = Setting("SYS056");
  std::string q = queryNo.empty() ? "66" : queryNo, t = table.empty() ? "ACTMA" : table;
  if (sw == "1") return f.setAsString(Window().ToStorage(text));
  // Every setting other than "1" and "2" falls through to the base query, default "66".
  CodeLookup(f, text, keys, sw == "2" ? std::to_string(toInt(q) + 1) : q, t);
}

void TdmRadical::CustomerFieldSetText(Field& f, const std::string& text) {
  if (text.empty()) return f.setAsString("");
  std::string sw = Setting("SYS054");
  if (sw == "1") return f.setAsString(Window().ToStorage(text));
  // The query number is fixed by the setting ("62" for "2", "61" otherwise), and the table is
  // always COPMA.
  CodeLookup(f, text, Variant(), sw == "2" ? "62" : "61", "COPMA");
}

void TdmRadical::ProviderFieldSetText(Field& f, const std::string& text,
                                      const std::string& queryNo) {
  if (text.empty()) return f.setAsString("");
  std::string sw = Setting("SYS055");
  if (sw == "1") return f.setAsString(Window().ToStorage(text));
  // With setting "2" the query is one above the caller's number, and an empty number parses as 0,
  // giving "1".
  CodeLookup(f, text, Variant(), sw == "2" ? std::to_string(toInt(queryNo) + 1) : queryNo, "PURMA");
}

}  // namespace kv
