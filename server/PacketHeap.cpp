#include "server/PacketHeap.h"

#include <malloc.h>

#include <mutex>

namespace kv::talus {

namespace {
// Above the memory of a packet of MAX_RECORD demo heads with their lines,
// small beside the packet byte budget's worst case.
constexpr int kKeptFreeBytes = 16 << 20;
}  // namespace

void keepHeapForPackets() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes); });
}

}  // namespace kv::talus
