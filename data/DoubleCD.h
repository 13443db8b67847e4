#pragma once
// TdmDouble: a document made of a head row and body lines.
//
// The lines travel inside the head row (a nested dataset field of cdsMain,
// shown by cdsBody1), so one apply of cdsMain sends head and lines together.
// A line exists only while the head is being edited; its key fields copy the
// head's key; the last body key field can be numbered; a shadow cursor over
// the lines serves numbering and the duplicate-line check; a changed line
// puts the head into edit state.
//
// SaveDocument is the data side of saving a document in one place: the
// module's own check, the current line and the head posted (an untouched new
// line is cancelled), required fields verified, lines completed from the
// head, the duplicate-line check (one pass over the lines) and one apply.

#include <string>

#include "data/LineIndex.h"
#include "data/SingleCD.h"

namespace kv {

class TdmDouble : public TdmSingle {
 public:
  explicit TdmDouble(DocumentWindow* window = nullptr);
  ~TdmDouble() override;

  ClientDataSet cdsBody1{"cdsBody1"};
  DataSource dsBody1{&cdsBody1};
  ClientDataSet cdsBodyColor{"cdsBodyColor"};
  DataSource dsBodyColor{&cdsBodyColor};

  // The twenty characters a text key field of a new line holds while the
  // head's key is not known yet.
  static constexpr const char* kPendingKey = "~~~~~~~~~~~~~~~~~~~~";

  bool HeadFollowsBody = true;
  std::string HeadToBodyCopyList;  // "HEAD->BODY,..."

  bool SetupAfterConnect() override;
  void OpenColourRows() override;
  void SetAuditFieldsVisible(bool value) override;

  // --- body keys and numbering
  void SetBodyKeyFields(const std::string& text);
  const std::string& BodyKeyFields() const { return bodyKeyFields_; }
  void SetBodyNumbering(bool on);
  bool BodyNumbering() const { return bodyNumbering_; }
  const std::string& BodyNumberedField() const { return bodyNumberedField_; }
  std::string NumberedField() const override;
  void CopyHeadKey();
  void MarkBodyKeyPending();
  void RefreshBodyKeys();
  std::string NextLineNumber(Field& field);
  // Another line with the same values of fields ("+"-separated; default the
  // field itself) as the current line.
  bool IsDuplicateLine(Field& field, const std::string& fields = {});
  void CopyHeadFields();
  void FillFromPreviousLine();
  void RestoreBodyOrder();
  void SortBodyBy(const std::string& fieldName);
  ClientDataSet& ShadowCursor() { return shadow_; }

  // --- events
  virtual void cdsBody1BeforeInsert(ClientDataSet& ds);
  virtual void cdsBody1NewRecord(ClientDataSet& ds);
  virtual void cdsBody1AfterEdit(ClientDataSet& ds);
  virtual void cdsBody1BeforePost(ClientDataSet& ds);
  virtual void cdsBody1AfterPost(ClientDataSet& ds);
  virtual void cdsBody1AfterDelete(ClientDataSet& ds);
  virtual void cdsBody1AfterOpen(ClientDataSet& ds);
  virtual void cdsBody1AfterScroll(ClientDataSet& ds);
  virtual void cdsBody1ReconcileError(ClientDataSet& ds, ReconcileRow& row,
                                      const UpdateError& error, UpdateKind kind,
                                      ReconcileAction& action);
  void cdsMainAfterScroll(ClientDataSet& ds) override;
  virtual void cdsMainAfterPost(ClientDataSet& ds);

  // Body check hooks of a document: a preparation step and a rejection test.
  virtual void BodyCheckPrepare(ClientDataSet& ds) { (void)ds; }
  virtual bool BodyCheckRejects(ClientDataSet& ds) {
    (void)ds;
    return false;
  }

  bool CheckBaseDataRights() override;

  // --- saving
  // The user leaves the body: a new line nobody touched is cancelled, an
  // edited one posted.
  void LeaveBody();
  // "line/lines" of the body; a line being added counts already.
  std::string BodyCounterText();
  // Walks every line: head key and head fields copied in, changed lines posted.
  void UpdateBodyLines();
  // The fields ("+"-separated) no two lines may share; empty: no check.
  virtual std::string DuplicateLineFields() const { return {}; }
  // The document's own rule before saving (shows its message); true to go on.
  virtual bool DocumentSaveCheck() { return true; }
  bool SaveDocument();

 protected:
  void ShowBodyCounters();
  void ShowHeadCounters();

 private:
  std::vector<std::pair<std::string, std::string>> KeyPairs() const;
  std::string bodyKeyFields_;
  bool bodyNumbering_ = true;
  std::string bodyNumberedField_;
  ClientDataSet shadow_{"cdsBody1Shadow"};
  Field* bodySortField_ = nullptr;
  std::string initialBodyOrder_;
  LineIndex lines_;
  bool bulk_ = false;
};

}  // namespace kv
