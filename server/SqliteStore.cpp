// SQLite back end: WAL, prepared statements kept per connection, an authorizer
// and a progress handler around client SQL.

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/CallCancel.h"
#include "server/Schema.h"
#include "server/SqliteWriteGate.h"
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

constexpr int kBusyTimeoutMs = 5000;

// The view that reads a table of main for the session: its name carries a
// control character, which client SQL may not contain, so no common table
// expression or alias of a client can take its place in the authorizer's
// view argument.
constexpr char kViewMark = '\x01';
std::string scopedViewName(const std::string& table) {
  return std::string("kv") + kViewMark + table;
}

bool hasControlCharacter(const std::string& sql) {
  for (unsigned char c : sql)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return true;
  return false;
}

class SqliteCursor : public Cursor {
 public:
  // limits: null for the server's own statements.
  SqliteCursor(SqliteStore* owner, sqlite3* db, sqlite3_stmt* st, bool cached,
               const ClientLimits* limits);
  ~SqliteCursor() override;

  bool next() override;
  int columnCount() const override {
    if (buffered_) return static_cast<int>(names_.size());
    return st_ ? sqlite3_column_count(st_) : 0;
  }
  std::string columnName(int i) const override {
    if (buffered_) return i >= 0 && i < columnCount() ? names_[i] : std::string();
    const char* n = st_ ? sqlite3_column_name(st_, i) : nullptr;
    return n ? n : "";
  }
  bool isNull(int i) const override {
    if (buffered_) return cell(i).isNull();
    return !st_ || sqlite3_column_type(st_, i) == SQLITE_NULL;
  }
  std::string text(int i) const override {
    if (buffered_) {
      const Variant& v = cell(i);
      return v.isNull() ? std::string() : v.toString();
    }
    if (!st_) return {};
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string(p, sqlite3_column_bytes(st_, i)) : std::string();
  }
  double number(int i) const override {
    if (buffered_) return cell(i).toFloatDef(0);
    return st_ ? sqlite3_column_double(st_, i) : 0;
  }
  Variant value(int i) const override {
    if (buffered_) return cell(i);
    if (!st_) return Variant(Null);
    return stepValue(i);
  }
  // Straight from the statement: one type look-up a value, the text built
  // in its place.
  size_t appendRow(int first, const std::vector<ReadAs>& as,
                   std::vector<Variant>& out) const override {
    if (buffered_ || !st_) return Cursor::appendRow(first, as, out);
    size_t bytes = 0;
    for (size_t k = 0; k < as.size(); ++k) {
      const int i = first + static_cast<int>(k);
      bytes += 16;
      if (sqlite3_column_type(st_, i) == SQLITE_NULL) {
        out.emplace_back(Null);
      } else if (as[k] == ReadAs::Text) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        size_t len = p ? static_cast<size_t>(sqlite3_column_bytes(st_, i)) : 0;
        out.emplace_back(std::string_view(p ? p : "", len));
        bytes += len;
      } else if (as[k] == ReadAs::Integer) {
        out.emplace_back(static_cast<long long>(std::llround(sqlite3_column_double(st_, i))));
      } else {
        out.emplace_back(sqlite3_column_double(st_, i));
      }
    }
    return bytes;
  }

 private:
  friend class SqliteStore;
  Variant stepValue(int i) const {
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
  const Variant& cell(int i) const {
    static const Variant null{Null};
    if (bufRow_ == 0 || bufRow_ > rowsBuf_.size() || i < 0 ||
        i >= static_cast<int>(rowsBuf_[bufRow_ - 1].size()))
      return null;
    return rowsBuf_[bufRow_ - 1][i];
  }
  // Bytes of the current row, counted without converting numbers to text.
  int64_t rowBytes() const {
    int64_t n = 0;
    for (int i = 0, c = sqlite3_column_count(st_); i < c; ++i) {
      int t = sqlite3_column_type(st_, i);
      n += t == SQLITE_TEXT || t == SQLITE_BLOB ? sqlite3_column_bytes(st_, i) : 8;
    }
    return n;
  }
  // A client read still holding its statement (and so its snapshot).
  bool reading() const { return client_ && !buffered_ && !done_ && st_; }
  int stepChecked();  // one step of a client statement within its limits
  void checkBudget();
  // Reads the remaining rows into memory and gives the statement back (its
  // read transaction ends); the row the caller is on stays current.
  void materialize();
  // The store goes away: the cursor keeps what it buffered, nothing else.
  void detach();
  void release();

  SqliteStore* owner_;
  sqlite3* db_;  // the connection the statement runs on
  sqlite3_stmt* st_;
  bool cached_;
  bool client_;
  ClientLimits limits_;
  std::chrono::steady_clock::time_point opened_, lastUsed_;
  CallClock clock_;  // the time budgets of the current call
  int64_t rows_ = 0;
  int64_t callBytes_ = 0;
  bool done_ = false;
  bool onRow_ = false;
  bool buffered_ = false;
  std::string failure_;  // raised by the next next() of a buffered cursor
  std::vector<std::string> names_;
  std::vector<std::vector<Variant>> rowsBuf_;
  size_t bufRow_ = 0;  // 1-based current buffered row
};

