/*
 * Creates a uniquely named temporary file beside the target with mkstemp and hands out a stdio
 * stream over it. commit() flushes, syncs, closes and renames that file over the target. The
 * destructor closes the stream and unlinks the temporary file unless commit finished, and every
 * error becomes a WriteError naming the target and the system message.
 */
#include "platform/xls/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/xls/SpreadsheetWriter.h"

namespace kv::xls {

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  if (target_.empty()) throw WriteError("Cannot write a spreadsheet file without a file name");
  std::vector<char> name(target_.begin(), target_.end());
  // mkstemp replaces the six X's, so "out.xls" becomes "out.xls.part" followed by six generated
  // characters.
  for (char c : std::string_view(".partXXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) fail("cannot create a file in its folder", errno);
  temp_ = name.data();
  // A temporary file is private; the result gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    // errno is saved before close, which could overwrite it.
    int err = errno;
    ::close(fd);
    fail("cannot open the file", err);
  }
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  // committed_ becomes true only after the rename succeeds, so a commit that failed part-way still
  // removes the temporary file.
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::fail(const std::string& what, int err) const {
  throw WriteError("Cannot write '" + target_ + "': " + what + " (" + std::strerror(err) + ")");
}

void AtomicFile::write(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_) != size) fail("write failed", errno);
}

void AtomicFile::append(std::FILE* from) {
  std::fflush(from);
  // The source was just written, so its position is at its end; rewinding makes the whole content
  // be copied.
  if (std::fseek(from, 0, SEEK_SET) != 0) fail("cannot read back the rows", errno);
  std::vector<char> buf(1 << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), from)) > 0) write(buf.data(), n);
  if (std::ferror(from)) fail("cannot read back the rows", errno);
}

void AtomicFile::commit() {
  if (std::fflush(file_) != 0) fail("write failed", errno);
  // An EINVAL from fsync, returned where the file cannot be synced, is not treated as a failure.
  if (::fsync(::fileno(file_)) != 0 && errno != EINVAL) fail("write failed", errno);
  std::FILE* f = file_;
  // file_ is cleared before fclose so that a failing fclose, which throws, is not followed by a
  // second fclose in the destructor.
  file_ = nullptr;
  if (std::fclose(f) != 0) fail("write failed", errno);
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot replace the file", errno);
  committed_ = true;
}

}  // namespace kv::xls
