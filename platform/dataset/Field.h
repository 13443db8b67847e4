#pragma once
// Field: one column of a client dataset as the application sees it.
//
// A field reads and writes the current record of its dataset. Data fields
// and internally calculated fields are stored with the row; calculated and
// look-up fields live in the cursor and are refreshed by OnCalcFields (or
// the look-up) whenever the current record changes.
//
// Setting a value (any setter, setText, clear) requires the dataset in edit
// or insert state (calculated fields: CalcFields state). The new value is put
// in place, OnValidate runs (it may inspect the field and raise, Abort()
// included), then OnChange runs. When OnValidate raises, the field keeps its
// old value and the error propagates.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/DataSetTypes.h"

namespace kv {

class ClientDataSet;

class Field {
 public:
  // displayText: true for the shown text, false for the text being edited.
  using GetTextEvent = std::function<void(Field& sender, std::string& text, bool displayText)>;
  using SetTextEvent = std::function<void(Field& sender, const std::string& text)>;
  using FieldNotifyEvent = std::function<void(Field& sender)>;

  Field(ClientDataSet& owner, std::string name, FieldType type, int size, FieldKind kind);
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // --- definition
  const std::string& fieldName() const { return name_; }
  FieldType dataType() const { return type_; }
  int size() const { return size_; }
  FieldKind fieldKind() const { return kind_; }
  ClientDataSet& dataSet() const { return *owner_; }

  const std::string& displayLabel() const { return label_.empty() ? name_ : label_; }
  void setDisplayLabel(std::string s);
  bool visible() const { return visible_; }
  void setVisible(bool v);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool v) { readOnly_ = v; }
  bool required() const { return required_; }
  void setRequired(bool v) { required_ = v; }
  // Characters a control should reserve; defaults from the type and size.
  int displayWidth() const;
  void setDisplayWidth(int w);
  // Position among the dataset's fields (0-based); setting it reorders them.
  int index() const;
  void setIndex(int position);
  const std::string& displayFormat() const { return displayFormat_; }
  void setDisplayFormat(std::string f);
  const std::string& editFormat() const { return editFormat_; }
  void setEditFormat(std::string f) { editFormat_ = std::move(f); }
  const std::string& editMask() const { return editMask_; }
  void setEditMask(std::string m) { editMask_ = std::move(m); }
  bool isKey() const { return key_; }
  void setKey(bool v) { key_ = v; }

  // Look-up fields: `keyFields` of this dataset (";"-separated) are matched
  // against `lookupKeyFields` of `lookupDataSet`; the value is the
  // `lookupResultField` of the row found (null when none).
  ClientDataSet* lookupDataSet = nullptr;
  std::string keyFields;
  std::string lookupKeyFields;
  std::string lookupResultField;

  bool isNested() const { return type_ == FieldType::DataSet; }
  // Calculated or look-up (values not stored).
  bool isCalculated() const { return kind_ == FieldKind::Calculated || kind_ == FieldKind::Lookup; }
  // False for read-only fields, read-only datasets and fields that hold no data;
  // data-aware controls check it before editing.
  bool canModify() const;

  // --- values
  Variant value() const;
  void setValue(const Variant& v);
  bool isNull() const;
  void clear() { setValue(Variant(Null)); }

  std::string asString() const;
  void setAsString(std::string_view s);
  int64_t asInteger() const;  // null gives 0
  void setAsInteger(int64_t v) { setValue(Variant(static_cast<long long>(v))); }
  double asFloat() const;  // null gives 0
  void setAsFloat(double v) { setValue(Variant(v)); }
  bool asBoolean() const;  // null gives false
  void setAsBoolean(bool v) { setValue(Variant(v)); }
  double asDateTime() const;  // days since 1899-12-30; null gives 0
  void setAsDateTime(double days) { setValue(Variant::dateTime(days)); }

  // The value before the current change: the original of a modified
  // record, the stored value while editing; null for a new record.
  Variant oldValue() const;

  // Edit text: OnGetText(displayText=false), else the edit format, else asString.
  std::string text() const;
  // Shown text: OnGetText(displayText=true), else the display format, else asString.
  std::string displayText() const;
  // Typed text: OnSetText when assigned, else setAsString.
  void setText(std::string_view s);

  // Asks the control bound to this field (through its FieldDataLink) to take the focus.
  void focusControl();

  // Null of the dataset's own check at post: a required data field without value.
  bool isEmptyValue() const;

  GetTextEvent OnGetText;
  SetTextEvent OnSetText;
  FieldNotifyEvent OnValidate;
  FieldNotifyEvent OnChange;

  // Storage column in the row; -1 for calculated, look-up and aggregate fields.
  int columnIndex() const { return column_; }

  // Converts a value to the storage kind of this field's type (see
  // DataPacket.h). Raises DataSetError naming the field when it cannot.
  Variant coerce(const Variant& v) const;

 private:
  friend class ClientDataSet;
  ClientDataSet* owner_;
  std::string name_;
  FieldType type_;
  int size_;
  FieldKind kind_;
  std::string label_;
  std::string displayFormat_, editFormat_, editMask_;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  bool key_ = false;
  int displayWidth_ = -1;
  // Bound at open.
  int column_ = -1;    // storage column in the row (data and internal calc)
  int calcSlot_ = -1;  // calculated and look-up values of the cursor
  int nested_ = -1;    // ordinal among nested fields
  std::string formatValue(const std::string& format) const;
  bool coerceBool(const Variant& v) const;
};

// Formats a number with a pattern of "0", "#", ",", ".", "E+", quoted
// literals and up to three ";"-separated sections (positive; negative; zero).
std::string formatFloat(std::string_view format, double value);
// Formats days since 1899-12-30 with yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s and literals.
std::string formatDateTime(std::string_view format, double days);

}  // namespace kv
