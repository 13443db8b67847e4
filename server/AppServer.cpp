// TALUS01S.Class1: the server object one client session talks to.

#include "server/ClientSession.h"
#include "server/Dialect.h"
#include "server/HostData.h"
#include "server/Objects.h"
#include "server/Providers.h"
#include "server/Schema.h"
#include "server/Talus.h"
#include "server/WriteAllowList.h"

namespace kv::talus {
namespace {

// Passes each byte to toupper as unsigned char, which is the defined use. It serves the case-blind
// comparisons of WhatIs keys, provider names and program codes.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A scheme text is the query window's content: far below this.
constexpr size_t kSchemeTextBytes = 64u << 10;

// Each method is registered by name as a lambda bound to this, and most of them call
// requireConnected first. Only InsertConTable, DeleteConTable and ChangeConName pass through
// guarded, so their failures reach the client as a message string; the other methods let
// exceptions propagate.
class AppServer : public DispatchObject, public SessionMember {
 public:
  AppServer() : DispatchObject(kServerProgId) {
    addMethod("Connect", [this](Args& a) { return connect(a); });
    addMethod("SvrData", [this](Args&) { return Variant(session_.userInfoText()); });
    addMethod("WhatIs", [this](Args& a) { return whatIs(arg(a, 0, "WhatIs").toString()); });
    // A negative or non-numeric argument gives 0. For example, -5 stores 0.
    addMethod("SetTopRow", [this](Args& a) {
      int64_t n = arg(a, 0, "SetTopRow").toIntDef(0);
      state_.topRows = n > 0 ? n : 0;
      return Variant();
    });
    addMethod("SetIsSeq", [this](Args& a) {
      state_.isSeq = arg(a, 0, "SetIsSeq").toBool();
      return Variant();
    });
    addMethod("GetRecCount", [this](Args&) {
      session_.requireConnected();
      return Variant(static_cast<long long>(countMainRows(state_, state_.mainWhere)));
    });
    addMethod("LoadTable", [this](Args& a) { return loadTable(a); });
    addMethod("InsertConTable", [this](Args& a) { return guarded([&] { return insertCon(a); }); });
    addMethod("DeleteConTable", [this](Args& a) { return guarded([&] { return deleteCon(a); }); });
    addMethod("ChangeConName", [this](Args& a) { return guarded([&] { return renameCon(a); }); });
    addMethod("GetFormat", [this](Args& a) { return getFormat(a); });
    addMethod("GetColorXML", [this](Args& a) { return colorXml(a); });
    addMethod("GetBaseLimitedRecs", [this](Args& a) { return baseLimited(a); });
    addMethod("TransactionSQL", [this](Args& a) { return transactionSql(a); });
    addMethod("QueryUDFData", [this](Args& a) {
      session_.requireConnected();
      auto v = items(arg(a, 0, "QueryUDFData"));
      return runUdfQuery(session_, itemText(v, 0), v.size() > 4 ? v[4] : Variant());
    });
    addMethod("GetMessage", [this](Args& a) {
      session_.requireConnected();
      return Variant(messageText(session_, arg(a, 0, "GetMessage").toString(),
                                 arg(a, 1, "GetMessage").toString()));
    });
    // Gives out the cached provider as a Dispatch.
    addMethod("GetProvider", [this](Args& a) {
      return Variant(
          std::static_pointer_cast<Dispatch>(provider(arg(a, 0, "GetProvider").toString())));
    });
    addMethod("CreateService", [this](Args& a) { return createService(a); });
    addProperty("LastError", [this] { return Variant(lastError_); });
    addPhraseMethods(*this, session_);
    addAttachmentMethods(*this, session_);
  }

 private:
  template <class F>
  Variant guarded(F&& f) {
    try {
      return f();
    } catch (const std::exception& e) {
      return Variant(std::string(e.what()));
    }
  }

