#include "services/Big5Fixup.h"

#include <cstring>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/RegistryFile.h"

namespace kv {

void Big5FixupToWide(const unsigned char* src, int srcLen, char16_t* dst, int dstCap) {
  if (!src || !dst) return;
  int i = 0, c = 0;
  while (i < srcLen && c < dstCap) {
    unsigned lead = src[i];
    if (lead <= 0x80) {
      ++i;
      ++c;
      continue;
    }
    unsigned trail = i + 1 < srcLen ? src[i + 1] : 0;
    if (trail >= 0x80 && trail <= 0xA0)
      dst[c] = static_cast<char16_t>(((trail + 0x20) << 8) + (lead - 0x80));
    else if (lead == 0xA3 && ((trail >= 0xC0 && trail <= 0xDF) || (trail >= 0xE1 && trail <= 0xFE)))
      dst[c] = static_cast<char16_t>(0xC100 + (trail - 0xBF));
    i += 2;
    ++c;
  }
}

namespace {

// Puts `byte` at `at`, moving the bytes from there on one place right inside
// the capacity. `len` is the number of bytes in use.
void insertByte(char* dst, int dstCap, int& len, int at, unsigned char byte) {
  if (at >= dstCap) return;  // nothing of it fits
  const bool terminated = len > 0 && dst[len - 1] == '\0';
  if (len < dstCap) {
    std::memmove(dst + at + 1, dst + at, static_cast<size_t>(len - at));
    ++len;
  } else {
    if (dstCap - at - 1 > 0)
      std::memmove(dst + at + 1, dst + at, static_cast<size_t>(dstCap - at - 1));
  }
  dst[at] = static_cast<char>(byte);
  if (terminated) dst[len - 1] = '\0';
}

int textLength(const char* dst, int len) {
  const void* z = std::memchr(dst, 0, static_cast<size_t>(len));
  return z ? static_cast<int>(static_cast<const char*>(z) - dst) : len;
}

}  // namespace

int Big5FixupToMultiByte(const char16_t* src, int srcLen, char* dst, int dstCap, int produced) {
  if (!src || !dst || produced <= 0) return produced;
  int len = produced;
  int text = textLength(dst, len);
  int i = 0, pos = 0;
  while (i < srcLen && pos < text && src[i] != 0) {
    unsigned hi = static_cast<unsigned>(src[i]) >> 8;
    unsigned lo = static_cast<unsigned>(src[i]) & 0xFF;
    if (hi >= 0xA0 && hi <= 0xC0 && lo >= 0x01 && lo <= 0x7E) {
      dst[pos] = static_cast<char>(lo + 0x80);
      insertByte(dst, dstCap, len, pos + 1, static_cast<unsigned char>(hi - 0x20));
      pos += 2;
      text = textLength(dst, len);
    } else if (hi == 0xC1 && ((lo >= 0x01 && lo <= 0x20) || (lo >= 0x22 && lo <= 0x3F))) {
      dst[pos] = static_cast<char>(0xA3);
      insertByte(dst, dstCap, len, pos + 1, static_cast<unsigned char>(lo + 0xBF));
      pos += 2;
      text = textLength(dst, len);
    } else {
      pos += static_cast<unsigned char>(dst[pos]) > 0x80 ? 2 : 1;
    }
    ++i;
  }
  return len;
}

namespace {

// Only real Big5 bytes are walked. Code page 0 was the system code page on the
// old platform, and so Big5 there; in this port it is UTF-8, whose bytes the
// walk would take for Big5 pairs and damage (U+0101 is C4 81, a "pair" with a
// trail of 0x81). So code page 0 is left alone even on a Big5 system.
class Big5Hook final : public ConversionFixup {
 public:
  void afterMultiByteToWide(unsigned codePage, const char* src, int srcLen, char16_t* dst,
                            int dstCap, int produced) const override {
    if (effectiveCodePage(codePage) != kCodePageBig5) return;
    Big5FixupToWide(reinterpret_cast<const unsigned char*>(src), srcLen, dst,
                    produced < dstCap ? produced : dstCap);
  }
  int afterWideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst,
                           int dstCap, int produced) const override {
    if (effectiveCodePage(codePage) != kCodePageBig5) return produced;
    return Big5FixupToMultiByte(src, srcLen, dst, dstCap, produced);
  }
};

const Big5Hook gHook;
std::mutex gMutex;
int gStarts = 0;
bool gInstalled = false;
const ConversionFixup* gPrevious = nullptr;

}  // namespace

bool Big5FixupEnabledInRegistry() {
  auto key = RegistryFile::openKey();
  if (!key) return true;
  return key->readString("UseKBIG5") != "0";
}

bool Big5FixupApplies() {
  return systemCodePage() == kCodePageBig5 && Big5FixupEnabledInRegistry();
}

void Big5FixupStart() {
  std::lock_guard lock(gMutex);
  if (gStarts++ > 0) return;
  if (!Big5FixupApplies()) return;
  gPrevious = setConversionFixup(&gHook);
  gInstalled = true;
}

void Big5FixupStop() {
  std::lock_guard lock(gMutex);
  if (gStarts == 0 || --gStarts > 0) return;
  if (gInstalled) {
    setConversionFixup(gPrevious);
    gPrevious = nullptr;
    gInstalled = false;
  }
}

bool Big5FixupInstalled() {
  std::lock_guard lock(gMutex);
  return gInstalled;
}

}  // namespace kv
