// Service objects the host hands to the module: validator, counter and the
// pick-list data server; and the helpers they share with the server object.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

#include "server/ClientSession.h"
#include "server/Desk.h"
#include "server/Dialect.h"
#include "server/Objects.h"
#include "server/Schema.h"
#include "server/Talus.h"

namespace kv::talus {
namespace {

// Each byte goes through unsigned char because std::toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Accepts 1 to 64 letters, digits or '_' not starting with a digit: "A_1" passes, "1A", "A-B" and
// "" fail. It gates names that are pasted into SQL text or used as XML element names.
bool isIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return !std::isdigit(static_cast<unsigned char>(s[0]));
}

// Common part of the service objects: they belong to one client session
// and work on the store connection its service objects share. Company, user
// and database account come from that session; the properties and request
// items that name them may only repeat the session's (ClientSession::claim).
class ServiceObject : public DispatchObject, public SessionMember {
 public:
  // The getters read the session's identity; the setters for CompanyID, UserID and Database go
  // through claim, so a client can only repeat what the session already holds. ProductID and
  // BaseLimited are plain fields of this object, and ProductID's setter uses toIntDef(3), the
  // value the field starts with.
  explicit ServiceObject(std::string progId) : DispatchObject(std::move(progId)) {
    addProperty(
        "CompanyID", [this] { return Variant(scope().identity().company); },
        [this](const Variant& v) { scope().claim({.company = v.toString()}); });
    addProperty(
        "UserID", [this] { return Variant(scope().identity().user); },
        [this](const Variant& v) { scope().claim({.user = v.toString()}); });
    addProperty(
        "Database", [this] { return Variant(scope().identity().account); },
        [this](const Variant& v) { scope().claim({.account = v.toString()}); });
    addProperty(
        "ProductID", [this] { return Variant(productId_); },
        [this](const Variant& v) { productId_ = v.toIntDef(3); });
    addProperty(
        "BaseLimited", [this] { return Variant(baseLimited_); },
        [this](const Variant& v) { baseLimited_ = v.toString(); });
  }

 protected:
  // Checks what the request names against the session, then runs `f` on
  // the session's shared store connection.
  template <class F>
  auto serve(const Identity& asked, F&& f) {
    // The claim comes before any store work, so a request naming another account or company throws
    // before `f` runs.
    ClientSession& cs = scope();
    cs.claim(asked);
    return cs.withServices(std::forward<F>(f));
  }

  std::string baseLimited_ = "N";
  long long productId_ = 3;
};

class Validator : public ServiceObject {
 public:
  // CheckValue and QueryData differ only in whether the result is always a list of rows.
  Validator() : ServiceObject(kValidatorProgId) {
    addMethod("CheckValue", [this](Args& a) { return check(a, false); });
    addMethod("QueryData", [this](Args& a) { return check(a, true); });
    addMethod("QueryMaxSeq", [this](Args& a) { return maxSeq(a); });
  }

 private:
  // Arguments: table, kind, account, parameters, result. a[4] receives the result in place, and
  // the return value says whether anything matched.
  Variant check(Args& a, bool rows) {
    if (a.size() < 5)
      throw DispatchError(std::string(rows ? "QueryData" : "CheckValue") + ": 需要 5 个参数");
    return serve({.account = a[2].toString()}, [&](Session& s) {
      Variant result;
      bool found = runCheck(s, a[0].toString(), a[1].toString(), a[3], result, rows);
      a[4] = result;
      return Variant(found);
    });
  }

  // The next number of the last field of the list within the values of the
  // fields before it, padded with zeros to the width of the largest number.
  Variant maxSeq(Args& a) {
    // Arguments used: a[0] table, a[1] comma-separated fields, a[2] values, a[5] account, a[6]
    // receives the next number.
    if (a.size() < 7) throw DispatchError("QueryMaxSeq: 需要 7 个参数");
    return serve({.account = a[5].toString()}, [&](Session& s) { return maxSeqIn(s, a); });
  }