  // The log-in names program, user, company and database account: user,
  // company and account must be the session's (in process, the first
  // Connect chooses them). Only then does the object open its own store
  // connection, counted against the session's and the user's limits.
  Variant connect(Args& a) {
    // Returns 1 for missing or incomplete arguments, 3 when the user is refused, 4 when the
    // company is refused, 6 for any other refusal or error, and otherwise the code from
    // session_.connect. lastError_ always holds the latest message.
    auto v = items(arg(a, 0, "Connect"));
    if (v.size() < 4) {
      lastError_ = "Connect 需要 [作业, 用户, 公司, 数据库账号, ...]";
      return Variant(1);
    }
    // Cursors of the old log-in end before its store does.
    for (auto& [name, p] : providers_) p->close();
    providers_.clear();
    session_.setLease(nullptr);
    Identity asked{itemText(v, 3), itemText(v, 1), itemText(v, 2)};
    std::shared_ptr<ClientSession::Ticket> lease;
    // Program, user and company must not be empty; the account may be.
    if (asked.user.empty() || asked.company.empty() || itemText(v, 0).empty()) {
      lastError_ = "登录参数不完整（作业、用户、公司）";
      return Variant(1);
    }
    try {
      // claim may settle on the session's identity, so asked is read back. The connection is
      // reserved before connecting, so a refused reservation leaves nothing connected.
      scope().claim(asked);
      asked = scope().identity();
      lease = std::make_shared<ClientSession::Ticket>(scope().reserveConnection());
    } catch (const SessionRefused& e) {
      lastError_ = e.what();
      return Variant(e.part() == SessionRefused::User      ? 3
                     : e.part() == SessionRefused::Company ? 4
                                                           : 6);
    } catch (const std::exception& e) {
      lastError_ = e.what();
      return Variant(6);
    }
    LoginResult r = session_.connect(itemText(v, 0), asked.user, asked.company, asked.account);
    // The lease is kept only when connect returns 0. Otherwise it is dropped on return.
    if (r.code == 0) session_.setLease(std::move(lease));
    lastError_ = r.message;
    return Variant(r.code);
  }

  // A service object of this server's session (the host hands these to the
  // module): it works for the same account, user and company.
  Variant createService(Args& a) {
    // Only the three listed ids are accepted, compared with sameText; any other id throws.
    std::string progId = arg(a, 0, "CreateService").toString();
    bool known = false;
    for (const char* id : {kValidatorProgId, kCounterProgId, kPickListProgId})
      known = known || sameText(progId, id);
    if (!known) throw DispatchError("CreateService: 没有服务对象 '" + progId + "'");
    return Variant(scope().createObject(progId));
  }

  // Keys are compared upper-cased, and an unknown key returns an empty Variant. BACKEND reports
  // "sqlite" while no store is connected.
  Variant whatIs(const std::string& what) {
    std::string w = upper(what);
    if (w == "SQLTYPE") return Variant(0);
    if (w == "TODAY") return Variant(Session::today());
    if (w == "NOW") return Variant(Session::now17());
    if (w == "SEQNO") return Variant(state_.lastSeqNo);
    if (w == "BACKEND")
      return Variant(session_.connected() ? session_.store().backendName() : std::string("sqlite"));
    return Variant();
  }

  // Providers are cached under the upper-cased name, so "pvdMain" and "PVDMAIN" share one object
  // built over core_. An unknown name throws and caches nothing.
  std::shared_ptr<ServerProvider> provider(const std::string& name) {
    session_.requireConnected();
    auto it = providers_.find(upper(name));
    if (it != providers_.end()) return it->second;
    std::shared_ptr<ServerProvider> p;
    std::string u = upper(name);
    if (u == "PVDMAIN")
      p = makeMainProvider(core_);
    else if (u == "PVDCOLOR")
      p = makeColorProvider(core_);
    else if (u == "PVDCONSAVE")
      p = makeConSaveProvider(core_);
    else
      throw DispatchError("应用服务器没有提供者 '" + name + "'");
    providers_[u] = p;
    return p;
  }

  // Schemes are the session user's own: a request naming another is refused.
  void requireSelf(const std::string& user) { scope().claim({.user = user}); }

  // The stored user is the session's own, after requireSelf. The program is upper-cased, or the
  // session's program when empty. Both go into the shared state that providers built from core_
  // hold.
  Variant loadTable(Args& a) {
    session_.requireConnected();
    auto v = items(arg(a, 0, "LoadTable"));
    std::string user = itemText(v, 0), prog = upper(itemText(v, 1));
    requireSelf(user);
    state_.conSaveUser = session_.user();
    state_.conSaveProgram = prog.empty() ? session_.program() : prog;
    return Variant();
  }