// Open SQLite stores, for the sweeper that ends old client reads of stores
// whose clients went quiet.
struct StoreRegistry {
  std::mutex mu;
  std::set<SqliteStore*> stores;
  std::condition_variable wake;
  bool started = false;
};
StoreRegistry& registry() {
  static auto* r = new StoreRegistry;  // outlives the detached sweeper
  return *r;
}
void startSweeper();

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& path)
      : path_(path), separateReader_(!path.empty() && path != ":memory:") {
    db_ = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
    if (separateReader_) gate_ = SqliteWriteGate::of(path);
    std::lock_guard lock(registry().mu);
    registry().stores.insert(this);
  }
  ~SqliteStore() override {
    {
      std::lock_guard reg(registry().mu);
      registry().stores.erase(this);
    }
    std::lock_guard lock(mu_);
    for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_)) c->detach();
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    for (auto& [sql, st] : readCache_) sqlite3_finalize(st);
    if (readDb_) sqlite3_close_v2(readDb_);
    sqlite3_close_v2(db_);  // an open write is rolled back
    if (inTurn_) gate_->leave();
  }

  void execScript(const std::string& sql) override {
    std::lock_guard lock(mu_);
    runScript(db_, sql);
  }

  std::unique_ptr<Cursor> query(const std::string& sql, const Params& params) override {
    std::lock_guard lock(mu_);
    return prepared(db_, sql, params);
  }

  std::unique_ptr<Cursor> readQuery(const std::string& sql, const Params& params) override {
    std::lock_guard lock(mu_);
    return prepared(reader(), sql, params);
  }

  int64_t execute(const std::string& sql, const Params& params) override {
    std::lock_guard lock(mu_);
    auto [st, cached] = acquire(db_, sql);
    try {
      bindAll(st, params);
      // A write of its own (outside a transaction) takes its turn too.
      if (!inTurn_ && sqlite3_get_autocommit(db_) && !sqlite3_stmt_readonly(st)) takeTurn();
    } catch (...) {
      giveBack(st, cached);
      throw;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    int64_t n = sqlite3_changes64(db_);
    giveBack(st, cached);
    endTurnIfDone();
    if (rc != SQLITE_DONE) fail(db_, sqlite3_extended_errcode(db_), "store write failed");
    return n;
  }

  std::unique_ptr<Cursor> clientQuery(const std::string& sql, const Params& params,
                                      const ClientLimits& limits) override {
    std::lock_guard lock(mu_);
    if (hasControlCharacter(sql)) throw RefusedError("查询被拒绝: SQL 文本含有控制字符");
    sqlite3* db = reader();
    if (db == readDb_) freshenReader();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    refusal_.clear();
    sqlite3_set_authorizer(db, &SqliteStore::authorize, this);
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), 0, &st, &tail);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = refusal_.empty() ? sqlite3_errmsg(db) : refusal_;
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
    startSweeper();
    return std::make_unique<SqliteCursor>(this, db, st, false, &limits);
  }

  void setScope(const std::string& company, const std::string& user) override {
    std::string script = "BEGIN;";
    for (const auto& t : readableTables()) {
      std::string inner = "\"" + scopedViewName(t.name) + "\"";
      script += "DROP VIEW IF EXISTS temp." + t.name + ";";
      script += "DROP VIEW IF EXISTS temp." + inner + ";";
      script += "CREATE TEMP VIEW " + inner + " AS SELECT " + t.columns + " FROM main." + t.name;
      std::string where;
      if (!t.companyColumn.empty()) where += t.companyColumn + "=" + quote(company);
      if (!t.userColumn.empty())
        where += (where.empty() ? "" : " AND ") +
                 ("UPPER(" + t.userColumn + ")=UPPER(" + quote(user) + ")");
      if (!where.empty()) script += " WHERE " + where;
      script += ";";
      script += "CREATE TEMP VIEW " + t.name + " AS SELECT * FROM temp." + inner + ";";
    }
    script += "COMMIT;";
    std::lock_guard lock(mu_);
    runScript(db_, script);
    if (readDb_) runScript(readDb_, script);
    scopeScript_ = std::move(script);
  }

  void restartLimits() override {
    std::lock_guard lock(mu_);
    for (SqliteCursor* c : cursors_) {
      if (!c->client_) continue;
      c->clock_.start(c->limits_);
      c->callBytes_ = 0;
    }
  }

  void begin() override {
    std::lock_guard lock(mu_);
    // A client read left open on this connection (one begun inside an
    // earlier write) holds an old snapshot, and a write cannot start from
    // one: such reads finish into memory first. Reads on the reader connection
    // do not stand in the way.
    for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_))
      if (c->db_ == db_ && c->reading()) c->materialize();
    if (!inTurn_) takeTurn();
    execute("BEGIN IMMEDIATE", {});
    inTx_ = true;
  }
  void commit() override {
    execute("COMMIT", {});
    inTx_ = false;
  }
  void rollback() override {
    std::lock_guard lock(mu_);
    inTx_ = false;
    if (!sqlite3_get_autocommit(db_)) execute("ROLLBACK", {});
    endTurnIfDone();
  }
  void savepoint(const std::string& name) override { execute("SAVEPOINT " + name, {}); }
  void release(const std::string& name) override { execute("RELEASE " + name, {}); }
  void rollbackTo(const std::string& name) override {
    std::lock_guard lock(mu_);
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
  std::recursive_mutex& mutex() { return mu_; }
  void track(SqliteCursor* c) { cursors_.insert(c); }
  void untrack(SqliteCursor* c) { cursors_.erase(c); }

  // One step of a client statement: the progress handler stops it when a
  // time budget of its call is spent or when the client of the call has gone
  // away.
  int stepClient(sqlite3* db, sqlite3_stmt* st, CallClock& clock) {
    stepClock_ = &clock;
    stopReason_ = nullptr;
    sqlite3_progress_handler(db, 100, &SqliteStore::progress, this);
    int rc = sqlite3_step(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return rc;
  }
  const char* stopReason() const { return stopReason_; }

  // Client reads open longer than their lifetime, and idle for a moment,
  // read the rest of their rows and end their read transaction.
  void sweep(std::chrono::steady_clock::time_point now) {
    // Called for every row of a client cursor: nothing is copied unless a
    // cursor is due.
    std::vector<SqliteCursor*> due;
    for (SqliteCursor* c : cursors_) {
      if (!c->reading()) continue;
      if (now - c->opened_ < c->limits_.cursorLifetime) continue;
      if (now - c->lastUsed_ < std::chrono::seconds(2)) continue;
      due.push_back(c);
    }
    for (SqliteCursor* c : due) c->materialize();
  }
  void sweepOwn() { sweep(std::chrono::steady_clock::now()); }

 private:
  static sqlite3* openConnection(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = "cannot open store '" + path + "': " + sqlite3_errstr(rc);
      sqlite3_close(db);
      throw StoreError(msg);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // No value of this system comes near; a client expression that builds
    // one (zeroblob, printf) fails instead of taking the memory.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 256 << 20);
    try {
      runScript(db, "PRAGMA temp_store=MEMORY;");
    } catch (...) {
      sqlite3_close(db);
      throw;
    }
    return db;
  }

  static void runScript(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw StoreError("store script failed: " + msg);
    }
  }

  // Client reads run on a read-only connection of their own: a reader's
  // snapshot never keeps the writer from starting (WAL), and the writer
  // holds none between its statements. Inside a write the writer reads,
  // so the client sees what the write did so far. An in-memory database
  // cannot be shared, so it reads on its one connection.
  sqlite3* reader() {
    if (!separateReader_ || !sqlite3_get_autocommit(db_)) return db_;
    if (!readDb_) {
      readDb_ = openConnection(path_, SQLITE_OPEN_READONLY);
      try {
        if (!scopeScript_.empty()) runScript(readDb_, scopeScript_);
      } catch (...) {
        sqlite3_close(readDb_);
        readDb_ = nullptr;
        throw;
      }
      readSince_ = sqlite3_total_changes64(db_);
    }
    return readDb_;
  }

  // A new client read must see what this session wrote. Reads still open on
  // the reader share its old snapshot, so when the writer changed rows since
  // they began they finish into memory first and the next read starts fresh.
  void freshenReader() {
    const int64_t written = sqlite3_total_changes64(db_);
    bool open = false;
    for (SqliteCursor* c : cursors_) open = open || (c->db_ == readDb_ && c->reading());
    if (open && written != readSince_)
      for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_))
        if (c->db_ == readDb_ && c->reading()) c->materialize();
    readSince_ = written;
  }

  // This connection's turn to write among the writers of this process
  // (held until its transaction ends); waits as long as SQLite would.
  void takeTurn() {
    if (!gate_) return;
    if (!gate_->enter(std::chrono::milliseconds(kBusyTimeoutMs)))
      throw StoreError("store write failed: database is locked");
    inTurn_ = true;
  }
  // The turn ends with the transaction, however it ended (a failed statement
  // may have rolled it back).
  void endTurnIfDone() {
    if (inTurn_ && sqlite3_get_autocommit(db_)) {
      inTurn_ = false;
      gate_->leave();
    }
  }

  std::unique_ptr<Cursor> prepared(sqlite3* db, const std::string& sql, const Params& params) {
    auto [st, cached] = acquire(db, sql);
    try {
      bindAll(st, params);
    } catch (...) {
      giveBack(st, cached);
      throw;
    }
    return std::make_unique<SqliteCursor>(this, db, st, cached, nullptr);
  }

  static std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
      r += c;
      if (c == '\'') r += '\'';
    }
    return r + "'";
  }

  std::pair<sqlite3_stmt*, bool> acquire(sqlite3* db, const std::string& sql) {
    auto& cache = db == db_ ? cache_ : readCache_;
    auto it = cache.find(sql);
    if (it != cache.end() && !busy_.count(it->second)) {
      busy_.insert(it->second);
      return {it->second, true};
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "store statement failed");
    if (it == cache.end()) {
      cache[sql] = st;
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
        rc = sqlite3_bind_text64(st, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case VarType::WideText: {
        std::string s = v.toString();
        rc = sqlite3_bind_text64(st, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default:
        throw StoreError("a " + std::string(varTypeName(v.type())) +
                         " value cannot be a statement parameter");
    }
    if (rc != SQLITE_OK) fail(db_, rc, "binding failed");
  }

  static bool readableTable(const char* name) {
    if (!name) return false;
    for (const auto& t : readableTables())
      if (sqlite3_stricmp(t.name.c_str(), name) == 0) return true;
    return false;
  }
  static bool isScopedView(const char* name) {
    if (!name) return false;
    for (const auto& t : readableTables())
      if (sqlite3_stricmp(t.name.c_str(), name) == 0 ||
          sqlite3_stricmp(scopedViewName(t.name).c_str(), name) == 0)
        return true;
    return false;
  }

  // Decides on what a client statement reads: a column (or, for COUNT(*)
  // and EXISTS, a table with no column) of main only from within the
  // session's view of that table, the views themselves in temp, nothing
  // else. Names the client writes never decide.
  static int authorize(void* self, int action, const char* a1, const char* a2, const char* dbName,
                       const char* context) {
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
        if (dbName && std::strcmp(dbName, "temp") == 0 && isScopedView(a1)) return SQLITE_OK;
        if (dbName && std::strcmp(dbName, "main") == 0 && readableTable(a1) && context &&
            scopedViewName(table) == context)
          return SQLITE_OK;
        return deny("不能读取表 " + table);
      }
      case SQLITE_FUNCTION: {
        // The function's name is the third argument; the first is unused.
        std::string f = a2 ? a2 : "";
        for (auto& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::set<std::string> denied = {"load_extension",
                                                     "readfile",
                                                     "writefile",
                                                     "edit",
                                                     "fts3_tokenizer",
                                                     "sqlite_offset",
                                                     "zipfile",
                                                     "sqlar_compress",
                                                     "sqlar_uncompress",
                                                     "sqlite_compileoption_get",
                                                     "sqlite_compileoption_used"};
        if (denied.count(f)) return deny("不允许的函数 " + f);
        return SQLITE_OK;
      }
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
        return deny("不允许附加数据库");
      case SQLITE_PRAGMA:
        return deny("不允许 PRAGMA");
      default:
        return deny("只允许读取");
    }
  }

  static int progress(void* self) {
    auto* s = static_cast<SqliteStore*>(self);
    if (const char* why = s->stepClock_->expired()) {
      s->stopReason_ = why;
      return 1;
    }
    if (callCancelled()) {
      s->stopReason_ = "客户端已断开，查询已中止";
      return 1;
    }
    return 0;
  }

  std::string path_;
  bool separateReader_;
  sqlite3* db_ = nullptr;      // the writer: the server's own statements
  sqlite3* readDb_ = nullptr;  // client reads, opened on first use
  std::string scopeScript_;    // the session's views, made on both connections
  int64_t readSince_ = 0;      // the writer's change count when the reader's reads began
  std::recursive_mutex mu_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_, readCache_;
  std::set<sqlite3_stmt*> busy_;
  std::set<SqliteCursor*> cursors_;
  std::string refusal_;
  CallClock* stepClock_ = nullptr;
  const char* stopReason_ = nullptr;
  bool inTx_ = false;
  std::shared_ptr<SqliteWriteGate> gate_;  // file stores only
  bool inTurn_ = false;
};

void startSweeper() {
  StoreRegistry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.started) return;
  r.started = true;
  std::thread([&r] {
    std::unique_lock lock(r.mu);
    for (;;) {
      r.wake.wait_for(lock, std::chrono::seconds(1));
      auto now = std::chrono::steady_clock::now();
      for (SqliteStore* s : r.stores) {
        // A store in use is swept by its own next call.
        std::unique_lock own(s->mutex(), std::try_to_lock);
        if (own.owns_lock()) s->sweep(now);
      }
    }
  }).detach();
}