  Variant maxSeqIn(Session& s, Args& a) {
    std::string table = upper(a[0].toString());
    std::vector<std::string> fields;
    std::string list = a[1].toString();
    size_t start = 0;
    // Fields are split on commas and trimmed; the loop stops at the first empty part, so " ma001 ,
    // ma002" gives MA001, MA002 while "A,,B" gives only A.
    while (start <= list.size()) {
      size_t p = list.find(',', start);
      std::string f = list.substr(start, p == std::string::npos ? std::string::npos : p - start);
      while (!f.empty() && f.back() == ' ') f.pop_back();
      while (!f.empty() && f.front() == ' ') f.erase(0, 1);
      if (f.empty()) break;
      fields.push_back(upper(f));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    // Table and field names are concatenated into the SQL, so the table must be in
    // readableTables() and each field must be an identifier naming one of its columns. A failure
    // puts "unKnow" in a[6] and returns false rather than throwing.
    bool readable = false;
    for (const auto& t : readableTables())
      if (t.name == table) readable = true;
    if (!readable || fields.empty()) {
      a[6] = Variant(std::string("unKnow"));
      return Variant(false);
    }
    auto cols = tableColumns(s.store(), table);
    for (const auto& f : fields) {
      bool ok = isIdentifier(f) &&
                std::any_of(cols.begin(), cols.end(), [&](auto& c) { return sameText(c, f); });
      if (!ok) {
        a[6] = Variant(std::string("unKnow"));
        return Variant(false);
      }
    }
    // The last field is maximised and each earlier field i is bound to values item i, "" when
    // absent. Table T with fields A,B,C and values [x,y] gives SELECT MAX(C) FROM T WHERE 1=1 AND
    // A = ? AND B = ? bound to x and y.
    auto values = items(a[2]);
    std::string sql = "SELECT MAX(" + fields.back() + ") FROM " + table + " WHERE 1=1";
    Params p;
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
      sql += " AND " + fields[i] + " = ?";
      p.push_back(Variant(itemText(values, i)));
    }
    auto c = s.clientQuery(sql, p);
    // No row or a NULL maximum leaves the text empty and n = 0; text std::stoll cannot parse also
    // gives 0 through the catch.
    std::string maxText = c->next() && !c->isNull(0) ? c->text(0) : std::string();
    long long n = 0;
    try {
      n = maxText.empty() ? 0 : std::stoll(maxText);
    } catch (...) {
      n = 0;
    }
    // Width is the longer of the old text and 4: "0042" gives "0043", no rows give "0001", and
    // "9999" gives "10000" with no padding.
    std::string next = std::to_string(n + 1);
    size_t width = std::max<size_t>(maxText.size(), 4);
    if (next.size() < width) next = std::string(width - next.size(), '0') + next;
    a[6] = Variant(next);
    return Variant(true);
  }
};

class Counter : public ServiceObject {
 public:
  Counter() : ServiceObject(kCounterProgId) {
    addMethod("GETCOUNTER", [this](Args& a) { return getCounter(a); });
    addMethod("GetSysInfo", [this](Args& a) { return sysInfo(a); });
    addMethod("GetMessage", [this](Args& a) {
      return serve({}, [&](Session& s) {
        return Variant(
            messageText(s, arg(a, 0, "GetMessage").toString(), arg(a, 1, "GetMessage").toString()));
      });
    });
  }

 private:
  // a[0] names the function (case ignored) and a[1] carries its arguments; an optional a[2] holds
  // [company, account], claimed before the function runs.
  Variant getCounter(Args& a) {
    std::string fn = upper(arg(a, 0, "GETCOUNTER").toString());
    const Variant& args = arg(a, 1, "GETCOUNTER");
    auto ctx = items(a.size() > 2 ? a[2] : Variant());
    return serve({.account = itemText(ctx, 1), .company = itemText(ctx, 0)},
                 [&](Session& s) { return counter(s, fn, args, a); });
  }

