// PostgreSQL back end: one libpq connection, statements translated from the
// server's SQLite text, rows read in full (a libpq connection streams one
// result at a time, and the server runs statements while it walks cursors).

#include "server/PgStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/CallCancel.h"
#include "server/PgDialect.h"
#include "server/PgSchema.h"
#include "server/Schema.h"

namespace kv::talus {
namespace {

constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
              kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

using Result = std::shared_ptr<PGresult>;

// A failure with the server's SQLSTATE, seen by callers as a StoreError.
class PgError : public StoreError {
 public:
  PgError(std::string state, const std::string& msg) : StoreError(msg), state_(std::move(state)) {}
  const std::string& state() const { return state_; }

 private:
  std::string state_;
};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

[[noreturn]] void fail(PGconn* conn, PGresult* r, const std::string& what) {
  const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* prim = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string state = st ? st : "";
  std::string msg = what + ": " + trimmed(prim ? prim : PQerrorMessage(conn));
  if (state == "23505") throw DuplicateKeyError(msg);
  throw PgError(state, msg);
}

// SQLite shows a REAL as "%!.15g": always with a decimal point.
std::string realText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Inf" : "-Inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

double parseFloat(const char* s) {
  if (std::strcmp(s, "NaN") == 0) return std::nan("");
  if (std::strcmp(s, "Infinity") == 0) return HUGE_VAL;
  if (std::strcmp(s, "-Infinity") == 0) return -HUGE_VAL;
  return std::strtod(s, nullptr);
}

std::string decodeBytea(const char* s, int len) {
  std::string out;
  if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return 0;
    };
    out.reserve(static_cast<size_t>(len - 2) / 2);
    for (int i = 2; i + 1 < len; i += 2) out += static_cast<char>(hex(s[i]) * 16 + hex(s[i + 1]));
    return out;
  }
  return std::string(s, static_cast<size_t>(len));
}

