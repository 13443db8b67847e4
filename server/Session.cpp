/*
 * Opens account stores and keeps each client's log-in. A store comes from the opener set with
 * setStoreOpener, or else from an SQLite file in the data folder. Each store path gets its schema
 * created or upgraded once per process. Session::connect checks the program, the user, the user's
 * company and the program rights against the store, then keeps the identity, the decoded Rights
 * and the program's parameters, and scopes the store to company and user. clientQuery rewrites
 * client SQL into the store's dialect and refuses schema names before running it under row and
 * byte limits; gMu guards the folder, the opener and the set of prepared stores.
 */
#include "server/Session.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/Dispatch.h"
#include "server/Dialect.h"
#include "server/Schema.h"

namespace kv::talus {
namespace {

// Guards gFolder, the store opener and gReady, which are shared by every session in the process.
std::mutex gMu;
std::string gFolder;
// Paths of stores whose schema was already checked or created in this process, so openAccountStore
// does that work only once per path.
std::set<std::string> gReady;

std::string upperCopy(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Keeps empty parts: "a,,b" gives ["a","","b"] and "" gives [""], which is why Rights splits only
// non-empty text.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Uses local time; the 32-byte buffer holds the 8- and 14-character results of the formats used
// below.
std::string formatNow(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

}  // namespace

// Lookup order: folder from setDataFolder, then $KEELSON_DATA, then $HOME/.local/share/keelson,
// then /tmp/.local/share/keelson; the result is returned as a copy made under the lock.
std::string dataFolder() {
  std::lock_guard lock(gMu);
  if (!gFolder.empty()) return gFolder;
  if (const char* d = std::getenv("KEELSON_DATA"); d && *d) return d;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/keelson";
}

void setDataFolder(const std::string& folder) {
  std::lock_guard lock(gMu);
  gFolder = folder;
}

// An empty account maps to KEELSON and every account is uppercased, so "demo" and "DEMO" share one
// file; more than 40 characters or any character other than a letter, digit or '_' throws
// StoreError before a path is built.
std::string accountFileName(const std::string& account) {
  std::string a = account.empty() ? "KEELSON" : upperCopy(account);
  if (a.size() > 40) throw StoreError("数据库账号过长");
  for (char c : a)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      throw StoreError("数据库账号 '" + account + "' 含有不允许的字符");
  return a;
}

namespace {
StoreOpener& storeOpener() {
  static StoreOpener opener;
  return opener;
}
}  // namespace

void setStoreOpener(StoreOpener opener) {
  std::lock_guard lock(gMu);
  storeOpener() = std::move(opener);
}

// The opener is copied under the lock and called without it, so a slow connection does not hold
// gMu; the lock is taken again for the schema step, so two threads in this process cannot both
// create one store's schema.
std::unique_ptr<Store> openAccountStore(const std::string& account) {
  StoreOpener opener;
  {
    std::lock_guard lock(gMu);
    opener = storeOpener();
  }
  std::unique_ptr<Store> store;
  std::string path;
  if (opener) {
    store = opener(account);
    // The readiness key joins backend name and account, e.g. "postgres:DEMO", while the SQLite
    // branch keys on the file path.
    path = store->backendName() + ":" + accountFileName(account);
  } else {
    std::string folder = dataFolder();
    std::filesystem::create_directories(folder);
    path = folder + "/" + accountFileName(account) + ".db";
    store = openSqliteStore(path);
  }
  std::lock_guard lock(gMu);
  if (!gReady.count(path)) {
    if (!schemaPresent(*store)) {
      createSchema(*store);
      loadDefinitions(*store);
      loadDemoData(*store, DemoSize{});
      // PostgreSQL plans by statistics, and autovacuum gathers them only a
      // while later: until then every join looks like one of a few rows.
      if (store->backendName() == "postgres") store->execScript("ANALYZE");
    } else {
      upgradeDefinitions(*store);
    }
    gReady.insert(path);
  }
  return store;
}

// Items are the comma-separated parts of the power text; empty text leaves no items, so allows()
// then refuses everything.
Rights::Rights(std::string power, std::string groupList)
    : text_(std::move(power)), groupList_(std::move(groupList)) {
  if (!text_.empty()) items_ = split(text_, ',');
}

// item counts from 0 and pos from 1; anything out of range is false. With items_[3] = "YYN",
// flag(3,2) is true, flag(3,3) false and flag(3,9) false.
bool Rights::flag(size_t item, size_t pos) const {
  return item < items_.size() && pos >= 1 && pos <= items_[item].size() &&
         items_[item][pos - 1] == 'Y';
}

// Add reads item 3 position 9; Edit reads position 2 and Delete position 3. Item 3 applies unless
// item 2 is "Y"/"y" and the record has a creator other than the user (case ignored); then item 4
// applies when the group appears quoted in groupList_, else item 5. Example ",,Y,YYY,NYN,NNN":
// another user's record in the same group gives Edit = flag(4,2) = true, and one from outside the
// group gives Delete = flag(5,3) = false.
bool Rights::allows(Action a, const std::string& user, const std::string& creator,
                    const std::string& group) const {
  if (items_.empty()) return false;
  if (a == Action::Add) return flag(3, 9);
  size_t pos = a == Action::Edit ? 2 : 3;
  bool ownership = items_.size() > 2 && (items_[2] == "Y" || items_[2] == "y");
  if (!ownership || creator.empty() || upperCopy(creator) == upperCopy(user)) return flag(3, pos);
  bool inGroup = !group.empty() && (groupList_.find("'" + group + "'") != std::string::npos ||
                                    groupList_.find("\"" + group + "\"") != std::string::npos);
  return inGroup ? flag(4, pos) : flag(5, pos);
}

Store& Session::store() const {
  if (!store_) throw StoreError("尚未连接应用服务器 (Connect)");
  return *store_;
}

void Session::requireConnected() const {
  if (!connected_) throw StoreError("尚未登录应用服务器 (Connect)");
}

void Session::attach(const std::string& account, const std::string& company,
                     const std::string& user) {
  // The account is compared with sameText, so the open connection is kept across a change of
  // company or user only; any change reapplies the scope. attach never sets connected_.
  bool sameStore = store_ && sameText(account, account_);
  if (sameStore && company == company_ && user == user_) return;
  if (!sameStore) store_ = openAccountStore(account);
  account_ = account;
  company_ = company;
  user_ = user;
  store_->setScope(company_, user_);
}

LoginResult Session::connect(const std::string& program, const std::string& user,
                             const std::string& company, const std::string& account) {
  LoginResult r = checkAndConnect(program, user, company, account);
  // store_ is reset before lease_, so the lease outlives the connection it counts.
  if (r.code != 0) {  // a refused log-in holds no connection
    store_.reset();
    lease_.reset();
  }
  return r;
}

LoginResult Session::checkAndConnect(const std::string& program, const std::string& user,
                                     const std::string& company, const std::string& account) {
  // Cleared first, so a session that was connected and then fails a new attempt reports not
  // connected.
  connected_ = false;
  if (program.empty() || user.empty() || company.empty())
    return {1, "登录参数不完整（作业、用户、公司）"};
  try {
    store_ = openAccountStore(account);
  } catch (const std::exception& e) {
    return {6, e.what()};
  }
  Store& s = *store_;
  std::string prog = upperCopy(program);
  {
    // The program code is uppercased; the user is looked up as given, and a user whose MA005 is
    // "Y" is refused like an unknown one.
    auto c = s.query("SELECT MB001 FROM main.ADMMB WHERE MB001=?", {prog});
    if (!c->next()) return {2, "作业 " + program + " 不存在"};
  }
  std::string uid;
  {
    auto c = s.query("SELECT MA001, MA003, MA005 FROM main.KVNMA WHERE MA001=?", {user});
    if (!c->next() || c->text(2) == "Y") return {3, "用户 " + user + " 不存在或已停用"};
    uid = c->text(0);
    group_ = c->text(1);
  }
  {
    auto c =
        s.query("SELECT 1 FROM main.KVNMB JOIN main.KVUCO ON UC002=MB001 WHERE MB001=? AND UC001=?",
                {company, uid});
    if (!c->next()) return {4, "用户 " + user + " 不能登录公司 " + company};
  }
  // A right of the user overrides the right of the group.
  std::string power, ex, limited;
  bool found = false;
  {
    // ORDER BY PW002 DESC puts the 'U' row before the 'G' row, so the user's own rights win over
    // the group's; a found row with empty PW005 still counts as no right.
    auto c = s.query(
        "SELECT PW005, PW006, PW007 FROM main.KVPOW WHERE PW001=? AND PW004=? AND "
        "((PW002='U' AND PW003=?) OR (PW002='G' AND PW003=?)) ORDER BY PW002 DESC",
        {company, prog, uid, group_});
    if (c->next()) {
      found = true;
      power = c->text(0);
      ex = c->text(1);
      limited = c->text(2);
    }
  }
  if (!found || power.empty()) return {5, "用户 " + user + " 没有执行作业 " + program + " 的权限"};
  program_ = prog;
  user_ = uid;
  company_ = company;
  account_ = account;
  exPower_ = ex;
  baseLimited_ = limited.empty() ? "N" : limited;
  // The group is stored in single quotes, the form allows() searches for.
  groupList_ = "'" + group_ + "'";
  rights_ = Rights(power, groupList_);
  programParams_.clear();
  {
    // Parameters are cleared and reloaded, so none survive from a previous program.
    auto c = s.query("SELECT PP002, PP003 FROM main.KVPRG WHERE PP001=?", {prog});
    while (c->next()) programParams_[c->text(0)] = c->text(1);
  }
  s.setScope(company_, user_);
  connected_ = true;
  return {0, ""};
}

std::string Session::programParam(const std::string& name) const {
  auto it = programParams_.find(name);
  return it == programParams_.end() ? std::string() : it->second;
}

// Returns KEY=value lines ending in CRLF; MAX_RECORD defaults to 40 and SQLTYPE is always 0.
std::string Session::userInfoText() const {
  requireConnected();
  std::string t;
  auto line = [&](const std::string& k, const std::string& v) { t += k + "=" + v + "\r\n"; };
  line("USER_ID", user_);
  line("USER_GROUP", group_);
  line("COMPANY", company_);
  line("EX_POWER", exPower_);
  line("GROUP_LIST", groupList_);
  line("POWER_DATA", rights_.text());
  line("BaseLimited", baseLimited_);
  for (const char* k :
       {"M11_TABLE", "M11_KEY", "M11_SELECT", "D11_TABLE", "D11_KEY", "D11_SELECT", "H11_KEY"})
    line(k, programParam(k));
  std::string maxRec = programParam("MAX_RECORD");
  line("MAX_RECORD", maxRec.empty() ? "40" : maxRec);
  line("SQLTYPE", "0");
  return t;
}

std::unique_ptr<Cursor> Session::clientQuery(const std::string& sql, const Params& params,
                                             int64_t maxRows, int64_t maxBytes) const {
  // The refusal checks the rewritten text, i.e. what actually runs. Negative maxRows or maxBytes
  // keep the value from `limits`: clientQuery(sql, p, 10000) caps rows at 10000 but keeps the
  // default byte limit.
  std::string rewritten = rewriteDialect(sql, textColumns());
  refuseSchemaNames(rewritten);
  ClientLimits l = limits;
  if (maxRows >= 0) l.maxRows = maxRows;
  if (maxBytes >= 0) l.maxBytes = maxBytes;
  return store().clientQuery(rewritten, params, l);
}

std::string Session::today() { return formatNow("%Y%m%d"); }
// Builds 14 digits of local date-time followed by 3 digits of milliseconds, 17 in all.
std::string Session::now17() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count() %
            1000;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(ms));
  return formatNow("%Y%m%d%H%M%S") + buf;
}

}  // namespace kv::talus
