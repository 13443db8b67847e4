/*
 * Gives each database file one shared gate, found through a mutex-guarded, process-wide map from
 * canonical path to weak pointer.
 */
#include "server/SqliteWriteGate.h"

#include <filesystem>
#include <map>

namespace kv::talus {

std::shared_ptr<SqliteWriteGate> SqliteWriteGate::of(const std::string& path) {
  static std::mutex mu;
  static auto* gates = new std::map<std::string, std::weak_ptr<SqliteWriteGate>>;
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path;
  std::lock_guard lock(mu);
  // Each call sweeps expired entries first, so the map keeps only gates still held.
  for (auto it = gates->begin(); it != gates->end();)
    it = it->second.expired() ? gates->erase(it) : std::next(it);
  auto& weak = (*gates)[key];
  auto gate = weak.lock();
  if (!gate) {
    gate = std::make_shared<SqliteWriteGate>();
    weak = gate;
  }
  return gate;
}

}  // namespace kv::talus
