/*
 * Implements Field's conversions between the Variant a record stores and the typed getters, edit
 * text and display text that controls use, plus the number and date formatters declared beside it.
 * Reads and writes of the value go through the owning ClientDataSet (fieldValue, setFieldValue,
 * fieldOldValue), so a Field itself keeps only its definition and display settings. Typed text
 * passes through coerce, which maps input onto the storage kind of the field's type and raises
 * DataSetError naming the field. Dates are doubles counting days since 1899-12-30, with the time
 * of day as the fraction. Display setters report to the owner through fieldLayoutChanged.
 */
#include "platform/dataset/Field.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Dispatch.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

namespace kv {

namespace {

// Only spaces and tabs are stripped; other whitespace stays and makes the number parsers below
// fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Cuts UTF-8 text to at most n code points.
std::string cutChars(std::string s, int n) {
  // Continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted. Example: "héllo"
  // with n=2 stops at the byte of the first 'l' and keeps "hé" without splitting the two-byte 'é'.
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen++ == n) {
      s.resize(i);
      break;
    }
  }
  return s;
}

bool parseDouble(std::string_view text, double& out) {
  std::string t(trim(text));
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(t.c_str(), &end);
  // The whole trimmed text must be consumed, so "12abc" fails. Overflow and infinite or NaN
  // results are rejected as well, so "inf" and "nan" fail too.
  return end == t.c_str() + t.size() && errno != ERANGE && std::isfinite(out);
}

bool parseInt(std::string_view text, int64_t& out) {
  std::string t(trim(text));
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 10 only; out is left untouched on failure.
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size() || errno == ERANGE) return false;
  out = v;
  return true;
}

// Days since 1899-12-30 <-> civil date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted in the previous year, so a leap day falls at the end of the
  // shifted year and the day-of-year formula needs no leap test. The last two constants move the
  // zero point to 1899-12-30; 1899-12-30 gives 0 and 1900-01-01 gives 2.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of daysFromCivil: the same two offsets are undone first, then the 400-year cycle is
  // split into year, month and day.
  z -= 25569;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// "yyyy-mm-dd", "yyyy/mm/dd", optionally followed by " hh:nn[:ss]"; or "hh:nn[:ss]".
bool parseDateTime(std::string_view text, double& out) {
  std::string t(trim(text));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  int used = 0;
  // "." is accepted as a separator too, but both separators must match, so "2024-01/05" is not a
  // date. %n records how much text the date used, so the rest can be read as a time.
  if (std::sscanf(t.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &mo, &sep2, &d, &used) == 5 &&
      (sep1 == '-' || sep1 == '/' || sep1 == '.') && sep2 == sep1) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    double days = static_cast<double>(daysFromCivil(y, mo, d));
    std::string_view rest = trim(std::string_view(t).substr(used));
    if (!rest.empty()) {
      std::string r(rest);
      int n = std::sscanf(r.c_str(), "%2d:%2d:%2d", &h, &mi, &s);
      // A trailing time needs at least hours and minutes; seconds default to 0. Example:
      // "2024-01-01 12:00" is that day plus 0.5.
      if (n < 2 || h > 23 || mi > 59 || s > 59) return false;
    }
    out = days + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
  }
  int n = std::sscanf(t.c_str(), "%2d:%2d:%2d", &h, &mi, &s);
  // The ':' test keeps a plain number, which has no colon, out of the time branch so it can fall
  // through to parseDouble as a raw day count.
  if (n >= 2 && t.find(':') != std::string::npos) {
    if (h > 23 || mi > 59 || s > 59) return false;
    out = (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
  }
  return parseDouble(t, out);
}

}  // namespace