SqliteCursor::SqliteCursor(SqliteStore* owner, sqlite3* db, sqlite3_stmt* st, bool cached,
                           const ClientLimits* limits)
    : owner_(owner), db_(db), st_(st), cached_(cached), client_(limits != nullptr) {
  if (limits) limits_ = *limits;
  opened_ = lastUsed_ = std::chrono::steady_clock::now();
  clock_.start(limits_);
  owner_->track(this);
}

SqliteCursor::~SqliteCursor() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex());
  release();
  owner_->untrack(this);
}

void SqliteCursor::release() {
  if (st_) owner_->giveBack(st_, cached_);
  st_ = nullptr;
}

void SqliteCursor::detach() {
  release();
  if (!buffered_ && !done_) failure_ = "查询已随连接关闭";
  buffered_ = true;
  owner_ = nullptr;
}

void SqliteCursor::checkBudget() {
  callBytes_ += rowBytes();
  if (callBytes_ > limits_.maxBytes)
    throw StoreError("查询结果超过 " + std::to_string(limits_.maxBytes >> 20) + " MB，已中止");
}

int SqliteCursor::stepChecked() {
  int rc = owner_->stepClient(db_, st_, clock_);
  if (rc == SQLITE_ROW) {
    ++rows_;
    checkBudget();
    return rc;
  }
  if (rc == SQLITE_DONE) return rc;
  if (rc == SQLITE_INTERRUPT && owner_->stopReason()) throw StoreError(owner_->stopReason());
  fail(db_, sqlite3_extended_errcode(db_), "查询失败");
}

