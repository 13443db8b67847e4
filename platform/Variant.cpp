/*
 * Implements the tagged value type. The index of the std::variant storage is the type tag; arrays
 * are held through a unique_ptr and deep-copied, while objects are held through a shared_ptr and
 * shared on copy. Conversions branch on type() and throw VariantError naming both types. Text
 * parsing accepts decimal numbers, '$' or '0x' hex and floating-point forms. The UTF-8/UTF-16
 * converters replace malformed input with U+FFFD instead of failing.
 */
#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/Dispatch.h"

namespace kv {

// Names used in conversion error messages; a value outside the enum reads as "Unknown".
const char* varTypeName(VarType t) {
  switch (t) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Bool:
      return "Boolean";
    case VarType::Int:
      return "Integer";
    case VarType::Float:
      return "Double";
    case VarType::DateTime:
      return "Date";
    case VarType::Text:
      return "String";
    case VarType::WideText:
      return "OleStr";
    case VarType::Array:
      return "Array";
    case VarType::Object:
      return "Dispatch";
  }
  return "Unknown";
}

Variant::Variant(const Variant& o) {
  // An array is deep-copied so two variants never share elements; every other alternative, the
  // object pointer included, is copied through the visitor.
  if (auto* a = std::get_if<std::unique_ptr<VariantArray>>(&o.v_)) {
    v_ = std::make_unique<VariantArray>(**a);
  } else {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (!std::is_same_v<T, std::unique_ptr<VariantArray>>) v_ = x;
        },
        o.v_);
  }
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // Copies first and then move-assigns, so *this is untouched if copying an array throws.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant Variant::dateTime(double days) {
  Variant v;
  v.v_ = DateTag{days};
  return v;
}

Variant Variant::array(int lo, int hi) {
  Variant v;
  auto a = std::make_unique<VariantArray>();
  a->dims = 1;
  a->lo[0] = lo;
  // A high bound below lo is clamped to lo - 1, which gives zero elements: array(1, -5) has bounds
  // 1..0 and a count of 0.
  a->hi[0] = hi < lo - 1 ? lo - 1 : hi;
  a->items.resize(static_cast<size_t>(a->count(0)));
  v.v_ = std::move(a);
  return v;
}

Variant Variant::array2(int lo0, int hi0, int lo1, int hi1) {
  Variant v;
  auto a = std::make_unique<VariantArray>();
  a->dims = 2;
  a->lo[0] = lo0;
  a->hi[0] = hi0 < lo0 - 1 ? lo0 - 1 : hi0;
  a->lo[1] = lo1;
  a->hi[1] = hi1 < lo1 - 1 ? lo1 - 1 : hi1;
  // Row-major storage sized count0 * count1: array2(0,1,0,2) holds 2 * 3 = 6 empty elements.
  a->items.resize(static_cast<size_t>(a->count(0)) * static_cast<size_t>(a->count(1)));
  v.v_ = std::move(a);
  return v;
}

Variant Variant::arrayOf(std::vector<Variant> values) {
  // An empty vector gives bounds 0..-1; the items are then replaced as a whole, so their count
  // matches the bounds.
  Variant v = array(0, static_cast<int>(values.size()) - 1);
  std::get<std::unique_ptr<VariantArray>>(v.v_)->items = std::move(values);
  return v;
}

VarType Variant::type() const {
  // The cases follow the order of the Storage alternatives; index 9, the Dispatch pointer, is
  // handled by default.
  switch (v_.index()) {
    case 0:
      return VarType::Empty;
    case 1:
      return VarType::Null;
    case 2:
      return VarType::Bool;
    case 3:
      return VarType::Int;
    case 4:
      return VarType::Float;
    case 5:
      return VarType::DateTime;
    case 6:
      return VarType::Text;
    case 7:
      return VarType::WideText;
    case 8:
      return VarType::Array;
    default:
      return VarType::Object;
  }
}

bool Variant::isNumeric() const {
  auto t = type();
  return t == VarType::Int || t == VarType::Float || t == VarType::Bool;
}

