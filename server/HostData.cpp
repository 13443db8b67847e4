/*
 * Registers the phrase and attachment methods on the server object. Each handler first calls
 * requireConnected, then takes company and user from the session. Arguments pass through the
 * helpers here (trimming, upper case, size limits, a program lookup) before any SQL runs, and
 * every value is bound as a parameter. Writes run inside inTransaction. AddPhrase and AttachAdd
 * look for an existing row in the same transaction before they insert. Attachment content is
 * stored and returned as the base64 text the client sent; this code checks only its size and
 * whether it decodes.
 */
#include "server/HostData.h"

#include <sodium.h>

#include "server/Objects.h"

namespace kv::talus {
namespace {

// AddPhrase counts this limit in UTF-16 code units; the three limits below count bytes.
constexpr size_t kPhraseChars = 255;
constexpr size_t kNameBytes = 255;
constexpr size_t kDescriptionBytes = 1000;
constexpr size_t kKeyTextBytes = 500;

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text made only of blanks gives an empty string, which the callers treat as missing.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The decoded size of base64 text without decoding it.
size_t decodedSize(const std::string& b64) {
  // Every 4 characters give 3 bytes, less one for each trailing '='. For example, 8 characters
  // ending in "==" give 6 - 2 = 4 bytes.
  size_t n = b64.size() / 4 * 3;
  if (!b64.empty() && b64.back() == '=') --n;
  if (b64.size() > 1 && b64[b64.size() - 2] == '=') --n;
  return n;
}

std::string sizeText(size_t bytes) {
  // Rounds down: 4194304 bytes shows as "4 MB", 1500 bytes as "1 KB", 500 bytes as "0 KB".
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB"
                             : std::to_string(bytes >> 10) + " KB";
}

// Content must be valid base64 (the wire carries text); the size counts the
// decoded bytes.
void checkContent(const std::string& b64) {
  // The size is judged from the text length alone, so an oversized upload is refused before
  // anything is decoded.
  if (decodedSize(b64) > kAttachmentBytes)
    throw DispatchError("附件不可超过 " + sizeText(kAttachmentBytes) + "，本文件有 " +
                        sizeText(decodedSize(b64)));
  // Room for the most bytes the text can decode to. The decoded bytes are thrown away; only
  // success matters. With no ignore set and no end pointer, any character outside the standard
  // alphabet makes the call fail.
  std::string bin(b64.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(),
                        b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw DispatchError("附件内容无效 (base64)");
}

// The program must be one the store knows; its attachments are the
// company's only.
std::string programOf(Session& s, const Variant& v) {
  // The program is trimmed and upper-cased. It must be 1 to 20 characters and appear as MB001 in
  // ADMMB.
  std::string p = upper(trimmed(v.toString()));
  if (p.empty() || p.size() > 20) throw DispatchError("附件需要作业编号");
  if (!s.store().query("SELECT 1 FROM main.ADMMB WHERE MB001=?", {p})->next())
    throw DispatchError("没有作业 " + p);
  return p;
}

std::string keyTextOf(const Variant& v) {
  std::string k = v.toString();
  // Not trimmed: the key text must match the stored KeyValues byte for byte, up to 500 bytes.
  if (k.empty() || k.size() > kKeyTextBytes) throw DispatchError("附件需要单据键值");
  return k;
}

std::string nameOf(const Variant& v) {
  std::string n = trimmed(v.toString());
  if (n.empty()) throw DispatchError("附件名称不可空白");
  // A slash or backslash in the name is refused; the name is limited to 255 bytes.
  if (n.size() > kNameBytes || n.find_first_of("/\\") != std::string::npos)
    throw DispatchError("附件名称无效: " + n);
  return n;
}

// The extension in upper case: "plan.v2.pdf" gives "PDF"; a name with no dot, or one ending in a
// dot, gives "".
std::string typeOf(const std::string& name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

}  // namespace

void addPhraseMethods(DispatchObject& server, Session& s) {
  server.addMethod("GetPhrases", [&s](Args& a) {
    s.requireConnected();
    // The filter is optional; an empty one gives the pattern "%%", which matches every phrase.
    std::string filter = a.empty() ? std::string() : a[0].toString();
    std::string like;
    // Escapes LIKE wildcards so the filter is matched literally. For example, "50%" becomes the
    // pattern "%50\%%".
    for (char ch : filter) {
      if (ch == '%' || ch == '_' || ch == '\\') like += '\\';
      like += ch;
    }
    // Shared phrases have an empty PH002. The user's own rows sort first (CASE gives 0), then the
    // shared ones, each group by text.
    auto c = s.store().query(
        "SELECT PH003, CASE WHEN PH002 = '' THEN 'N' ELSE 'Y' END FROM main.KVPHR "
        "WHERE PH001=? AND (PH002='' OR PH002=?) AND PH003 LIKE ? ESCAPE '\\' "
        "ORDER BY CASE WHEN PH002 = '' THEN 1 ELSE 0 END, PH003",
        {s.company(), s.user(), "%" + like + "%"});
    return rowsToVariant(*c);
  });
  server.addMethod("AddPhrase", [&s](Args& a) {
    s.requireConnected();
    std::string text = trimmed(arg(a, 0, "AddPhrase").toString());
    if (text.empty()) throw DispatchError("常用语不可空白");
    if (utf8ToUtf16(text).size() > kPhraseChars)
      throw DispatchError("常用语不可超过 " + std::to_string(kPhraseChars) + " 个字");
    Store& st = s.store();
    return inTransaction(st, [&] {
      // Only the user's own rows are checked. A text equal to a shared phrase can still be added,
      // and a duplicate of the user's own returns false instead of throwing.
      if (st.query("SELECT 1 FROM main.KVPHR WHERE PH001=? AND PH002=? AND PH003=?",
                   {s.company(), s.user(), text})
              ->next())
        return Variant(false);
      st.execute("INSERT INTO main.KVPHR (PH001, PH002, PH003) VALUES (?,?,?)",
                 {s.company(), s.user(), text});
      return Variant(true);
    });
  });
  server.addMethod("DeletePhrase", [&s](Args& a) {
    s.requireConnected();
    std::string text = arg(a, 0, "DeletePhrase").toString();
    Store& st = s.store();
    return inTransaction(st, [&] {
      // Only rows with PH002 equal to the user are deleted, so shared phrases cannot be removed
      // here. The result is 0 when nothing matched.
      return Variant(static_cast<long long>(
          st.execute("DELETE FROM main.KVPHR WHERE PH001=? AND PH002=? AND PH003=?",
                     {s.company(), s.user(), text})));
    });
  });
}

void addAttachmentMethods(DispatchObject& server, Session& s) {
  server.addMethod("AttachList", [&s](Args& a) {
    s.requireConnected();
    std::string program = programOf(s, arg(a, 0, "AttachList"));
    std::string key = keyTextOf(arg(a, 1, "AttachList"));
    auto c = s.store().query(
        "SELECT DocName, Description, DocType, Content, Creator, CreateDate FROM main.ATTACH "
        "WHERE CompanyID=? AND Parent=? AND KeyValues=? ORDER BY CreateDate, DocName",
        {s.company(), program, key});
    std::vector<Variant> rows;
    while (c->next()) {
      // The fourth column is the decoded size computed from Content, so a list call never returns
      // attachment bodies.
      rows.push_back(
          Variant::arrayOf({Variant(c->text(0)), Variant(c->text(1)), Variant(c->text(2)),
                            Variant(static_cast<long long>(decodedSize(c->text(3)))),
                            Variant(c->text(4)), Variant(c->text(5))}));
    }
    return Variant::arrayOf(std::move(rows));
  });
  server.addMethod("AttachAdd", [&s](Args& a) {
    s.requireConnected();
    std::string program = programOf(s, arg(a, 0, "AttachAdd"));
    std::string key = keyTextOf(arg(a, 1, "AttachAdd"));
    std::string name = nameOf(arg(a, 2, "AttachAdd"));
    std::string description = arg(a, 3, "AttachAdd").toString();
    // The description is not trimmed and may be empty, up to 1000 bytes.
    if (description.size() > kDescriptionBytes) throw DispatchError("附件说明过长");
    std::string content = arg(a, 4, "AttachAdd").toString();
    // Content is validated before the transaction opens, so a bad upload never touches the store.
    checkContent(content);
    Store& st = s.store();
    return inTransaction(st, [&] {
      // A name is unique per company, program and key text; a second one with the same name
      // throws.
      if (st.query("SELECT 1 FROM main.ATTACH WHERE CompanyID=? AND Parent=? AND KeyValues=? "
                   "AND DocName=?",
                   {s.company(), program, key, name})
              ->next())
        throw DispatchError("附件 " + name + " 已经存在");
      // Rows start with Status 'Y', the session user as creator and Session::now17() as date.
      // DocType comes from the file extension.
      st.execute(
          "INSERT INTO main.ATTACH (CompanyID, Parent, KeyValues, DocName, DocType, Description, "
          "Status, Creator, CreateDate, Content) VALUES (?,?,?,?,?,?,'Y',?,?,?)",
          {s.company(), program, key, name, typeOf(name), description, s.user(), Session::now17(),
           content});
      return Variant(true);
    });
  });
  server.addMethod("AttachGet", [&s](Args& a) {
    s.requireConnected();
    std::string program = programOf(s, arg(a, 0, "AttachGet"));
    std::string key = keyTextOf(arg(a, 1, "AttachGet"));
    std::string name = nameOf(arg(a, 2, "AttachGet"));
    auto c = s.store().query(
        "SELECT Content FROM main.ATTACH WHERE CompanyID=? AND Parent=? AND KeyValues=? AND "
        "DocName=?",
        {s.company(), program, key, name});
    // A missing attachment throws here, while AttachDelete reports 0 rows instead.
    if (!c->next()) throw DispatchError("附件 " + name + " 不存在");
    return Variant(c->text(0));
  });
  server.addMethod("AttachDelete", [&s](Args& a) {
    s.requireConnected();
    std::string program = programOf(s, arg(a, 0, "AttachDelete"));
    std::string key = keyTextOf(arg(a, 1, "AttachDelete"));
    std::string name = nameOf(arg(a, 2, "AttachDelete"));
    Store& st = s.store();
    return inTransaction(st, [&] {
      return Variant(static_cast<long long>(
          st.execute("DELETE FROM main.ATTACH WHERE CompanyID=? AND Parent=? AND KeyValues=? AND "
                     "DocName=?",
                     {s.company(), program, key, name})));
    });
  });
}

}  // namespace kv::talus
