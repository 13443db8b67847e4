#pragma once
// TdmSingle: the data module behind a single-document window.
//
// Adds to TdmBase the selection column of the head grid, the defaults of a
// new document (values carried over from the previous new document, values
// handed in by the host, defaults of user-defined fields), automatic
// numbering of the last key field, the key condition of the current
// document, the save and delete steps, reporting of rows the server
// rejected, and sorting of the head grid by a clicked column.
//
// A delete the server rejects is a failure: the document stays, locally and
// on the server, and the rejected delete is not sent again with the next
// save.

#include <string>
#include <utility>
#include <vector>

#include "data/BaseCD.h"

namespace kv {

class TdmSingle : public TdmBase {
 public:
  explicit TdmSingle(DocumentWindow* window = nullptr);
  ~TdmSingle() override;

  // --- events
  void cdsMainBeforeOpen(ClientDataSet& ds) override;
  void cdsMainAfterScroll(ClientDataSet& ds) override;
  virtual void cdsMainReconcileError(ClientDataSet& ds, ReconcileRow& row, const UpdateError& error,
                                     UpdateKind kind, ReconcileAction& action);
  void AfterStampHook(ClientDataSet& ds) override;

  // --- numbering and keys
  virtual void SetNumbering(bool on);
  bool Numbering() const { return numbering_; }
  void SetKeyFields(const std::string& text) override;
  virtual std::string NumberedField() const { return numberedField_; }
  int KeyFieldCount() const { return keyFieldCount_; }
  bool KeyCondition(std::string& text);
  // The key values of the current document (the window's print call and
  // attachments use them); the new number stands for the numbered field
  // while a new document is numbered automatically.
  Variant DocumentKeyValues();
  // What the window's print call names as the document's print key.
  virtual std::string PrintKey() const;

  // --- new document defaults
  // Fields whose values pass from one new document to the next.
  void SetCarryOverFields(const std::vector<std::string>& names);
  void RememberCarryOver();
  void RestoreCarryOver();
  void ResetCarryOver();
  Variant HostDefaults;  // [0] names, [1] values (2-D)
  void ApplyHostDefaults();
  // Defaults of the user-defined fields of dataSet for a group ("Z01", "Z01D").
  void ApplyUserDefinedDefaults(ClientDataSet& dataSet, std::string_view group,
                                std::string_view flag);
  // The value udf's rule gives the current record of dataSet (related
  // fields written with the master table are read from the head); false
  // when the server answers no row.
  bool DeriveUserDefined(const UserDefinedField& udf, ClientDataSet& dataSet, Variant& value);
  // Stores a derived value; a value the field cannot take is said once a
  // pass ("E" 000032) and leaves the field as it was.
  bool StoreUserDefined(Field& target, const Variant& value);
  void BeginUserDefinedPass() { udfErrorShown_ = false; }

  // --- selection, order, fetching
  void AddSelectionField();
  Field* SelectionField() const { return selection_; }
  void SetSelectionVisible(bool value);
  void FetchAll(ClientDataSet& dataSet);
  void SortBy(const std::string& fieldName);
  // The current document's colours on the window (colour management on;
  // errors ignored).
  void RefreshColour();
  // Reads the current document's colour row again (adds it for a new
  // document); a save runs it with colour management on.
  void RefreshColourRow();
  Field* SortField() const { return sortField_; }
  // Opens cdsMain on a condition and order of the server's dialect.
  void OpenMain(const std::string& where, const std::string& order = {});

  // --- saving and deleting
  bool ApplyDataSet(ClientDataSet& dataSet) override;
  // Deletes the current document (with its lines) on the server. False when
  // the server refused: the document is back as it was and nothing of the
  // refused delete stays in the change log.
  virtual bool DeleteDocument();
  // The check before a document is edited or deleted (base-data rights).
  virtual bool CheckBaseDataRights();
  bool CanChangeDocument() { return CheckBaseDataRights(); }
  void ApplyLocalCurrency();

  // The first required field of the current record of dataSet that is empty
  // (visible, writable, stored); nullptr when all are filled.
  static Field* MissingRequiredField(ClientDataSet& dataSet);

 protected:
  static void SortDataSet(ClientDataSet& ds, Field*& sortField, Field* field,
                          const std::string& defaultOrder);
  std::string defaultOrder_;

 private:
  bool numbering_ = false;
  std::string numberedField_;
  int keyFieldCount_ = 0;
  Field* selection_ = nullptr;
  bool selectionVisible_ = false;
  Field* sortField_ = nullptr;
  std::vector<std::pair<std::string, std::string>> carryOver_;
  bool udfErrorShown_ = false;
};

}  // namespace kv