  // Only spaces and tabs, or nothing, counts as blank. Length is counted in UTF-16 units, so 20
  // CJK characters (60 UTF-8 bytes) pass and 21 are refused.
  static void checkName(const std::string& name) {
    std::u16string w = utf8ToUtf16(name);
    if (name.find_first_not_of(" \t") == std::string::npos)
      throw DispatchError("查询方案名称不可空白");
    if (w.size() > 20) throw DispatchError("查询方案名称不可超过 20 个字");
  }

  Variant insertCon(Args& a) {
    session_.requireConnected();
    auto v = items(arg(a, 0, "InsertConTable"));
    // Fewer than six items returns a message rather than throwing. The replace item is optional
    // and defaults to false.
    if (v.size() < 6) return Variant(std::string("InsertConTable 参数不完整"));
    std::string name = itemText(v, 0), user = itemText(v, 1), date = itemText(v, 2);
    std::string prog = upper(itemText(v, 3)), text = itemText(v, 4);
    long long tab = v[5].toIntDef(-1);
    bool replace = v.size() > 6 && v[6].toBool();
    requireSelf(user);
    checkName(name);
    // The limit is 65536 bytes of UTF-8, which the message shows as 64 KB.
    if (text.size() > kSchemeTextBytes)
      throw DispatchError("查询方案内容不可超过 " + std::to_string(kSchemeTextBytes >> 10) + " KB");
    // A non-numeric page reads as -1 and is refused, like any page outside 0 to 2.
    if (tab < 0 || tab > 2) throw DispatchError("查询方案的页签无效");
    // An empty date becomes today. Otherwise the date must be exactly eight digits, such as
    // "20240301"; calendar validity is not checked.
    if (!date.empty() &&
        (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos))
      throw DispatchError("查询方案的日期无效: " + date);
    Store& s = session_.store();
    // The existence check and the write run inside one inTransaction call. The row is keyed by the
    // session's company and user, not by the user the request named.
    return inTransaction(s, [&]() -> Variant {
      bool exists = s.query(
                         "SELECT 1 FROM main.DOCUS WHERE COMPANY=? AND CREATOR=? AND PROGRAMME=? "
                         "AND NCONDITION=?",
                         {session_.company(), session_.user(), prog, name})
                        ->next();
      // An existing name without replace returns a message and writes nothing. With replace, the
      // statement is INSERT OR REPLACE.
      if (exists && !replace) return Variant("查询方案 " + name + " 已经存在");
      s.execute(
          "INSERT OR REPLACE INTO main.DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, "
          "CREATE_DATE, VCONDITION, ActivePage) VALUES (?,?,?,?,?,?,?)",
          {session_.company(), name, session_.user(), prog, date.empty() ? Session::today() : date,
           text, tab});
      return Variant(std::string());
    });
  }

  Variant deleteCon(Args& a) {
    session_.requireConnected();
    auto v = items(arg(a, 0, "DeleteConTable"));
    std::string name = itemText(v, 0), user = itemText(v, 1), prog = upper(itemText(v, 2));
    requireSelf(user);
    // The result is empty only when exactly one row was deleted. Zero rows gives the not-found
    // message.
    int64_t n = session_.store().execute(
        "DELETE FROM main.DOCUS WHERE COMPANY=? AND CREATOR=? AND PROGRAMME=? AND NCONDITION=?",
        {session_.company(), session_.user(), prog, name});
    return Variant(n == 1 ? std::string() : "查询方案 " + name + " 不存在");
  }

