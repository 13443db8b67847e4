#pragma once
// Storage seen by the application server: one connection to one database.
// The SQLite back end is the embedded default; a PostgreSQL back end
// implements the same interface (placeholders are written "?" here and
// renumbered by that back end).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Variant.h"
#include "server/ClientLimits.h"

namespace kv::talus {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Client SQL was refused (writes, attach, second statement, other company).
class RefusedError : public StoreError {
 public:
  using StoreError::StoreError;
};

// A unique key already holds the row being written.
class DuplicateKeyError : public StoreError {
 public:
  using StoreError::StoreError;
};

// A queued write failed (or changed another number of rows than it was to):
// raised by a later statement or the commit, with the tag the caller gave.
// The transaction can then only be rolled back.
class QueuedWriteError : public StoreError {
 public:
  enum class Kind { Failed, Duplicate, RowCount };
  QueuedWriteError(uint64_t tag, Kind kind, const std::string& msg)
      : StoreError(msg), tag_(tag), kind_(kind) {}
  uint64_t tag() const { return tag_; }
  Kind kind() const { return kind_; }

 private:
  uint64_t tag_;
  Kind kind_;
};

using Params = std::vector<Variant>;

// How a fetch reads a column into a value.
enum class ReadAs : uint8_t { Text, Integer, Number };

class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual bool next() = 0;
  virtual int columnCount() const = 0;
  virtual std::string columnName(int i) const = 0;
  virtual Variant value(int i) const = 0;
  virtual bool isNull(int i) const = 0;
  virtual std::string text(int i) const = 0;
  virtual double number(int i) const = 0;
  // Appends the values of the columns from `first` on, one for each entry of
  // `as` (null stays null; an integer is the number rounded); returns their
  // size as packets count it (a text's bytes + 16, any other value 16). Fetch
  // loops read a row with one call instead of several per value.
  virtual size_t appendRow(int first, const std::vector<ReadAs>& as,
                           std::vector<Variant>& out) const;
};

inline size_t Cursor::appendRow(int first, const std::vector<ReadAs>& as,
                                std::vector<Variant>& out) const {
  size_t bytes = 0;
  for (size_t k = 0; k < as.size(); ++k) {
    const int i = first + static_cast<int>(k);
    bytes += 16;
    if (isNull(i)) {
      out.emplace_back(Null);
    } else if (as[k] == ReadAs::Text) {
      out.emplace_back(text(i));
      bytes += out.back().text().size();
    } else if (as[k] == ReadAs::Integer) {
      out.emplace_back(static_cast<long long>(std::llround(number(i))));
    } else {
      out.emplace_back(number(i));
    }
  }
  return bytes;
}

class Store {
 public:
  virtual ~Store() = default;

  // Trusted statements written by the server itself.
  virtual void execScript(const std::string& sql) = 0;
  virtual std::unique_ptr<Cursor> query(const std::string& sql, const Params& params = {}) = 0;
  // A trusted read in the snapshot the open client reads see (the lines of
  // a packet of heads read by a client cursor).
  virtual std::unique_ptr<Cursor> readQuery(const std::string& sql, const Params& params = {}) {
    return query(sql, params);
  }
  // Trusted reads sent together (one round trip where the store has them),
  // one cursor for each, in order. Here they run one after the other.
  struct Read {
    std::string sql;
    Params params;
  };
  virtual std::vector<std::unique_ptr<Cursor>> queryBatch(const std::vector<Read>& reads) {
    std::vector<std::unique_ptr<Cursor>> out;
    out.reserve(reads.size());
    for (const auto& r : reads) out.push_back(query(r.sql, r.params));
    return out;
  }
  // Returns the number of rows changed.
  virtual int64_t execute(const std::string& sql, const Params& params = {}) = 0;
  // A write inside a transaction whose failure ends that transaction: the
  // store may hold it back and send it with the next statement or the commit
  // (one round trip for many). expectChanged >= 0: any other number of rows
  // changed is a failure too. Here it runs at once.
  virtual void queueWrite(const std::string& sql, const Params& params, uint64_t tag,
                          int64_t expectChanged = -1);
  // Sends the queued writes now (their failure raises QueuedWriteError).
  virtual void flushWrites() {}
  // A read inside a transaction that must find exactly `expectRows` rows,
  // else the transaction fails (QueuedWriteError, Kind::RowCount). The store
  // may hold it back like a queued write. Here it runs at once.
  virtual void queueRowCheck(const std::string& sql, const Params& params, uint64_t tag,
                             int64_t expectRows);

  // Client SQL: one read-only statement over the readable views of the scope,
  // within the limits. Raises RefusedError for anything else.
  virtual std::unique_ptr<Cursor> clientQuery(const std::string& sql, const Params& params,
                                              const ClientLimits& limits) = 0;

  // Makes the readable views of this connection show only one company's rows
  // (and only the given user's private rows).
  virtual void setScope(const std::string& company, const std::string& user) = 0;

  // Starts the time and byte budgets of open client cursors again (a cursor
  // kept open between packets gets the full budget for each packet).
  virtual void restartLimits() = 0;

  virtual void begin() = 0;  // a write transaction
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void savepoint(const std::string& name) = 0;
  virtual void release(const std::string& name) = 0;
  virtual void rollbackTo(const std::string& name) = 0;
  virtual bool inTransaction() const = 0;

  virtual std::string backendName() const = 0;

  // Whether one statement for many rows is worth building over one
  // statement a row (it is where each statement travels to a server).
  virtual bool writesRowsTogether() const { return false; }
};

inline void Store::queueWrite(const std::string& sql, const Params& params, uint64_t tag,
                              int64_t expectChanged) {
  int64_t n = 0;
  try {
    n = execute(sql, params);
  } catch (const DuplicateKeyError& e) {
    throw QueuedWriteError(tag, QueuedWriteError::Kind::Duplicate, e.what());
  } catch (const StoreError& e) {
    throw QueuedWriteError(tag, QueuedWriteError::Kind::Failed, e.what());
  }
  if (expectChanged >= 0 && n != expectChanged)
    throw QueuedWriteError(
        tag, QueuedWriteError::Kind::RowCount,
        "store write changed " + std::to_string(n) + " rows, not " + std::to_string(expectChanged));
}

inline void Store::queueRowCheck(const std::string& sql, const Params& params, uint64_t tag,
                                 int64_t expectRows) {
  int64_t n = 0;
  try {
    for (auto c = query(sql, params); c->next();) ++n;
  } catch (const StoreError& e) {
    throw QueuedWriteError(tag, QueuedWriteError::Kind::Failed, e.what());
  }
  if (n != expectRows)
    throw QueuedWriteError(
        tag, QueuedWriteError::Kind::RowCount,
        "store read found " + std::to_string(n) + " rows, not " + std::to_string(expectRows));
}

// Opens (creating when missing) the SQLite database file.
std::unique_ptr<Store> openSqliteStore(const std::string& path);

// Runs the body in a write transaction; rolls back when it throws.
template <class F>
auto inTransaction(Store& s, F&& body) {
  s.begin();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      s.commit();
    } else {
      auto r = body();
      s.commit();
      return r;
    }
  } catch (...) {
    s.rollback();
    throw;
  }
}

}  // namespace kv::talus
