/*
 * Defines the store's tables and fills them with their first-start contents. createSchema runs one
 * script: the fixed system tables, then four document tables keyed first by COMPANY, whose audit
 * and user-defined columns come from docColumns. schemaPresent tests for one of those document
 * tables. loadDefinitions writes companies, users, rights, program layouts, checks, look-ups,
 * vouchers, write rules and messages, mostly with INSERT OR REPLACE so a rerun overwrites rows by
 * key. upgradeDefinitions rewrites old write rules from the same writeRules list, and loadDemoData
 * adds seeded random items and component groups for each company.
 */
#include "server/Schema.h"

#include <cstdio>
#include <random>

#include "server/Store.h"

namespace kv::talus {
namespace {

// Audit and user-defined columns every document table carries.
std::string docColumns() {
  // Seven audit columns come first. COMPANY and FLAG have defaults, so an insert that leaves them
  // out still meets their NOT NULL.
  std::string s =
      "COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT, USR_GROUP TEXT, CREATE_DATE TEXT, "
      "MODIFIER TEXT, MODI_DATE TEXT, FLAG REAL NOT NULL DEFAULT 1";
  // 32 bytes is more than the longest piece needs: ", UDF62 REAL" is 12 characters plus the
  // terminator.
  char buf[32];
  // Appends twelve text columns UDF01 to UDF12. For example, i = 3 gives ", UDF03 TEXT".
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(buf, sizeof buf, ", UDF%02d TEXT", i);
    s += buf;
  }
  // Appends twelve numeric columns UDF51 to UDF62. These are not listed in textColumns, so "+" on
  // them is not turned into concatenation.
  for (int i = 51; i <= 62; ++i) {
    std::snprintf(buf, sizeof buf, ", UDF%02d REAL", i);
    s += buf;
  }
  return s;
}

// Every statement uses IF NOT EXISTS, so running the script on an existing store leaves present
// tables and their rows untouched. COLLATE NOCASE on the user-id key columns makes equality
// lookups on them ignore case.
const char* kFixedTables = R"SQL(
CREATE TABLE IF NOT EXISTS KVNMB (MB001 TEXT PRIMARY KEY, MB002 TEXT, MB003 TEXT);
CREATE TABLE IF NOT EXISTS KVNMA (MA001 TEXT PRIMARY KEY COLLATE NOCASE, MA002 TEXT, MA003 TEXT,
  MA004 TEXT, MA005 TEXT DEFAULT 'N', MA006 TEXT);
CREATE TABLE IF NOT EXISTS KVNMG (MG001 TEXT PRIMARY KEY, MG002 TEXT);
CREATE TABLE IF NOT EXISTS KVUCO (UC001 TEXT COLLATE NOCASE, UC002 TEXT, PRIMARY KEY (UC001, UC002));
CREATE TABLE IF NOT EXISTS KVPOW (PW001 TEXT, PW002 TEXT, PW003 TEXT COLLATE NOCASE, PW004 TEXT,
  PW005 TEXT, PW006 TEXT, PW007 TEXT, PRIMARY KEY (PW001, PW002, PW003, PW004));
CREATE TABLE IF NOT EXISTS KVSYS (SY001 TEXT, SY002 TEXT, SY003 TEXT, PRIMARY KEY (SY001, SY002));
CREATE TABLE IF NOT EXISTS KVPRG (PP001 TEXT, PP002 TEXT, PP003 TEXT, PRIMARY KEY (PP001, PP002));
CREATE TABLE IF NOT EXISTS ADMMB (MB001 TEXT PRIMARY KEY, MB002 TEXT, MB003 TEXT, MB004 TEXT,
  MB005 TEXT, MB006 TEXT, MB007 TEXT, MB008 TEXT, MB009 TEXT, MB010 TEXT, MB011 TEXT, MB012 TEXT,
  MB013 TEXT);
CREATE TABLE IF NOT EXISTS ADMMD (MD001 TEXT, MD002 TEXT, MD003 TEXT, MD004 TEXT, MD005 TEXT,
  PRIMARY KEY (MD001, MD002));
CREATE TABLE IF NOT EXISTS ADMMR (MR001 TEXT, MR002 TEXT, MR003 TEXT, MR004 TEXT, MR005 TEXT,
  MR006 TEXT, MR007 TEXT, MR008 TEXT, MR009 TEXT, MR010 TEXT, MR011 INTEGER);
CREATE TABLE IF NOT EXISTS ADMTK (TK001 TEXT PRIMARY KEY, TK002 TEXT, TK003 TEXT, TK004 TEXT);
CREATE TABLE IF NOT EXISTS ADMTL (TL001 TEXT, TL002 TEXT, TL003 TEXT, TL004 TEXT, TL005 TEXT,
  TL006 TEXT, TL007 TEXT, TL008 TEXT, TL009 TEXT, TL010 TEXT, TL011 INTEGER, TL012 TEXT, TL013 TEXT);
CREATE TABLE IF NOT EXISTS NUMFD (FD001 TEXT, FD002 TEXT, FD003 INTEGER, FD004 INTEGER,
  PRIMARY KEY (FD001, FD002));
CREATE TABLE IF NOT EXISTS WARRANT (NT001 TEXT, NT002 TEXT, NT003 TEXT, PRIMARY KEY (NT001, NT002));
CREATE TABLE IF NOT EXISTS ATTACH (CompanyID TEXT, Parent TEXT, KeyValues TEXT, DocName TEXT,
  DocType TEXT, Description TEXT, Status TEXT, Creator TEXT, CreateDate TEXT, Content BLOB);
CREATE INDEX IF NOT EXISTS ATTACH_KEY ON ATTACH (CompanyID, Parent, KeyValues);
CREATE TABLE IF NOT EXISTS DOCUS (COMPANY TEXT, NCONDITION TEXT, CREATOR TEXT COLLATE NOCASE,
  PROGRAMME TEXT, CREATE_DATE TEXT, VCONDITION TEXT, ActivePage INTEGER,
  PRIMARY KEY (COMPANY, CREATOR, PROGRAMME, NCONDITION));
CREATE TABLE IF NOT EXISTS KVCHK (CK001 TEXT, CK002 TEXT, CK003 TEXT, CK004 TEXT,
  PRIMARY KEY (CK001, CK002));
CREATE TABLE IF NOT EXISTS KVLOOK (LK001 TEXT, LK002 TEXT, LK003 TEXT, LK004 TEXT,
  PRIMARY KEY (LK001, LK002));
CREATE TABLE IF NOT EXISTS KVMSG (MS001 TEXT, MS002 TEXT, MS003 TEXT, PRIMARY KEY (MS001, MS002));
CREATE TABLE IF NOT EXISTS KVUDEF (UD001 TEXT, UD002 TEXT COLLATE NOCASE, UD003 TEXT, UD004 TEXT,
  UD005 TEXT, PRIMARY KEY (UD001, UD002, UD003, UD004));
CREATE TABLE IF NOT EXISTS KVFMT (FM001 TEXT, FM002 TEXT, FM003 TEXT, PRIMARY KEY (FM001, FM002));
CREATE TABLE IF NOT EXISTS KVCLR (CL000 TEXT, CL001 TEXT, CL002 TEXT, PRIMARY KEY (CL000, CL001));
CREATE TABLE IF NOT EXISTS KVPHR (PH001 TEXT, PH002 TEXT COLLATE NOCASE, PH003 TEXT);
CREATE TABLE IF NOT EXISTS KVWSQL (WS001 TEXT PRIMARY KEY, WS002 TEXT, WS003 TEXT, WS004 INTEGER);
CREATE TABLE IF NOT EXISTS KVLIM (LM001 TEXT, LM002 TEXT COLLATE NOCASE, LM003 TEXT, LM004 TEXT,
  LM005 TEXT);
CREATE TABLE IF NOT EXISTS SLJOB (JB001 INTEGER PRIMARY KEY AUTOINCREMENT, JB002 TEXT, JB003 TEXT,
  JB004 TEXT, JB005 TEXT, JB006 TEXT);
)SQL";