  Variant counter(Session& s, const std::string& fn, const Variant& args, Args& a) {
    // SIMPLESQL takes [sql, column list]: checkFragment vets the text, at most 10000 rows are
    // read, and the column list picks and orders the returned columns.
    if (fn == "SIMPLESQL") {
      auto v = items(args);
      std::string sql = itemText(v, 0);
      checkFragment(sql, "SQL");
      auto c = s.clientQuery(sql, {}, 10000);
      return rowsToVariant(*c, itemText(v, 1));
    }
    if (fn == "GETUSERDEFINE") return getUserDefine(scope(), s, args);
    if (fn == "SETUSERDEFINE") {
      setUserDefine(scope(), s, args);
      return Variant(0);
    }
    if (fn == "QUERYUDFDATA") {
      auto v = items(args);
      // QUERYUDFDATA takes the rule from item 0 and the query parameters from item 4.
      return runUdfQuery(s, itemText(v, 0), v.size() > 4 ? v[4] : Variant());
    }
    // INSERTSLJOB returns 2 when the job has fewer than 5 items, 1 when its program (item 1) is
    // not in ADMMB, and 0 after inserting; the row stores the session's company and user, not the
    // request's.
    if (fn == "INSERTSLJOB") {
      auto outer = items(args);
      auto job = items(outer.empty() ? Variant() : outer[0]);
      if (job.size() < 5) return Variant(2);
      // The job and its packed data name company and user: the session's only.
      auto packed = items(job[4]);
      scope().claim({.user = itemText(job, 3), .company = itemText(job, 0)});
      scope().claim({.user = itemText(packed, 0), .company = itemText(packed, 1)});
      auto flow =
          s.store().query("SELECT 1 FROM main.ADMMB WHERE MB001=?", {upper(itemText(job, 1))});
      if (!flow->next()) return Variant(1);
      // The look-up cursor is closed before the same store is written.
      flow.reset();
      std::string data;
      // Packed items are joined with tabs and array items become empty fields: ["A", array, "B"]
      // gives "A\t\tB".
      for (auto& x : packed)
        data += (data.empty() ? "" : "\t") + (x.isArray() ? std::string() : x.toString());
      s.store().execute("INSERT INTO main.SLJOB (JB002,JB003,JB004,JB005,JB006) VALUES (?,?,?,?,?)",
                        {s.company(), upper(itemText(job, 1)), s.user(), data, Session::now17()});
      return Variant(0);
    }
    // The error repeats the name as the client sent it, not the uppercased copy.
    throw DispatchError("GETCOUNTER: 未知的功能 '" + arg(a, 0, "GETCOUNTER").toString() + "'");
  }

  // [0, i] names, [1, i] values: the company's parameters over the shared ones.
  Variant sysInfo(Args&) {
    return serve({}, [&](Session& s) { return sysInfoIn(s); });
  }

  Variant sysInfoIn(Session& s) {
    std::vector<std::pair<std::string, std::string>> kv;
    // Shared rows have an empty SY001 and are kept only when the company has no row of that name.
    // Shared A=1, B=2 with company B=3 gives [A,1], [B,3], ordered by name.
    auto c = s.store().query(
        "SELECT SY002, SY003 FROM main.KVSYS WHERE SY001 = '' AND SY002 NOT IN "
        "(SELECT SY002 FROM main.KVSYS WHERE SY001 = ?1) UNION ALL "
        "SELECT SY002, SY003 FROM main.KVSYS WHERE SY001 = ?1 ORDER BY 1",
        {s.company()});
    while (c->next()) kv.emplace_back(c->text(0), c->text(1));
    if (kv.empty()) return Variant();
    // Dimensions are [0..1, 0..n-1]: row 0 holds names, row 1 values; no parameters at all returns
    // Empty instead of an array.
    Variant r = Variant::array2(0, 1, 0, static_cast<int>(kv.size()) - 1);
    for (size_t i = 0; i < kv.size(); ++i) {
      r.at(0, static_cast<int>(i)) = Variant(kv[i].first);
      r.at(1, static_cast<int>(i)) = Variant(kv[i].second);
    }
    return r;
  }
};

// F2WindowS.Class1: rows for the look-up windows.
class PickListServer : public ServiceObject {
 public:
  PickListServer() : ServiceObject(kPickListProgId) {
    addMethod("F2GetData", [this](Args& a) { return getData(a); });
    addMethod("F2GetPage", [this](Args& a) { return getPage(a); });
    // Arguments: table, kind and an optional account; returns the definition's LK004 text, or ""
    // when the look-up is not defined.
    addMethod("F2GetColumns", [this](Args& a) {
      return serve({.account = a.size() > 2 ? a[2].toString() : std::string()}, [&](Session& s) {
        auto c = s.store().query(
            "SELECT LK004 FROM main.KVLOOK WHERE LK001=? AND LK002=?",
            {upper(arg(a, 0, "F2GetColumns").toString()), arg(a, 1, "F2GetColumns").toString()});
        return Variant(c->next() ? c->text(0) : std::string());
      });
    });
  }