std::string formatDateTime(std::string_view f, double days) {
  int64_t whole = static_cast<int64_t>(std::floor(days));
  // The fraction is rounded to whole seconds; a value such as 1.9999999 rounds to 86400 and is
  // carried into the next day as 00:00:00. Negative values floor downwards, so -0.25 is 18:00 on
  // 1899-12-29.
  int64_t secs = std::llround((days - static_cast<double>(whole)) * 86400.0);
  if (secs >= 86400) {
    ++whole;
    secs -= 86400;
  }
  int y, m, d;
  civilFromDays(whole, y, m, d);
  const int hh = static_cast<int>(secs / 3600), nn = static_cast<int>(secs / 60 % 60),
            ss = static_cast<int>(secs % 60);
  std::string out;
  char buf[16];
  bool afterHour = false;
  for (size_t i = 0; i < f.size();) {
    auto run = [&](char c) {
      size_t k = i;
      while (k < f.size() && (f[k] == c || f[k] == c - 32 || f[k] == c + 32)) ++k;
      return k - i;
    };
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    // Quoted text is copied without the quotes; an unclosed quote runs to the end of the format.
    if (c == '"' || c == '\'') {
      size_t e = f.find(f[i], i + 1);
      if (e == std::string_view::npos) e = f.size();
      out.append(f.substr(i + 1, e - i - 1));
      i = e + 1;
      continue;
    }
    // A run is a sequence of the same letter in either case; its length chooses padding, and "yyy"
    // or longer selects the four-digit year.
    size_t n = (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's') ? run(c) : 0;
    if (n == 0) {
      out += f[i++];
      continue;
    }
    int v = 0, width = n >= 2 ? 2 : 1;
    switch (c) {
      case 'y':
        v = n >= 3 ? y : y % 100;
        width = n >= 3 ? 4 : 2;
        break;
      case 'm':
        // An "m" run right after an "h" run means minutes. Literals such as ':' take the continue
        // above without resetting afterHour, so "hh:mm" prints hours and minutes.
        v = afterHour ? nn : m;
        break;
      case 'd':
        v = d;
        break;
      case 'h':
        v = hh;
        break;
      case 'n':
        v = nn;
        break;
      case 's':
        v = ss;
        break;
    }
    // Any other letter run clears afterHour, so "dd/mm" still prints the month.
    afterHour = c == 'h';
    // Width 2 pads to two digits ("05"); a single letter prints no padding ("5").
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
    i += n;
  }
  return out;
}

std::string formatFloat(std::string_view format, double value) {
  if (format.empty()) return floatToText(value);
  // Sections: positive;negative;zero.
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      // A ';' inside quotes does not split, so quoted literals may contain it.
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  std::string_view sec = sections[0];
  bool addMinus = value < 0;
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    // A non-empty negative section supplies its own sign or brackets, so no minus is added.
    sec = sections[1];
    addMinus = false;
  }
  double v = std::fabs(value);

  std::string prefix, suffix;
  int minInt = 0, minDec = 0, maxDec = 0;
  bool thousands = false, seenPoint = false, seenDigit = false;
  quote = 0;
  for (size_t i = 0; i < sec.size(); ++i) {
    char c = sec[i];
    // Literals before the first placeholder or point go into prefix, later ones into suffix.
    std::string& lit = seenDigit ? suffix : prefix;
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        lit += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!suffix.empty()) continue;  // placeholders after literals are ignored
      seenDigit = true;
      if (seenPoint) {
        ++maxDec;
        // minDec is the position of the last '0' after the point; each '#' only raises maxDec.
        // Example: "#,##0.0#" gives minInt 1, minDec 1, maxDec 2, thousands on.
        if (c == '0') minDec = maxDec;
      } else if (c == '0') {
        ++minInt;
      }
    } else if (c == ',' && !seenPoint && suffix.empty()) {
      thousands = true;
    } else if (c == '.' && !seenPoint && suffix.empty()) {
      seenPoint = true;
      seenDigit = true;
    } else {
      lit += c;
    }
  }
  char buf[512];
  // The value is rounded to maxDec decimals here; all later steps work on these digits.
  std::snprintf(buf, sizeof buf, "%.*f", maxDec, v);
  std::string num = buf;
  std::string ip = num, fp;
  if (auto dot = num.find('.'); dot != std::string::npos) {
    ip = num.substr(0, dot);
    fp = num.substr(dot + 1);
  }
  while (static_cast<int>(fp.size()) > minDec && !fp.empty() && fp.back() == '0') fp.pop_back();
  // Zero is judged on the rounded digits, so -0.001 with "0.00" counts as zero and prints "0.00"
  // without a minus, or uses the third section.
  bool isZero = ip.find_first_not_of('0') == std::string::npos &&
                fp.find_first_not_of('0') == std::string::npos;
  if (isZero && sections.size() >= 3 && !sections[2].empty()) return formatFloat(sections[2], 0.0);
  if (isZero) addMinus = false;
  // Leading zeros are removed and then padded back to minInt; with "#.##" the value 0.5 prints
  // ".5".
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
  while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
  if (thousands && ip.size() > 3) {
    std::string g;
    int cnt = 0;
    for (auto it = ip.rbegin(); it != ip.rend(); ++it) {
      // A comma goes before every third digit counted from the right.
      if (cnt && cnt % 3 == 0) g.insert(g.begin(), ',');
      g.insert(g.begin(), *it);
      ++cnt;
    }
    ip = g;
  }
  std::string out = prefix;
  // The minus goes before the prefix: "$#,##0" with -1234 gives "-$1,234".
  if (addMinus) out.insert(out.begin(), '-');
  out += ip;
  if (!fp.empty()) out += "." + fp;
  return out + suffix;
}