// std::mt19937 produces a sequence fixed by its seed, so the same seed draws the same picks.
struct Rng {
  std::mt19937 g;
  explicit Rng(unsigned seed) : g(seed) {}
  // Returns a value in [0, n), so n must be positive. For example, pick(10) indexes the
  // ten-element name arrays, and pick(4) indexes units.
  int pick(int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); }
};

}  // namespace

// Built once on first call and then shared. An empty companyColumn means the table is shared by
// all companies. A column list instead of "*" hides columns from client reads: ATTACH leaves out
// Content, KVNMA leaves out MA004 and MA005, ADMTK leaves out TK004, and KVLOOK leaves out LK003.
const std::vector<ReadableTable>& readableTables() {
  static const std::vector<ReadableTable> t = {
      {"INVMB", "COMPANY", "", "*"},
      {"BOMMC", "COMPANY", "", "*"},
      {"BOMMD", "COMPANY", "", "*"},
      {"CMSMF", "COMPANY", "", "*"},
      {"ATTACH", "CompanyID", "",
       "CompanyID, Parent, KeyValues, DocName, DocType, Description, "
       "Status, Creator, CreateDate"},
      {"DOCUS", "COMPANY", "CREATOR", "*"},
      {"KVPHR", "PH001", "", "*"},
      {"KVNMA", "", "", "MA001, MA002, MA003, MA006"},
      {"KVNMB", "", "", "*"},
      {"ADMMB", "", "", "*"},
      {"ADMMD", "", "", "*"},
      {"ADMMR", "", "", "*"},
      {"ADMTK", "", "", "TK001, TK002, TK003"},
      {"ADMTL", "", "", "*"},
      {"NUMFD", "", "", "*"},
      {"WARRANT", "", "", "*"},
      {"KVLOOK", "", "", "LK001, LK002, LK004"},
  };
  return t;
}

// Names are kept in upper case, so the ATTACH columns appear as COMPANYID, PARENT and KEYVALUES
// even though the table declares them in mixed case.
const std::set<std::string>& textColumns() {
  // The immediately invoked lambda fills the set once; later calls return the same set.
  static const std::set<std::string> cols = [] {
    std::set<std::string> s = {"COMPANY",    "CREATOR",   "USR_GROUP",  "CREATE_DATE",
                               "MODIFIER",   "MODI_DATE", "NCONDITION", "PROGRAMME",
                               "VCONDITION", "KEYVALUES", "PARENT",     "COMPANYID"};
    // 16 bytes holds the longest generated name, such as "UDF12" or "CD010".
    char buf[16];
    for (int i = 1; i <= 12; ++i) {
      std::snprintf(buf, sizeof buf, "UDF%02d", i);
      s.insert(buf);
    }
    // Only CC001 to CC006 are added, because CC007 to CC009 are REAL in BOMMC.
    for (int i = 1; i <= 6; ++i) {
      std::snprintf(buf, sizeof buf, "CC%03d", i);
      s.insert(buf);
    }
    for (int i = 1; i <= 10; ++i) {
      std::snprintf(buf, sizeof buf, "CD%03d", i);
      // CD004 is skipped because BOMMD declares it REAL. CD001 to CD003 and CD005 to CD010 are
      // text.
      if (i != 4) s.insert(buf);
    }
    // MB001 to MB013 cover the text columns of both INVMB (MB001 to MB008) and ADMMB (MB001 to
    // MB013).
    for (int i = 1; i <= 13; ++i) {
      std::snprintf(buf, sizeof buf, "MB%03d", i);
      s.insert(buf);
    }
    // Besides plain column names, the list holds the aliases used by the M11 and D11 select lists,
    // such as CC001C1 and CD003C5, so "+" on those joined names is also treated as text.
    for (const char* c :
         {"MB025",   "MB109",   "MF001",   "MF002",   "MA001",   "MA002",   "MA003",   "NT001",
          "NT002",   "MR001",   "MR002",   "MR003",   "MR004",   "MR005",   "MR006",   "TL005",
          "TL006",   "TL012",   "TL013",   "CC001C1", "CC001C2", "CC001C3", "CC001C4", "CC001C5",
          "CD003C1", "CD003C2", "CD003C3", "CD003C4", "CD003C5"})
      s.insert(c);
    return s;
  }();
  return cols;
}

// Treats the store as already built when the BOMMC table exists. No other table is checked.
bool schemaPresent(Store& s) {
  auto c = s.query("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='BOMMC'");
  // An empty result or a zero count both give false.
  return c->next() && c->number(0) > 0;
}

