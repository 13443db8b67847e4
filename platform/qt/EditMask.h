#pragma once
// Edit masks as fields and controls carry them: "mask;save;blank", for
// example "99:99;1; " (time), "9999/99/99;1; " (date), "###.##%;1; ".
//
// Mask characters: 0 digit, 9 digit or blank, # digit, sign or blank,
// L letter, l letter or blank, A letter or digit, a the same or blank,
// C any character, c any or blank; > upper-cases and < lower-cases what
// follows, <> stops converting; \ makes the next character a literal; every
// other character is a literal. The second section "0" drops the literals
// from the value, anything else keeps them (the default); the third is the
// character shown for a blank position (default "_").
//
// Unlike Qt's input masks, any position may stay blank while typing: only
// leaving the control asks for the required positions (0, L, A, C). The
// value handed to the field keeps blank positions as spaces, so the field's
// own set-text rule decides what a partly filled text means.

#include <QString>
#include <vector>

namespace kv {

class EditMask {
 public:
  EditMask() = default;
  explicit EditMask(const QString& mask);

  bool isEmpty() const { return slots_.empty(); }
  bool saveLiterals() const { return saveLiterals_; }
  QChar blank() const { return blank_; }
  int length() const { return static_cast<int>(slots_.size()); }
  bool isLiteral(int pos) const;
  // Whether ch may stand at an input position (a space always may: it blanks it).
  bool accepts(int pos, QChar ch) const;

  // Every input position blank, literals in place.
  QString blankText() const;
  // The text a control shows for a field's text: literals in place, the
  // value's characters in the input positions (numbers right-aligned before
  // a literal), blank positions shown with the blank character.
  QString format(const QString& value) const;
  // The text handed to the field: blanks as spaces, literals kept or dropped.
  QString value(const QString& editText) const;
  // Whether nothing but literals and blanks is in the text.
  bool isBlank(const QString& editText) const;
  // First required position left blank, -1 when none.
  int firstMissing(const QString& editText) const;

  // Typing into a masked text (always of the mask's length). The cursor
  // moves over literals; a typed literal jumps past the next equal literal.
  // Returns false when the character is refused (text and cursor unchanged).
  bool type(QString& text, int& cursor, QChar ch) const;
  // Blanks the input positions in [from, to).
  void clear(QString& text, int from, int to) const;
  // Next input position at or after pos (length() when none), and before pos (-1 when none).
  int nextInput(int pos) const;
  int prevInput(int pos) const;

 private:
  enum class Kind : char { Literal, Digit, DigitOrSign, Letter, AlphaNum, Any };
  struct Slot {
    Kind kind = Kind::Literal;
    bool required = false;
    char caseConv = 0;  // '>' upper, '<' lower
    QChar literal;
  };
  std::vector<Slot> slots_;
  bool saveLiterals_ = true;
  QChar blank_ = QLatin1Char('_');

  QChar convert(const Slot& s, QChar ch) const;
  bool fits(const Slot& s, QChar ch) const;
  bool placeBySegments(const QString& value, QString& out) const;
};

}  // namespace kv
