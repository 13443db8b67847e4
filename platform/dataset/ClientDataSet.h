#pragma once
// ClientDataSet: an in-memory dataset with a change log.
//
// Rows come from a Provider in packets (or from a DataPacket / its bytes, or
// createDataSet for an empty local table). Every insert, modify and delete
// is kept in the change log with the original values until applyUpdates
// succeeds for it, mergeChangeLog or cancelUpdates.
//
// Nested datasets: a field of type FieldType::DataSet holds, per master row,
// the rows of a detail table. A second ClientDataSet bound to that field
// (setDataSetField) shows the lines of the master's current record and
// follows its scrolling; its changes are part of the master's change log and
// travel inside their master row in the delta.
//
// Clones (cloneCursor) share the rows of another dataset with their own
// position and order; each sees the others' posted changes at once.
//
// Events are plain std::function members. Any handler may raise
// AbortException (Abort()) to stop the running operation silently: the
// dataset keeps its previous state and the exception propagates.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/DataSetTypes.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Provider.h"

namespace kv {

class DataSource;
enum class DataEvent : uint8_t;

namespace detail {
class Table;
struct Record;
struct ActiveIndex;
struct Schema;
}  // namespace detail

// A position that survives scrolling and re-ordering (not reopening).
struct Bookmark {
  uint64_t table = 0;  // serial of the row store
  uint32_t record = UINT32_MAX;
  bool isNull() const { return table == 0; }
  bool operator==(const Bookmark&) const = default;
};

struct IndexDef {
  std::string name;
  std::string fields;  // ";"-separated
  IndexOptions options = IndexNone;
  std::string descFields;     // ";"-separated subset sorted descending
  std::string caseInsFields;  // ";"-separated subset compared without case
};

// The row handed to OnReconcileError: what was sent, what it replaced and,
// when the server said so, what it holds now. Correct takes the new values
// as edited here.
class ReconcileRow {
 public:
  const std::vector<std::string>& fieldNames() const { return names_; }
  Variant oldValue(std::string_view field) const;
  Variant newValue(std::string_view field) const;
  Variant curValue(std::string_view field) const;  // empty when the server sent none
  void setNewValue(std::string_view field, const Variant& v);

 private:
  friend class ClientDataSet;
  int indexOf(std::string_view field) const;
  std::vector<std::string> names_;
  std::vector<Variant> old_, new_, cur_;
};

class ClientDataSet {
 public:
  using DataSetNotifyEvent = std::function<void(ClientDataSet& dataSet)>;
  using ReconcileErrorEvent =
      std::function<void(ClientDataSet& dataSet, ReconcileRow& row, const UpdateError& error,
                         UpdateKind kind, ReconcileAction& action)>;

