#include <gtest/gtest.h>

#include "platform/qt/EditMask.h"

using kv::EditMask;

namespace {

struct FormatCase {
  const char* mask;
  const char* value;  // the field's text
  const char* shown;  // what the edit shows
  const char* back;   // what the field gets back
};

const FormatCase kFormat[] = {
    // time, day, month: literals kept, blanks shown as spaces
    {"99:99;1; ", "09:05", "09:05", "09:05"},
    {"99:99;1; ", "0905", "09:05", "09:05"},
    {"99:99;1; ", "", "  :  ", "  :  "},
    {"99;1; ", "7", "7 ", "7 "},
    // dates in the three orders, separator "/" or "-"
    {"9999/99/99;1; ", "2024/03/07", "2024/03/07", "2024/03/07"},
    {"99-99-9999;1; ", "03-07-2024", "03-07-2024", "03-07-2024"},
    {"999/99/99;1; ", "113/3/7", "113/3 /7 ", "113/3 /7 "},
    {"999/99/99;1; ", "113/03/07", "113/03/07", "113/03/07"},
    // a piece shorter than its run stays left in it
    {"9999/99;1; ", "89/3", "89  /3 ", "89  /3 "},
    // numbers before a literal are right-aligned in "#" runs
    {"###.##%;1; ", "12.50%", " 12.50%", " 12.50%"},
    {"###.##%;1; ", "-5.00%", " -5.00%", " -5.00%"},
    {"9999:99:99;1; ", "0012:05:09", "0012:05:09", "0012:05:09"},
    // literals dropped from the value; default blank "_"
    {"(999)999-9999;0;_", "0215551234", "(021)555-1234", "0215551234"},
    {"(999)999;0", "12", "(12_)___", "12"},
    // case conversion and escaped literals
    {">LL\\-99;1; ", "ab-12", "AB-12", "AB-12"},
    {"<ll;1;_", "XY", "xy", "xy"},
    // characters that do not fit are left blank
    {"99:99;1; ", "ab:cd", "  :  ", "  :  "},
};

}  // namespace

TEST(EditMask, FormatsFieldTextsAndGivesThemBack) {
  for (const auto& c : kFormat) {
    SCOPED_TRACE(std::string(c.mask) + " <- " + c.value);
    EditMask m(QString::fromUtf8(c.mask));
    QString shown = m.format(QString::fromUtf8(c.value));
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_EQ(m.value(shown).toStdString(), c.back);
  }
}

namespace {
struct TypeCase {
  const char* mask;
  const char* keys;   // typed from position 0 into a blank text
  const char* shown;  // edit text afterwards
  int cursor;
};
const TypeCase kType[] = {
    // a position may stay blank; the typed literal jumps past its place
    {"99:99;1; ", "9 :5 ", "9 :5 ", 5},
    {"99:99;1; ", "0905", "09:05", 5},
    {"99:99;1; ", "9:5", "9 :5 ", 4},
    // refused characters stop the typing
    {"99:99;1; ", "1x2", "1 :  ", 1},
    {"9999/99/99;1; ", "2024/3/7", "2024/3 /7 ", 9},
    {"###.##%;1; ", "-1.5", "-1 .5 %", 5},
    {">LL-99;1;_", "ab12", "AB-12", 5},
    {"LL;1;_", "a1", "a_", 1},
};
}  // namespace

TEST(EditMask, TypingKeepsLiteralsAndAllowsBlanks) {
  for (const auto& c : kType) {
    SCOPED_TRACE(std::string(c.mask) + " typed " + c.keys);
    EditMask m(QString::fromUtf8(c.mask));
    QString t = m.blankText();
    int cursor = 0;
    for (QChar ch : QString::fromUtf8(c.keys))
      if (!m.type(t, cursor, ch)) break;
    EXPECT_EQ(t.toStdString(), c.shown);
    EXPECT_EQ(cursor, c.cursor);
  }
}

TEST(EditMask, RequiredPositionsAndClearing) {
  EditMask m(QStringLiteral("00-99;1;_"));
  EXPECT_EQ(m.firstMissing(QStringLiteral("1_-__")), 1);
  EXPECT_EQ(m.firstMissing(QStringLiteral("12-__")), -1);
  QString t = QStringLiteral("12-34");
  m.clear(t, 0, 5);
  EXPECT_EQ(t, QStringLiteral("__-__"));
  EXPECT_TRUE(m.isBlank(t));
  EXPECT_EQ(m.nextInput(2), 3);
  EXPECT_EQ(m.prevInput(2), 1);
  EXPECT_TRUE(EditMask(QString()).isEmpty());
  EXPECT_EQ(EditMask(QString()).format(QStringLiteral("任何")), QStringLiteral("任何"));
}