 private:
  // Every request field read by index below 7 must exist; later items such as 18 are read with
  // itemText and give "" when absent.
  static void checkRequest(const std::vector<Variant>& req) {
    if (req.size() < 7) throw DispatchError("F2GetData: 请求至少需要 7 个元素");
  }

  // The company, account and user a request names (items 5, 6 and 18).
  static Identity named(const std::vector<Variant>& req) {
    return {.account = itemText(req, 6), .user = itemText(req, 18), .company = itemText(req, 5)};
  }

  // The look-up's cursor for a request.
  static std::unique_ptr<Cursor> open(Session& s, const std::vector<Variant>& req, int64_t maxRows,
                                      bool* byText = nullptr) {
    // The look-up SQL comes from KVLOOK by (table, kind), and a missing definition throws.
    std::string table = upper(itemText(req, 0)), kind = itemText(req, 1);
    std::string sql;
    {
      auto c =
          s.store().query("SELECT LK003 FROM main.KVLOOK WHERE LK001=? AND LK002=?", {table, kind});
      if (!c->next()) throw DispatchError("没有查询定义 " + table + "/" + kind);
      sql = c->text(0);
    }
    // byText reports whether the SQL refers to ?1, the first parameter, which is the typed-text
    // pattern.
    if (byText) *byText = sql.find("?1") != std::string::npos;
    // The first parameter is item 4 wrapped as "%text%", followed by the items of req[2] with
    // Empty or Null passed as "".
    Params p{Variant("%" + itemText(req, 4) + "%")};
    for (auto& v : items(req[2]))
      p.push_back(Variant(v.isEmptyOrNull() ? std::string() : v.toString()));
    return s.clientQuery(sql, p, maxRows);
  }

  Variant getData(Args& a) {
    auto req = items(arg(a, 0, "F2GetData"));
    checkRequest(req);
    // F2GetData returns at most 1000 rows in one call.
    return serve(named(req), [&](Session& s) { return rowsToVariant(*open(s, req, 1000)); });
  }

  // The most rows a look-up window lists: system parameter LOOKUP_MAX_ROWS
  // of the company (or of all companies), else 100,000.
  static int64_t rowLimit(Session& s) {
    // SY001 IN (company, '') ordered descending puts the company's row before the shared one,
    // because any non-empty text sorts after ''. A missing, zero, negative or non-numeric value
    // gives 100,000.
    auto c = s.store().query(
        "SELECT SY003 FROM main.KVSYS WHERE SY002='LOOKUP_MAX_ROWS' AND SY001 IN (?, '') "
        "ORDER BY SY001 DESC",
        {s.company()});
    int64_t n = 0;
    if (c->next()) n = std::atoll(c->text(0).c_str());
    return n > 0 ? n : 100000;
  }

  // F2GetPage(request, offset, count) -> [rows, complete, cut, listed]: one
  // packet of a look-up window's rows, so the window shows the first rows at
  // once and reads the rest while the user works. `cut` tells that the row
  // limit left rows out; `listed` that the look-up lists by the typed text
  // (false: it finds the codes of the keys, like a bar code, and needs no
  // window).
  Variant getPage(Args& a) {
    auto req = items(arg(a, 0, "F2GetPage"));
    checkRequest(req);
    // A negative offset becomes 0; count defaults to 500 and is clamped to 1..10000.
    int64_t offset = std::max<int64_t>(0, arg(a, 1, "F2GetPage").toIntDef(0));
    int64_t count = std::clamp<int64_t>(arg(a, 2, "F2GetPage").toIntDef(500), 1, 10000);
    return serve(named(req), [&](Session& s) { return page(s, req, offset, count); });
  }