  explicit ClientDataSet(std::string name = {});
  ClientDataSet(const ClientDataSet&) = delete;
  ClientDataSet& operator=(const ClientDataSet&) = delete;
  ~ClientDataSet();

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  // --- structure
  // Definitions used by createDataSet when no rows come from elsewhere.
  std::vector<FieldDef>& fieldDefs() { return fieldDefs_; }
  // Persistent fields, defined before open: they survive close. Without them
  // the dataset creates one field per column at open and drops them at close.
  Field& addField(std::string name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
  const std::vector<Field*>& fields() const { return fields_; }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  Field* findField(std::string_view name) const;
  Field& fieldByName(std::string_view name) const;  // raises "Field 'X' not found"
  Field& field(int index) const { return *fields_.at(index); }

  // --- where the rows come from
  void setProvider(std::shared_ptr<Provider> p) { provider_ = std::move(p); }
  const std::shared_ptr<Provider>& provider() const { return provider_; }
  ParamList& params() { return params_; }
  // Rows per packet: kProviderPacket (the server's packet size, its
  // MAX_RECORD), a count, or -1 for every row before the open returns.
  int packetRecords = kProviderPacket;
  bool fetchOnDemand = true;  // scrolling past the last row fetches the next packet
  bool logChanges = true;     // false: changes are not logged (local tables)
  // Binds this dataset to a nested-dataset field of its master.
  void setDataSetField(Field* nestedField);
  Field* dataSetField() const { return dataSetField_; }

  // --- open and close
  void open();
  void close();
  bool active() const { return state_ != DataSetState::Inactive; }
  void setActive(bool on) { on ? open() : close(); }
  // Opens an empty local table from fieldDefs() (or the persistent fields).
  void createDataSet();
  // Opens from a packet. A malformed packet raises DataPacketError and the
  // dataset stays closed.
  void loadFromPacket(DataPacket packet);
  void loadFromBytes(const uint8_t* data, size_t size);
  void loadFromBytes(const std::vector<uint8_t>& b) { loadFromBytes(b.data(), b.size()); }
  // Current rows (change log applied, deleted rows left out).
  DataPacket dataPacket() const;
  std::vector<uint8_t> saveToBytes() const { return dataPacket().serialize(); }
  // Deletes every row without logging.
  void emptyDataSet();

  // Fetch on demand.
  int getNextPacket();  // rows added; 0 when none is left
  bool allFetched() const { return providerDone_; }
  void fetchAll();

  // --- navigation
  void first();
  void last();
  void next();
  void prior();
  int moveBy(int distance);  // rows actually moved
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool isEmpty() const;
  int recNo() const;  // 1-based; 0 when empty or inserting a new row
  void setRecNo(int n);
  int recordCount() const;

  // --- editing
  void append();
  void insert();
  void edit();
  void post();
  void cancel();
  void deleteRecord();
  void appendRecord(const std::vector<Variant>& values);
  void checkBrowseMode();  // posts a pending edit (or cancels an untouched insert)
  DataSetState state() const { return state_; }
  bool modified() const { return modified_; }
  bool readOnly = false;
  bool canModify() const;

  // --- controls
  // Runs fn with the fields reading row recNo (1-based, in the current
  // order) without moving the cursor or firing scroll events; calculated
  // fields are computed for that row. Grids paint their rows this way.
  // Values cannot be changed inside fn.
  void withRecord(int recNo, const std::function<void()>& fn);

  // While inserting: where the new row shows among the others (0-based, in
  // the current order); recordCount() when it is being appended. -1 when
  // not inserting.
  int insertPosition() const;

  void disableControls();
  void enableControls();
  bool controlsDisabled() const { return disableCount_ > 0; }

  // --- bookmarks
  Bookmark bookmark() const;
  bool bookmarkValid(const Bookmark& b) const;
  void gotoBookmark(const Bookmark& b);  // raises when the row is gone
  int compareBookmarks(const Bookmark& a, const Bookmark& b) const;

  // --- searching; keyFields ";"-separated, keyValues one value or an array
  bool locate(std::string_view keyFields, const Variant& keyValues, LocateOptions options = 0);
  Variant lookup(std::string_view keyFields, const Variant& keyValues,
                 std::string_view resultFields);

  // --- order
  const std::string& indexFieldNames() const { return indexFieldNames_; }
  void setIndexFieldNames(std::string names);  // ascending, clears indexName
  const std::string& indexName() const { return indexName_; }
  void setIndexName(std::string name);  // "" = natural order
  void addIndex(IndexDef def);
  void deleteIndex(std::string_view name);
  const std::vector<IndexDef>& indexDefs() const { return indexDefs_; }

  // --- change log
  UpdateStatus updateStatus() const;
  int changeCount() const;  // changed rows, nested ones included
  DataPacket delta() const;
  void cancelUpdates();
  void mergeChangeLog();
  void revertRecord();  // undoes the logged change of the current row
  int applyUpdates(int maxErrors);

  // --- clones
  // Shares source's rows. reset: natural order; keepSettings: take the
  // source's read-only flag and order.
  void cloneCursor(ClientDataSet& source, bool reset = false, bool keepSettings = false);

  // --- events
  DataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  DataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  DataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  DataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  DataSetNotifyEvent OnNewRecord, OnCalcFields;
  ReconcileErrorEvent OnReconcileError;

  // --- used by fields and data sources
  Variant fieldValue(const Field& f) const;
  void setFieldValue(Field& f, const Variant& v);
  Variant fieldOldValue(const Field& f) const;
  void fieldLayoutChanged();
  void moveField(Field& f, int position);
  void dataEvent(DataEvent e, Field* field = nullptr);

 private:
  friend class DataSource;
  friend class detail::Table;

  std::string name_;
  std::vector<FieldDef> fieldDefs_;
  std::vector<std::unique_ptr<Field>> ownedFields_;
  std::vector<Field*> fields_;
  bool persistentFields_ = false;
  std::shared_ptr<Provider> provider_;
  ParamList params_;
  bool providerDone_ = true;

  DataSetState state_ = DataSetState::Inactive;
  std::shared_ptr<detail::Table> table_;
  std::unique_ptr<detail::ActiveIndex> index_;
  int pos_ = -1;  // position in the current order
  bool bof_ = true, eof_ = true;
  uint32_t curRec_ = UINT32_MAX;  // record id at pos_

  // Edit buffer (all stored columns) and, while inserting, the new record
  // with its nested tables.
  std::vector<Variant> buf_;
  std::unique_ptr<detail::Record> pending_;
  std::vector<std::shared_ptr<detail::Table>> nestedBackup_;
  bool modified_ = false;
  bool peeking_ = false;
  std::vector<Variant> calc_;
  DataSetState calcSavedState_ = DataSetState::Inactive;

  Field* dataSetField_ = nullptr;
  ClientDataSet* master_ = nullptr;
  std::vector<ClientDataSet*> details_;
  std::string dataSetFieldName_;
  ClientDataSet* cloneSource_ = nullptr;
  std::vector<ClientDataSet*> clones_;
  uint32_t insertBefore_ = UINT32_MAX;

  std::vector<DataSource*> sources_;
  int disableCount_ = 0;
  // The strongest notice held back while controls are disabled: a change
  // of rows, of the fields' layout, or of the open state. Enabling sends it
  // once, so a burst of field changes rebuilds a grid once, not per field.
  enum class HeldNotice : uint8_t { None, Change, Layout, Active };
  HeldNotice held_ = HeldNotice::None;

  std::string indexFieldNames_, indexName_;
  std::vector<IndexDef> indexDefs_;

  // The packet fields of a save, made once for the schema they describe and
  // lent to each delta (a save sends the same fields every time).
  std::vector<FieldDef> deltaFields_;
  std::shared_ptr<const detail::Schema> deltaFieldsOf_;

  // internals (ClientDataSet.cpp)
  void openWith(std::shared_ptr<detail::Table> table, bool fireEvents);
  void bindFields();
  void createDefaultFields();
  void setState(DataSetState s);
  const std::vector<uint32_t>& order() const;
  void syncCurrent();
  void settleAfterChange(uint32_t keepRec);
  void rebuildIndex();
  void refreshCalc();
  void afterScrollNotify();
  void doScroll(const std::function<void()>& move);
  void startEdit(bool inserting, bool appending);
  void loadBufferFromRecord();
  void checkActive() const;
  void checkEditing(const Field& f) const;
  void masterChanged();
  void rebindToMaster();
  void detachFromTable();
  void notifyTableChanged(uint32_t rec, int kind);
  void rowsChanged();
  int fetchPacket();
  bool isDetailOf(const ClientDataSet* master) const;
  ClientDataSet* reconcileTarget(const detail::Table* table);
  static bool storeOfCompatible(FieldType a, FieldType b);
  bool hasPendingLines() const;
  void markMasterModified();
  void attachTo(std::shared_ptr<detail::Table> table);
  std::shared_ptr<detail::Table> masterNestedTable() const;
  void resyncAllCursors(detail::Table& table);
  std::vector<FieldDef> lendDeltaFields();
  void returnDeltaFields(std::vector<FieldDef>&& fields,
                         std::shared_ptr<const detail::Schema> schema);
  void fireScroll();
  void runEvent(const DataSetNotifyEvent& e) {
    if (e) e(*this);
  }
};

}  // namespace kv
