#pragma once
// TdmRadical: the root of every data module.
//
// It owns the connection to the application server (MIDAS) and to the
// pick-list data server (scLookUpData), logs the module in with Connect and
// reads the user data, stamps the audit columns of records, sends a
// dataset's change log in one apply, checks field values against the
// server's check service, and offers the field-kind handlers every document
// binds to its fields (dates in five national formats, times, durations,
// percentages, numbers, code look-ups).
//
// Guarantees: a log-in the server refuses raises ConnectRefused with the
// server's reason and leaves the broker without user data; a field rule
// that fails shows its coded message through the broker and aborts the
// change (AbortException), the field keeping its previous value.
// No window toolkit: the window is reached only through DocumentWindow.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "connection/SocketConnection.h"
#include "data/DocumentWindow.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {

class TBrokers;

// The server answered Connect with a refusal; what() is its reason.
class ConnectRefused : public std::runtime_error {
 public:
  ConnectRefused(int code, const std::string& reason) : std::runtime_error(reason), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class TdmRadical {
 public:
  explicit TdmRadical(DocumentWindow* window = nullptr);
  virtual ~TdmRadical();
  TdmRadical(const TdmRadical&) = delete;
  TdmRadical& operator=(const TdmRadical&) = delete;

  // --- components
  SocketConnection MIDAS{"TALUS01S.Class1"};
  SocketConnection scLookUpData{"F2WindowS.Class1"};
  ClientDataSet cdsSaveCondition{"cdsSaveCondition"};

  // --- state
  DocumentWindow& Window() const { return *window_; }
  void SetWindow(DocumentWindow* window) { window_ = window ? window : &noWindow_; }
  TBrokers& Broker() const;
  void SetBroker(TBrokers* broker) { broker_ = broker; }
  bool HasBroker() const { return broker_ != nullptr; }

  int DateMode = 1;                 // 1..5, SYS001
  std::string DateSeparator = "/";  // SYS002
  bool ConnectFlag = true;
  std::string Today;
  Variant ServerObject;

  // --- virtual operations
  virtual void AfterStampHook(ClientDataSet& dataSet) { (void)dataSet; }
  virtual void StampAudit(ClientDataSet& dataSet);
  virtual bool IsLocalServer() const = 0;
  virtual bool ConnectServer();
  virtual bool ConnectLookUp();
  virtual bool ApplyDataSet(ClientDataSet& dataSet);
  virtual void OpenProviderDataSets();
  virtual bool SetupAfterConnect() { return true; }
  // The company's screen settings of the program (GetFormat); empty text
  // when the server has none or is not connected.
  std::string ScreenSettingsText();

  // --- audit fields and helpers
  static bool IsAuditField(std::string_view name);
  void ShowAuditFields(ClientDataSet& dataSet, bool value);
  void LabelAuditFields(ClientDataSet& dataSet);
  void LoadToday();
  void PrepareFieldTexts();
  // Appends "prefix.alias=value" terms joined by " and "; false when empty.
  bool BuildKeyCondition(ClientDataSet& dataSet, std::string_view fields, std::string& condition,
                         std::string_view tablePrefix = {}, std::string_view aliases = {});
  void NullsToDefaults(ClientDataSet& dataSet);

  // --- look-up validation through the broker's check service
  bool CheckExists(Field& field, const std::string& checkSet, const std::string& level,
                   Variant& values, const Variant& keys = Variant(),
                   const std::string& checkNumber = {});
  bool CheckExistsAndFill(Field& field, const std::string& checkSet, const std::string& level,
                          const Variant& keys, const std::string& fillFields,
                          const std::string& checkNumber = {});
  bool CheckUnique(Field& field, const std::string& checkSet, const std::string& level,
                   const std::string& keyFields = {}, const std::string& checkNumber = {});

  // --- field-kind handlers (RadicalFieldKinds.cpp)
  static std::string TimeFieldEditMask() { return "99:99;1; "; }
  void TimeFieldGetText(Field& f, std::string& text, bool display);
  void TimeFieldSetText(Field& f, const std::string& text);
  void TimeFieldValidate(Field& f);
  static std::string DayFieldEditMask() { return "99;1; "; }
  void DayFieldSetText(Field& f, const std::string& text);
  void DayFieldValidate(Field& f);
  static std::string MonthFieldEditMask() { return "99;1; "; }
  void MonthFieldSetText(Field& f, const std::string& text);
  void MonthFieldValidate(Field& f);
  std::string DateFieldEditMask() const;
  void DateFieldGetText(Field& f, std::string& text, bool display);
  void DateFieldSetText(Field& f, const std::string& text);
  void DateFieldValidate(Field& f);
  void DateTimeFieldGetText(Field& f, std::string& text, bool display);
  std::string MDFieldEditMask() const;
  void MDFieldGetText(Field& f, std::string& text, bool display);
  void MDFieldSetText(Field& f, const std::string& text);
  void MDFieldValidate(Field& f);
  std::string YMFieldEditMask() const;
  void YMFieldGetText(Field& f, std::string& text, bool display);
  void YMFieldSetText(Field& f, const std::string& text);
  void YMFieldValidate(Field& f);
  std::string YearFieldEditMask() const;
  void YearFieldGetText(Field& f, std::string& text, bool display);
  void YearFieldSetText(Field& f, const std::string& text);
  static std::string PercentFieldEditMask() { return "###.##%;1; "; }
  void PercentFieldGetText(Field& f, std::string& text, bool display);
  void PercentFieldSetText(Field& f, const std::string& text);
  static std::string SecondFieldEditMask() { return "9999:99:99;1; "; }
  void SecondFldGetText(Field& f, std::string& text, bool display);
  void SecondFldSetText(Field& f, const std::string& text);
  static std::string NumberFieldDisplayFormat(int decimals);
  static std::string NumberFieldEditFormat() { return "##0.#######"; }
  void BarCodeFieldSetText(Field& f, const std::string& text, const Variant& keys = Variant(),
                           const std::string& queryNo = "63", const std::string& table = "INVMB");
  void CostFieldSetText(Field& f, const std::string& text, const Variant& keys = Variant(),
                        const std::string& queryNo = "66", const std::string& table = "ACTMA");
  void CustomerFieldSetText(Field& f, const std::string& text);
  void ProviderFieldSetText(Field& f, const std::string& text, const std::string& queryNo);
  void DOGetText(Field& f, std::string& text, bool display);
  void DOSetText(Field& f, const std::string& text);

  // Binds the date handlers of this module to a field (get, set, validate).
  void BindDateField(Field& f);

  // The client datasets of the module, in creation order.
  const std::vector<ClientDataSet*>& DataSets() const { return dataSets_; }

 protected:
  void RegisterDataSet(ClientDataSet& dataSet) { dataSets_.push_back(&dataSet); }
  // A derived module's datasets leave the list before they are destroyed.
  void UnregisterDataSet(ClientDataSet& dataSet) { std::erase(dataSets_, &dataSet); }
  // Shows a coded message of kind E and abandons the running operation.
  [[noreturn]] void Fail(const std::string& code, std::vector<Variant> args = {});
  // The client datasets bound to nested fields of dataSet.
  std::vector<ClientDataSet*> NestedOf(const ClientDataSet& dataSet) const;
  std::string Setting(const std::string& name) const;
  // Runs fn with the field's validation handler suspended.
  static void WithoutValidate(Field& f, const std::function<void()>& fn);

 private:
  void NormaliseFlags(ClientDataSet& dataSet, bool allRows);
  void FixFlag(ClientDataSet& dataSet);
  bool CodeLookup(Field& f, const std::string& text, const Variant& keys,
                  const std::string& queryNo, const std::string& table);

  DocumentWindow noWindow_;
  DocumentWindow* window_;
  TBrokers* broker_ = nullptr;
  std::vector<ClientDataSet*> dataSets_;
};

}  // namespace kv