// ---------------------------------------------------------------- Field

Field::Field(ClientDataSet& owner, std::string name, FieldType type, int size, FieldKind kind)
    : owner_(&owner), name_(std::move(name)), type_(type), size_(size), kind_(kind) {}

void Field::setDisplayLabel(std::string s) {
  label_ = std::move(s);
  // Unlike setVisible, this notifies the owner even when the label is unchanged.
  owner_->fieldLayoutChanged();
}

void Field::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  owner_->fieldLayoutChanged();
}

int Field::displayWidth() const {
  if (displayWidth_ >= 0) return displayWidth_;
  // A text field without a size reserves 20 characters.
  if (isTextType(type_)) return size_ > 0 ? size_ : 20;
  if (type_ == FieldType::Boolean) return 5;
  if (isDateTimeType(type_)) return type_ == FieldType::DateTime ? 18 : 10;
  return 10;
}

void Field::setDisplayWidth(int w) {
  displayWidth_ = w;
  owner_->fieldLayoutChanged();
}

int Field::index() const {
  const auto& fs = owner_->fields();
  // Linear search over the owner's fields; -1 when this field is not among them.
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i] == this) return static_cast<int>(i);
  return -1;
}

void Field::setIndex(int position) { owner_->moveField(*this, position); }

void Field::setDisplayFormat(std::string f) {
  displayFormat_ = std::move(f);
  owner_->fieldLayoutChanged();
}

bool Field::canModify() const {
  // Both the field's own flag and the dataset's readOnly block editing.
  if (readOnly_ || owner_->readOnly) return false;
  if (kind_ == FieldKind::Lookup || kind_ == FieldKind::Aggregate || kind_ == FieldKind::Calculated)
    return false;
  return type_ != FieldType::DataSet && type_ != FieldType::Aggregate;
}

Variant Field::value() const { return owner_->fieldValue(*this); }
void Field::setValue(const Variant& v) { owner_->setFieldValue(*this, v); }
bool Field::isNull() const { return value().isEmptyOrNull(); }
Variant Field::oldValue() const { return owner_->fieldOldValue(*this); }

void Field::focusControl() { owner_->dataEvent(DataEvent::FocusControl, this); }

bool Field::isEmptyValue() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return true;
  return v.type() == VarType::Text && v.text().empty();
}

