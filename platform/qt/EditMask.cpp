/*
 * Parses a mask string into one slot per shown position. Each slot is a literal or an input kind,
 * with a required flag and a case conversion. The slots turn a field's value into shown text
 * (format) and shown text back into a value (value). They also apply typing and erasing to a text
 * kept at the mask's length. format first places the value's pieces between literals and falls
 * back to filling input positions in order; blank positions show the blank character in the text
 * and become spaces in the value.
 */
#include "platform/qt/EditMask.h"

#include <QStringList>

namespace kv {

EditMask::EditMask(const QString& mask) {
  // Sections are split at unescaped ';': mask, save-literals flag, blank.
  QStringList sections;
  // Escapes are copied together with their backslash, so an escaped ';' does not split and the
  // slot parser below still sees the escape.
  QString cur;
  for (int i = 0; i < mask.size(); ++i) {
    QChar c = mask[i];
    if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
      cur += c;
      cur += mask[++i];
    } else if (c == QLatin1Char(';')) {
      sections << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  sections << cur;
  // Only the last two ';' sections are settings; earlier ones belong to the mask.
  QString body = sections.front();
  // Example: "a;b;1;_" gives four sections, so the mask becomes "a;b" with the settings "1" and
  // "_".
  if (sections.size() > 3) {
    body = sections.mid(0, sections.size() - 2).join(QLatin1Char(';'));
    sections = QStringList{body, sections[sections.size() - 2], sections.back()};
  }
  // Any second section other than "0" keeps literals in the value, an empty one included.
  if (sections.size() >= 2) saveLiterals_ = sections[1].trimmed() != QLatin1String("0");
  if (sections.size() >= 3 && !sections[2].isEmpty()) blank_ = sections[2][0];

  // A conversion set by '>' or '<' carries over to every later input slot until it is changed;
  // literal slots never convert.
  char caseConv = 0;
  for (int i = 0; i < body.size(); ++i) {
    QChar c = body[i];
    Slot s;
    s.caseConv = caseConv;
    switch (c.unicode()) {
      case '\\':
        // A trailing backslash with nothing after it becomes a literal backslash.
        if (i + 1 < body.size()) c = body[++i];
        s.literal = c;
        s.caseConv = 0;
        slots_.push_back(s);
        continue;
      case '>':
        // The pair "<>" switches conversion off; a lone '>' upper-cases.
        if (i + 1 < body.size() && body[i + 1] == QLatin1Char('<')) {
          ++i;
          caseConv = 0;
        } else {
          caseConv = '>';
        }
        continue;
      case '<':
        caseConv = '<';
        continue;
      // '!' takes no position and has no effect.
      case '!':
        continue;
      case '0':
        s.kind = Kind::Digit;
        s.required = true;
        break;
      case '9':
        s.kind = Kind::Digit;
        break;
      case '#':
        s.kind = Kind::DigitOrSign;
        break;
      case 'L':
        s.kind = Kind::Letter;
        s.required = true;
        break;
      case 'l':
        s.kind = Kind::Letter;
        break;
      case 'A':
        s.kind = Kind::AlphaNum;
        s.required = true;
        break;
      case 'a':
        s.kind = Kind::AlphaNum;
        break;
      case 'C':
        s.kind = Kind::Any;
        s.required = true;
        break;
      case 'c':
        s.kind = Kind::Any;
        break;
      default:
        s.literal = c;
        s.caseConv = 0;
        break;
    }
    slots_.push_back(s);
  }
}

bool EditMask::isLiteral(int pos) const {
  return pos >= 0 && pos < length() && slots_[static_cast<size_t>(pos)].kind == Kind::Literal;
}

bool EditMask::fits(const Slot& s, QChar ch) const {
  switch (s.kind) {
    case Kind::Digit:
      return ch.isDigit();
    case Kind::DigitOrSign:
      return ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-');
    case Kind::Letter:
      return ch.isLetter();
    case Kind::AlphaNum:
      return ch.isLetterOrNumber();
    case Kind::Any:
      return ch.isPrint();
    case Kind::Literal:
      return false;
  }
  return false;
}

bool EditMask::accepts(int pos, QChar ch) const {
  if (pos < 0 || pos >= length() || isLiteral(pos)) return false;
  return ch == QLatin1Char(' ') || fits(slots_[static_cast<size_t>(pos)], ch);
}

QChar EditMask::convert(const Slot& s, QChar ch) const {
  if (s.caseConv == '>') return ch.toUpper();
  if (s.caseConv == '<') return ch.toLower();
  return ch;
}

QString EditMask::blankText() const {
  QString t;
  t.reserve(length());
  for (const Slot& s : slots_) t += s.kind == Kind::Literal ? s.literal : blank_;
  return t;
}

// Places the value's pieces between the mask's literals: "9 :5" and "12.5%"
// land in their runs even when a piece is shorter than its run. Runs of "#"
// are numbers and take their piece right-aligned.
bool EditMask::placeBySegments(const QString& value, QString& out) const {
  // Example: mask "###.##%" with value "12.5%". The run of three '#' takes "12" right-aligned as
  // "_12", '.' matches, the next run takes "5" as "_5", and '%' matches, which gives "_12._5%".
  const int n = length();
  int v = 0;
  int i = 0;
  while (i < n) {
    if (isLiteral(i)) {
      // Once the value runs out, the remaining literals are still walked past and stay as
      // blankText put them.
      if (v < value.size()) {
        if (value[v] != slots_[static_cast<size_t>(i)].literal) return false;
        ++v;
      }
      ++i;
      continue;
    }
    int j = i;
    while (j < n && !isLiteral(j)) ++j;
    // A run's piece ends at the next occurrence of the literal that closes the run, or at the end
    // of the value when there is none.
    int end = static_cast<int>(value.size());
    if (j < n) {
      int at = static_cast<int>(value.indexOf(slots_[static_cast<size_t>(j)].literal, v));
      if (at >= 0) end = at;
    }
    QString piece = value.mid(v, end - v);
    // A piece longer than its run makes the whole placement fail, so format falls back to filling
    // positions in order.
    if (piece.size() > j - i) return false;
    bool numeric = true;
    for (int k = i; k < j; ++k)
      if (slots_[static_cast<size_t>(k)].kind != Kind::DigitOrSign) numeric = false;
    int start = numeric ? j - static_cast<int>(piece.size()) : i;
    for (int k = 0; k < piece.size(); ++k) {
      const Slot& s = slots_[static_cast<size_t>(start + k)];
      QChar ch = piece[k];
      if (ch == QLatin1Char(' ') || ch == blank_) continue;
      if (!fits(s, ch)) return false;
      out[start + k] = convert(s, ch);
    }
    v = end;
    i = j;
  }
  // Characters left over after the last run also make placement fail.
  return v >= value.size();
}

QString EditMask::format(const QString& value) const {
  if (isEmpty()) return value;
  QString out = blankText();
  // Fallback example: mask "99:99" with value "1234". The first piece is all four characters and
  // too long, so placement fails. The loop below fills 1 and 2, passes over ':' without consuming
  // '3', then fills 3 and 4, which gives "12:34".
  if (placeBySegments(value, out)) return out;
  out = blankText();
  // Otherwise the characters fill the input positions in order.
  int v = 0;
  for (int i = 0; i < length() && v < value.size(); ++i) {
    const Slot& s = slots_[static_cast<size_t>(i)];
    if (s.kind == Kind::Literal) {
      if (value[v] == s.literal) ++v;
      continue;
    }
    QChar ch = value[v++];
    // A character that does not fit is still consumed, and its position stays blank.
    if (ch != QLatin1Char(' ') && fits(s, ch)) out[i] = convert(s, ch);
  }
  return out;
}

QString EditMask::value(const QString& editText) const {
  if (isEmpty()) return editText;
  QString out;
  for (int i = 0; i < length(); ++i) {
    const Slot& s = slots_[static_cast<size_t>(i)];
    if (s.kind == Kind::Literal) {
      if (saveLiterals_) out += s.literal;
      continue;
    }
    // Positions past the end of a short text count as blank, and blanks become spaces. With blank
    // '_', "12:3_" gives "12:3 " when literals are kept and "123" when they are dropped, because
    // only then are trailing spaces trimmed.
    QChar ch = i < editText.size() ? editText[i] : blank_;
    out += ch == blank_ ? QLatin1Char(' ') : ch;
  }
  if (!saveLiterals_) {
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
  }
  return out;
}

bool EditMask::isBlank(const QString& editText) const {
  for (int i = 0; i < length() && i < editText.size(); ++i)
    if (!isLiteral(i) && editText[i] != blank_ && editText[i] != QLatin1Char(' ')) return false;
  return true;
}

int EditMask::firstMissing(const QString& editText) const {
  for (int i = 0; i < length(); ++i) {
    const Slot& s = slots_[static_cast<size_t>(i)];
    if (s.kind == Kind::Literal || !s.required) continue;
    QChar ch = i < editText.size() ? editText[i] : blank_;
    // Both the blank character and a space count as missing, as do positions past the end of a
    // short text.
    if (ch == blank_ || ch == QLatin1Char(' ')) return i;
  }
  return -1;
}

int EditMask::nextInput(int pos) const {
  pos = std::max(pos, 0);
  while (pos < length() && isLiteral(pos)) ++pos;
  return std::min(pos, length());
}

int EditMask::prevInput(int pos) const {
  pos = std::min(pos, length() - 1);
  while (pos >= 0 && isLiteral(pos)) --pos;
  return pos;
}

bool EditMask::type(QString& text, int& cursor, QChar ch) const {
  if (isEmpty()) return false;
  // A text of the wrong length is first rebuilt through value and format, so that positions line
  // up with slots.
  if (text.size() != length()) text = format(value(text));
  int p = nextInput(cursor);
  if (p < length()) {
    const Slot& s = slots_[static_cast<size_t>(p)];
    if (ch == QLatin1Char(' ')) {
      text[p] = blank_;
      cursor = nextInput(p + 1);
      return true;
    }
    if (fits(s, ch)) {
      text[p] = convert(s, ch);
      cursor = nextInput(p + 1);
      return true;
    }
  }
  // A typed literal: the one just passed over is accepted as it stands;
  // otherwise jump past the next literal equal to it.
  if (cursor > 0 && isLiteral(cursor - 1) && slots_[static_cast<size_t>(cursor - 1)].literal == ch)
    return true;
  // Example: mask "99:99", text "1_:__", cursor 1, typing ':'. The digit slot refuses it and the
  // slot before the cursor is no literal, so this scan finds ':' at 2 and moves the cursor to 3.
  // Right after typing "12" the cursor is already at 3, so ':' is accepted above without moving.
  for (int q = std::max(cursor, 0); q < length(); ++q) {
    if (isLiteral(q) && slots_[static_cast<size_t>(q)].literal == ch) {
      cursor = nextInput(q + 1);
      return true;
    }
  }
  return false;
}

void EditMask::clear(QString& text, int from, int to) const {
  if (text.size() != length()) text = format(value(text));
  // Literal positions are left as they are, and the range is clipped to the mask.
  for (int i = std::max(from, 0); i < std::min(to, length()); ++i)
    if (!isLiteral(i)) text[i] = blank_;
}

}  // namespace kv