// One value as libpq gives it (text, NUL-terminated) read by its column type.
Variant cellValue(Oid type, const char* v, int len) {
  switch (type) {
    case kBool:
      return Variant(static_cast<long long>(v[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return Variant(static_cast<long long>(std::strtoll(v, nullptr, 10)));
    case kFloat4:
    case kFloat8:
      return Variant(parseFloat(v));
    case kNumeric: {
      // Integral values within 64 bits read as integers, like SQLite's sums.
      bool integral = std::strpbrk(v, ".eEN") == nullptr && len < 19;
      if (integral) return Variant(static_cast<long long>(std::strtoll(v, nullptr, 10)));
      return Variant(parseFloat(v));
    }
    case kBytea:
      return Variant(decodeBytea(v, len));
    default:
      return Variant(std::string_view(v, static_cast<size_t>(len)));
  }
}

// Rows a cursor walks: a result of libpq, or client rows copied out of
// libpq's one-row results as they arrived.
class PgRows {
 public:
  virtual ~PgRows() = default;
  virtual int rowCount() const = 0;
  virtual Oid type(int col) const = 0;
  virtual bool isNull(int row, int col) const = 0;
  virtual const char* value(int row, int col) const = 0;  // NUL-terminated
  virtual int length(int row, int col) const = 0;
};

class ResultRows : public PgRows {
 public:
  explicit ResultRows(Result r) : r_(std::move(r)) {}
  int rowCount() const override { return PQntuples(r_.get()); }
  Oid type(int col) const override { return PQftype(r_.get(), col); }
  bool isNull(int row, int col) const override { return PQgetisnull(r_.get(), row, col); }
  const char* value(int row, int col) const override { return PQgetvalue(r_.get(), row, col); }
  int length(int row, int col) const override { return PQgetlength(r_.get(), row, col); }

 private:
  Result r_;
};

class BufferedRows : public PgRows {
 public:
  // Appends the rows of a result; returns their bytes (values + 8 a value).
  int64_t append(const PGresult* r) {
    const int nc = PQnfields(r);
    if (types_.empty())
      for (int c = 0; c < nc; ++c) types_.push_back(PQftype(r, c));
    int64_t bytes = 0;
    for (int row = 0, nr = PQntuples(r); row < nr; ++row) {
      for (int c = 0; c < nc; ++c) {
        if (PQgetisnull(r, row, c)) {
          cells_.push_back({0, -1});
        } else {
          int len = PQgetlength(r, row, c);
          cells_.push_back({data_.size(), len});
          data_.append(PQgetvalue(r, row, c), static_cast<size_t>(len));
          data_.push_back('\0');
          bytes += len;
        }
        bytes += 8;
      }
      ++rows_;
    }
    return bytes;
  }
  int rowCount() const override { return rows_; }
  Oid type(int col) const override { return types_[static_cast<size_t>(col)]; }
  bool isNull(int row, int col) const override { return at(row, col).length < 0; }
  const char* value(int row, int col) const override {
    const Cell& c = at(row, col);
    return c.length < 0 ? "" : data_.data() + c.offset;
  }
  int length(int row, int col) const override { return std::max(0, at(row, col).length); }

 private:
  struct Cell {
    size_t offset;
    int length;  // -1: null
  };
  const Cell& at(int row, int col) const {
    return cells_[static_cast<size_t>(row) * types_.size() + static_cast<size_t>(col)];
  }
  std::vector<Oid> types_;
  std::vector<Cell> cells_;
  std::string data_;
  int rows_ = 0;
};

class PgCursor : public Cursor {
 public:
  using Names = std::shared_ptr<const std::vector<std::string>>;
  PgCursor(std::unique_ptr<PgRows> rows, Names names)
      : r_(std::move(rows)), names_(std::move(names)), rows_(r_->rowCount()) {}

  bool next() override {
    if (row_ + 1 >= rows_) {
      row_ = rows_;
      return false;
    }
    ++row_;
    return true;
  }
  int columnCount() const override { return static_cast<int>(names_->size()); }
  std::string columnName(int i) const override {
    return i >= 0 && i < columnCount() ? (*names_)[i] : std::string();
  }
  bool isNull(int i) const override { return !valid(i) || r_->isNull(row_, i); }
  Variant value(int i) const override {
    if (isNull(i)) return Variant(Null);
    return cellValue(r_->type(i), r_->value(row_, i), r_->length(row_, i));
  }
  std::string text(int i) const override {
    if (isNull(i)) return {};
    Oid t = r_->type(i);
    if (t == kFloat4 || t == kFloat8 || t == kNumeric || t == kBool || t == kBytea) {
      Variant v = value(i);
      if (v.type() == VarType::Float) return realText(v.toFloat());
      return v.toString();
    }
    return std::string(r_->value(row_, i), static_cast<size_t>(r_->length(row_, i)));
  }
  double number(int i) const override {
    if (isNull(i)) return 0;
    Variant v = value(i);
    if (v.type() == VarType::Int) return static_cast<double>(v.toInt());
    if (v.type() == VarType::Float) return v.toFloat();
    return std::strtod(r_->value(row_, i), nullptr);
  }

 private:
  bool valid(int i) const { return row_ >= 0 && row_ < rows_ && i >= 0 && i < columnCount(); }
  std::unique_ptr<PgRows> r_;
  Names names_;
  int rows_;
  int row_ = -1;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void noNotices(void*, const char*) {}

class PgStore : public Store {
 public:
  explicit PgStore(const PgConnectionSettings& s) : settings_(s) {
    connect();
    prepareBase();
    loadNames();
  }
  ~PgStore() override {
    if (conn_) PQfinish(conn_);
  }

  void execScript(const std::string& sql) override {
    ensureConnected();
    flush("store script failed");
    std::string pgSql = pg::translateScript(sql);
    bool wasIdle = !inTransaction();
    PGresult* r = PQexec(conn_, pgSql.c_str());
    Result keep(r, PQclear);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
      // A script that opened its own transaction does not leave it behind.
      if (wasIdle && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
      fail(conn_, r, "store script failed");
    }
    // A script may change what prepared statements read (SELECT * of a
    // changed table fails once prepared).
    forgetPrepared();
    // New tables: their spellings, and no upsert built on the old columns.
    if (lower(sql).find("create") != std::string::npos) {
      loadNames();
      upserts_.clear();
      cache_.clear();
    }
  }

  std::unique_ptr<Cursor> query(const std::string& sql, const Params& params) override {
    auto tr = translated(sql);
    Result r = guarded(
        [&](bool typed, bool sp) { return execParams(*tr, params, false, typed, sp); }, true);
    auto names = namesOf(*tr, r.get());
    return std::make_unique<PgCursor>(std::make_unique<ResultRows>(std::move(r)), std::move(names));
  }

  // All reads in one pipeline (in a transaction inside one savepoint). When
  // it fails they run again one by one, each with its own fallback and error.
  std::vector<std::unique_ptr<Cursor>> queryBatch(const std::vector<Read>& reads) override {
    if (reads.size() < 2) return Store::queryBatch(reads);
    ensureConnected();
    const bool inTx = inTransaction();
    // The transaction's first statements need no savepoint: after a failure
    // it starts again, as nothing was done in it.
    const bool sp = inTx && !unsent();
    std::vector<std::shared_ptr<Translated>> trs;
    std::vector<Bound> bound;
    bound.reserve(reads.size());  // steps point into the bound texts
    std::vector<Step> steps;
    if (sp) steps.push_back({"SAVEPOINT kv_stmt"});
    for (const auto& rd : reads) {
      auto tr = translated(rd.sql);
      bound.push_back(bind(tr->t, rd.params, false, false));
      steps.push_back({tr->sql, tr->t.paramCount, nullptr, bound.back().values.data(), &tr->slot});
      trs.push_back(std::move(tr));
    }
    if (sp) steps.push_back({"RELEASE SAVEPOINT kv_stmt"});
    std::vector<Result> res;
    try {
      res = pipeline(steps, "store statement failed");
    } catch (const QueuedWriteError&) {
      throw;
    } catch (const StoreError&) {
      if (PQstatus(conn_) == CONNECTION_BAD) throw;
      putRight(inTx, sp);
      return Store::queryBatch(reads);
    }
    std::vector<std::unique_ptr<Cursor>> out;
    out.reserve(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
      Result r = res[i + (sp ? 1 : 0)];
      auto names = namesOf(*trs[i], r.get());
      out.push_back(
          std::make_unique<PgCursor>(std::make_unique<ResultRows>(std::move(r)), std::move(names)));
    }
    return out;
  }

  int64_t execute(const std::string& sql, const Params& params) override {
    auto tr = translated(sql);
    Result r = guarded(
        [&](bool typed, bool sp) { return execParams(*tr, params, false, typed, sp); }, false);
    return changedRows(r.get());
  }

  void queueWrite(const std::string& sql, const Params& params, uint64_t tag,
                  int64_t expectChanged) override {
    if (!inTransaction()) {
      Store::queueWrite(sql, params, tag, expectChanged);
      return;
    }
    auto tr = translated(sql);
    if (expectChanged < 0) {
      hold(tr->sql, tr->slot, tr, params, tag);
      return;
    }
    // The server counts the rows: a mismatch then fails the transaction
    // before the COMMIT that may travel with it.
    holdNested(tr, tr->counted, expectChanged, params, tag, [&](const std::string& n) {
      return "WITH kv_w AS (" + withoutEnd(tr->sql) + " RETURNING 1) SELECT " + rowCountCheck(n) +
             " FROM kv_w";
    });
  }
  void flushWrites() override { flush("store write failed"); }

  void queueRowCheck(const std::string& sql, const Params& params, uint64_t tag,
                     int64_t expectRows) override {
    if (!inTransaction()) {
      Store::queueRowCheck(sql, params, tag, expectRows);
      return;
    }
    auto tr = translated(sql);
    holdNested(tr, tr->checked, expectRows, params, tag, [&](const std::string& n) {
      return "SELECT " + rowCountCheck(n) + " FROM (" + withoutEnd(tr->sql) + ") kv_q";
    });
  }

  std::unique_ptr<Cursor> clientQuery(const std::string& sql, const Params& params,
                                      const ClientLimits& limits) override {
    pg::checkClientSql(sql);
    pg::Translation t = pg::translate(sql);
    if (!t.upsertTable.empty()) throw RefusedError("查询被拒绝: 只允许读取");
    std::string body = t.sql;
    // The cursor declaration takes no trailing ";".
    while (!body.empty() &&
           (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
      body.pop_back();
    std::vector<pg::Token> tokens = pg::tokenize(sql);
    ensureConnected();
    // Writes held back go first: the read must see them, and a client read
    // in a transaction needs the transaction begun.
    flush("store write failed");
    const bool inTx = inTransaction();
    long long ms = std::max<long long>(1, limits.timeout.count());
    // The rows come in growing batches up to the row limit: the server
    // computes each FETCH in full before it sends it, so a small first batch
    // answers at once, and between batches a cancel stops the statement.
    // FETCH counts are 32-bit: a larger limit is no limit.
    std::vector<std::string> fetches;
    {
      const int64_t limit = limits.maxRows > 2147483647 ? -1 : limits.maxRows;
      int64_t asked = 0, batch = 4096;
      if (limit == 0) fetches.push_back("FETCH FORWARD 0 FROM kv_client");
      while (limit < 0 || asked < limit) {
        if (limit < 0 && asked > 2147483647) {
          fetches.push_back("FETCH ALL FROM kv_client");
          break;
        }
        int64_t n = limit < 0 ? batch : std::min(batch, limit - asked);
        fetches.push_back("FETCH FORWARD " + std::to_string(n) + " FROM kv_client");
        asked += n;
        batch = std::min<int64_t>(batch * 2, 1 << 30);
      }
    }
    std::string declare = "DECLARE kv_client NO SCROLL CURSOR FOR " + body;
    const char* close =
        inTx ? "ROLLBACK TO SAVEPOINT kv_client; RELEASE SAVEPOINT kv_client" : "ROLLBACK";
    Result header;
    std::unique_ptr<BufferedRows> rows;
    bool typed = false, reconnected = false;
    for (;;) {
      try {
        // One round trip: read-only scope, limits, role, cursor, rows, end.
        Bound b = bind(t, params, true, typed);
        std::vector<Step> steps;
        if (inTx) {
          steps.push_back({"SAVEPOINT kv_client"});
          steps.push_back({"SET TRANSACTION READ ONLY"});
        } else {
          steps.push_back({"BEGIN TRANSACTION READ ONLY"});
        }
        steps.push_back({"SET LOCAL statement_timeout = " + std::to_string(ms)});
        // Compiling a costly plan cannot be interrupted: a client's endless
        // join would run past the time limit while it compiles.
        steps.push_back({"SET LOCAL jit = off"});
        steps.push_back({"SET LOCAL ROLE " + role_});
        steps.push_back({declare, t.paramCount, b.types.data(), b.values.data()});
        const size_t rowsFirst = steps.size();
        for (const auto& f : fetches) steps.push_back({f});
        const size_t rowsLast = steps.size() - 1;
        if (inTx) {
          steps.push_back({"ROLLBACK TO SAVEPOINT kv_client"});
          steps.push_back({"RELEASE SAVEPOINT kv_client"});
        } else {
          steps.push_back({"ROLLBACK"});
        }
        rows = std::make_unique<BufferedRows>();
        header = clientPipeline(steps, rowsFirst, rowsLast, limits, *rows);
        break;
      } catch (const PgError& e) {
        if (PQstatus(conn_) == CONNECTION_BAD && !inTx && !reconnected) {
          reconnected = true;
          ensureConnected();
          continue;
        }
        endQuietly(close);
        if (e.state() == "42P18" && !typed) {  // again with typed parameters
          typed = true;
          continue;
        }
        std::string msg = e.what();
        if (e.state() == "57014") throw StoreError(workLimitText(limits.timeout));
        if (e.state() == "25006") throw RefusedError("查询被拒绝: 只允许读取");
        if (e.state() == "42501") throw RefusedError("查询被拒绝: " + msg);
        // The reader role cannot see the schema of the tables: a table
        // without a company view is "missing" to it.
        if (e.state() == "42P01") {
          std::string msgLower = lower(msg);
          for (const auto& table : tables_)
            if (msgLower.find("\"" + table + "\"") != std::string::npos)
              throw RefusedError("查询被拒绝: 不能读取表 " + table);
        }
        if (e.state().rfind("42", 0) == 0) throw StoreError("查询语句错误: " + msg);
        throw StoreError("查询失败: " + msg);
      } catch (...) {
        endQuietly(close);
        throw;
      }
    }
    auto names =
        std::make_shared<const std::vector<std::string>>(columnNames(header.get(), tokens));
    return std::make_unique<PgCursor>(std::move(rows), std::move(names));
  }

  void setScope(const std::string& company, const std::string& user) override {
    ensureConnected();
    flush("store script failed");
    makeViews(company, user);
  }

  // The session's views of the readable tables on this connection.
  void makeViews(const std::string& company, const std::string& user) {
    std::string co = literal(company), us = literal(user);
    std::string script;
    for (const auto& t : readableTables()) {
      std::string name = "\"" + lower(t.name) + "\"";
      script += "DROP VIEW IF EXISTS pg_temp." + name + ";";
      // security_barrier: the client's own conditions never run before the
      // company filter (an error message could show another company's value).
      script += "CREATE TEMP VIEW " + name + " WITH (security_barrier) AS SELECT " + t.columns +
                " FROM main." + name;
      std::string where;
      if (!t.companyColumn.empty()) where += t.companyColumn + " = " + co;
      if (!t.userColumn.empty())
        where +=
            (where.empty() ? "" : " AND ") + ("UPPER(" + t.userColumn + ") = UPPER(" + us + ")");
      if (!where.empty()) script += " WHERE " + where;
      script += ";GRANT SELECT ON pg_temp." + name + " TO " + role_ + ";";
      // The server writes to main.X; a write through a view fails, as on SQLite.
      script += "CREATE TRIGGER kv_read_only INSTEAD OF INSERT OR UPDATE OR DELETE ON pg_temp." +
                name + " FOR EACH ROW EXECUTE FUNCTION kv_compat.refuse_view_write();";
    }
    bool own = !inTransaction();
    if (own) script = "BEGIN;" + script + "COMMIT;";
    PGresult* r = PQexec(conn_, script.c_str());
    Result keep(r, PQclear);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      if (own && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
      fail(conn_, r, "store script failed");
    }
    scopeCompany_ = company;
    scopeUser_ = user;
    scoped_ = true;
    viewsLost_ = false;
  }

  // Client rows are read in full within the time limit when the query runs.
  void restartLimits() override {}

  // BEGIN goes with the transaction's first statement.
  void begin() override {
    ensureConnected();
    if (inTransaction()) throw StoreError("cannot start a transaction within a transaction");
    beginQueued_ = true;
  }
  void commit() override {
    if (beginQueued_ && queue_.empty()) {  // nothing was sent: nothing to end
      beginQueued_ = false;
      return;
    }
    auto st = PQtransactionStatus(conn_);
    if (st == PQTRANS_IDLE && !beginQueued_)
      throw StoreError("cannot commit - no transaction is active");
    if (st == PQTRANS_INERROR) {
      queue_.clear();
      PQclear(PQexec(conn_, "ROLLBACK"));
      throw StoreError("store write failed: the transaction had failed and was rolled back");
    }
    if (beginQueued_) {
      // The whole transaction is the queued writes: the statements up to a
      // pipeline's sync are one transaction of their own, committed at the
      // sync or rolled back at their first failure, so BEGIN and COMMIT
      // would only cost the server two more statements.
      pipeline({}, "store write failed", false);
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        throw StoreError("store write failed: the transaction did not end");
      return;
    }
    // Queued writes and the COMMIT in one round trip.
    Result r = pipeline({{"COMMIT"}}, "store write failed")[0];
    // PostgreSQL answers a COMMIT of a failed transaction with ROLLBACK.
    if (std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
      throw StoreError("store write failed: the transaction was rolled back");
  }
  void rollback() override {
    queue_.clear();
    beginQueued_ = false;
    auto st = PQtransactionStatus(conn_);
    if (st == PQTRANS_INTRANS || st == PQTRANS_INERROR) run("ROLLBACK", "store rollback failed");
  }
  // With the queued writes in one round trip.
  void savepoint(const std::string& name) override {
    pipeline({{"SAVEPOINT " + checkedName(name)}}, "store write failed");
  }
  void release(const std::string& name) override {
    pipeline({{"RELEASE SAVEPOINT " + checkedName(name)}}, "store write failed");
  }
  void rollbackTo(const std::string& name) override {
    std::string n = checkedName(name);
    pipeline({{"ROLLBACK TO SAVEPOINT " + n}, {"RELEASE SAVEPOINT " + n}}, "store write failed");
  }
  bool inTransaction() const override {
    if (beginQueued_) return true;
    auto st = PQtransactionStatus(conn_);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
  }
  std::string backendName() const override { return "postgres"; }
  // Each statement costs a round trip's share and an executor start here.
  bool writesRowsTogether() const override { return true; }

 private:
  static constexpr size_t kMaxQueued = 256;
  // Raised by kv_compat.expect_rows (see queueWrite).
  static constexpr const char* kRowCountState = "KV001";
  // Statements prepared once per connection; beyond this many, new ones run unnamed.
  static constexpr size_t kMaxPrepared = 1000;
  // The name a text is prepared under on this connection; valid while
  // `epoch` is the connection's (see forgetPrepared).
  struct Slot {
    std::string name;
    uint64_t epoch = 0;
  };
  // A statement nested in another (see queueWrite, queueRowCheck).
  struct Nested {
    std::string sql;
    Slot slot;
  };
  struct Translated {
    pg::Translation t;
    std::string sql;  // with the conflict clause of an upsert
    Slot slot;        // of sql
    std::vector<pg::Token> tokens;
    PgCursor::Names names;             // of its result, see namesOf
    std::vector<std::string> pgNames;  // the result's own column names then
    // It nested for a row count (see holdNested).
    std::map<int64_t, Nested> counted, checked;
  };

  static std::string checkedName(const std::string& name) {
    bool ok = !name.empty() && name.size() < 60 &&
              (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) throw StoreError("invalid savepoint name '" + name + "'");
    return name;
  }

  std::string literal(const std::string& s) {
    char* q = PQescapeLiteral(conn_, s.data(), s.size());
    if (!q) throw StoreError(std::string("cannot quote text: ") + PQerrorMessage(conn_));
    std::string r = q;
    PQfreemem(q);
    return r;
  }

  std::string identifier(const std::string& s) {
    char* q = PQescapeIdentifier(conn_, s.data(), s.size());
    if (!q) throw StoreError(std::string("cannot quote name: ") + PQerrorMessage(conn_));
    std::string r = q;
    PQfreemem(q);
    return r;
  }

  void connect() {
    std::vector<std::string> keys, values;
    auto add = [&](const char* k, const std::string& v) {
      if (!v.empty()) {
        keys.push_back(k);
        values.push_back(v);
      }
    };
    add("dbname", settings_.dsn);
    add("host", settings_.host);
    if (settings_.port > 0) add("port", std::to_string(settings_.port));
    add("dbname", settings_.database);
    add("user", settings_.user);
    add("password", settings_.password);
    add("connect_timeout",
        std::to_string(std::max<long long>(1, settings_.connectTimeout.count())));
    add("client_encoding", "UTF8");
    add("application_name", "talus");
    add("options",
        "-c search_path=main,kv_compat -c standard_conforming_strings=on -c DateStyle=ISO "
        "-c statement_timeout=" +
            std::to_string(settings_.statementTimeout.count()));
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
      k.push_back(keys[i].c_str());
      v.push_back(values[i].c_str());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    conn_ = PQconnectdbParams(k.data(), v.data(), 1);
    if (!conn_) throw StoreError("cannot open store (PostgreSQL): out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError("cannot open store (PostgreSQL): " + msg);
    }
    PQsetNoticeProcessor(conn_, &noNotices, nullptr);
  }

  // A dropped connection is opened again between transactions, and the
  // session's views, lost with any earlier connection, are made again.
  void ensureConnected() {
    if (PQstatus(conn_) != CONNECTION_OK) {
      reopen();
      if (PQstatus(conn_) != CONNECTION_OK)
        throw StoreError("store connection lost: " + trimmed(PQerrorMessage(conn_)));
    }
    if (viewsLost_) makeViews(scopeCompany_, scopeUser_);
  }

  // A new connection: what lived on the old one is gone (prepared
  // statements, held-back writes, temporary views).
  void reopen() {
    lostSession();
    PQreset(conn_);
    viewsLost_ = scoped_;
  }

  // Several connections may open a new database at once: the first one
  // makes the schema and the helpers while the others wait on a lock.
  void prepareBase() {
    static const char* ready =
        "SELECT to_regclass('main.sqlite_master') IS NOT NULL AND "
        "to_regprocedure('main.pragma_table_info(text)') IS NOT NULL AND "
        "to_regtype('main.citext') IS NOT NULL AND "
        "to_regprocedure('kv_compat.sum(boolean)') IS NOT NULL AND "
        "to_regprocedure('kv_compat.refuse_view_write()') IS NOT NULL AND "
        "to_regprocedure('kv_compat.expect_rows(bigint,bigint)') IS NOT NULL";
    role_ = identifier(settings_.readerRole);
    auto isTrue = [](const Result& r) {
      return PQntuples(r.get()) > 0 && std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
    };
    const char* roleSql =
        "SELECT pg_has_role(current_user, oid, 'MEMBER') FROM pg_roles WHERE rolname = $1";
    const char* usageSql =
        "SELECT has_schema_privilege($1, 'kv_compat', 'USAGE') FROM pg_roles WHERE rolname = $1";
    if (isTrue(run(ready, "store preparation failed")) &&
        isTrue(execRaw(roleSql, {settings_.readerRole})) &&
        isTrue(execRaw(usageSql, {settings_.readerRole})))
      return;
    try {
      run("BEGIN; SELECT pg_advisory_xact_lock(4923711130394432)", "store preparation failed");
      if (!isTrue(run(ready, "store preparation failed")))
        run(pg::baseScript(), "store preparation failed");
      Result have = execRaw(roleSql, {settings_.readerRole});
      if (PQntuples(have.get()) == 0) {
        // Roles belong to the whole cluster: another database may make it
        // at the same moment.
        run("SAVEPOINT kv_role", "store preparation failed");
        try {
          run("CREATE ROLE " + role_ + " NOLOGIN", "cannot create the client role");
          run("RELEASE SAVEPOINT kv_role", "store preparation failed");
        } catch (const PgError& e) {
          if (e.state() != "42710" && e.state() != "23505") throw;
          run("ROLLBACK TO SAVEPOINT kv_role", "store preparation failed");
        }
        have = execRaw(roleSql, {settings_.readerRole});
      }
      if (!isTrue(have)) run("GRANT " + role_ + " TO CURRENT_USER", "cannot use the client role");
      // Helpers client SQL may call (nothing else of the schemas).
      run("GRANT USAGE ON SCHEMA kv_compat TO " + role_, "cannot use the client role");
      run("COMMIT", "store preparation failed");
    } catch (...) {
      endQuietly("ROLLBACK");
      throw;
    }
  }

  // Original spellings of tables and columns (kept in their comments).
  void loadNames() {
    Result r = run(
        "SELECT c.relname, a.attname, col_description(a.attrelid, a.attnum) FROM pg_attribute a "
        "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'main' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
        "AND col_description(a.attrelid, a.attnum) IS NOT NULL",
        "store preparation failed");
    relNames_.clear();
    anyNames_.clear();
    tables_.clear();
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      std::string rel = PQgetvalue(r.get(), i, 0), att = PQgetvalue(r.get(), i, 1),
                  orig = PQgetvalue(r.get(), i, 2);
      relNames_[rel + '\x1f' + att] = orig;
      tables_.insert(rel);
      auto it = anyNames_.find(att);
      if (it == anyNames_.end())
        anyNames_[att] = orig;
      else if (it->second != orig)
        it->second.clear();  // spelt differently in two tables
    }
    relOf_.clear();
  }

  std::string relationName(Oid oid) {
    auto it = relOf_.find(oid);
    if (it != relOf_.end()) return it->second;
    std::string name;
    try {
      Result r = execRaw("SELECT relname FROM pg_class WHERE oid = $1", {std::to_string(oid)});
      if (PQntuples(r.get()) > 0) name = PQgetvalue(r.get(), 0, 0);
    } catch (const StoreError&) {
    }
    if (relOf_.size() > 4096) relOf_.clear();
    relOf_[oid] = name;
    return name;
  }

  // Result column names as SQLite would give them: the spelling of the
  // table's column, else of the statement's own name or alias.
  std::vector<std::string> columnNames(const PGresult* r, const std::vector<pg::Token>& tokens) {
    std::vector<std::string> names;
    int n = PQnfields(r);
    for (int i = 0; i < n; ++i) {
      std::string pgName = PQfname(r, i);
      std::string found;
      Oid table = PQftable(r, i);
      if (table != InvalidOid) {
        auto it = relNames_.find(relationName(table) + '\x1f' + pgName);
        if (it != relNames_.end()) found = it->second;
      }
      if (found.empty()) {
        for (const auto& t : tokens) {
          if (t.kind == pg::TokKind::Ident && lower(t.text) == pgName) {
            found = t.text;
            break;
          }
        }
      }
      if (found.empty()) {
        auto it = anyNames_.find(pgName);
        if (it != anyNames_.end()) found = it->second;
      }
      names.push_back(found.empty() ? pgName : found);
    }
    return names;
  }

  // Shared: a caller holding several keeps them while the cache is emptied.
  std::shared_ptr<Translated> translated(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    if (cache_.size() > 2000) {
      cache_.clear();
      // Their names went with them: the server forgets them too.
      forgetPrepared();
    }
    auto t = std::make_shared<Translated>();
    t->t = pg::translate(sql);
    t->sql = t->t.sql;
    t->tokens = pg::tokenize(sql);
    if (!t->t.upsertTable.empty()) {
      while (!t->sql.empty() &&
             (t->sql.back() == ';' || std::isspace(static_cast<unsigned char>(t->sql.back()))))
        t->sql.pop_back();
      t->sql += upsertClause(t->t);
    }
    cache_.emplace(sql, t);
    return t;
  }

  // The result column names of a statement, worked out again only when its
  // result has other columns than the last time.
  PgCursor::Names namesOf(Translated& tr, const PGresult* r) {
    const int n = PQnfields(r);
    bool same = tr.names && static_cast<int>(tr.pgNames.size()) == n;
    for (int i = 0; same && i < n; ++i) same = tr.pgNames[i] == PQfname(r, i);
    if (!same) {
      tr.names = std::make_shared<const std::vector<std::string>>(columnNames(r, tr.tokens));
      tr.pgNames.clear();
      for (int i = 0; i < n; ++i) tr.pgNames.emplace_back(PQfname(r, i));
    }
    return tr.names;
  }

  std::string upsertClause(const pg::Translation& t) {
    std::string table = lower(t.upsertTable);
    auto it = upserts_.find(table);
    if (it == upserts_.end()) {
      std::pair<std::vector<std::string>, std::vector<std::string>> cols;
      Result r = execRaw(
          "SELECT a.attname, COALESCE(a.attnum = ANY(i.indkey), false) FROM pg_attribute a "
          "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
          "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
          "WHERE n.nspname = 'main' AND c.relname = $1 AND a.attnum > 0 AND NOT a.attisdropped "
          "ORDER BY a.attnum",
          {table});
      for (int i = 0; i < PQntuples(r.get()); ++i) {
        bool key = PQgetvalue(r.get(), i, 1)[0] == 't';
        (key ? cols.first : cols.second).push_back(PQgetvalue(r.get(), i, 0));
      }
      it = upserts_.emplace(table, std::move(cols)).first;
    }
    return pg::conflictClause(it->second.first, it->second.second, t.upsertIgnore);
  }

  Result run(const std::string& sql, const std::string& what) {
    PGresult* r = PQexec(conn_, sql.c_str());
    Result keep(r, PQclear);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
      fail(conn_, r, what);
    return keep;
  }

  void endQuietly(const char* close) {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, close));
  }

  Result execRaw(const std::string& sql, const std::vector<std::string>& args) {
    std::vector<const char*> v;
    for (const auto& a : args) v.push_back(a.c_str());
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(v.size()), nullptr, v.data(),
                               nullptr, nullptr, 0);
    Result keep(r, PQclear);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      fail(conn_, r, "store catalogue read failed");
    return keep;
  }

  // Server statements must get exactly their parameters; client statements
  // may get more (ignored) or fewer (null).
  struct Bound {
    std::vector<std::string> text;
    std::vector<const char*> values;
    std::vector<Oid> types;
  };

  // Server statements must get exactly their parameters; client statements
  // may get more (ignored) or fewer (null).
  Bound bind(const pg::Translation& t, const Params& params, bool lenient, bool typed) {
    const int n = t.paramCount;
    if (!lenient && static_cast<int>(params.size()) != n)
      throw StoreError("store statement expects " + std::to_string(n) + " parameters, got " +
                       std::to_string(params.size()));
    Bound b;
    b.text.resize(n);
    b.values.assign(n, nullptr);
    b.types.assign(n, 0);
    auto& text = b.text;
    auto& values = b.values;
    auto& types = b.types;
    for (int i = 0; i < n; ++i) {
      if (typed) types[i] = kText;
      if (i >= static_cast<int>(params.size())) continue;
      const Variant& v = params[i];
      switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
          break;
        case VarType::Bool:
        case VarType::Int:
          text[i] = std::to_string(v.toInt());
          values[i] = text[i].c_str();
          if (typed) types[i] = kInt8;
          break;
        case VarType::Float:
        case VarType::DateTime: {
          double d = v.toFloat();
          if (std::isnan(d)) {
            text[i] = "NaN";
          } else if (std::isinf(d)) {
            text[i] = d > 0 ? "Infinity" : "-Infinity";
          } else {
            // The shortest text that reads back as the same double.
            char buf[40];
            text[i].assign(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
          }
          values[i] = text[i].c_str();
          if (typed) types[i] = kFloat8;
          break;
        }
        case VarType::Text:
        case VarType::WideText:
          text[i] = v.toString();
          if (text[i].find('\0') != std::string::npos)
            throw StoreError("a text with a NUL character cannot be a statement parameter");
          values[i] = text[i].c_str();
          break;
        default:
          throw StoreError("a " + std::string(varTypeName(v.type())) +
                           " value cannot be a statement parameter");
      }
    }
    return b;
  }

  Result execParams(Translated& tr, const Params& params, bool lenient, bool typed,
                    bool inSavepoint = false) {
    const pg::Translation& t = tr.t;
    Bound b = bind(t, params, lenient, typed);
    // Typed parameters are the fallback of a statement whose types the server
    // could not work out: it runs unnamed.
    Step main{tr.sql, t.paramCount, b.types.data(), b.values.data(), typed ? nullptr : &tr.slot};
    // SAVEPOINT, the statement and RELEASE in one round trip; on failure
    // the caller rolls back to the savepoint.
    if (inSavepoint)
      return pipeline({{"SAVEPOINT kv_stmt"}, main, {"RELEASE SAVEPOINT kv_stmt"}},
                      "store statement failed")[1];
    return pipeline({main}, "store statement failed")[0];
  }

  static int64_t changedRows(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
  }

  struct Step {
    std::string sql;
    int n = 0;
    const Oid* types = nullptr;
    const char* const* values = nullptr;
    Slot* prepared = nullptr;  // set: run as a statement prepared once on this connection
  };

  // A write held back until the next round trip. Its text lives in `owner`.
  struct Queued {
    const std::string* sql;
    Slot* slot;
    std::shared_ptr<Translated> owner;
    int n;
    Bound bound;
    uint64_t tag;
  };

  // A statement without its closing semicolon, to be nested in another.
  static std::string withoutEnd(std::string sql) {
    while (!sql.empty() &&
           (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
      sql.pop_back();
    return sql;
  }

  // The row count of a nesting statement, failing it (KV001) unless it is
  // `n`. The function is only called on a mismatch: a call per statement
  // costs the server more than the comparison.
  static std::string rowCountCheck(const std::string& n) {
    return "CASE WHEN count(*) = " + n + " THEN count(*) ELSE kv_compat.expect_rows(count(*), " +
           n + ") END";
  }

  // Holds a statement of `tr` (its own text or one nesting it) back with the
  // parameters of `tr`.
  void hold(const std::string& sql, Slot& slot, const std::shared_ptr<Translated>& tr,
            const Params& params, uint64_t tag) {
    queue_.push_back(
        Queued{&sql, &slot, tr, tr->t.paramCount, bind(tr->t, params, false, false), tag});
    // A large apply does not hold all its statements.
    if (queue_.size() >= kMaxQueued) flush("store write failed");
  }

  // Holds `tr` nested in the statement `nest` makes for a row count; made
  // once per count, so a save neither builds nor hashes its text again.
  template <class Nest>
  void holdNested(const std::shared_ptr<Translated>& tr, std::map<int64_t, Nested>& forms,
                  int64_t count, const Params& params, uint64_t tag, Nest nest) {
    auto [it, made] = forms.try_emplace(count);
    if (made) it->second.sql = nest(std::to_string(count));
    hold(it->second.sql, it->second.slot, tr, params, tag);
  }

  // What one command sent in a pipeline answers for.
  struct Sent {
    enum Kind { Begin, Write, Prepare, Caller } kind;
    size_t index = 0;      // into queue_ (Write) or the caller's steps (Caller)
    Slot* slot = nullptr;  // Prepare
    std::string name;      // Prepare
  };

  // The server statement name of a text, preparing it in this pipeline when
  // it is new; empty when it runs unnamed.
  const std::string* statementName(const std::string& sql, Slot& slot, std::vector<Sent>& sent,
                                   size_t& fresh, bool& ok) {
    if (slot.epoch == epoch_ && !slot.name.empty()) return &slot.name;
    // Prepared earlier in this pipeline.
    for (auto it = sent.rbegin(); fresh && it != sent.rend(); ++it)
      if (it->kind == Sent::Prepare && it->slot == &slot) return &it->name;
    if (preparedCount_ + fresh >= kMaxPrepared) return nullptr;
    std::string name = "kv_s" + std::to_string(++statementSerial_);
    ok = ok && PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    sent.push_back({Sent::Prepare, 0, &slot, std::move(name)});
    ++fresh;
    return &sent.back().name;
  }

  void send(const std::string& sql, int n, const Oid* types, const char* const* values, Slot* slot,
            std::vector<Sent>& sent, size_t& fresh, bool& ok) {
    const std::string* name = slot ? statementName(sql, *slot, sent, fresh, ok) : nullptr;
    if (name)
      ok = ok && PQsendQueryPrepared(conn_, name->c_str(), n, values, nullptr, nullptr, 0);
    else
      ok = ok && PQsendQueryParams(conn_, sql.c_str(), n, types, values, nullptr, nullptr, 0);
  }

  // Sends the queued writes now (one round trip), when there are any.
  void flush(const std::string& what) {
    if (beginQueued_ || !queue_.empty()) pipeline({}, what);
  }

  // Sends the queued BEGIN and writes, then the statements, in one round trip
  // and returns the statements' results. Raises the first failure (a queued
  // write's as QueuedWriteError); after one the later statements were skipped
  // and the caller puts the transaction right.
  // withBegin false: a queued BEGIN is dropped (see commit).
  std::vector<Result> pipeline(const std::vector<Step>& steps, const std::string& what,
                               bool withBegin = true) {
    std::vector<Queued> queued = std::move(queue_);
    queue_.clear();
    withBegin = withBegin && beginQueued_;
    beginQueued_ = false;
    if (PQenterPipelineMode(conn_) != 1) fail(conn_, nullptr, what);
    std::vector<Sent> sent;
    sent.reserve(1 + 2 * (queued.size() + steps.size()));
    size_t fresh = 0;
    bool ok = true;
    if (withBegin) {
      ok = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
      sent.push_back({Sent::Begin, 0, nullptr, {}});
    }
    for (size_t i = 0; i < queued.size(); ++i) {
      const Queued& q = queued[i];
      send(*q.sql, q.n, q.bound.types.data(), q.bound.values.data(), q.slot, sent, fresh, ok);
      sent.push_back({Sent::Write, i, nullptr, {}});
    }
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& st = steps[i];
      send(st.sql, st.n, st.types, st.values, st.prepared, sent, fresh, ok);
      sent.push_back({Sent::Caller, i, nullptr, {}});
    }
    ok = ok && PQpipelineSync(conn_);
    std::vector<Result> results;
    int nulls = 0;
    while (ok) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        // NULL ends each statement's results; more in a row: the connection is gone.
        if (++nulls > 4 || PQstatus(conn_) != CONNECTION_OK) break;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      results.emplace_back(r, PQclear);
    }
    std::string connError = trimmed(PQerrorMessage(conn_));
    if (PQexitPipelineMode(conn_) != 1) {
      // Results still pending: the connection cannot be trusted any more.
      resetConnection();
      throw StoreError(what + ": " + connError);
    }
    // Prepared statements live on whatever happened after them.
    for (size_t k = 0; k < sent.size() && k < results.size(); ++k)
      if (sent[k].kind == Sent::Prepare && PQresultStatus(results[k].get()) == PGRES_COMMAND_OK) {
        sent[k].slot->name = std::move(sent[k].name);
        sent[k].slot->epoch = epoch_;
        ++preparedCount_;
      }
    std::vector<Result> mine(steps.size());
    bool aborted = false;
    for (size_t k = 0; k < sent.size() && k < results.size(); ++k) {
      const PGresult* r = results[k].get();
      auto st = PQresultStatus(r);
      const Sent& s = sent[k];
      if (st == PGRES_PIPELINE_ABORTED) {
        aborted = true;
        continue;
      }
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (s.kind != Sent::Write && !(s.kind == Sent::Prepare && nextIsWrite(sent, k)))
          fail(conn_, const_cast<PGresult*>(r), what);
        const Queued& q = queued[s.kind == Sent::Write ? s.index : sent[k + 1].index];
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        const char* prim = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        bool dup = state && std::strcmp(state, "23505") == 0;
        bool count = state && std::strcmp(state, kRowCountState) == 0;
        throw QueuedWriteError(
            q.tag,
            dup     ? QueuedWriteError::Kind::Duplicate
            : count ? QueuedWriteError::Kind::RowCount
                    : QueuedWriteError::Kind::Failed,
            count ? trimmed(prim ? prim : "")
                  : "store statement failed: " + trimmed(prim ? prim : PQerrorMessage(conn_)));
      }
      if (s.kind == Sent::Caller) mine[s.index] = results[k];
    }
    if (aborted)
      throw StoreError(what + ": " + (connError.empty() ? std::string("skipped") : connError));
    if (results.size() != sent.size())
      throw StoreError(what + ": " + (connError.empty() ? std::string("no answer") : connError));
    return mine;
  }

  static bool nextIsWrite(const std::vector<Sent>& sent, size_t k) {
    return k + 1 < sent.size() && sent[k + 1].kind == Sent::Write;
  }

  // The server forgets prepared statements: after a script that may change
  // tables, and with the connection.
  void forgetPrepared() {
    if (preparedCount_ == 0) return;
    ++epoch_;
    preparedCount_ = 0;
    PQclear(PQexec(conn_, "DEALLOCATE ALL"));
  }
  void lostSession() {
    ++epoch_;
    preparedCount_ = 0;
    queue_.clear();
    beginQueued_ = false;
  }

  // Like pipeline(), for a client statement: the rows of steps rowsFirst to
  // rowsLast come one at a time into `rows`, so the byte budget holds while
  // they are read, and the statement is cancelled on the server as soon as
  // the budget, the deadline or the client runs out. Returns the first rows
  // step's result (it names the columns).
  Result clientPipeline(const std::vector<Step>& steps, size_t rowsFirst, size_t rowsLast,
                        const ClientLimits& limits, BufferedRows& rows) {
    using Clock = std::chrono::steady_clock;
    const std::string what = "查询失败";
    if (PQenterPipelineMode(conn_) != 1) fail(conn_, nullptr, what);
    bool sent = true;
    for (const auto& st : steps)
      sent = sent && PQsendQueryParams(conn_, st.sql.c_str(), st.n, st.types, st.values, nullptr,
                                       nullptr, 0);
    sent = sent && PQpipelineSync(conn_);
    // statement_timeout ends each statement at the work limit; this deadline
    // holds for all the batches together, however busy the machines are.
    const auto deadline = Clock::now() + limits.waitLimit;
    std::string stop;
    Clock::time_point stoppedAt{}, cancelledAt{};
    auto cancel = [&](std::string why) {
      stop = std::move(why);
      stoppedAt = cancelledAt = Clock::now();
      cancelOnServer();
    };
    auto rowsStep = [&](size_t step) { return step >= rowsFirst && step <= rowsLast; };
    std::vector<Result> results;
    int64_t bytes = 0;
    int nulls = 0;
    bool abandoned = false;
    if (rowsStep(0)) PQsetSingleRowMode(conn_);
    while (sent) {
      // Wait for an answer without blocking, so the call can be given up.
      for (;;) {
        const auto now = Clock::now();
        if (stop.empty()) {
          if (callCancelled()) {
            cancel("客户端已断开，查询已中止");
          } else if (now > deadline) {
            cancel(waitLimitText(limits.waitLimit));
          }
        } else if (now - stoppedAt > std::chrono::seconds(10)) {
          abandoned = true;  // the server does not stop: drop the connection
          break;
        } else if (now - cancelledAt > std::chrono::milliseconds(500)) {
          // A cancel that came between two statements stops nothing.
          cancelledAt = now;
          cancelOnServer();
        }
        if (!PQisBusy(conn_)) break;
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (::poll(&p, 1, 50) < 0 && errno != EINTR) break;
        if (PQconsumeInput(conn_) == 0) break;
      }
      if (abandoned) break;
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        if (++nulls > 4 || PQstatus(conn_) != CONNECTION_OK) break;
        // A rows step is next: its rows come one a result.
        if (rowsStep(results.size())) PQsetSingleRowMode(conn_);
        continue;
      }
      nulls = 0;
      auto st = PQresultStatus(r);
      if (st == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      if (rowsStep(results.size()) && stop.empty() &&
          (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK)) {
        bytes += rows.append(r);
        if (limits.maxBytes >= 0 && bytes > limits.maxBytes)
          cancel("查询结果超过 " + std::to_string(limits.maxBytes >> 20) + " MB，已中止");
      }
      if (st == PGRES_SINGLE_TUPLE) {
        PQclear(r);
        continue;
      }
      results.emplace_back(r, PQclear);
    }
    std::string connError = trimmed(PQerrorMessage(conn_));
    if (abandoned || PQexitPipelineMode(conn_) != 1) {
      // Results still pending: the connection cannot be trusted any more.
      resetConnection();
      throw StoreError(stop.empty() ? what + ": " + connError : stop);
    }
    if (!stop.empty()) throw StoreError(stop);
    for (const auto& r : results) {
      auto st = PQresultStatus(r.get());
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_PIPELINE_ABORTED)
        fail(conn_, r.get(), what);
    }
    for (const auto& r : results)
      if (PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED)
        throw StoreError(what + ": " + (connError.empty() ? std::string("skipped") : connError));
    if (results.size() != steps.size())
      throw StoreError(what + ": " + (connError.empty() ? std::string("no answer") : connError));
    return results[rowsFirst];
  }

  // Asks the server to stop the statement running on this connection.
  void cancelOnServer() {
    PGcancel* c = PQgetCancel(conn_);
    if (!c) return;
    char err[256];
    PQcancel(c, err, sizeof err);
    PQfreeCancel(c);
  }

  // A new connection in place of one that cannot be trusted; the session's
  // views are made again on it at once, or else by the next call.
  void resetConnection() {
    reopen();
    if (PQstatus(conn_) != CONNECTION_OK || !viewsLost_) return;
    try {
      makeViews(scopeCompany_, scopeUser_);
    } catch (const StoreError&) {
      // still lost: ensureConnected tries again
    }
  }

  // A failed statement inside a transaction leaves the transaction usable,
  // as on SQLite (the server goes on after a duplicate key, for one).
  // A read outside a transaction is tried once more on a new connection
  // when the old one was lost (a restarted server); a write is not, as it
  // may have been done before the answer was lost.
  template <class F>
  Result guarded(F&& body, bool reading) {
    ensureConnected();
    const bool inTx = inTransaction();
    // The transaction's first statement needs no savepoint (see putRight).
    const bool sp = inTx && !unsent();
    bool typed = false, reconnected = false;
    for (;;) {
      try {
        return body(typed, sp);
      } catch (const StoreError& e) {
        if (PQstatus(conn_) == CONNECTION_BAD) {
          if (reading && !inTx && !reconnected) {
            reconnected = true;
            ensureConnected();
            continue;
          }
          throw;
        }
        putRight(inTx, sp);
        auto* pe = dynamic_cast<const PgError*>(&e);
        if (pe && pe->state() == "42P18" && !typed) {
          typed = true;
          continue;
        }
        throw;
      }
    }
  }

  // A transaction begun here of which nothing was sent yet.
  bool unsent() const { return beginQueued_ && queue_.empty(); }

  // After a failed statement the transaction is usable again: back to the
  // statement's savepoint, or, when the statement began the transaction,
  // back to a transaction not yet begun (nothing else was in it).
  void putRight(bool inTx, bool sp) {
    if (sp) {
      endQuietly("ROLLBACK TO SAVEPOINT kv_stmt; RELEASE SAVEPOINT kv_stmt");
    } else if (inTx) {
      endQuietly("ROLLBACK");
      beginQueued_ = true;
    }
  }

  PgConnectionSettings settings_;
  PGconn* conn_ = nullptr;
  std::string role_;
  std::unordered_map<std::string, std::shared_ptr<Translated>> cache_;
  std::unordered_map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>>
      upserts_;
  std::unordered_map<std::string, std::string> relNames_, anyNames_;
  std::unordered_map<Oid, std::string> relOf_;
  std::set<std::string> tables_;
  bool scoped_ = false;
  bool viewsLost_ = false;  // scoped, but the connection was made anew since
  std::string scopeCompany_, scopeUser_;
  std::vector<Queued> queue_;
  bool beginQueued_ = false;
  // Statements prepared on this connection; their names live in the Slots
  // of the statements, valid while the epoch is the same.
  size_t preparedCount_ = 0;
  uint64_t epoch_ = 1;
  uint64_t statementSerial_ = 0;
};

}  // namespace

PgConnectionSettings pgSettingsFromEnvironment() {
  PgConnectionSettings s;
  if (const char* d = std::getenv("KEELSON_PG_DSN"); d && *d) s.dsn = d;
  return s;
}

std::unique_ptr<Store> openPgStore(const PgConnectionSettings& settings) {
  return std::make_unique<PgStore>(settings);
}

}  // namespace kv::talus