  static Variant page(Session& s, const std::vector<Variant>& req, int64_t offset, int64_t count) {
    int64_t limit = rowLimit(s);
    // Past the limit nothing is read: no rows, complete, cut and listed are all reported true.
    if (offset >= limit)
      return Variant::arrayOf({Variant::arrayOf({}), Variant(true), Variant(true), Variant(true)});
    bool listed = true;
    // Asking for limit + 1 rows lets one row beyond the limit be probed to tell whether the limit
    // cut anything.
    auto c = open(s, req, limit + 1, &listed);
    int64_t row = 0;
    bool more = true;
    while (row < offset && (more = c->next())) ++row;
    std::vector<Variant> rows;
    // With 700 rows, offset 0 and count 500, the loop stops at 500 rows; the probe below finds row
    // 501, so complete is false. The next call with offset 500 reads 200 rows, the cursor ends and
    // complete is true.
    while (more && static_cast<int64_t>(rows.size()) < count && row < limit && (more = c->next())) {
      std::vector<Variant> r;
      r.reserve(static_cast<size_t>(c->columnCount()));
      for (int i = 0; i < c->columnCount(); ++i) r.push_back(c->value(i));
      rows.push_back(Variant::arrayOf(std::move(r)));
      ++row;
    }
    bool cut = false;
    // At the limit, one more row means the limit cut rows, and the list is still reported
    // complete: with limit 3 and 5 rows, one page returns 3 rows with complete and cut both true.
    if (more && row >= limit) {
      cut = c->next();
      more = false;
    } else if (more) {
      more = c->next();
    }
    return Variant::arrayOf(
        {Variant::arrayOf(std::move(rows)), Variant(!more), Variant(cut), Variant(listed)});
  }
};

}  // namespace

// Empty gives no items and a scalar gives one. A one-dimensional array is copied from its low to
// its high bound, so index 0 is always its first element whatever its lower bound; any other
// dimension count throws.
std::vector<Variant> items(const Variant& v) {
  std::vector<Variant> out;
  if (v.isEmpty()) return out;
  if (!v.isArray()) {
    out.push_back(v);
    return out;
  }
  if (v.dimCount() != 1) throw DispatchError("一维数组参数需要一维数组");
  for (int i = v.lowBound(); i <= v.highBound(); ++i) out.push_back(v[i]);
  return out;
}

std::string itemText(const std::vector<Variant>& v, size_t i) {
  // Out of range, Empty, Null, array and object items all read as "", so absent optional items
  // need no check.
  if (i >= v.size() || v[i].isEmptyOrNull() || v[i].isArray() || v[i].isObject()) return {};
  return v[i].toString();
}

const Variant& arg(const Args& a, size_t i, std::string_view method) {
  if (i >= a.size())
    throw DispatchError(std::string(method) + ": 缺少第 " + std::to_string(i + 1) + " 个参数");
  return a[i];
}

// An empty column list returns every column in cursor order. Otherwise each trimmed name is
// matched with sameText, the last matching column wins, blank parts are skipped ("A, ,B" gives A,
// B), and an unknown name throws before any row is read.
Variant rowsToVariant(Cursor& c, const std::string& columns) {
  std::vector<int> idx;
  if (!columns.empty()) {
    size_t start = 0;
    while (start <= columns.size()) {
      size_t p = columns.find(',', start);
      std::string name =
          columns.substr(start, p == std::string::npos ? std::string::npos : p - start);
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!name.empty()) {
        int found = -1;
        for (int i = 0; i < c.columnCount(); ++i)
          if (sameText(c.columnName(i), name)) found = i;
        if (found < 0) throw DispatchError("结果中没有栏位 " + name);
        idx.push_back(found);
      }
      if (p == std::string::npos) break;
      start = p + 1;
    }
  } else {
    for (int i = 0; i < c.columnCount(); ++i) idx.push_back(i);
  }
  std::vector<Variant> rows;
  while (c.next()) {
    std::vector<Variant> r;
    r.reserve(idx.size());
    for (int i : idx) r.push_back(c.value(i));
    rows.push_back(Variant::arrayOf(std::move(r)));
  }
  return Variant::arrayOf(std::move(rows));
}

