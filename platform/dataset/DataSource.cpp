/*
 * Connects data-aware links to a client dataset through a DataSource. The source adds itself to
 * the dataset's `sources_` and each link adds itself to the source's `links_`, and every setter
 * leaves the old owner before joining the new one, so both lists match the back-pointers.
 * `dataEvent` tracks state changes, passes each event to every link and then raises
 * `OnDataChange`. Links turn events into hooks. FieldDataLink finds its field by name, caches it,
 * and tracks whether its control holds edits not yet written back.
 */
#include "platform/dataset/DataSource.h"

#include <algorithm>

#include "platform/dataset/ClientDataSet.h"

namespace kv {

// ================================================================ DataLink

DataLink::~DataLink() { setDataSource(nullptr); }

// `editing_` is re-read here so the next UpdateState compares against the new dataset's state, not
// the old one's.
void DataLink::setDataSource(DataSource* source) {
  if (source == source_) return;
  if (source_) std::erase(source_->links_, this);
  source_ = source;
  if (source_) source_->links_.push_back(this);
  editing_ = editing();
  activeChanged();
}

ClientDataSet* DataLink::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

bool DataLink::active() const {
  ClientDataSet* ds = dataSet();
  return ds && ds->active() && source_->enabled();
}

bool DataLink::editing() const {
  ClientDataSet* ds = dataSet();
  return ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
}

bool DataLink::edit() {
  ClientDataSet* ds = dataSet();
  // Returns false without an active dataset; when `autoEdit` is off it only reports whether
  // editing is already under way.
  if (!ds || !active()) return false;
  if (!editing() && source_->autoEdit) ds->edit();
  return editing();
}

void DataLink::notify(DataEvent e, Field* field) {
  switch (e) {
    case DataEvent::FieldChange:
    case DataEvent::RecordChange:
      recordChanged(field);
      break;
    case DataEvent::DataSetChange:
      dataSetChanged();
      break;
    case DataEvent::DataSetScroll:
      dataSetScrolled();
      break;
    case DataEvent::LayoutChange:
      layoutChanged();
      break;
    case DataEvent::UpdateRecord:
      updateData();
      break;
    // `editingChanged` fires only on a real transition such as Browse to Edit, not on every state
    // event.
    case DataEvent::UpdateState: {
      bool now = editing();
      if (now != editing_) {
        editing_ = now;
        editingChanged();
      }
      break;
    }
    case DataEvent::ActiveChange:
      editing_ = editing();
      activeChanged();
      break;
    case DataEvent::FocusControl:
      focusControl(field);
      break;
  }
}

// ================================================================ DataSource

DataSource::DataSource(ClientDataSet* ds) { setDataSet(ds); }

// Each link's back-pointer is cleared directly, so links get no ActiveChange and later never reach
// into the destroyed source.
DataSource::~DataSource() {
  setDataSet(nullptr);
  for (auto* l : std::vector<DataLink*>(links_)) l->source_ = nullptr;
}

void DataSource::setDataSet(ClientDataSet* ds) {
  if (ds == dataSet_) return;
  if (dataSet_) std::erase(dataSet_->sources_, this);
  dataSet_ = ds;
  if (dataSet_) dataSet_->sources_.push_back(this);
  lastState_ = state();
  // A copy is iterated because a handler may attach or detach links while it is being notified.
  for (auto* l : std::vector<DataLink*>(links_)) l->notify(DataEvent::ActiveChange, nullptr);
}

void DataSource::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  lastState_ = state();
  for (auto* l : std::vector<DataLink*>(links_)) l->notify(DataEvent::ActiveChange, nullptr);
}

DataSetState DataSource::state() const {
  if (!dataSet_ || !enabled_) return DataSetState::Inactive;
  return dataSet_->state();
}

// `lastState_` is kept even while disabled; `state()` is Inactive then, so re-enabling reports the
// change once.
void DataSource::dataEvent(DataEvent e, Field* field) {
  if (e == DataEvent::UpdateState || e == DataEvent::ActiveChange) {
    DataSetState now = state();
    if (now != lastState_) {
      lastState_ = now;
      if (OnStateChange) OnStateChange(*this);
    }
  }
  if (!enabled_) return;
  // `OnUpdateData` runs before the links' `updateData`.
  if (e == DataEvent::UpdateRecord) {
    if (OnUpdateData) OnUpdateData(*this);
  }
  for (auto* l : std::vector<DataLink*>(links_)) l->notify(e, field);
  // Links hear the event first; record-level events pass the field, dataset-wide events pass null.
  switch (e) {
    case DataEvent::FieldChange:
    case DataEvent::RecordChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
    case DataEvent::ActiveChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    default:
      break;
  }
}

// ================================================================ FieldDataLink

void FieldDataLink::setFieldName(std::string name) {
  fieldName_ = std::move(name);
  field_ = nullptr;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

Field* FieldDataLink::field() const {
  ClientDataSet* ds = dataSet();
  // The cached pointer is cleared whenever no lookup is possible, so a stale field is never
  // returned.
  if (!ds || !ds->active() || fieldName_.empty()) return field_ = nullptr;
  // The cache is refreshed when the dataset behind the source has changed.
  if (!field_ || &field_->dataSet() != ds) field_ = ds->findField(fieldName_);
  // Default fields are recreated at each open: look the name up again.
  if (field_ && std::find(ds->fields().begin(), ds->fields().end(), field_) == ds->fields().end())
    field_ = ds->findField(fieldName_);
  return field_;
}

bool FieldDataLink::canModify() const {
  Field* f = field();
  return f && f->canModify() && dataSet()->canModify();
}

void FieldDataLink::reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

// The control's value is written back only when it was edited, and the flag is cleared after the
// handler.
void FieldDataLink::updateRecord() {
  if (!modified_) return;
  if (OnUpdateData) OnUpdateData();
  modified_ = false;
}

void FieldDataLink::activeChanged() {
  field_ = nullptr;
  modified_ = false;
  if (OnActiveChange) OnActiveChange();
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::dataSetChanged() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::dataSetScrolled() { dataSetChanged(); }

void FieldDataLink::recordChanged(Field* f) {
  // A null field means the whole record changed; a change to another field is ignored.
  if (f && f != field()) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::layoutChanged() {
  // The cache is dropped so the next `field()` call looks the name up again in the new layout.
  field_ = nullptr;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::editingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void FieldDataLink::updateData() { updateRecord(); }

void FieldDataLink::focusControl(Field* f) {
  if (f && f == field() && OnFocusControl) OnFocusControl();
}

}  // namespace kv
