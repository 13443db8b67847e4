#pragma once
// Data sources and data links: how controls follow a client dataset without
// knowing it. A DataSource sits between one dataset and any number of links;
// a FieldDataLink binds one control to one field.
//
// Notifications are suppressed while the dataset's controls are disabled
// (DisableControls) and while the source is not enabled; re-enabling sends
// one DataSetChanged.

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/DataSetTypes.h"

namespace kv {

class ClientDataSet;
class DataSource;
class Field;

enum class DataEvent : uint8_t {
  FieldChange,    // a field value changed (info: the field)
  RecordChange,   // the current record's values changed
  DataSetChange,  // rows were added, removed, reordered or reloaded
  DataSetScroll,  // the current record moved
  LayoutChange,   // fields shown, hidden or reordered
  UpdateRecord,   // controls must write pending text into their fields
  UpdateState,    // the dataset state changed
  ActiveChange,   // opened or closed
  FocusControl,   // move the focus to the control of a field (info: the field)
};

class DataLink {
 public:
  DataLink() = default;
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;
  virtual ~DataLink();

  DataSource* dataSource() const { return source_; }
  void setDataSource(DataSource* source);
  ClientDataSet* dataSet() const;
  bool active() const;
  bool editing() const;
  // Puts the dataset into edit state when the source allows automatic editing.
  bool edit();

 protected:
  friend class DataSource;
  virtual void activeChanged() {}
  virtual void dataSetChanged() {}
  virtual void dataSetScrolled() {}
  virtual void recordChanged(Field* /*field*/) {}
  virtual void layoutChanged() {}
  virtual void editingChanged() {}
  virtual void updateData() {}
  virtual void focusControl(Field* /*field*/) {}

 private:
  DataSource* source_ = nullptr;
  bool editing_ = false;
  void notify(DataEvent e, Field* field);
};

class DataSource {
 public:
  using DataChangeEvent = std::function<void(DataSource& sender, Field* field)>;
  using NotifyEvent = std::function<void(DataSource& sender)>;

  explicit DataSource(ClientDataSet* dataSet = nullptr);
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;
  ~DataSource();

  ClientDataSet* dataSet() const { return dataSet_; }
  void setDataSet(ClientDataSet* ds);
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  bool autoEdit = true;
  DataSetState state() const;

  // field is null when the whole record (or the position) changed.
  DataChangeEvent OnDataChange;
  NotifyEvent OnStateChange;
  // Controls are about to be read (before post).
  NotifyEvent OnUpdateData;

  const std::vector<DataLink*>& links() const { return links_; }

 private:
  friend class ClientDataSet;
  friend class DataLink;
  ClientDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  DataSetState lastState_ = DataSetState::Inactive;
  std::vector<DataLink*> links_;
  void dataEvent(DataEvent e, Field* field);
};

// Binds a control to one field by name.
class FieldDataLink : public DataLink {
 public:
  using Notify = std::function<void()>;

  const std::string& fieldName() const { return fieldName_; }
  void setFieldName(std::string name);
  Field* field() const;
  // False when there is no field, it cannot be modified or the dataset is read-only.
  bool canModify() const;
  // The control changed its text: remember it until updateRecord.
  void modified() { modified_ = true; }
  bool isModified() const { return modified_; }
  // Forget the control's change and show the field again.
  void reset();
  // Writes the control's pending text (through OnUpdateData) now.
  void updateRecord();

  Notify OnDataChange;     // show the field's value
  Notify OnEditingChange;  // editing() changed
  Notify OnUpdateData;     // write the control's text into the field
  Notify OnActiveChange;
  Notify OnFocusControl;  // the field asked for the focus (Field::focusControl)

 protected:
  void activeChanged() override;
  void dataSetChanged() override;
  void dataSetScrolled() override;
  void recordChanged(Field* field) override;
  void layoutChanged() override;
  void editingChanged() override;
  void updateData() override;
  void focusControl(Field* field) override;

 private:
  std::string fieldName_;
  mutable Field* field_ = nullptr;
  bool modified_ = false;
};

}  // namespace kv