Variant Field::coerce(const Variant& v) const {
  // Empty or null input gives null for every type, before any type rule runs.
  if (v.isEmptyOrNull()) return Variant(Null);
  // fail always throws; its Variant return type only lets each branch write "return fail(...)".
  auto fail = [&](const char* what) -> Variant {
    throw DataSetError("'" + (v.isText() ? v.toString() : std::string(varTypeName(v.type()))) +
                       "' is not a valid " + what + " value for field '" + name_ + "'");
  };
  if (isTextType(type_)) {
    std::string s = v.type() == VarType::Text ? v.text() : v.toString();
    // Memo is never cut; other text types keep at most size_ code points, not bytes.
    if (size_ > 0 && type_ != FieldType::Memo) s = cutChars(std::move(s), size_);
    return Variant(std::move(s));
  }
  if (isBinaryType(type_)) return Variant(v.toString());
  if (isIntegerType(type_)) {
    int64_t i = 0;
    switch (v.type()) {
      case VarType::Int:
        i = v.toInt();
        break;
      case VarType::Bool:
        i = v.toBool();
        break;
      case VarType::Float:
      case VarType::DateTime: {
        double d = v.type() == VarType::Float ? v.toFloat() : v.toDateTime();
        // The bound keeps llround within int64. Example: 2.5 rounds to 3 and true becomes 1.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return fail("integer");
        i = std::llround(d);
        break;
      }
      case VarType::Text:
      case VarType::WideText: {
        std::string t = v.toString();
        if (trim(t).empty()) return Variant(Null);
        if (!parseInt(t, i)) return fail("integer");
        break;
      }
      default:
        return fail("integer");
    }
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    if (type_ == FieldType::SmallInt) lo = -32768, hi = 32767;
    if (type_ == FieldType::Word) lo = 0, hi = 65535;
    if (type_ == FieldType::Integer || type_ == FieldType::AutoInc) lo = INT32_MIN, hi = INT32_MAX;
    // Example: "70000" into a SmallInt raises, naming the range -32768 to 32767.
    if (i < lo || i > hi)
      throw DataSetError(std::to_string(i) + " is not a valid value for field '" + name_ +
                         "'. The allowed range is " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return Variant(static_cast<long long>(i));
  }
  if (isFloatType(type_) || isDateTimeType(type_)) {
    double d = 0;
    switch (v.type()) {
      case VarType::Int:
        d = static_cast<double>(v.toInt());
        break;
      case VarType::Float:
        d = v.toFloat();
        break;
      case VarType::DateTime:
        d = v.toDateTime();
        break;
      case VarType::Bool:
        d = v.toBool();
        break;
      case VarType::Text:
      case VarType::WideText: {
        std::string t = v.toString();
        if (trim(t).empty()) return Variant(Null);
        bool ok = isDateTimeType(type_) ? parseDateTime(t, d) : parseDouble(t, d);
        if (!ok) return fail(isDateTimeType(type_) ? "date and time" : "floating point");
        break;
      }
      default:
        return fail("floating point");
    }
    if (!std::isfinite(d)) return fail("floating point");
    // Date keeps only the day and Time only the fraction: 45000.75 gives 45000 and 0.75; for
    // -1.25, Time gives 0.75.
    if (type_ == FieldType::Date) d = std::floor(d);
    if (type_ == FieldType::Time) d = d - std::floor(d);
    return isDateTimeType(type_) ? Variant::dateTime(d) : Variant(d);
  }
  if (type_ == FieldType::Boolean) {
    if (v.isText()) {
      std::string t(trim(v.toString()));
      if (t.empty()) return Variant(Null);
      if (sameText(t, "true") || sameText(t, "t") || sameText(t, "y") || sameText(t, "yes") ||
          t == "1")
        return Variant(true);
      if (sameText(t, "false") || sameText(t, "f") || sameText(t, "n") || sameText(t, "no") ||
          t == "0")
        return Variant(false);
      return fail("boolean");
    }
    try {
      return Variant(v.toBool());
    } catch (const VariantError&) {
      return fail("boolean");
    }
  }
  // Variant and Object fields store the input unchanged; any remaining type raises.
  if (type_ == FieldType::Variant || type_ == FieldType::Object) return v;
  throw DataSetError("Field '" + name_ + "' of type " + fieldTypeName(type_) +
                     " holds no value of its own");
}

std::string Field::asString() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return {};
  if (type_ == FieldType::Boolean) return v.toBool() ? "True" : "False";
  if (isDateTimeType(type_)) {
    double d = v.toDateTime();
    if (type_ == FieldType::Date) return formatDateTime("yyyy-mm-dd", d);
    if (type_ == FieldType::Time) return formatDateTime("hh:nn:ss", d);
    // A DateTime on an exact day is shown without a time part.
    return formatDateTime(d == std::floor(d) ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", d);
  }
  try {
    return v.toString();
  } catch (const VariantError&) {
    return {};
  }
}

void Field::setAsString(std::string_view s) {
  // Blank text for a non-text, non-binary field stores null directly; text and binary fields keep
  // blanks as typed.
  if (!isTextType(type_) && !isBinaryType(type_) && trim(s).empty()) {
    setValue(Variant(Null));
    return;
  }
  setValue(coerce(Variant(s)));
}

int64_t Field::asInteger() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return 0;
  if (v.type() == VarType::Float || v.type() == VarType::DateTime) {
    double d = v.type() == VarType::Float ? v.toFloat() : v.toDateTime();
    // Floats and dates round to the nearest integer; null gives 0 above.
    return std::llround(d);
  }
  try {
    return v.toInt();
  } catch (const VariantError&) {
    throw DataSetError("'" + v.toString() + "' is not a valid integer value for field '" + name_ +
                       "'");
  }
}

