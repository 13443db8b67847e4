#pragma once
// TdmBase: the first data module that holds a document.
//
// It owns the head dataset cdsMain (and its colour twin cdsMainColor), sets it
// up after the log-in from the server's user data (master table, key fields,
// packet size), keeps the document record conventions (audit columns, FLAG,
// user-defined fields), fetches rows in packets while the user scrolls, and
// formats numeric fields by kind: quantities by the system parameter sys068,
// money and prices by the decimals of their currency, with the user's
// thousands and trailing-zero choices. It also checks the user's base-data
// limits on a dataset's rows.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/RadicalCD.h"
#include "platform/dataset/DataSource.h"

namespace kv {

enum class CurrencyKind { cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount };

struct TCurrencySetting {
  std::string MF001;  // currency code
  int MF003 = -1;     // price decimals
  int MF004 = -1;     // money decimals
  int MF005 = -1;     // unit-cost decimals
  int MF006 = -1;     // cost-amount decimals
};

class TdmBase : public TdmRadical {
 public:
  explicit TdmBase(DocumentWindow* window = nullptr);
  ~TdmBase() override;

  // Rows per packet when the server names none (MAX_RECORD missing or 0).
  static constexpr int kDefaultPacket = 20;

  ClientDataSet cdsMain{"cdsMain"};
  DataSource dsMain{&cdsMain};
  ClientDataSet cdsMainColor{"cdsMainColor"};
  DataSource dsMainColor{&cdsMainColor};

  std::string MasterTable;
  const std::string& KeyFields() const { return keyFields_; }
  std::string HeadSelect, BodySelect;
  int64_t RecordCount = 0;
  bool FetchOnScroll = true;

  bool SetupAfterConnect() override;
  bool IsLocalServer() const override { return MIDAS.address == "127.0.0.1"; }

  // Set by a window that fetches the documents itself at its first show
  // (with the host's condition when it gives one): the connect then opens
  // cdsMain with its fields only, and the opening reads the documents once.
  bool FetchAtFirstShow = false;
  // cdsMain holds only its fields since the connect.
  bool DocumentsPending() const { return documentsPending_; }
  // The documents the connect would have opened (no condition), when they
  // are still pending.
  void OpenPendingDocuments();

  // Opens cdsMainColor (errors ignored); SetupAfterConnect does it when
  // the window manages colours.
  virtual void OpenColourRows();
  // Reopens the colour rows on a condition and order (errors ignored).
  void ReopenColourRows(const std::string& where, const std::string& order = {});
  // The program's colour-condition document; empty when it has none.
  std::string ColourConditionXml();
  virtual void SetKeyFields(const std::string& text);
  void SetHeadSelect(const std::string& text);
  void SetBodySelect(const std::string& text);
  virtual void SetAuditFieldsVisible(bool value) { ShowAuditFields(cdsMain, value); }

  // --- record events of cdsMain
  virtual void cdsMainNewRecord(ClientDataSet& ds);
  virtual void cdsMainAfterEdit(ClientDataSet& ds);
  virtual void cdsMainBeforePost(ClientDataSet& ds);
  virtual void cdsMainBeforeOpen(ClientDataSet& ds) { (void)ds; }
  virtual void cdsMainAfterOpen(ClientDataSet& ds);
  virtual void cdsMainBeforeScroll(ClientDataSet& ds);
  virtual void cdsMainAfterScroll(ClientDataSet& ds);

  // --- numbers
  void SetNumberFields(const std::string& list, int decimals, bool isMoney);
  void SetQuantityFields(const std::string& list);
  // Registers currency-dependent fields: list of "dataset:field,field;...".
  void SetCurrencyFields(const std::string& currencyField, CurrencyKind kind,
                         const std::string& list);
  int CurrencyDigits(const std::string& currency, CurrencyKind kind);
  int FieldDecimals(const std::string& fieldName);
  void LoadPrecisions(const std::string& table);
  void LoadNumberSettings();
  void CurrencyChanged(Field* field);
  void NumberFieldSetText(Field& f, const std::string& text);
  bool MoneyThousands = true, MoneyTrailingZeros = true;
  bool QuantityThousands = true, QuantityTrailingZeros = true;

  // --- base-data limits: false when some rows are not allowed; denied names
  // them ("ALL" when none is).
  bool CheckBaseDataLimit(ClientDataSet& dataSet, std::string prefix, std::string& denied);

 protected:
  // The client dataset of a name used in field lists ("cdsBody1", case ignored).
  ClientDataSet* DataSetNamed(const std::string& name) const;
  std::string quantityList_;

 private:
  struct CurrencyEntry {
    std::string currencyField;
    CurrencyKind kind;
    std::string list;
  };
  std::string QuantityText(Field& f);
  std::string MoneyText(Field& f);
  std::string QuantityDecimals();
  void ForEachListedField(const std::string& list, const std::function<void(Field&)>& fn);

  std::string keyFields_;
  bool openingFieldsOnly_ = false;
  bool documentsPending_ = false;
  std::map<std::string, std::string> precisions_;  // field -> "total.decimals"
  std::vector<CurrencyEntry> currencies_;
  std::map<std::string, TCurrencySetting> currencyCache_;
  std::string quantityDecimals_;
  bool quantityDecimalsRead_ = false;
};

}  // namespace kv