std::string floatToText(double d) {
  // NaN and the infinities get fixed upper-case words instead of the lower-case forms that
  // to_chars writes.
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  // With no format argument, to_chars writes the shortest text that reads back as the same double,
  // so 0.1 prints as "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  // Upper-case exponent as the platform prints it ("1E-5").
  for (auto& c : s)
    if (c == 'e') c = 'E';
  return s;
}

namespace {

[[noreturn]] void cannotConvert(VarType from, const char* to) {
  throw VariantError(std::string("Could not convert variant of type (") + varTypeName(from) +
                     ") into type (" + to + ")");
}

// Trims blanks and tabs, then takes an optional sign and an optional '$' or '0x' hex prefix: "
// -$1F " gives -31. Everything after that must be digits of the base, and values beyond the
// unsigned 64-bit range fail.
bool parseInt(std::string_view s, int64_t& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A lone "$" stays base 10 and then fails, and so does a lone "0x".
  if (s.size() > 1 && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t u = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
  return true;
}

bool parseFloat(std::string_view s, double& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return false;
  // from_chars does not accept a leading '+', so it is skipped here: "+1.5E3" gives 1500.
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::string Variant::toString() const {
  switch (type()) {
    case VarType::Empty:
    case VarType::Null:
      return {};
    case VarType::Bool:
      return std::get<bool>(v_) ? "True" : "False";
    case VarType::Int:
      return std::to_string(std::get<int64_t>(v_));
    case VarType::Float:
      return floatToText(std::get<double>(v_));
    case VarType::DateTime:
      return floatToText(std::get<DateTag>(v_).days);
    case VarType::Text:
      return std::get<std::string>(v_);
    case VarType::WideText:
      return utf16ToUtf8(std::get<std::u16string>(v_));
    case VarType::Array:
    case VarType::Object:
      // Arrays and objects throw; every other type has a text form.
      cannotConvert(type(), "String");
  }
  return {};
}

std::u16string Variant::toWide() const {
  if (type() == VarType::WideText) return std::get<std::u16string>(v_);
  return utf8ToUtf16(toString());
}

int64_t Variant::toInt() const {
  switch (type()) {
    case VarType::Empty:
      return 0;
    case VarType::Bool:
      // True is -1, so toInt(true) and toFloat(true) agree.
      return std::get<bool>(v_) ? -1 : 0;
    case VarType::Int:
      return std::get<int64_t>(v_);
    case VarType::Float:
    case VarType::DateTime: {
      double d = type() == VarType::Float ? std::get<double>(v_) : std::get<DateTag>(v_).days;
      // Values beyond about ±9.2e18 would not fit in an int64_t and are refused. In the default
      // rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) cannotConvert(type(), "Int64");
      return static_cast<int64_t>(std::nearbyint(d));  // banker's rounding, as the platform
    }
    case VarType::Text:
    case VarType::WideText: {
      std::string s = toString();
      int64_t i;
      // Integer syntax is tried first so hex text works and large integers keep full precision.
      // "12.5" fails it and is rounded through parseFloat to 12.
      if (parseInt(s, i)) return i;
      double d;
      if (parseFloat(s, d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
        return static_cast<int64_t>(std::nearbyint(d));
      throw VariantError("Could not convert variant of type (String) into type (Int64): '" + s +
                         "'");
    }
    // Null reaches this case and throws, unlike Empty, which gives 0.
    default:
      cannotConvert(type(), "Int64");
  }
}

double Variant::toFloat() const {
  switch (type()) {
    case VarType::Empty:
      return 0;
    case VarType::Bool:
      return std::get<bool>(v_) ? -1 : 0;
    case VarType::Int:
      return static_cast<double>(std::get<int64_t>(v_));
    case VarType::Float:
      return std::get<double>(v_);
    case VarType::DateTime:
      return std::get<DateTag>(v_).days;
    case VarType::Text:
    case VarType::WideText: {
      std::string s = toString();
      double d;
      // Float syntax is tried first; "$1F" fails it and is taken as the integer 31.
      if (parseFloat(s, d)) return d;
      int64_t i;
      if (parseInt(s, i)) return static_cast<double>(i);
      throw VariantError("Could not convert variant of type (String) into type (Double): '" + s +
                         "'");
    }
    default:
      cannotConvert(type(), "Double");
  }
}

bool Variant::toBool() const {
  switch (type()) {
    case VarType::Empty:
      return false;
    case VarType::Bool:
      return std::get<bool>(v_);
    case VarType::Int:
      return std::get<int64_t>(v_) != 0;
    case VarType::Float:
      return std::get<double>(v_) != 0;
    case VarType::Text:
    case VarType::WideText: {
      std::string s = toString();
      // The words are compared without case; any other text must be a number: "0" is false, "2" is
      // true, and "yes" throws from toFloat.
      for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (s == "TRUE") return true;
      if (s == "FALSE") return false;
      return toFloat() != 0;
    }
    default:
      // DateTime, Null, arrays and objects all throw here.
      cannotConvert(type(), "Boolean");
  }
}

double Variant::toDateTime() const {
  if (type() == VarType::DateTime) return std::get<DateTag>(v_).days;
  return toFloat();
}

std::shared_ptr<Dispatch> Variant::toObject() const {
  if (type() == VarType::Object) return std::get<std::shared_ptr<Dispatch>>(v_);
  // Empty converts to a null pointer; any other value that is not an object throws.
  if (type() == VarType::Empty) return nullptr;
  cannotConvert(type(), "Dispatch");
}

int64_t Variant::toIntDef(int64_t def) const noexcept {
  try {
    // Null returns def, and a failure from any conversion is caught and returns def as well.
    if (isNull()) return def;
    return toInt();
  } catch (...) {
    return def;
  }
}

double Variant::toFloatDef(double def) const noexcept {
  try {
    if (isNull()) return def;
    return toFloat();
  } catch (...) {
    return def;
  }
}

const std::string& Variant::text() const {
  // No conversion is made: a WideText value throws here even though toString accepts it.
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  cannotConvert(type(), "String");
}

const std::u16string& Variant::wideText() const {
  if (auto* s = std::get_if<std::u16string>(&v_)) return *s;
  cannotConvert(type(), "OleStr");
}

const VariantArray& Variant::arrayData() const {
  if (auto* a = std::get_if<std::unique_ptr<VariantArray>>(&v_)) return **a;
  throw VariantError(std::string("Variant is not an array (") + varTypeName(type()) + ")");
}

VariantArray& Variant::arrayData() {
  return const_cast<VariantArray&>(static_cast<const Variant*>(this)->arrayData());
}

int Variant::dimCount() const { return isArray() ? arrayData().dims : 0; }

int Variant::lowBound(int dim) const {
  const auto& a = arrayData();
  if (dim < 1 || dim > a.dims) throw VariantError("Variant array bounds error");
  return a.lo[dim - 1];
}

int Variant::highBound(int dim) const {
  const auto& a = arrayData();
  if (dim < 1 || dim > a.dims) throw VariantError("Variant array bounds error");
  return a.hi[dim - 1];
}

int Variant::elementCount() const {
  const auto& a = arrayData();
  return a.dims == 1 ? a.count(0) : a.count(0) * a.count(1);
}

void Variant::checkIndex(int i) const {
  const auto& a = arrayData();
  // Single indexing works only on 1-D arrays; a 2-D array throws even for an index inside its
  // bounds.
  if (a.dims != 1 || i < a.lo[0] || i > a.hi[0])
    throw VariantError("Variant array index out of bounds: " + std::to_string(i));
}

Variant& Variant::operator[](int i) {
  checkIndex(i);
  // The bounds are chosen by the caller, so the index is shifted by lo: with bounds 5..7, v[6] is
  // items[1].
  return arrayData().items[static_cast<size_t>(i - arrayData().lo[0])];
}

const Variant& Variant::operator[](int i) const {
  checkIndex(i);
  return arrayData().items[static_cast<size_t>(i - arrayData().lo[0])];
}

const Variant& Variant::at(int i, int j) const {
  const auto& a = arrayData();
  if (a.dims != 2 || i < a.lo[0] || i > a.hi[0] || j < a.lo[1] || j > a.hi[1])
    throw VariantError("Variant array index out of bounds: [" + std::to_string(i) + "," +
                       std::to_string(j) + "]");
  // Row-major: with bounds 1..2 by 0..2, element (2,1) sits at (2-1)*3 + (1-0) = 4.
  return a.items[static_cast<size_t>(i - a.lo[0]) * static_cast<size_t>(a.count(1)) +
                 static_cast<size_t>(j - a.lo[1])];
}

Variant& Variant::at(int i, int j) {
  return const_cast<Variant&>(static_cast<const Variant*>(this)->at(i, j));
}

void Variant::redimPreserve(int newHigh) {
  auto& a = arrayData();
  if (a.dims == 1) {
    // Shrinking below the low bound stops at zero elements, as array() does.
    if (newHigh < a.lo[0] - 1) newHigh = a.lo[0] - 1;
    a.hi[0] = newHigh;
    a.items.resize(static_cast<size_t>(a.count(0)));
    return;
  }
  // For 2-D arrays only the second dimension changes. The rows are copied into a new buffer
  // because a new row length moves every element's offset.
  if (newHigh < a.lo[1] - 1) newHigh = a.lo[1] - 1;
  VariantArray grown;
  grown.dims = 2;
  grown.lo[0] = a.lo[0];
  grown.hi[0] = a.hi[0];
  grown.lo[1] = a.lo[1];
  grown.hi[1] = newHigh;
  grown.items.resize(static_cast<size_t>(grown.count(0)) * static_cast<size_t>(grown.count(1)));
  // Columns kept per row: going from 3 to 5 columns, each row keeps its 3 values and gains 2 empty
  // ones; going from 3 to 2, the third value is dropped.
  int keep = std::min(a.count(1), grown.count(1));
  for (int r = 0; r < a.count(0); ++r)
    for (int c = 0; c < keep; ++c)
      grown.items[static_cast<size_t>(r * grown.count(1) + c)] =
          std::move(a.items[static_cast<size_t>(r * a.count(1) + c)]);
  a = std::move(grown);
}

bool Variant::operator==(const Variant& o) const {
  VarType a = type(), b = o.type();
  // Empty and Null equal only a value of their own type: Empty != Null, and Null == Null.
  if (a == VarType::Empty || b == VarType::Empty || a == VarType::Null || b == VarType::Null)
    return a == b;
  if (isText() && o.isText()) return toString() == o.toString();
  // Numbers, booleans and dates compare as doubles, so true equals the integer -1 and a date
  // equals its day count.
  if ((isNumeric() || a == VarType::DateTime) && (o.isNumeric() || b == VarType::DateTime))
    return toFloat() == o.toFloat();
  if (a == VarType::Array && b == VarType::Array) {
    const auto &x = arrayData(), &y = o.arrayData();
    if (x.dims != y.dims || x.lo[0] != y.lo[0] || x.hi[0] != y.hi[0] || x.lo[1] != y.lo[1] ||
        x.hi[1] != y.hi[1])
      return false;
    for (size_t i = 0; i < x.items.size(); ++i)
      if (!(x.items[i] == y.items[i])) return false;
    return true;
  }
  // Objects are equal only when both point to the same instance.
  if (a == VarType::Object && b == VarType::Object) return toObject() == o.toObject();
  // Mixed kinds, such as the text "1" and the number 1, are unequal.
  return false;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c >> 3) == 0x1E) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);  // stray byte
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input gives one U+FFFD and ends decoding.
    if (i + static_cast<size_t>(len) > s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc >> 6) != 0x2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are decoded again as a fresh start.
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    if (cp >= 0x10000) {
      // Above the BMP: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D followed by 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      // Joins a pair: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // lone surrogate
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace kv
