#pragma once
// Little-endian bytes and BIFF records built in memory.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kv::xls {

class ByteBuffer {
 public:
  // BIFF8 records carry at most this many data bytes; longer data goes on in
  // CONTINUE records.
  static constexpr size_t kMaxRecordData = 8224;

  void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void f64(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    u32(static_cast<uint32_t>(b));
    u32(static_cast<uint32_t>(b >> 32));
  }
  void raw(std::string_view s) { bytes_.append(s); }
  void zeros(size_t n) { bytes_.append(n, '\0'); }

  // Starts a record; its length is filled in by end().
  size_t begin(uint16_t type) {
    u16(type);
    size_t at = bytes_.size();
    u16(0);
    return at;
  }
  void end(size_t lengthAt) {
    size_t len = bytes_.size() - lengthAt - 2;
    bytes_[lengthAt] = static_cast<char>(len & 0xFF);
    bytes_[lengthAt + 1] = static_cast<char>(len >> 8);
  }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

}  // namespace kv::xls
