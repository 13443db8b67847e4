#pragma once
// Limits for SQL text that came from a client, and the clock that keeps the
// time limits of one call.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace kv::talus {

// Time and bytes are budgets of one call: Store::restartLimits() gives an
// open cursor a fresh budget when the client comes back for more rows.
struct ClientLimits {
  int64_t maxRows = 100000;  // rows beyond are not returned
  // The work one call may do, in CPU time of the thread that runs it (on
  // PostgreSQL: the database's own limit for each statement). A busy machine
  // stretches the wall time of a sound query, not its work; a runaway query
  // is stopped as soon as it has done this much.
  std::chrono::milliseconds timeout{5000};
  // Wall time one call may take whatever it does: the backstop for a
  // statement that waits rather than works.
  std::chrono::milliseconds waitLimit{120000};
  int64_t maxBytes = 64 << 20;  // more result bytes in one call fail it
  // A cursor open longer reads its remaining rows into memory and ends its
  // read transaction (an open read stops the SQLite log from being
  // checkpointed).
  std::chrono::milliseconds cursorLifetime{30000};

  // The limits a new session starts with (the server settings' values).
  static ClientLimits defaults();
  static void setDefaults(const ClientLimits& limits);
};

// The stop texts name the server setting an administrator would raise.
std::string workLimitText(std::chrono::milliseconds limit);
std::string waitLimitText(std::chrono::milliseconds limit);

// CPU time used so far by the calling thread.
std::chrono::nanoseconds threadCpuTime();

// The time budgets of one call of a client statement. expired() is cheap
// enough to ask every few hundred steps: it reads the CPU clock only once
// the wall clock says the work budget could be spent (a thread's CPU time
// never runs ahead of the wall clock).
class CallClock {
 public:
  // A new call on the calling thread: both budgets full.
  void start(const ClientLimits& limits);
  // The stop text once a budget is spent, else null.
  const char* expired();

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds work_{0}, wait_{0};
  Clock::time_point waitEnd_{}, nextWorkCheck_{};
  std::chrono::nanoseconds cpuBase_{0}, cpuBefore_{0}, spent_{0};
  std::thread::id thread_;
  std::string stop_;
};

}  // namespace kv::talus
