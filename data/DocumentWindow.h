#pragma once
// DocumentWindow: what a data module needs of the window that owns it, and
// nothing more. The window chain implements it; tests implement a fake.
//
// The data modules never see a widget: they ask the window for its mode, its
// pre-save check, its counters and focus, and for the texts converted between
// storage and display. Every member has a neutral default (a browsing
// window on a simplified-Chinese screen that accepts everything), so a
// window overrides only what it has.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace kv {

class ClientDataSet;

enum class WindowMode { Browse, Edit, Insert };

// One user-defined field of the program, with the fields its value rule reads.
struct UserDefinedField {
  std::string name;  // UDF01 ...
  std::string rule;  // the value rule text handed to QueryUDFData
  std::vector<std::string> related;
  // The table each related field is written with (empty: the rule's own
  // dataset); a body rule may read head fields.
  std::vector<std::string> relatedTables;
};

class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;

  virtual WindowMode Mode() const { return WindowMode::Browse; }
  // The window's check before a head or body record is posted; false stops
  // the post silently (the window has said why).
  virtual bool PreSaveCheck(ClientDataSet& dataSet) {
    (void)dataSet;
    return true;
  }
  // Per-record rights after the head moved.
  virtual void RefreshRecordRights() {}
  // The head was posted: the window's after-save step.
  virtual void AfterHeadPost() {}
  // The body lines changed: the window refreshes what depends on them.
  virtual void BodyDataChanged() {}

  // --- status bar and focus
  virtual void SetStatusPanel(int panel, const std::string& text) {
    (void)panel;
    (void)text;
  }
  virtual bool HeadPageShown() const { return true; }
  virtual bool BodyGridFocused() const { return false; }
  // The body grid's current column becomes its first non-fixed one.
  virtual void BodyGridToFirstColumn() {}
  // Whether the head grid shows row recNo (1-based) selected.
  virtual bool HeadRowSelected(int recNo) const {
    (void)recNo;
    return false;
  }

  // --- texts
  // Stored text as the user reads it, and typed text as it is stored.
  virtual std::string ToDisplay(std::string_view text) const { return std::string(text); }
  virtual std::string ToStorage(std::string_view text) const { return std::string(text); }
  // A translatable text of the language packages (owner class, key, default).
  virtual std::string Translate(std::string_view owner, std::string_view key,
                                std::string_view defaultText) const {
    (void)owner;
    (void)key;
    return std::string(defaultText);
  }
  // "936", "950" or "437".
  virtual std::string LanguageCode() const { return "936"; }

  // --- document
  // The number the window shows for a new document (automatic numbering).
  virtual std::string NewNumber() const { return {}; }
  // The host's parameter text; empty once the first show consumed it.
  virtual std::string HostParamText() const { return {}; }
  virtual bool SortAllowed() const { return true; }
  virtual bool BodySortAllowed() const { return true; }
  virtual bool ColourManaged() const { return false; }
  // Colour conditions: the window's coloured controls go back to their own
  // look, or take the colours of the current colour record.
  virtual void ResetColours() {}
  virtual void ApplyColours(ClientDataSet& colourRows) { (void)colourRows; }
  // User-defined fields of the program (group "Z01" head, "Z01D" body).
  virtual std::vector<UserDefinedField> UserDefinedFields(std::string_view group,
                                                          std::string_view flag) const {
    (void)group;
    (void)flag;
    return {};
  }
  // The company's screen settings fill their defaults: the head's combo
  // boxes for a new document, the line grid's user-defined columns for a
  // new line.
  virtual void PrepareNewDocument() {}
  virtual void PrepareNewLine(ClientDataSet& line) { (void)line; }
  // Field names (comma-separated) a new body line takes from the line before.
  virtual std::string CopyDownFields() const { return {}; }
};

}  // namespace kv