bool runCheck(Session& s, const std::string& table, const std::string& kind, const Variant& params,
              Variant& result, bool rowsAlways) {
  std::string sql, multi;
  {
    auto c = s.store().query("SELECT CK003, CK004 FROM main.KVCHK WHERE CK001=? AND CK002=?",
                             {upper(table), kind});
    // The check SQL (CK003) and its many-rows switch (CK004) come from KVCHK; a missing definition
    // throws.
    if (!c->next()) throw DispatchError("没有检查定义 " + table + "/" + kind);
    sql = c->text(0);
    multi = c->text(1);
  }
  Params p;
  for (auto& v : items(params))
    p.push_back(Variant(v.isEmptyOrNull() ? std::string() : v.toString()));
  // Parameters pass as text with Empty or Null as "", and at most 10000 rows are read.
  auto c = s.clientQuery(sql, p, 10000);
  // In row-list form the result holds every row and the return says whether there was at least
  // one; otherwise only the first row is returned as one array, with Empty and false when there is
  // none.
  if (rowsAlways || multi == "Y") {
    result = rowsToVariant(*c);
    return result.elementCount() > 0;
  }
  if (!c->next()) {
    result = Variant();
    return false;
  }
  std::vector<Variant> row;
  for (int i = 0; i < c->columnCount(); ++i) row.push_back(c->value(i));
  result = Variant::arrayOf(std::move(row));
  return true;
}

Variant runUdfQuery(Session& s, const std::string& rule, const Variant& related) {
  std::string sql;
  {
    // Only a KVUDEF-independent ADMTK row with TK003 = 'Y' supplies stored SQL for the rule.
    auto c = s.store().query("SELECT TK004 FROM main.ADMTK WHERE TK001=? AND TK003='Y'", {rule});
    if (c->next()) sql = c->text(0);
  }
  // Without stored SQL, the rule text itself is used when it begins with SELECT after leading
  // whitespace, case ignored; any other rule returns an empty array.
  if (sql.empty()) {
    std::string u = upper(rule);
    size_t b = u.find_first_not_of(" \t\r\n");
    if (b == std::string::npos || u.compare(b, 6, "SELECT") != 0) return Variant::arrayOf({});
    sql = rule;
  }
  // Stored and literal SQL both pass through checkFragment before running, with at most 1000 rows.
  checkFragment(sql, "自定义栏位规则");
  Params p;
  for (auto& v : items(related))
    p.push_back(Variant(v.isEmptyOrNull() ? std::string() : v.toString()));
  auto c = s.clientQuery(sql, p, 1000);
  return rowsToVariant(*c);
}

std::string messageText(Session& s, const std::string& kind, const std::string& code) {
  // Kind "T" (either case) is read as "E"; an unknown message returns "".
  std::string k = upper(kind) == "T" ? "E" : upper(kind);
  auto c = s.store().query("SELECT MS003 FROM main.KVMSG WHERE MS001=? AND MS002=?", {k, code});
  return c->next() ? c->text(0) : std::string();
}

namespace {

// GetUserDefine comes as [company, user, program, setting] or as
// [setting, program, user, company]; the company tells which.
struct UserDefineKey {
  std::string company, user, program, setting;
};

UserDefineKey readKey(ClientSession& cs, Session& s, const std::vector<Variant>& v) {
  UserDefineKey k;
  // Forward order is chosen when item 0 is the session's company or item 3 is not; only when item
  // 3 matches and item 0 does not is it reversed. With company C1, ["C1","U","P","S"] reads
  // forward and ["S","P","U","C1"] reversed.
  if (sameText(itemText(v, 0), s.company()) || !sameText(itemText(v, 3), s.company())) {
    k = {itemText(v, 0), itemText(v, 1), upper(itemText(v, 2)), itemText(v, 3)};
  } else {
    k = {itemText(v, 3), itemText(v, 2), upper(itemText(v, 1)), itemText(v, 0)};
  }
  cs.claim({.user = k.user, .company = k.company});
  return k;
}

}  // namespace

Variant getUserDefine(ClientSession& cs, Session& s, const Variant& args) {
  // The key's company and user are claimed, then the session's own company and user are what the
  // query binds.
  UserDefineKey k = readKey(cs, s, items(args));
  // At most one value is returned: the program's own row sorts before the row whose UD003 is the
  // asterisk literal, and no row gives Empty.
  auto c = s.store().query(
      "SELECT UD005 FROM main.KVUDEF WHERE UD001=? AND UD002=? AND UD004=? AND UD003 IN (?, "
      "'********************') "
      "ORDER BY CASE WHEN UD003 = '********************' THEN 1 ELSE 0 END LIMIT 1",
      {s.company(), s.user(), k.setting, k.program});
  if (!c->next()) return Variant();
  return Variant(c->text(0));
}