  // Both keys must name the session user. The program comes from the old key, so the new key's
  // program is not used.
  Variant renameCon(Args& a) {
    session_.requireConnected();
    auto o = items(arg(a, 0, "ChangeConName"));
    auto n = items(arg(a, 1, "ChangeConName"));
    std::string oldName = itemText(o, 0), newName = itemText(n, 0);
    requireSelf(itemText(o, 1));
    requireSelf(itemText(n, 1));
    std::string prog = upper(itemText(o, 2));
    checkName(newName);
    // The name check runs first, so a blank new name fails even when it equals the old one. An
    // unchanged valid name succeeds without touching the store.
    if (oldName == newName) return Variant(std::string());
    Store& s = session_.store();
    return inTransaction(s, [&]() -> Variant {
      Params key{session_.company(), session_.user(), prog};
      Params k2 = key;
      k2.push_back(newName);
      if (s.query("SELECT 1 FROM main.DOCUS WHERE COMPANY=? AND CREATOR=? AND PROGRAMME=? AND "
                  "NCONDITION=?",
                  k2)
              ->next())
        return Variant("查询方案 " + newName + " 已经存在");
      Params p{newName};
      for (auto& x : key) p.push_back(x);
      p.push_back(oldName);
      // Fails with a message when the new name is taken, and also unless exactly one row was
      // renamed.
      if (s.execute("UPDATE main.DOCUS SET NCONDITION=? WHERE COMPANY=? AND CREATOR=? AND "
                    "PROGRAMME=? AND NCONDITION=?",
                    p) != 1)
        return Variant("查询方案 " + oldName + " 不存在");
      return Variant(std::string());
    });
  }

  Variant getFormat(Args& a) {
    session_.requireConnected();
    std::string company = arg(a, 0, "GetFormat").toString();
    std::string prog = upper(arg(a, 1, "GetFormat").toString());
    // The requested company must be the session's; the query then uses the session's company. No
    // row gives an empty string.
    scope().claim({.company = company});
    auto c = session_.store().query("SELECT FM003 FROM main.KVFMT WHERE FM001=? AND FM002=?",
                                    {session_.company(), prog});
    return Variant(c->next() ? c->text(0) : std::string());
  }

  // Without arguments the session's program is used. The company's own row sorts before the shared
  // '' row under DESC, so it wins, and the shared row is the fallback.
  Variant colorXml(Args& a) {
    session_.requireConnected();
    std::string prog = a.empty() ? session_.program() : upper(a[0].toString());
    auto c = session_.store().query(
        "SELECT CL002 FROM main.KVCLR WHERE CL001 = ? AND CL000 IN (?, '') ORDER BY CL000 DESC "
        "LIMIT 1",
        {prog, session_.company()});
    return Variant(c->next() ? c->text(0) : std::string());
  }

