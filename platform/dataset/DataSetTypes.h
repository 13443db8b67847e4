#pragma once
// Shared vocabulary of the client dataset engine: field types and kinds,
// dataset states, update status, reconcile actions and the errors it raises.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// Data type of a field. The numeric values travel in data packets: never
// renumber an existing entry, only append.
enum class FieldType : uint8_t {
  Unknown = 0,
  String = 1,      // UTF-8 text, size = maximum characters
  FixedChar = 2,   // text padded to its size
  WideString = 3,  // held as UTF-8 in memory, wide at the API edges
  SmallInt = 4,
  Integer = 5,
  Word = 6,
  LargeInt = 7,
  AutoInc = 8,
  Float = 9,
  Currency = 10,
  BCD = 11,
  Date = 12,      // days since 1899-12-30, no fraction
  Time = 13,      // fraction of a day
  DateTime = 14,  // days since 1899-12-30 with the time as fraction
  Boolean = 15,
  Memo = 16,
  Blob = 17,
  Bytes = 18,
  VarBytes = 19,
  DataSet = 20,  // nested dataset: rows travel inside the master row
  Object = 21,   // structured value, held as a variant
  Aggregate = 22,
  Variant = 23,
};

const char* fieldTypeName(FieldType t);
bool isTextType(FieldType t);     // string, fixed char, wide string, memo
bool isIntegerType(FieldType t);  // small int, integer, word, large int, auto-inc
bool isFloatType(FieldType t);    // float, currency, BCD
bool isDateTimeType(FieldType t);
bool isNumericType(FieldType t);  // integer or float types
bool isBinaryType(FieldType t);   // blob, bytes, var-bytes
bool isValidFieldType(uint8_t raw);

enum class FieldKind : uint8_t {
  Data,          // stored, travels in packets
  Calculated,    // computed in OnCalcFields, never stored
  InternalCalc,  // computed, stored with the row (not sent back in deltas)
  Lookup,        // looked up in another dataset through key fields
  Aggregate,
};

// Packet-level attributes of a field definition (bit set).
enum FieldAttribute : uint8_t {
  AttrNone = 0,
  AttrRequired = 1,
  AttrReadOnly = 2,
  AttrHidden = 4,
  AttrKey = 8,  // part of the row's key: the server uses it to find the row
};

enum class DataSetState : uint8_t {
  Inactive,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,    // OnCalcFields is running: calculated fields may be written
  InternalCalc,  // internally calculated fields are being computed
  OldValue,      // reading the original values of a changed record
  NewValue,      // reconcile: the values the client sent
  CurValue,      // reconcile: the values the server holds now
  Opening,
};

const char* dataSetStateName(DataSetState s);

enum class UpdateStatus : uint8_t { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };

enum class UpdateKind : uint8_t { Modify = 0, Insert = 1, Delete = 2 };

enum class ReconcileAction : uint8_t { Skip, Abort, Merge, Correct, Cancel, Refresh };

// Any operation the dataset refuses (not editing, unknown field, bad value...).
class DataSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by any event handler to stop the running operation without a
// message. The dataset restores its state and lets it propagate; the user
// interface layer swallows it.
class AbortException : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw AbortException(); }

// Options of Locate / Lookup.
enum LocateOption : uint8_t {
  LocateNone = 0,
  LocateCaseInsensitive = 1,
  LocatePartialKey = 2,  // text values match by prefix
};
using LocateOptions = uint8_t;

// Options of an index definition.
enum IndexOption : uint8_t {
  IndexNone = 0,
  IndexDescending = 1,       // every field descending (unless descFields is given)
  IndexCaseInsensitive = 2,  // text compared without regard to ASCII case
  IndexUnique = 4,           // recorded only; not enforced
  IndexPrimary = 8,
};
using IndexOptions = uint8_t;

}  // namespace kv