double Field::asFloat() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return 0;
  try {
    return v.type() == VarType::DateTime ? v.toDateTime() : v.toFloat();
  } catch (const VariantError&) {
    throw DataSetError("'" + v.toString() + "' is not a valid floating point value for field '" +
                       name_ + "'");
  }
}

bool Field::asBoolean() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return false;
  // Text is read with the same words coerce accepts for a Boolean field, so "yes" is true and
  // "maybe" raises.
  if (v.isText()) return coerceBool(v);
  return v.toBool();
}

bool Field::coerceBool(const Variant& v) const {
  // A temporary Boolean field with this field's owner and name reuses coerce's rules, and its
  // error names this field.
  Field probe(*owner_, name_, FieldType::Boolean, 0, FieldKind::Data);
  Variant b = probe.coerce(v);
  return !b.isEmptyOrNull() && b.toBool();
}

double Field::asDateTime() const {
  Variant v = value();
  if (v.isEmptyOrNull()) return 0;
  if (v.isText()) {
    double d = 0;
    // Text values are parsed with the same rules as typed dates, so a time-only text gives a
    // fraction below 1.
    if (!parseDateTime(v.toString(), d))
      throw DataSetError("'" + v.toString() + "' is not a valid date and time for field '" + name_ +
                         "'");
    return d;
  }
  return v.type() == VarType::DateTime ? v.toDateTime() : v.toFloat();
}

std::string Field::formatValue(const std::string& format) const {
  Variant v = value();
  if (v.isEmptyOrNull()) return {};
  if (!format.empty()) {
    // A format applies only to numeric and date types; integers are formatted through asFloat.
    // Other types ignore it and use asString.
    if (isNumericType(type_)) return formatFloat(format, asFloat());
    if (isDateTimeType(type_)) return formatDateTime(format, asDateTime());
  }
  return asString();
}

std::string Field::text() const {
  if (OnGetText) {
    std::string t = asString();
    // The handler receives asString prefilled and may replace it; edit format is not used while
    // OnGetText is set. const_cast is needed because the handler takes a non-const Field.
    OnGetText(const_cast<Field&>(*this), t, false);
    return t;
  }
  return formatValue(editFormat_);
}

std::string Field::displayText() const {
  if (OnGetText) {
    std::string t = asString();
    OnGetText(const_cast<Field&>(*this), t, true);
    return t;
  }
  return formatValue(displayFormat_);
}

void Field::setText(std::string_view s) {
  if (OnSetText) {
    // The handler replaces setAsString entirely and must store any value itself.
    OnSetText(*this, std::string(s));
    return;
  }
  setAsString(s);
}

}  // namespace kv
