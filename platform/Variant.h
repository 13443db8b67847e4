#pragma once
// The value type of every host, server and look-up exchange.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

class Dispatch;
class Variant;

enum class VarType : uint8_t {
  Empty,  // unassigned
  Null,
  Bool,
  Int,       // 64-bit integer
  Float,     // double
  DateTime,  // days since 1899-12-30, fraction is the time of day
  Text,      // UTF-8
  WideText,  // UTF-16
  Array,     // 1-D or 2-D, with bounds
  Object,    // late-bound object reference
};

const char* varTypeName(VarType t);

// A conversion the value cannot make (text that is no number, an array asked
// for a scalar, ...).
class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Element storage of an array variant. Row-major for two dimensions:
// element (i, j) is at (i - lo0) * count1 + (j - lo1).
struct VariantArray {
  int dims = 1;
  int lo[2] = {0, 0};
  int hi[2] = {-1, -1};
  std::vector<Variant> items;

  int count(int dim) const { return hi[dim] - lo[dim] + 1; }
};

struct NullValue {};
inline constexpr NullValue Null{};

class Variant {
 public:
  Variant() = default;
  Variant(NullValue) : v_(NullTag{}) {}
  Variant(bool b) : v_(b) {}
  Variant(int i) : v_(static_cast<int64_t>(i)) {}
  Variant(unsigned i) : v_(static_cast<int64_t>(i)) {}
  Variant(long i) : v_(static_cast<int64_t>(i)) {}
  Variant(long long i) : v_(static_cast<int64_t>(i)) {}
  Variant(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  Variant(double d) : v_(d) {}
  Variant(const char* s) : v_(std::string(s ? s : "")) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(std::u16string w) : v_(std::move(w)) {}
  Variant(const char16_t* w) : v_(std::u16string(w ? w : u"")) {}
  Variant(std::shared_ptr<Dispatch> obj) : v_(std::move(obj)) {}

  static Variant dateTime(double days);
  // A 1-D array with bounds [lo..hi], elements empty.
  static Variant array(int lo, int hi);
  // A 2-D array with bounds [lo0..hi0, lo1..hi1], elements empty.
  static Variant array2(int lo0, int hi0, int lo1, int hi1);
  // A 0-based 1-D array of the given values.
  static Variant arrayOf(std::vector<Variant> values);

  Variant(const Variant& o);
  Variant(Variant&& o) noexcept = default;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept = default;
  ~Variant() = default;

  VarType type() const;
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isNull() const { return type() == VarType::Null; }
  bool isEmptyOrNull() const { return isEmpty() || isNull(); }
  bool isArray() const { return type() == VarType::Array; }
  bool isObject() const { return type() == VarType::Object; }
  bool isText() const { return type() == VarType::Text || type() == VarType::WideText; }
  bool isNumeric() const;
  void clear() { v_ = std::monostate{}; }

  // Conversions as the late-bound world expects them. Empty converts to
  // 0 / "" / false; null raises for numbers (as an unassignable value) and
  // gives "" as text.
  std::string toString() const;
  std::u16string toWide() const;
  int64_t toInt() const;
  double toFloat() const;
  bool toBool() const;
  double toDateTime() const;
  std::shared_ptr<Dispatch> toObject() const;

  // Forgiving variants that never raise.
  int64_t toIntDef(int64_t def) const noexcept;
  double toFloatDef(double def) const noexcept;

  // Direct access without conversion (raises VariantError on a wrong type).
  const std::string& text() const;
  const std::u16string& wideText() const;

  // Arrays.
  int dimCount() const;             // 0 when not an array
  int lowBound(int dim = 1) const;  // dims counted from 1
  int highBound(int dim = 1) const;
  int elementCount() const;  // 1-D: number of elements
  Variant& operator[](int i);
  const Variant& operator[](int i) const;
  Variant& at(int i, int j);
  const Variant& at(int i, int j) const;
  // Grows or shrinks the last dimension to the new high bound, keeping values
  // (as the platform's redim-preserve does).
  void redimPreserve(int newHigh);
  const VariantArray& arrayData() const;
  VariantArray& arrayData();

  // Loose equality: same type and value; numbers compare by value, texts by
  // their UTF-8 form.
  bool operator==(const Variant& o) const;

 private:
  struct NullTag {};
  struct DateTag {
    double days;
  };
  using Storage =
      std::variant<std::monostate, NullTag, bool, int64_t, double, DateTag, std::string,
                   std::u16string, std::unique_ptr<VariantArray>, std::shared_ptr<Dispatch>>;
  Storage v_;
  void checkIndex(int i) const;
};

// UTF-8 / UTF-16 helpers used by the variant and at the wide-text edges.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
// Appends one code point in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Shortest decimal text that reads back as the same double ("2.675", "1E-5").
std::string floatToText(double d);

}  // namespace kv
