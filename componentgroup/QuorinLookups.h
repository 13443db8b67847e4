#pragma once
// The look-ups of the component-group window on F2 and F3, as a table of
// (key, head or lines, field) → what opens: the look-up window of items,
// of components (several picked items become several lines) or of the
// existing groups, the date picker, or the common-phrase picker.

#include <string>

class QWidget;

namespace kv {

class DBGrid;
class TdmQuorin;
class TFieldPicks;

enum class QuorinPick { None, Values, Date, Phrase };

struct QuorinLookup {
  int key;  // 113 F2, 114 F3
  bool body;
  const char* field;
  QuorinPick pick;
  const char* table;  // look-up window: table or kind, and code
  const char* code;
};

// The entry for a key on a field of the head or of the lines; nullptr: none.
const QuorinLookup* FindQuorinLookup(int key, bool body, const std::string& field);

class TQuorinLookups {
 public:
  TQuorinLookups(TdmQuorin& dm, TFieldPicks& picks) : dm_(dm), picks_(picks) {}

  // Runs the look-up of key on control; bodyGrid is the lines' grid. Sets
  // key to 0 when the key was used (or swallowed on a read-only field).
  void Run(int& key, QWidget* control, DBGrid& bodyGrid);

 private:
  void RunOnBody(int& key, DBGrid& grid);
  void RunOnHead(int& key, QWidget* control);
  void Pick(const QuorinLookup& l, class Field& field);
  TdmQuorin& dm_;
  TFieldPicks& picks_;
};

}  // namespace kv
