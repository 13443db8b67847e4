// SQLite back end: WAL, prepared statements kept per connection, an authorizer
// and a progress handler around client SQL.

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "server/Schema.h"
#include "server/Store.h"

namespace kv::talus {
namespace {

[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  if ((rc & 0xff) == SQLITE_CONSTRAINT &&
      (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE))
    throw DuplicateKeyError(msg);
  throw StoreError(msg);
}

bool isBlankTail(const char* tail) {
  // Only blanks, a trailing ";" and comments may follow the one statement.
  const char* p = tail;
  while (p && *p) {
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == ';') {
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

class SqliteStore;

class SqliteCursor : public Cursor {
 public:
  SqliteCursor(SqliteStore* owner, sqlite3_stmt* st, bool cached, int64_t maxRows)
      : owner_(owner), st_(st), cached_(cached), maxRows_(maxRows) {}
  ~SqliteCursor() override;

  bool next() override;
  int columnCount() const override { return sqlite3_column_count(st_); }
  std::string columnName(int i) const override {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
  }
  bool isNull(int i) const override { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
  std::string text(int i) const override {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string(p, sqlite3_column_bytes(st_, i)) : std::string();
  }
  double number(int i) const override { return sqlite3_column_double(st_, i); }
  Variant value(int i) const override {
    switch (sqlite3_column_type(st_, i)) {
      case SQLITE_NULL:
        return Variant(Null);
      case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_column_int64(st_, i)));
      case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(st_, i));
      default: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return Variant(std::string_view(p ? p : "", sqlite3_column_bytes(st_, i)));
      }
    }
  }

