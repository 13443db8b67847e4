#pragma once
// A file written under a temporary name beside its target and renamed into
// place by commit(); destroyed without commit, it removes the temporary file,
// so a failed write never leaves a partial file under the target name.

#include <cstdio>
#include <string>

namespace kv::xls {

class AtomicFile {
 public:
  // Raises WriteError when the target's folder takes no new file.
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* file() const { return file_; }
  const std::string& tempPath() const { return temp_; }
  const std::string& target() const { return target_; }

  // Writes the bytes or raises WriteError.
  void write(const void* data, size_t size);
  // Appends the whole content of another open file, from its start.
  void append(std::FILE* from);
  // Flushes, closes and renames into place; raises WriteError.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what, int err) const;
  std::string target_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace kv::xls
