// Arbitrary bytes as a delta packet, as ApplyUpdates receives them from a
// client: decoding must succeed or raise DataPacketError, and what decodes
// must encode and decode again to the same packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dataset/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::DataPacket p;
  try {
    p = kv::DataPacket::deserialize(data, size);
  } catch (const kv::DataPacketError&) {
    return 0;
  }
  std::vector<uint8_t> again = p.serialize();
  kv::DataPacket q = kv::DataPacket::deserialize(again);
  if (q.serialize() != again) std::abort();
  return 0;
}
