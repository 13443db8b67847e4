#include "platform/xls/SharedStrings.h"

#include <algorithm>

#include "platform/Variant.h"

namespace kv::xls {

namespace {
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kExtSst = 0x00FF;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

uint32_t SharedStrings::add(std::string_view utf8) {
  auto it = index_.find(utf8);
  if (it != index_.end()) return it->second;
  auto [pos, inserted] = index_.emplace(std::string(utf8), static_cast<uint32_t>(order_.size()));
  order_.push_back(&pos->first);
  return pos->second;
}

void SharedStrings::write(ByteBuffer& out, uint32_t totalReferences) const {
  constexpr size_t kMax = ByteBuffer::kMaxRecordData;
  struct Bucket {
    uint32_t streamPos;
    uint16_t recordOffset;
  };
  const uint32_t perBucket = std::max<uint32_t>(8, (uniqueCount() + 127) / 128);
  std::vector<Bucket> buckets;

  size_t recordStart = out.size();
  size_t lengthAt = out.begin(kSst);
  out.u32(totalReferences);
  out.u32(uniqueCount());
  auto used = [&] { return out.size() - lengthAt - 2; };
  size_t bodyStart = used();  // where the texts of the current record begin
  auto nextRecord = [&] {
    out.end(lengthAt);
    recordStart = out.size();
    lengthAt = out.begin(kContinue);
    bodyStart = 0;
  };

  std::u16string w;
  for (uint32_t i = 0; i < order_.size(); ++i) {
    w = utf8ToUtf16(*order_[i]);
    const bool wide = std::any_of(w.begin(), w.end(), [](char16_t c) { return c > 0xFF; });
    const size_t charSize = wide ? 2 : 1;
    // A text that does not fit in the rest of the record starts a new one:
    // it then spans as few records as it can, which some readers need.
    if (used() > bodyStart && kMax - used() < 3 + w.size() * charSize) {
      nextRecord();
    }
    if (i % perBucket == 0)
      buckets.push_back(
          {static_cast<uint32_t>(out.size()), static_cast<uint16_t>(out.size() - recordStart)});
    out.u16(static_cast<uint16_t>(w.size()));
    out.u8(wide ? 1 : 0);
    size_t pos = 0;
    while (pos < w.size()) {
      size_t fit = std::min(w.size() - pos, (kMax - used()) / charSize);
      // A surrogate pair is never split between records.
      if (fit > 0 && pos + fit < w.size() && isHighSurrogate(w[pos + fit - 1])) --fit;
      if (fit == 0) {
        // A continued text starts its record with its flags again.
        nextRecord();
        out.u8(wide ? 1 : 0);
        continue;
      }
      for (size_t k = pos; k < pos + fit; ++k) {
        if (wide)
          out.u16(w[k]);
        else
          out.u8(static_cast<uint8_t>(w[k]));
      }
      pos += fit;
    }
  }
  out.end(lengthAt);

  size_t at = out.begin(kExtSst);
  out.u16(static_cast<uint16_t>(perBucket));
  for (const Bucket& b : buckets) {
    out.u32(b.streamPos);
    out.u16(b.recordOffset);
    out.u16(0);
  }
  out.end(at);
}

}  // namespace kv::xls