// Running it on a built store changes nothing, because every statement is IF NOT EXISTS.
void createSchema(Store& s) {
  std::string d = docColumns();
  // BEGIN and COMMIT wrap every CREATE in one SQL transaction.
  std::string script = "BEGIN;";
  script += kFixedTables;
  // Document tables share the docColumns block, and each has a primary key starting with COMPANY.
  // That key lets two companies hold the same item or group code. In INVMB, MB109 defaults to 'Y',
  // which is the value the checks and look-ups filter on.
  script +=
      "CREATE TABLE IF NOT EXISTS INVMB (MB001 TEXT NOT NULL, MB002 TEXT, MB003 TEXT, MB004 TEXT, "
      "MB005 TEXT, MB006 TEXT, MB007 TEXT, MB008 TEXT, MB025 TEXT, MB109 TEXT DEFAULT 'Y', " +
      d + ", PRIMARY KEY (COMPANY, MB001));";
  script +=
      "CREATE TABLE IF NOT EXISTS BOMMC (CC001 TEXT NOT NULL, CC002 TEXT NOT NULL, CC003 TEXT, "
      "CC004 TEXT, CC005 TEXT, CC006 TEXT, CC007 REAL, CC008 REAL, CC009 REAL, " +
      d + ", PRIMARY KEY (COMPANY, CC001, CC002));";
  // The key (COMPANY, CD001, CD002, CD003) allows one component only once per parent and group.
  script +=
      "CREATE TABLE IF NOT EXISTS BOMMD (CD001 TEXT NOT NULL, CD002 TEXT NOT NULL, "
      "CD003 TEXT NOT NULL, CD004 REAL, CD005 TEXT, CD006 TEXT, CD007 TEXT, CD008 TEXT, "
      "CD009 TEXT, CD010 TEXT, CD011 REAL, CD012 REAL, CD013 REAL, " +
      d + ", PRIMARY KEY (COMPANY, CD001, CD002, CD003));";
  // Serves searches by parent and component without the group, as check C 31 does.
  script += "CREATE INDEX IF NOT EXISTS BOMMD_COMP ON BOMMD (COMPANY, CD001, CD003);";
  script +=
      "CREATE TABLE IF NOT EXISTS CMSMF (MF001 TEXT NOT NULL, MF002 TEXT, MF003 INTEGER, "
      "MF004 INTEGER, MF005 INTEGER, MF006 INTEGER, " +
      d + ", PRIMARY KEY (COMPANY, MF001));";
  script += "COMMIT;";
  s.execScript(script);
}

std::vector<std::string> tableColumns(Store& s, const std::string& table) {
  std::vector<std::string> cols;
  // The table name is passed as a bound parameter, not pasted into the SQL.
  auto c = s.query("SELECT name FROM pragma_table_info(?)", {Variant(table)});
  while (c->next()) cols.push_back(c->text(0));
  return cols;
}

std::vector<std::string> columnsNullWhenLeftOut(Store& s, const std::string& table) {
  // cid, name, type, notnull, dflt_value, pk on both back ends. On SQLite the
  // table, not the session's view of that name (temp names come first). A
  // NOT NULL column may be filled by the store (an identity) when left out.
  const bool onSqlite = s.backendName() == "sqlite";
  auto c = s.query(onSqlite ? "SELECT * FROM pragma_table_info(?, 'main')"
                            : "SELECT * FROM pragma_table_info(?)",
                   {Variant(table)});
  std::vector<std::string> cols;
  // Only nullable, non-key columns with no default qualify. In BOMMC, for example, CC003 is kept;
  // COMPANY (default ''), FLAG (default 1) and CC001 (key) are dropped.
  while (c->next())
    if (c->number(3) == 0 && c->isNull(4) && c->number(5) == 0) cols.push_back(c->text(1));
  return cols;
}

namespace {

// Client write statements that are allowed: the template's "?" places
// become the parameters; place WS004 must be the session's company.
struct WriteRule {
  // Key of the rule, stored as WS001 and used by upgradeDefinitions to find its row.
  const char* name;
  // Statement text as the client sends it, with "?" places; stored as WS002.
  const char* pattern;
  // Statement actually run, with numbered parameters ?1, ?2, ... in the client's place order. The
  // "main." prefix names the real table, because SQLite resolves an unqualified name to a temp
  // object of the same name first.
  const char* statement;
  // 1-based place whose value must be the session's company. For ATTACH_DEL it is 2, the CompanyID
  // parameter.
  int companyPlace;
};
// Single source for the rules: loadDefinitions inserts them and upgradeDefinitions repairs stored
// copies from them.
const std::vector<WriteRule>& writeRules() {
  static const std::vector<WriteRule> rules = {
      {"ATTACH_DEL", "DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?",
       "DELETE FROM main.ATTACH WHERE Parent=?1 AND CompanyID=?2 AND KeyValues=?3", 2}};
  return rules;
}

}  // namespace

