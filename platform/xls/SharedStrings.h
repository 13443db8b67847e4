#pragma once
// The workbook's shared string table: every distinct cell text once, cells
// refer to it by index. Serialised as an SST record continued in CONTINUE
// records past 8,224 bytes, plus the EXTSST index readers use to seek.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/xls/ByteBuffer.h"

namespace kv::xls {

class SharedStrings {
 public:
  // Index of a text, added the first time it is seen.
  uint32_t add(std::string_view utf8);
  uint32_t uniqueCount() const { return static_cast<uint32_t>(order_.size()); }

  // Appends SST, its CONTINUE records and EXTSST to a buffer that starts at
  // stream position 0, so buffer positions are stream positions.
  void write(ByteBuffer& out, uint32_t totalReferences) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index_;
  std::vector<const std::string*> order_;  // keys of index_, stable
};

}  // namespace kv::xls