 private:
  SqliteStore* owner_;
  sqlite3_stmt* st_;
  bool cached_;
  int64_t maxRows_;
  int64_t rows_ = 0;
  bool done_ = false;
};

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = "cannot open store '" + path + "': " + sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError(msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    execScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; "
        "PRAGMA temp_store=MEMORY;");
  }
  ~SqliteStore() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }

  void execScript(const std::string& sql) override {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw StoreError("store script failed: " + msg);
    }
  }

  std::unique_ptr<Cursor> query(const std::string& sql, const Params& params) override {
    auto [st, cached] = acquire(sql);
    bindAll(st, params);
    return std::make_unique<SqliteCursor>(this, st, cached, -1);
  }

  int64_t execute(const std::string& sql, const Params& params) override {
    auto [st, cached] = acquire(sql);
    bindAll(st, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    int64_t n = sqlite3_changes64(db_);
    giveBack(st, cached);
    if (rc != SQLITE_DONE) fail(db_, sqlite3_extended_errcode(db_), "store write failed");
    return n;
  }

  std::unique_ptr<Cursor> clientQuery(const std::string& sql, const Params& params,
                                      const ClientLimits& limits) override {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    refusal_.clear();
    sqlite3_set_authorizer(db_, &SqliteStore::authorize, this);
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), 0, &st, &tail);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = refusal_.empty() ? sqlite3_errmsg(db_) : refusal_;
      sqlite3_finalize(st);
      if (!refusal_.empty() || rc == SQLITE_AUTH) throw RefusedError("查询被拒绝: " + msg);
      throw StoreError("查询语句错误: " + msg);
    }
    if (!st) throw RefusedError("查询被拒绝: 没有语句");
    if (!isBlankTail(tail)) {
      sqlite3_finalize(st);
      throw RefusedError("查询被拒绝: 只允许一条语句");
    }
    if (!sqlite3_stmt_readonly(st)) {
      sqlite3_finalize(st);
      throw RefusedError("查询被拒绝: 只允许读取");
    }
    try {
      bindAll(st, params, true);
    } catch (...) {
      sqlite3_finalize(st);
      throw;
    }
    deadline_ = std::chrono::steady_clock::now() + limits.timeout;
    timedOut_ = false;
    sqlite3_progress_handler(db_, 1000, &SqliteStore::progress, this);
    ++clientCursors_;
    return std::make_unique<SqliteCursor>(this, st, false, limits.maxRows);
  }

  void setScope(const std::string& company, const std::string& user) override {
    std::string script = "BEGIN;";
    for (const auto& t : readableTables()) {
      script += "DROP VIEW IF EXISTS temp." + t.name + ";";
      script += "CREATE TEMP VIEW " + t.name + " AS SELECT " + t.columns + " FROM main." + t.name;
      std::string where;
      if (!t.companyColumn.empty()) where += t.companyColumn + "=" + quote(company);
      if (!t.userColumn.empty())
        where += (where.empty() ? "" : " AND ") +
                 ("UPPER(" + t.userColumn + ")=UPPER(" + quote(user) + ")");
      if (!where.empty()) script += " WHERE " + where;
      script += ";";
    }
    script += "COMMIT;";
    execScript(script);
  }

  void restartClock(std::chrono::milliseconds timeout) override {
    deadline_ = std::chrono::steady_clock::now() + timeout;
    timedOut_ = false;
  }

  void begin() override {
    execute("BEGIN IMMEDIATE", {});
    inTx_ = true;
  }
  void commit() override {
    execute("COMMIT", {});
    inTx_ = false;
  }
  void rollback() override {
    inTx_ = false;
    if (!sqlite3_get_autocommit(db_)) execute("ROLLBACK", {});
  }
  void savepoint(const std::string& name) override { execute("SAVEPOINT " + name, {}); }
  void release(const std::string& name) override { execute("RELEASE " + name, {}); }
  void rollbackTo(const std::string& name) override {
    execute("ROLLBACK TO " + name, {});
    execute("RELEASE " + name, {});
  }
  bool inTransaction() const override { return !sqlite3_get_autocommit(db_); }
  std::string backendName() const override { return "sqlite"; }

  // Cursor support.
  void giveBack(sqlite3_stmt* st, bool cached) {
    if (cached) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      busy_.erase(st);
    } else {
      sqlite3_finalize(st);
    }
  }
  void clientDone() {
    if (clientCursors_ > 0 && --clientCursors_ == 0)
      sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  bool timedOut() const { return timedOut_; }
  sqlite3* db() const { return db_; }

 private:
  static std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
      r += c;
      if (c == '\'') r += '\'';
    }
    return r + "'";
  }

  std::pair<sqlite3_stmt*, bool> acquire(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !busy_.count(it->second)) {
      busy_.insert(it->second);
      return {it->second, true};
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "store statement failed");
    if (it == cache_.end()) {
      cache_[sql] = st;
      busy_.insert(st);
      return {st, true};
    }
    return {st, false};  // the cached one is in use by an open cursor
  }

  // Client statements (checks, look-ups) may get more values than they use,
  // and missing ones are null; the server's own statements must match.
  void bindAll(sqlite3_stmt* st, const Params& params, bool lenient = false) {
    int n = sqlite3_bind_parameter_count(st);
    if (lenient) {
      for (int i = 0; i < n; ++i) {
        if (i < static_cast<int>(params.size())) {
          bindOne(st, i, params[i]);
        } else {
          sqlite3_bind_null(st, i + 1);
        }
      }
      return;
    }
    if (static_cast<int>(params.size()) != n) {
      throw StoreError("store statement expects " + std::to_string(n) + " parameters, got " +
                       std::to_string(params.size()));
    }
    for (int i = 0; i < n; ++i) bindOne(st, i, params[i]);
  }

  void bindOne(sqlite3_stmt* st, int i, const Variant& v) {
    {
      int rc;
      switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
          rc = sqlite3_bind_null(st, i + 1);
          break;
        case VarType::Bool:
        case VarType::Int:
          rc = sqlite3_bind_int64(st, i + 1, v.toInt());
          break;
        case VarType::Float:
        case VarType::DateTime:
          rc = sqlite3_bind_double(st, i + 1, v.toFloat());
          break;
        case VarType::Text: {
          const std::string& s = v.text();
          rc = sqlite3_bind_text(st, i + 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
          break;
        }
        case VarType::WideText: {
          std::string s = v.toString();
          rc = sqlite3_bind_text(st, i + 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
          break;
        }
        default:
          throw StoreError("a " + std::string(varTypeName(v.type())) +
                           " value cannot be a statement parameter");
      }
      if (rc != SQLITE_OK) fail(db_, rc, "binding failed");
    }
  }

  static int authorize(void* self, int action, const char* a1, const char*, const char* dbName,
                       const char* view) {
    auto* s = static_cast<SqliteStore*>(self);
    auto deny = [&](const std::string& why) {
      if (s->refusal_.empty()) s->refusal_ = why;
      return SQLITE_DENY;
    };
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_RECURSIVE:
        return SQLITE_OK;
      case SQLITE_READ: {
        std::string table = a1 ? a1 : "";
        if (table.rfind("sqlite_", 0) == 0) return deny("不能读取系统表");
        // No database: a common table expression of the statement itself.
        if (!dbName || std::strcmp(dbName, "temp") == 0) return SQLITE_OK;
        // A main table only through the company view of the same name (a
        // common table expression also shows as a "view": its name must
        // then be a readable table's and match the table it reads).
        if (std::strcmp(dbName, "main") == 0 && view && sqlite3_stricmp(view, a1 ? a1 : "") == 0) {
          for (const auto& t : readableTables())
            if (sqlite3_stricmp(t.name.c_str(), table.c_str()) == 0) return SQLITE_OK;
        }
        return deny("不能读取表 " + table);
      }
      case SQLITE_FUNCTION: {
        std::string f = a1 ? a1 : "";
        for (auto& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (f == "load_extension" || f == "readfile" || f == "writefile" || f == "edit" ||
            f == "fts3_tokenizer" || f == "sqlite_offset")
          return deny("不允许的函数 " + f);
        return SQLITE_OK;
      }
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
        return deny("不允许附加数据库");
      case SQLITE_PRAGMA:
        return deny("不允许 PRAGMA");
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
        return deny("只允许读取");
      default:
        return deny("只允许读取");
    }
  }

  static int progress(void* self) {
    auto* s = static_cast<SqliteStore*>(self);
    if (std::chrono::steady_clock::now() > s->deadline_) {
      s->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::set<sqlite3_stmt*> busy_;
  std::string refusal_;
  std::chrono::steady_clock::time_point deadline_{};
  bool timedOut_ = false;
  int clientCursors_ = 0;
  bool inTx_ = false;
};

SqliteCursor::~SqliteCursor() {
  owner_->giveBack(st_, cached_);
  if (maxRows_ >= 0) owner_->clientDone();
}

bool SqliteCursor::next() {
  if (done_) return false;
  if (maxRows_ >= 0 && rows_ >= maxRows_) {
    done_ = true;
    return false;
  }
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) {
    ++rows_;
    return true;
  }
  done_ = true;
  if (rc == SQLITE_DONE) return false;
  if (rc == SQLITE_INTERRUPT || owner_->timedOut()) throw StoreError("查询超时，已中止");
  fail(owner_->db(), sqlite3_extended_errcode(owner_->db()), "查询失败");
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

}  // namespace kv::talus