void loadDefinitions(Store& s) {
  // Every definition row goes through here as one parameterised execute, so the text values are
  // bound rather than spliced into SQL.
  auto put = [&](const std::string& sql, std::initializer_list<Variant> v) {
    s.execute(sql, Params(v));
  };
  // Rows use INSERT OR REPLACE on keyed tables, so a rerun rewrites these definitions but keeps
  // rows with other keys. KVPHR, which has no key, is handled separately below.
  inTransaction(s, [&] {
    // Companies, groups, users and rights.
    const char* co = "INSERT OR REPLACE INTO KVNMB VALUES (?,?,?)";
    // KVNMB rows are the company code, name and city. The codes KVN01 and KVN02 are referenced
    // throughout the rest of the definitions and the demo data.
    put(co, {"KVN01", "华东精密机械有限公司", "上海"});
    put(co, {"KVN02", "华南电子科技有限公司", "深圳"});
    const char* gr = "INSERT OR REPLACE INTO KVNMG VALUES (?,?)";
    put(gr, {"G01", "生产管理组"});
    put(gr, {"G02", "仓储管理组"});
    // Columns are user id, name, group, MA004, MA005 = 'N', and an English name.
    const char* us = "INSERT OR REPLACE INTO KVNMA VALUES (?,?,?,?,?,?)";
    put(us, {"ADMIN", "系统管理员", "G01", "", "N", "Administrator"});
    put(us, {"ZHANGSAN", "张三", "G01", "", "N", "Zhang San"});
    put(us, {"LISI", "李四", "G02", "", "N", "Li Si"});
    put(us, {"WANGWU", "王五", "G02", "", "N", "Wang Wu"});
    put(us, {"ZHAOLIU", "赵六", "G02", "", "N", "Zhao Liu"});
    const char* uc = "INSERT OR REPLACE INTO KVUCO VALUES (?,?)";
    // KVUCO links users to companies. ADMIN is in both, and every other user belongs to exactly
    // one.
    for (const char* u : {"ADMIN", "ZHANGSAN", "LISI", "ZHAOLIU"}) put(uc, {u, "KVN01"});
    for (const char* u : {"ADMIN", "WANGWU"}) put(uc, {u, "KVN02"});
    // POWER_DATA: ",Y/N,ownership,<12 action flags>,<group flags>,<others' flags>".
    const char* pw = "INSERT OR REPLACE INTO KVPOW VALUES (?,?,?,?,?,?,?)";
    // Rights are keyed by company, kind ("G" group or "U" user), holder and program. Both groups
    // get BOMI21 in both companies, but G02's flag strings carry several N.
    for (const char* c : {"KVN01", "KVN02"}) {
      put(pw, {c, "G", "G01", "BOMI21", "Y,Y,N,YYYYYYYYYYYY,YYYYYYY,YYYYYYY", "", "N"});
      put(pw, {c, "G", "G02", "BOMI21", "Y,Y,N,YYNYYYNNYNNN,YYNNNYN,YNNNNYN", "", "N"});
    }
    // A user-level row with empty rights data.
    put(pw, {"KVN01", "U", "ZHAOLIU", "BOMI21", "", "", "N"});  // no right to run
    // Programs without a library yet: the shell lists them and says so when run.
    for (const char* p : {"INVI01", "CMSI09"})
      put(pw, {"KVN01", "G", "G01", p, "Y,Y,N,YYYYYYYYYYYY,YYYYYYY,YYYYYYY", "", "N"});

    // System parameters ("" = every company).
    const char* sy = "INSERT OR REPLACE INTO KVSYS VALUES (?,?,?)";
    // Each pair is a key and value stored under the empty company.
    for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{{"SYS001", "1"},
                                                                                  {"SYS002", "/"},
                                                                                  {"SYS003", "RMB"},
                                                                                  {"SYS024", "2"},
                                                                                  {"SYS053", "2"},
                                                                                  {"SYS054", "1"},
                                                                                  {"SYS055", "1"},
                                                                                  {"SYS056", "1"},
                                                                                  {"SYS060", "N"},
                                                                                  {"SYS068", "3"},
                                                                                  {"SYS150", "Y"},
                                                                                  {"SYS151", "500"},
                                                                                  {"SYS174", "N"}})
      put(sy, {"", k, v});
    // The same key KVN002 gets a separate value for each company.
    put(sy, {"KVN01", "KVN002", "华东精密机械有限公司"});
    put(sy, {"KVN02", "KVN002", "华南电子科技有限公司"});

    // Program information and the document layout of the component groups.
    const char* pg = "INSERT OR REPLACE INTO ADMMB VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // ADMMB row for BOMI21 names BOMMC as head table and BOMMD as line table. The two other
    // programs name only their own master table.
    put(pg, {"BOMI21", "元件群组维护作业", "BOM", "BOMMC", "BOMMD", "", "", "", "N", "W",
             "Component Group Maintenance", "", ""});
    put(pg, {"INVI01", "品号资料维护作业", "INV", "INVMB", "", "", "", "", "N", "W",
             "Item Maintenance", "", ""});
    put(pg, {"CMSI09", "币别资料维护作业", "CMS", "CMSMF", "", "", "", "", "N", "W",
             "Currency Maintenance", "", ""});
    // KVPRG holds settings per program and key: head table, key columns and select list (M11),
    // line table and keys (D11).
    const char* pp = "INSERT OR REPLACE INTO KVPRG VALUES (?,?,?)";
    put(pp, {"BOMI21", "M11_TABLE", "BOMMC"});
    put(pp, {"BOMI21", "M11_KEY", "CC001,CC002"});
    // The select lists name every joined column the head and the lines
    // carry: the query window qualifies conditions on them by these names.
    put(pp, {"BOMI21", "M11_SELECT",
             "SELECT BOMMC.CC001, INVMB.MB002 AS CC001C1, INVMB.MB003 AS CC001C2, "
             "INVMB.MB004 AS CC001C3, INVMB.MB008 AS CC001C4, INVMB.MB025 AS CC001C5, "
             "BOMMC.CC002, BOMMC.CC003 FROM BOMMC LEFT JOIN INVMB ON INVMB.MB001 = BOMMC.CC001"});
    // The D11 select ends in WHERE 1=1, so conditions can be appended with AND.
    put(pp, {"BOMI21", "D11_TABLE", "BOMMD"});
    put(pp, {"BOMI21", "D11_KEY", "CD001,CD002,CD003"});
    put(pp, {"BOMI21", "D11_SELECT",
             "SELECT BOMMD.CD003, INVMB.MB002 AS CD003C1, INVMB.MB003 AS CD003C2, "
             "INVMB.MB004 AS CD003C3, INVMB.MB008 AS CD003C4, INVMB.MB025 AS CD003C5, "
             "BOMMD.CD004, BOMMD.CD005, BOMMD.CD006, BOMMD.CD007 "
             "FROM BOMMD LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003 WHERE 1=1"});
    // H11_KEY is stored empty.
    put(pp, {"BOMI21", "H11_KEY", ""});
    put(pp, {"BOMI21", "MAX_RECORD", "40"});

    // Check definitions: table + number -> SQL over the readable views.
    const char* ck = "INSERT OR REPLACE INTO KVCHK VALUES (?,?,?,?)";
    // In each KVCHK row, the third value uses numbered parameters that the caller binds in order.
    put(ck,
        {"INVMB", "01",
         "SELECT MB002,MB003,MB004,MB005,MB006,MB007,MB008,MB025 FROM INVMB WHERE MB001=?1", "N"});
    put(ck, {"BOMMC", "01",
             "SELECT MB001 FROM INVMB WHERE MB001=?1 AND MB109='Y' AND MB025 IN ('M','S')", "N"});
    // Finds an existing head with the same parent and group, the case message C00006 reports.
    put(ck, {"C", "20", "SELECT CC001,CC002 FROM BOMMC WHERE CC001=?1 AND CC002=?2", "N"});
    // Rejects a component equal to the parent (MB001<>?1) or not enabled (MB109='Y'). When the
    // component is valid, it returns its item data plus fixed defaults.
    put(ck, {"C", "21",
             "SELECT MB002,MB003,MB004,MB025,MB008,'',1,strftime('%Y%m%d','now','localtime'),'' "
             "FROM INVMB WHERE MB001=?2 AND MB001<>?1 AND MB109='Y'",
             "N"});
    // Returns a row if the component is already in another group of this parent, or if it equals
    // the parent. With ?1 = ?2 = 'P000001', the UNION ALL branch yields 'P000001' even when BOMMD
    // has no match. LIMIT 1 keeps at most one row, matching message C00013.
    put(ck, {"C", "31",
             "SELECT CD002 FROM BOMMD WHERE CD001=?1 AND CD003=?2 AND CD002<>?3 "
             "UNION ALL SELECT ?1 WHERE ?1=?2 LIMIT 1",
             "N"});
    put(ck, {"ADMMB", "06",
             "SELECT MB002,MB003,MB004,MB005,MB006,MB007,MB008,MB009,MB010,MB011 FROM ADMMB "
             "WHERE MB001=?1",
             "N"});
    // ADMMD checks 02 and 03 hold the same query.
    put(ck,
        {"ADMMD", "02",
         "SELECT MD002,MD003,MD004 FROM ADMMD WHERE MD001=?1 AND MD005='Y' ORDER BY MD002", "Y"});
    put(ck,
        {"ADMMD", "03",
         "SELECT MD002,MD003,MD004 FROM ADMMD WHERE MD001=?1 AND MD005='Y' ORDER BY MD002", "Y"});
    // Reads KVLOOK through its readable columns only, without LK003.
    put(ck,
        {"F2LINK", "01", "SELECT LK001,LK002,LK004 FROM KVLOOK WHERE LK001=?1 AND LK002=?2", "N"});
    // Finds a saved condition of one user for one program.
    put(ck, {"DOCUS", "01",
             "SELECT NCONDITION,CREATE_DATE FROM DOCUS WHERE NCONDITION=?1 AND CREATOR=?2 AND "
             "PROGRAMME=?3",
             "N"});
    put(ck, {"KVNMA", "01", "SELECT MA002,MA003 FROM KVNMA WHERE MA001=?1", "N"});
    put(ck,
        {"NUMFD", "01", "SELECT FD002,FD003,FD004 FROM NUMFD WHERE FD001=?1 ORDER BY FD002", "Y"});

    // Look-up (pick-list) definitions: ?1 is the typed text as a LIKE pattern,
    // ?2... the caller's condition values.
    const char* lk = "INSERT OR REPLACE INTO KVLOOK VALUES (?,?,?,?)";
    // ?1 arrives already as a LIKE pattern, so it matches both codes and names.
    put(lk, {"INVMB", "01",
             "SELECT MB001,MB002,MB003,MB004,MB025 FROM INVMB WHERE MB109='Y' AND "
             "(MB001 LIKE ?1 OR MB002 LIKE ?1) ORDER BY MB001",
             "品号,品名,规格,单位,品号属性"});
    // Bar codes name one item: the code typed or scanned must match exactly.
    put(lk, {"INVMB", "63",
             "SELECT MB001,MB002,MB003,MB004,MB025 FROM INVMB WHERE MB109='Y' AND MB001=?2",
             "品号,品名,规格,单位,品号属性"});
    // Check 64 repeats 63 exactly.
    put(lk, {"INVMB", "64",
             "SELECT MB001,MB002,MB003,MB004,MB025 FROM INVMB WHERE MB109='Y' AND MB001=?2",
             "品号,品名,规格,单位,品号属性"});
    // The component groups that exist, with the parent item's name.
    put(lk, {"BOMMC", "01",
             "SELECT BOMMC.CC001,INVMB.MB002,INVMB.MB003,BOMMC.CC002,BOMMC.CC003 FROM BOMMC "
             "LEFT JOIN INVMB ON INVMB.MB001=BOMMC.CC001 WHERE BOMMC.CC001 LIKE ?1 OR "
             "INVMB.MB002 LIKE ?1 OR BOMMC.CC003 LIKE ?1 ORDER BY BOMMC.CC001,BOMMC.CC002",
             "主件品号,品名,规格,元件群组,备注"});
    // Excludes the parent passed as ?2, so a component pick-list never offers the parent itself.
    put(lk, {"C", "25",
             "SELECT MB001,MB002,MB003,MB004,MB025 FROM INVMB WHERE MB109='Y' AND MB001<>?2 AND "
             "(MB001 LIKE ?1 OR MB002 LIKE ?1) ORDER BY MB001",
             "元件品号,品名,规格,单位,品号属性"});
    // The fourth value of each KVLOOK row is the comma-separated caption list, one caption per
    // selected column.
    put(lk, {"KVNMA", "01",
             "SELECT MA001,MA002,MA003 FROM KVNMA WHERE MA001 LIKE ?1 OR MA002 LIKE ?1 "
             "ORDER BY MA001",
             "用户编号,用户名称,组编号"});
    put(lk,
        {"PHRASE", "01", "SELECT PH003 FROM KVPHR WHERE PH003 LIKE ?1 ORDER BY PH003", "常用语"});

    // Numeric field precisions, currencies and voucher formats.
    const char* nf = "INSERT OR REPLACE INTO NUMFD VALUES (?,?,?,?)";
    // FD003 and FD004 are stored per table and field; NUMFD check 01 reads them back ordered by
    // field.
    put(nf, {"BOMMD", "CD004", 16, 6});
    put(nf, {"BOMMC", "CC007", 16, 6});
    // Voucher formats: NT001 the format's name (it holds the print key),
    // NT002 its order, NT003 the layout: title, the head and line queries
    // (?1, ?2 the document's keys), head fields and line columns.
    s.execute("DELETE FROM WARRANT WHERE NT001 = 'BOMI21'");
    // Both voucher formats share these queries and differ only in the head fields and line columns
    // they show. Inner quotes are escaped as \" because the SQL becomes an XML attribute value.
    const std::string queries =
        " head=\"SELECT BOMMC.CC001, INVMB.MB002 AS CC001C1, INVMB.MB003 AS CC001C2, "
        "BOMMC.CC002, BOMMC.CC003 FROM BOMMC LEFT JOIN INVMB ON INVMB.MB001 = BOMMC.CC001 "
        "WHERE BOMMC.CC001 = ?1 AND BOMMC.CC002 = ?2\" lines=\"SELECT BOMMD.CD003, "
        "INVMB.MB002 AS CD003C1, BOMMD.CD004, BOMMD.CD005, BOMMD.CD006, BOMMD.CD007 FROM BOMMD "
        "LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003 WHERE BOMMD.CD001 = ?1 AND "
        "BOMMD.CD002 = ?2 ORDER BY BOMMD.CD003\"";
    const char* wr = "INSERT OR REPLACE INTO WARRANT VALUES (?,?,?)";
    // The NT001 values start with "BOMI21-" and are followed by a name.
    put(wr,
        {"BOMI21-元件群组清单", "01",
         "<voucher title=\"元件群组清单\"" + queries +
             "><head>"
             "<field name=\"CC001\" caption=\"主件\"/><field name=\"CC001C1\" caption=\"品名\"/>"
             "<field name=\"CC001C2\" caption=\"规格\"/><field name=\"CC002\" "
             "caption=\"元件群组\"/>"
             "<field name=\"CC003\" caption=\"备注\"/></head><lines>"
             "<column name=\"CD003\" caption=\"元件品号\" width=\"18\"/>"
             "<column name=\"CD003C1\" caption=\"品名\" width=\"30\"/>"
             "<column name=\"CD004\" caption=\"用量\" width=\"12\" align=\"right\"/>"
             "<column name=\"CD005\" caption=\"生效日期\" width=\"14\"/>"
             "<column name=\"CD006\" caption=\"失效日期\" width=\"14\"/>"
             "<column name=\"CD007\" caption=\"备注\" width=\"20\"/></lines></voucher>"});
    // This format shows a subset of what the shared queries return; the unused columns are simply
    // not laid out.
    put(wr, {"BOMI21-元件用量简表", "02",
             "<voucher title=\"元件用量简表\"" + queries +
                 "><head>"
                 "<field name=\"CC001\" caption=\"主件\"/><field name=\"CC002\" "
                 "caption=\"元件群组\"/></head><lines>"
                 "<column name=\"CD003\" caption=\"元件品号\" width=\"20\"/>"
                 "<column name=\"CD004\" caption=\"用量\" width=\"12\" align=\"right\"/>"
                 "</lines></voucher>"});

    // User-defined field captions and derivation queries.
    const char* md = "INSERT OR REPLACE INTO ADMMD VALUES (?,?,?,?,?)";
    // Captions for UDF01 of the head and line tables, Chinese then English; 'Y' fills MD005, which
    // ADMMD checks 02 and 03 require.
    put(md, {"BOMMC", "UDF01", "客户料号", "Customer Part No.", "Y"});
    put(md, {"BOMMD", "UDF01", "替代料", "Substitute", "Y"});
    const char* tk = "INSERT OR REPLACE INTO ADMTK VALUES (?,?,?,?)";
    // Derivation Q0001 looks up the parent item's name, the same value as MB002 in the joins
    // above.
    put(tk, {"Q0001", "主件品名", "Y", "SELECT MB002 FROM INVMB WHERE MB001=?1"});

    // Link columns: the parent item opens the item master on that item.
    const char* mr = "INSERT OR REPLACE INTO ADMMR VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    // Maps head column CC001 to program INVI01's key MB001; the last value fills the INTEGER
    // column MR011.
    put(mr, {"BOMI21", "01", "", "CC001", "CC001", "INVI01", "MB001", "MB001", "", "", 1});

    // Each rule's company place is stored as WS004.
    for (const auto& r : writeRules())
      put("INSERT OR REPLACE INTO KVWSQL VALUES (?,?,?,?)",
          {r.name, r.pattern, r.statement, r.companyPlace});

    // Colour conditions of the component groups.
    const char* cl = "INSERT OR REPLACE INTO KVCLR VALUES (?,?,?)";
    // Conditions sit inside XML attributes, so "<" and ">" are written as &lt; and &gt;. The head
    // condition on CC003 matches the remark that loadDemoData sets when g % 17 == 0.
    put(cl, {"", "BOMI21",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><colormanager><head>"
             "<component name=\"gdHead\" enable=\"Y\">"
             "<condition value=\"BOMMC.CC003 LIKE '%停用%'\" colorx=\"0\" bkcolor=\"12632256\" "
             "msg=\"停用的元件群组\"/>"
             "<condition value=\"BOMMC.CC002 = '0001'\" colorx=\"8388608\" bkcolor=\"16777215\" "
             "msg=\"第一群组\"/></component>"
             "<component name=\"edCC001\" enable=\"Y\">"
             "<condition value=\"INVMB.MB025 = 'S'\" colorx=\"255\" bkcolor=\"16777215\" "
             "msg=\"委外主件\"/></component></head><body>"
             "<component name=\"gdBody1\" enable=\"Y\">"
             "<condition value=\"BOMMD.CD006 &lt;&gt; '' AND BOMMD.CD006 &lt; "
             "strftime('%Y%m%d','now')\" colorx=\"128\" bkcolor=\"16777215\" msg=\"已失效元件\"/>"
             "</component><component name=\"CD004\" enable=\"Y\">"
             "<condition value=\"BOMMD.CD004 &gt;= 100\" colorx=\"255\" bkcolor=\"65535\" "
             "msg=\"大用量\"/></component></body></colormanager>"});

    // Screen settings of the component groups for the second company: the
    // remark relabelled and required, the small unit hidden, two line
    // columns relabelled.
    put("INSERT OR REPLACE INTO KVFMT VALUES (?,?,?)",
        {"KVN02", "BOMI21",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- 华南电子科技 元件群组画面设置 -->"
         "<MT_User CompanyID=\"KVN02\" ProgID=\"BOMI21\"><Components>"
         "<Component ID=\"edCC003\"><Caption>群组说明</Caption><Required>-1</Required></Component>"
         "<Component ID=\"edCC001C4\"><DCVisible>N</DCVisible></Component>"
         "</Components><gdBody1>"
         "<Field ID=\"CD004\"><DisplayLabel>单位用量</DisplayLabel></Field>"
         "<Field ID=\"CD007\"><DisplayLabel>用途说明</DisplayLabel></Field>"
         "</gdBody1></MT_User>"});

    // Common phrases.
    const char* ph = "INSERT INTO KVPHR VALUES (?,?,?)";
    // KVPHR has no key, so INSERT OR REPLACE could not stop duplicates. The phrases are added only
    // while the table is empty, and a rerun adds none.
    if (s.query("SELECT 1 FROM KVPHR LIMIT 1")->next() == false) {
      // Shared phrases use an empty user (PH002). The rows below carry a user id instead.
      for (const char* c : {"KVN01", "KVN02"})
        for (const char* t : {"标准配置", "客户指定", "暂停使用", "替代料优先", "试产用"})
          put(ph, {c, "", t});
      // Users' own phrases.
      for (const char* t : {"急件，请优先处理", "待工程确认"}) put(ph, {"KVN01", "ZHANGSAN", t});
      put(ph, {"KVN01", "LISI", "仓库备料"});
    }

    // Coded messages shown by the module (kind, code, text).
    const char* ms = "INSERT OR REPLACE INTO KVMSG VALUES (?,?,?)";
    // Each entry is kind, code and text. %s marks are left in the text for the caller to fill.
    struct M {
      const char *k, *c, *t;
    };
    // Static, so the array is built once and not on each call.
    static const M msgs[] = {
        {"C", "000001", "确定要删除这笔资料吗？"},
        {"C", "000002", "资料已经修改，确定要放弃修改吗？"},
        {"C", "000004", "新增的资料尚未保存，确定要放弃吗？"},
        {"C", "000005", "确定要删除这一笔单身资料吗？"},
        {"D", "000001", "新增的资料尚未保存，是否保存？"},
        {"D", "000002", "修改的资料尚未保存，是否保存？"},
        {"E", "000001", "%s 不存在，请重新输入！"},
        {"E", "000002", "%s 已经存在，不可重复！"},
        {"E", "000003", "%s 不可空白！"},
        {"E", "000004", "没有本作业的使用权限，请与系统管理员联系！"},
        {"E", "000005", "日期格式错误，请重新输入！"},
        {"E", "000007", "删除失败！"},
        {"E", "000008", "保存失败！"},
        {"E", "000015", "无法读取系统注册信息，请重新安装客户端！"},
        {"E", "000016", "客户端配置文件中没有设置应用服务器！"},
        {"E", "000032", "%s"},
        {"E", "000033", "无法取得单据编号，请重新输入！"},
        {"E", "000038", "主程序传入的参数不完整，作业无法启动！"},
        {"E", "100002", "月份必须在 1 到 12 之间！"},
        {"E", "100012", "数量不可小于零！"},
        {"E", "100050", "生效日期必须早于失效日期！"},
        {"E", "100100", "%s 重复，不可有相同的资料！"},
        {"E", "100117", "主件的品号属性不可为配置件(C)！"},
        {"E", "100187", "时间格式错误，请重新输入！"},
        {"E", "100280", "%s 不可大于 %s！"},
        {"E", "100288", "%s 不可小于 %s！"},
        {"E", "200128", "送签失败：找不到本作业的签核流程！"},
        {"E", "200129", "送签失败：签核资料不完整！"},
        {"E", "200570", "您没有权限处理本单据的基础资料！"},
        {"E", "200571", "您没有权限处理下列单头基础资料：%s"},
        {"E", "200572", "您没有权限处理本单据单身的基础资料！"},
        {"E", "200573", "您没有权限处理下列单身基础资料：%s"},
        {"E", "200574", "您没有权限处理本单据子单身的基础资料！"},
        {"E", "200575", "您没有权限处理下列子单身基础资料：%s"},
        {"E", "200820", "年月格式错误，请重新输入！"},
        {"E", "C00006", "此主件的元件群组已经存在！"},
        {"E", "C00013", "此元件已存在于该主件的其他元件群组，或与主件相同！"},
        {"I", "000006", "%s 已由系统自动更改为 %s！"},
        {"I", "200007", "送签成功！"},
        {"W", "000001", "查询失败，请检查查询条件！"},
        {"W", "000004", "%s 不存在，是否继续？"},
        {"W", "000005", "%s 已经存在，是否继续？"},
        {"W", "100079", "%s，是否继续保存？"},
        {"W", "200399", "单头资料已更改，是否同时更新单身的相关栏位？"},
    };
    // Keyed by kind and code, so a rerun replaces each message in place.
    for (const auto& m : msgs) put(ms, {m.k, m.c, m.t});
  });
}

