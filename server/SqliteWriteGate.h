#pragma once
// Turn-taking of the writers of one SQLite file within this process.
//
// Every session writes through a connection of its own, and SQLite lets a
// writer that finds the file locked only sleep and try again (1, 2, 5, 10 ms
// and longer), so under several writers most of the wait is sleep after the
// lock was already free. Writers of the same process wait here instead and
// take their turn the moment the previous write ends. SQLite's own locking
// still guards the file (other processes, writes outside a turn).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace kv::talus {

class SqliteWriteGate {
 public:
  // The gate of a database file (one per file while any store holds it).
  static std::shared_ptr<SqliteWriteGate> of(const std::string& path);

  // Waits for the turn at most `wait`; false when it did not come.
  bool enter(std::chrono::milliseconds wait) { return mu_.try_lock_for(wait); }
  void leave() { mu_.unlock(); }

 private:
  std::timed_mutex mu_;
};

}  // namespace kv::talus