// [company, user, scope, "Setting/Item" or ".", value]
void setUserDefine(ClientSession& cs, Session& s, const Variant& args) {
  auto v = items(args);
  if (v.size() < 5) throw DispatchError("SetUserDefine: 需要 5 个元素");
  cs.claim({.user = itemText(v, 1), .company = itemText(v, 0)});
  const std::string& user = s.user();
  std::string scope = upper(itemText(v, 2)), path = itemText(v, 3);
  std::string value = itemText(v, 4);
  // The raw value is bounded before parsing; the saved XML is bounded again below because merging
  // into a stored setting can make it grow.
  if (value.size() > (256u << 10)) throw DispatchError("SetUserDefine: 设置内容过长");
  std::string setting, item;
  pugi::xml_document doc;
  // Path "." or empty: the value must be a whole XML document and its root element's name becomes
  // the setting.
  if (path == "." || path.empty()) {
    if (!doc.load_string(value.c_str()) || !doc.document_element())
      throw DispatchError("SetUserDefine: 设置内容不是 XML");
    setting = doc.document_element().name();
  } else {
    // Path "Setting/Item": both parts must be identifiers, so a path without '/' leaves the item
    // empty and throws. "Grid/Width" with "120" sets <Width>120</Width> under the stored <Grid>
    // root, creating root and child when missing.
    size_t slash = path.find('/');
    setting = path.substr(0, slash);
    item = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    if (!isIdentifier(setting) || !isIdentifier(item))
      throw DispatchError("SetUserDefine: 路径无效 " + path);
    auto c = s.store().query(
        "SELECT UD005 FROM main.KVUDEF WHERE UD001=? AND UD002=? AND UD003=? AND UD004=?",
        {s.company(), user, scope, setting});
    if (c->next()) doc.load_string(c->text(0).c_str());
    if (!doc.document_element()) doc.append_child(setting.c_str());
    pugi::xml_node root = doc.document_element();
    pugi::xml_node n = root.child(item.c_str());
    if (!n) n = root.append_child(item.c_str());
    n.text().set(value.c_str());
  }
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* d, size_t n) override { out.append(static_cast<const char*>(d), n); }
  } w;
  // format_raw with no indent saves the document compactly.
  doc.save(w, "", pugi::format_raw);
  // A user's settings are a few screens of XML; a store is no file share.
  constexpr size_t kSettingBytes = 256u << 10;
  if (w.out.size() > kSettingBytes)
    throw DispatchError("SetUserDefine: 设置内容不可超过 " + std::to_string(kSettingBytes >> 10) +
                        " KB");
  // Writes company, user, scope, setting and XML in the table's column order, under the session's
  // company and user.
  s.store().execute("INSERT OR REPLACE INTO main.KVUDEF VALUES (?,?,?,?,?)",
                    {s.company(), user, scope, setting, w.out});
}

// Each call makes a new, separate service object.
std::shared_ptr<Dispatch> createPickListServer() { return std::make_shared<PickListServer>(); }
std::shared_ptr<Dispatch> createValidator() { return std::make_shared<Validator>(); }
std::shared_ptr<Dispatch> createCounter() { return std::make_shared<Counter>(); }

// Maps each program id to a factory creating a fresh object per request.
void registerTalusClasses(ClassRegistry& registry) {
  registry.registerClass(kServerProgId, [] { return createAppServer(); });
  registry.registerClass(kPickListProgId, [] { return createPickListServer(); });
  registry.registerClass(kValidatorProgId, [] { return createValidator(); });
  registry.registerClass(kCounterProgId, [] { return createCounter(); });
  registry.registerClass(kDeskProgId, [] { return createDesk(); });
}

}  // namespace kv::talus

extern "C" __attribute__((visibility("default"))) void KvRegisterClasses(
    kv::ClassRegistry* registry) {
  // A null registry means the process-wide instance.
  kv::talus::registerTalusClasses(registry ? *registry : kv::ClassRegistry::instance());
}

namespace {
// Loading the library makes its classes known to the process registry.
struct AutoRegister {
  // Constructed while the library loads, so the classes are known without calling
  // KvRegisterClasses.
  AutoRegister() { kv::talus::registerTalusClasses(); }
} autoRegister;
}  // namespace