// Only rows whose WS002 still starts with "^" are rewritten. Rules with names outside writeRules,
// or already holding templates, are left as they are.
void upgradeDefinitions(Store& s) {
  // Rules kept as regular expressions (stores made before templates) match
  // nothing now: the server's own rules get their template back. A template
  // never starts with "^".
  auto c = s.query("SELECT COUNT(*) FROM main.KVWSQL WHERE WS002 LIKE '^%'");
  // In LIKE, "^" is literal and "%" is the wildcard, so '^%' matches text beginning with "^". When
  // no row qualifies, the function returns without opening a transaction.
  if (!c->next() || c->number(0) == 0) return;
  // Releases the count cursor, so no read statement from it is still held while the updates run.
  c.reset();
  // Each update matches both the rule's name and the old "^" form. Calling the function again
  // after a repair finds nothing and writes nothing.
  inTransaction(s, [&] {
    for (const auto& r : writeRules())
      s.execute(
          "UPDATE main.KVWSQL SET WS002 = ?, WS003 = ?, WS004 = ? WHERE WS001 = ? AND WS002 "
          "LIKE '^%'",
          {Variant(r.pattern), Variant(r.statement), Variant(r.companyPlace), Variant(r.name)});
  });
}

// Both companies get three currencies, then items, heads and lines built from the name arrays
// below. The counts come from size for the first company and are scaled down for the second.
void loadDemoData(Store& s, const DemoSize& size) {
  static const char* materials[] = {"不锈钢",   "铝合金", "碳钢", "黄铜",   "尼龙",
                                    "工程塑料", "橡胶",   "铸铁", "钛合金", "镀锌"};
  static const char* parts[] = {"螺丝",   "螺母",   "垫圈",   "轴承",   "齿轮", "外壳", "电路板",
                                "电阻",   "电容",   "弹簧",   "支架",   "面板", "电机", "皮带",
                                "连接器", "散热片", "传感器", "密封圈", "轴套", "按键"};
  static const char* products[] = {"减速机", "控制器",   "水泵",     "电动工具", "风扇",
                                   "变频器", "电源模块", "机械手臂", "输送机",   "空压机"};
  static const char* units[] = {"PCS", "KG", "M", "SET"};
  static const char* specs[] = {"M3×10",  "M4×12", "M6×20", "Φ20",   "Φ35",
                                "100×50", "220V",  "24V",   "0.5mm", "2.0mm"};
  static const char* companies[] = {"KVN01", "KVN02"};

  inTransaction(s, [&] {
    const char* cm =
        "INSERT OR REPLACE INTO CMSMF (MF001,MF002,MF003,MF004,MF005,MF006,COMPANY,CREATOR,"
        "USR_GROUP,CREATE_DATE,FLAG) VALUES (?,?,?,?,?,?,?,'ADMIN','G01','20260101',1)";
    // Each currency code is keyed per company, so the same code is stored once for each company.
    for (const char* c : companies) {
      s.execute(cm, {"RMB", "人民币", 4, 2, 4, 2, c});
      s.execute(cm, {"USD", "美元", 4, 2, 4, 2, c});
      s.execute(cm, {"JPY", "日元", 2, 0, 2, 0, c});
    }
    // MB109 is fixed to 'Y', so every demo item passes the checks and look-ups that require it.
    const char* item =
        "INSERT OR REPLACE INTO INVMB (MB001,MB002,MB003,MB004,MB005,MB006,MB007,MB008,MB025,"
        "MB109,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG) "
        "VALUES (?,?,?,?,'','','',?,?,'Y',?,'ADMIN','G01','20260101',1)";
    const char* head =
        "INSERT OR REPLACE INTO BOMMC (CC001,CC002,CC003,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,"
        "FLAG) VALUES (?,?,?,?,?,?,'20260105',1)";
    const char* line =
        "INSERT OR REPLACE INTO BOMMD (CD001,CD002,CD003,CD004,CD005,CD006,CD007,COMPANY,CREATOR,"
        "USR_GROUP,CREATE_DATE,FLAG) VALUES (?,?,?,?,?,?,?,?,?,?,'20260105',1)";
    for (int ci = 0; ci < 2; ++ci) {
      const char* company = companies[ci];
      // The seed differs per company (1234 and 1235), so the two companies draw different names
      // from a fixed sequence.
      Rng rng(1234u + static_cast<unsigned>(ci));
      // Companies differ in size so a leak between them shows.
      int nItems = ci == 0 ? size.items : std::max(50, size.items / 3);
      // With the defaults, the first company gets 3000 items and 300 groups; the second gets
      // max(50, 1000) = 1000 items and max(10, 100) = 100 groups.
      int nGroups = ci == 0 ? size.groups : std::max(10, size.groups / 3);
      // Roughly one item in ten is a parent: 300 of 3000, or at least 1 when items is below 10.
      int nParents = std::max(1, nItems / 10);
      char code[32];
      for (int i = 1; i <= nItems; ++i) {
        bool parent = i <= nParents;
        // Parents take the first nParents numbers, and components take the rest. For example, with
        // 300 parents, i = 1 gives "P000001" and i = 301 gives "C000301".
        std::snprintf(code, sizeof code, parent ? "P%06d" : "C%06d", i);
        std::string name = parent ? std::string(products[rng.pick(10)]) + "-" + std::to_string(i)
                                  : std::string(materials[rng.pick(10)]) + parts[rng.pick(20)];
        // For parents, i % 7 is tested before i % 11: i = 77 gives "S", i = 11 gives "C", i = 2
        // gives "M". For components, i = 312 (a multiple of 13) gives "S".
        std::string attr =
            parent ? (i % 7 == 0 ? "S" : (i % 11 == 0 ? "C" : "M")) : (i % 13 == 0 ? "S" : "P");
        // The fifth value fills MB008 with "PCS" for every item.
        s.execute(item,
                  {code, name, specs[rng.pick(10)], units[rng.pick(4)], "PCS", attr, company});
      }
      // Zero when items is 1, because that single item is the parent; then no lines are written.
      int nComponents = nItems - nParents;
      for (int g = 0; g < nGroups; ++g) {
        // Groups cycle through the parents. Once every parent has one group, the group number
        // grows. With 300 parents, g = 450 gives parent 151 and group "0002".
        int p = 1 + g % nParents;
        int groupNo = 1 + g / nParents;
        std::snprintf(code, sizeof code, "P%06d", p);
        std::string parentCode = code;
        std::snprintf(code, sizeof code, "%04d", groupNo);
        std::string groupCode = code;
        // One group in three goes to the G02 user, and the others go to a G01 user.
        const char* user = (g % 3 == 2) ? "LISI" : "ZHANGSAN";
        const char* ugroup = (g % 3 == 2) ? "G02" : "G01";
        // 17 is tested first, so g = 0 and g = 85, which are also multiples of 5, get the first
        // remark.
        std::string remark = (g % 17 == 0) ? "停用" : (g % 5 == 0 ? "标准配置" : "");
        s.execute(head, {parentCode, groupCode, remark, company, user, ugroup});
        // The max(1, ...) keeps pick's argument positive when there are no components.
        int start = rng.pick(std::max(1, nComponents));
        // Bounded by nComponents, so a group never asks for more lines than there are components.
        for (int l = 0; l < size.linesPerGroup && l < nComponents; ++l) {
          // Always lands in [nParents + 1, nItems]. For example, with 300 parents, 2700
          // components, start = 2695 and l = 1: (2695 + 7) % 2700 = 2, which gives "C000303". The
          // five default offsets 0 to 28 stay distinct when nComponents is above 28. A repeat
          // would replace the earlier line through the key.
          int comp = nParents + 1 + (start + l * 7) % nComponents;
          std::snprintf(code, sizeof code, "C%06d", comp);
          // The quantity ranges from 1.0 to 10.5 in steps of 0.5.
          double qty = 1 + rng.pick(20) * 0.5;
          // Even and odd lines alternate between two effective dates.
          std::string eff = "2026" + std::string(l % 2 ? "0301" : "0101");
          // Only lines with l % 4 == 3 get an expiry; with five lines per group, that is the
          // fourth line.
          std::string exp = (l % 4 == 3) ? "20271231" : "";
          s.execute(line, {parentCode, groupCode, code, qty, eff, exp, "", company, user, ugroup});
        }
      }
    }
  });
}

}  // namespace kv::talus