  // [allowed count, allowed keys ";"-separated]; -1 when the user has no
  // base-data limits.
  Variant baseLimited(Args& a) {
    session_.requireConnected();
    std::string prefix = arg(a, 0, "GetBaseLimitedRecs").toString();
    std::string cond = arg(a, 1, "GetBaseLimitedRecs").toString();
    // Makes the prefix end in '_'. Its first three characters, upper-cased, pick the limits: "h11"
    // becomes "h11_" and then "H11", which reads the M11 parameters.
    if (!prefix.empty() && prefix.back() != '_') prefix += '_';
    std::string p3 = upper(prefix.substr(0, 3));
    Store& s = session_.store();
    // Each limit: a LIKE pattern on one key column (default the last one).
    std::vector<std::pair<std::string, std::string>> limits;
    {
      auto c = s.query("SELECT LM004, LM005 FROM main.KVLIM WHERE LM001=? AND LM002=? AND LM003=?",
                       {session_.company(), session_.user(), p3});
      while (c->next()) limits.emplace_back(c->text(0), c->text(1));
    }
    // With no limits, or no table or key parameter, the answer is [-1, ""].
    if (limits.empty()) return Variant::arrayOf({Variant(-1), Variant(std::string())});
    std::string table = session_.programParam(p3 == "H11" ? "M11_TABLE" : p3 + "_TABLE");
    std::string keys = session_.programParam(p3 == "H11" ? "M11_KEY" : p3 + "_KEY");
    if (table.empty() || keys.empty())
      return Variant::arrayOf({Variant(-1), Variant(std::string())});
    // The condition is checked by checkFragment before it is pasted into the SQL.
    checkFragment(cond, "查询条件");
    std::vector<std::string> keyCols;
    // Splits the keys on commas: "A,B" gives A and B, and a trailing comma adds an empty last
    // column.
    for (size_t st = 0; st <= keys.size();) {
      size_t comma = keys.find(',', st);
      keyCols.push_back(
          keys.substr(st, comma == std::string::npos ? std::string::npos : comma - st));
      if (comma == std::string::npos) break;
      st = comma + 1;
    }
    std::string likes;
    Params params;
    // Each pattern is bound as a parameter on its named key column, matched case-blind, or on the
    // last key column. The patterns are joined with OR into the last select column; two limits
    // give "(A LIKE ? OR B LIKE ?)".
    for (auto& [pat, col] : limits) {
      std::string column = keyCols.back();
      for (auto& k : keyCols)
        if (sameText(k, col)) column = k;
      likes += (likes.empty() ? "" : " OR ") + column + " LIKE ?";
      params.push_back(pat);
    }
    std::string sql = "SELECT " + keys + ", (" + likes + ") FROM " + table;
    if (cond.find_first_not_of(" ") != std::string::npos) sql += " WHERE (" + cond + ")";
    auto c = session_.clientQuery(sql, params);
    long long allowed = 0;
    std::string list;
    while (c->next()) {
      int n = c->columnCount();
      // A row whose OR column is 0 matched no limit and is skipped. Counted rows join their
      // trimmed key parts with "-", and rows are joined with ";": keys "A  " and "01" give "A-01".
      if (c->number(n - 1) == 0) continue;
      ++allowed;
      std::string k;
      // Trailing blanks do not count (the client pads its keys to the field
      // size, a CHAR column pads them too): both sides compare trimmed parts.
      for (int i = 0; i + 1 < n; ++i) {
        std::string part = c->text(i);
        while (!part.empty() && part.back() == ' ') part.pop_back();
        k += (i ? "-" : "") + part;
      }
      list += (list.empty() ? "" : ";") + k;
    }
    return Variant::arrayOf({Variant(allowed), Variant(list)});
  }

  // Client write statements: only those matching the allow-list, run as
  // parameterised statements of the server.
  Variant transactionSql(Args& a) {
    session_.requireConnected();
    std::string sql = arg(a, 0, "TransactionSQL").toString();
    Store& s = session_.store();
    std::vector<std::tuple<std::string, std::string, long long>> rules;
    {
      // Rules are read on every call, and the first pattern that matches wins. Captured values are
      // bound into the rule's own statement, so the client's text is never executed.
      auto c = s.query("SELECT WS002, WS003, WS004 FROM main.KVWSQL");
      while (c->next())
        rules.emplace_back(c->text(0), c->text(1), static_cast<long long>(c->number(2)));
    }
    for (const auto& [pattern, stmt, companyGroup] : rules) {
      auto values = matchWriteTemplate(pattern, sql);
      if (!values) continue;
      Params p(values->begin(), values->end());
      // A positive group names a 1-based captured value, which must equal the session's company. A
      // group past the captured values is refused too: group 2 with one value fails.
      if (companyGroup > 0 && (companyGroup >= static_cast<long long>(p.size() + 1) ||
                               p[companyGroup - 1].toString() != session_.company()))
        throw DispatchError("写入被拒绝: 只能处理本公司的资料");
      const std::string& sql = stmt;  // a structured binding cannot be captured everywhere
      // Returns the count of affected rows from the statement.
      return inTransaction(s, [&] { return Variant(static_cast<long long>(s.execute(sql, p))); });
    }
    throw DispatchError("写入被拒绝: 不在允许的语句清单中");
  }

  // Providers a client holds keep the session alive after this object goes.
  std::shared_ptr<ServerState> core_ = std::make_shared<ServerState>(std::make_shared<Session>());
  // Refers into *core_, so it must stay declared after core_ for initialisation order.
  Session& session_ = core_->session;
  ServerState& state_ = *core_;
  // Keyed by upper-cased provider name; Connect closes and empties it.
  std::map<std::string, std::shared_ptr<ServerProvider>> providers_;
  // Set by Connect and read through the LastError property.
  std::string lastError_;
};

}  // namespace

// Each call makes a new server object with its own Session and state.
std::shared_ptr<Dispatch> createAppServer() { return std::make_shared<AppServer>(); }

}  // namespace kv::talus
