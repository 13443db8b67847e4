// The server's members behind the host's dialogs: phrases kept per company
// and user, attachments kept per company and program, and look-up rows read
// in packets up to the row limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "server/HostData.h"
#include "server/Session.h"
#include "server/Talus.h"
#include "tests/server/TestSupport.h"

namespace kv::talus {
namespace {

// The standard base64 alphabet; the position of a character in it is its 6-bit value, which
// unbase64 finds with strchr.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes three bytes at a time into four characters, high bits first, e.g. "Man" gives "TWFu". A
// trailing one or two bytes give two or three characters padded with '=' to four, so "M" gives
// "TQ==". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  // i + 2 < size keeps the loop to whole groups of three; the remaining 0 to 2 bytes are handled
  // below.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    // k from 3 down to 0 takes bits 23-18, 17-12, 11-6 and 5-0 of the 24-bit group in turn.
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // A third character exists only when two bytes remain; the fourth is always padding in this
    // branch.
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Decodes by shifting each character's 6 bits into v and emitting a byte whenever 8 or more bits
// wait, after which fewer than 8 wait again. Bits shifted out of the top of v are never read,
// since only the 8 bits just above the waiting ones are taken.
std::string unbase64(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = std::strchr(kAlphabet, c);
    // strchr also matches the terminating NUL, so a NUL character must be caught by !c; padding,
    // NUL or any character outside the alphabet ends decoding without an error.
    if (c == '=' || !p || !c) break;
    v = v << 6 | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return out;
}

// Cell 0 of a row is the phrase and cell 1 is "Y" for the user's own phrases; ownOnly keeps just
// those.
std::vector<std::string> phrases(const std::shared_ptr<Dispatch>& s, const std::string& filter,
                                 bool ownOnly = false) {
  Variant rows = s->call("GetPhrases", {Variant(filter)});
  std::vector<std::string> out;
  for (int i = 0; i < rows.elementCount(); ++i)
    if (!ownOnly || rows[i][1].toString() == "Y") out.push_back(rows[i][0].toString());
  return out;
}

TEST(HostData, PhrasesAreTheCompanysAndTheUsersOwn) {
  auto zhang = test::login("ZHANGSAN", "KVN01", "T_PHR");
  auto li = test::login("LISI", "KVN01", "T_PHR");
  auto wang = test::login("WANGWU", "KVN02", "T_PHR");

  // Own phrases first, then the company's; filtered by the text.
  auto all = phrases(zhang, "");
  // At least seven phrases are seeded, and the first is one of ZHANGSAN's own because own phrases
  // come first.
  ASSERT_GE(all.size(), 7u);
  EXPECT_EQ(all[0], "待工程确认");
  EXPECT_EQ(phrases(zhang, "配置"), (std::vector<std::string>{"标准配置"}));
  EXPECT_EQ(phrases(zhang, "仓库"), std::vector<std::string>{});  // LISI's own

  // AddPhrase trims the surrounding spaces and answers true; adding the trimmed text again answers
  // false, so duplicates are caught after trimming.
  EXPECT_TRUE(zhang->call("AddPhrase", {Variant("  新增常用语50%  ")}).toBool());
  EXPECT_FALSE(zhang->call("AddPhrase", {Variant("新增常用语50%")}).toBool());  // once
  // The filter "50%" finds the phrase holding a literal percent sign.
  EXPECT_EQ(phrases(zhang, "50%", true), (std::vector<std::string>{"新增常用语50%"}));
  EXPECT_TRUE(phrases(zhang, "0_").empty());  // LIKE characters are plain text
  // A phrase ZHANGSAN adds is his own: neither LISI of the same company nor WANGWU of KVN02 sees
  // it.
  EXPECT_TRUE(phrases(li, "新增").empty());
  EXPECT_TRUE(phrases(wang, "新增").empty());

  // Only one's own phrases can be deleted.
  EXPECT_EQ(li->call("DeletePhrase", {Variant("新增常用语50%")}).toInt(), 0);
  // A company phrase is not ZHANGSAN's own, so his delete removes nothing; his own phrase gives 1.
  EXPECT_EQ(zhang->call("DeletePhrase", {Variant("标准配置")}).toInt(), 0);
  EXPECT_EQ(zhang->call("DeletePhrase", {Variant("新增常用语50%")}).toInt(), 1);
  EXPECT_TRUE(phrases(zhang, "新增").empty());

  // A text that is blank after trimming, and one of 300 characters, are both refused.
  for (const std::string& bad : {std::string("   "), std::string(300, 'x')})
    EXPECT_THROW(zhang->call("AddPhrase", {Variant(bad)}), DispatchError);
}

TEST(HostData, AttachmentsRoundTripWithinTheCompanyAndProgram) {
  auto zhang = test::login("ZHANGSAN", "KVN01", "T_ATT");
  auto wang = test::login("WANGWU", "KVN02", "T_ATT");
  std::string bytes;
  // 70000 = 3 × 23333 + 1, so the encoder's one-byte tail and its "==" padding are exercised as
  // well as the whole groups.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xff);
  // Key of the document the attachments hang on; the same text is the KeyValues of the DELETE at
  // the end.
  const std::string key = "P000001||0001";
  // AttachAdd takes program, document key, file name, a description and the content as base64.
  auto add = [&](const std::shared_ptr<Dispatch>& s, const char* name, const std::string& content) {
    return s->call("AttachAdd", {Variant("BOMI21"), Variant(key), Variant(name), Variant("图纸"),
                                 Variant(base64(content))});
  };
  EXPECT_TRUE(add(zhang, "drawing.bin", bytes).toBool());
  // An empty file is stored too, since base64 of no bytes is the empty string.
  EXPECT_TRUE(add(zhang, "空文件.txt", "").toBool());

  // List cells: name, description, type from the file extension in upper case, size of the decoded
  // bytes (70000, not the base64 length), and the user who added it.
  Variant list = zhang->call("AttachList", {Variant("BOMI21"), Variant(key)});
  ASSERT_EQ(list.elementCount(), 2);
  EXPECT_EQ(list[0][0].toString(), "drawing.bin");
  EXPECT_EQ(list[0][1].toString(), "图纸");
  EXPECT_EQ(list[0][2].toString(), "BIN");
  EXPECT_EQ(list[0][3].toInt(), 70000);
  EXPECT_EQ(list[0][4].toString(), "ZHANGSAN");
  EXPECT_EQ(
      unbase64(zhang->call("AttachGet", {Variant("BOMI21"), Variant(key), Variant("drawing.bin")})
                   .toString()),
      bytes);
  EXPECT_EQ(
      unbase64(zhang->call("AttachGet", {Variant("BOMI21"), Variant(key), Variant("空文件.txt")})
                   .toString()),
      "");

  // Another company sees nothing under the same key, and cannot delete it.
  EXPECT_EQ(wang->call("AttachList", {Variant("BOMI21"), Variant(key)}).elementCount(), 0);
  // Another company cannot read the attachment: AttachGet throws, where AttachList merely comes
  // back empty and AttachDelete answers 0.
  EXPECT_THROW(wang->call("AttachGet", {Variant("BOMI21"), Variant(key), Variant("drawing.bin")}),
               DispatchError);
  EXPECT_EQ(
      wang->call("AttachDelete", {Variant("BOMI21"), Variant(key), Variant("drawing.bin")}).toInt(),
      0);
  // Another program's documents are another list.
  EXPECT_EQ(zhang->call("AttachList", {Variant("INVI01"), Variant(key)}).elementCount(), 0);

  // Refusals: same name twice, over the limit (with the limit in the text),
  // bad content, unknown program, names with folders.
  EXPECT_THROW(add(zhang, "drawing.bin", "x"), DispatchError);
  // The limit is inclusive: kAttachmentBytes + 1 bytes throws with the limit in the message, while
  // exactly kAttachmentBytes is stored.
  try {
    add(zhang, "big.bin", std::string(kAttachmentBytes + 1, 'a'));
    ADD_FAILURE() << "an attachment over the limit was stored";
  } catch (const DispatchError& e) {
    EXPECT_NE(std::string(e.what()).find("附件不可超过 4 MB"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(add(zhang, "limit.bin", std::string(kAttachmentBytes, 'a')));
  // Content that is not base64 is refused, not decoded.
  EXPECT_THROW(zhang->call("AttachAdd", {Variant("BOMI21"), Variant(key), Variant("x.bin"),
                                         Variant(""), Variant("not base64!")}),
               DispatchError);
  EXPECT_THROW(zhang->call("AttachList", {Variant("NOPROG"), Variant(key)}), DispatchError);
  // A name with parent-folder parts is refused.
  EXPECT_THROW(add(zhang, "../etc/passwd", "x"), DispatchError);

  // Deleting the document removes its attachments (the module's statement).
  zhang->call("TransactionSQL",
              {Variant("DELETE FROM ATTACH WHERE Parent = 'BOMI21' AND CompanyID = 'KVN01' AND "
                       "KeyValues = '" +
                       key + "'")});
  EXPECT_EQ(zhang->call("AttachList", {Variant("BOMI21"), Variant(key)}).elementCount(), 0);
}

// F2GetPage answers an array: cell 0 holds the rows, cell 1 is true on the packet that ends the
// list, cell 2 says whether the row limit cut it, and cell 3 whether the list follows the typed
// text.
TEST(HostData, LookupPagesReadTheWholeListUpToTheRowLimit) {
  auto srv = test::login("ZHANGSAN", "KVN01", "T_F2P");
  auto picker = createObject(kPickListProgId);
  picker->setProperty("CompanyID", Variant("KVN01"));
  // The request is an array indexed 0 to 18; this test sets the table in slot 0, company in 5,
  // account in 6, user in 18 and the typed text in 4, empty for the whole list.
  Variant r = Variant::array(0, 18);
  r[0] = Variant("INVMB");
  r[1] = Variant("01");
  r[2] = Variant::arrayOf({});
  r[4] = Variant("");
  r[5] = Variant("KVN01");
  r[6] = Variant("T_F2P");
  r[18] = Variant("ZHANGSAN");
  auto page = [&](int offset, int count) {
    Args a{r, Variant(offset), Variant(count)};
    return picker->invoke("F2GetPage", a);
  };
  Args whole{r};
  (void)whole;
  // All rows, packet by packet, in order.
  std::vector<std::string> codes;
  // The offset moves by each packet's row count: 3000 rows in packets of 700 give four full
  // packets and a last one of 200, and only the last may be short.
  for (int offset = 0;;) {
    Variant p = page(offset, 700);
    for (int i = 0; i < p[0].elementCount(); ++i) codes.push_back(p[0][i][0].toString());
    offset += p[0].elementCount();
    EXPECT_FALSE(p[2].toBool());
    EXPECT_TRUE(p[3].toBool());  // lists by the typed text
    if (p[1].toBool()) break;
    ASSERT_EQ(p[0].elementCount(), 700);
  }
  EXPECT_EQ(codes.size(), 3000u);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));

  // A row limit below the list: the last packet says the list was cut.
  openAccountStore("T_F2P")->execute(
      "INSERT INTO KVSYS (SY001, SY002, SY003) VALUES ('KVN01', 'LOOKUP_MAX_ROWS', '1000')");
  Variant a = page(0, 600), b = page(600, 600);
  EXPECT_FALSE(a[1].toBool());
  EXPECT_EQ(b[0].elementCount(), 400);
  EXPECT_TRUE(b[1].toBool());
  EXPECT_TRUE(b[2].toBool());
  // Typed text narrows on the server.
  r[4] = Variant("C0010");
  // With typed text every code contains it, and fewer rows than the limit come back, so the packet
  // is last without being cut.
  Variant narrow = page(0, 5000);
  EXPECT_TRUE(narrow[1].toBool());
  EXPECT_FALSE(narrow[2].toBool());
  EXPECT_GT(narrow[0].elementCount(), 0);
  for (int i = 0; i < narrow[0].elementCount(); ++i)
    EXPECT_NE(narrow[0][i][0].toString().find("C0010"), std::string::npos);
}

}  // namespace
}  // namespace kv::talus