void SqliteCursor::materialize() {
  int n = sqlite3_column_count(st_);
  for (int i = 0; i < n; ++i) names_.push_back(columnName(i));
  buffered_ = true;
  auto copyRow = [&] {
    std::vector<Variant> r;
    r.reserve(n);
    for (int i = 0; i < n; ++i) r.push_back(stepValue(i));
    rowsBuf_.push_back(std::move(r));
  };
  if (onRow_) copyRow();
  bufRow_ = onRow_ ? 1 : 0;
  // The rest is read as one call: a fresh budget, the same limits.
  clock_.start(limits_);
  callBytes_ = 0;
  try {
    while ((limits_.maxRows < 0 || rows_ < limits_.maxRows) && stepChecked() == SQLITE_ROW)
      copyRow();
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
  release();
}

bool SqliteCursor::next() {
  if (buffered_) {
    if (bufRow_ < rowsBuf_.size()) {
      ++bufRow_;
      return true;
    }
    bufRow_ = rowsBuf_.size() + 1;
    if (!failure_.empty()) {
      std::string f = std::exchange(failure_, std::string());
      throw StoreError(f);
    }
    return false;
  }
  if (done_ || !owner_) return false;
  std::lock_guard lock(owner_->mutex());
  if (buffered_) return next();  // swept meanwhile
  onRow_ = false;
  if (!client_) {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return onRow_ = true;
    done_ = true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, sqlite3_extended_errcode(db_), "查询失败");
  }
  lastUsed_ = std::chrono::steady_clock::now();
  if (limits_.maxRows >= 0 && rows_ >= limits_.maxRows) {
    done_ = true;
    release();
    return false;
  }
  owner_->sweepOwn();
  if (buffered_) return next();
  try {
    if (stepChecked() == SQLITE_ROW) return onRow_ = true;
  } catch (...) {
    done_ = true;
    release();
    throw;
  }
  done_ = true;
  release();  // the read transaction ends with the last row
  return false;
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

}  // namespace kv::talus
