#pragma once
// Extended Big5 fix-ups. On a traditional-Chinese system (code page 950) byte
// pairs of the simplified-Chinese extended encoding that Big5 does not define
// would be lost on the way to wide text and back. While the fix-up is
// installed, every Big5 conversion of the process maps them to reserved wide
// values and back:
//   lead 0x81-0xFE with trail 0x80-0xA0   <->  0xA001-0xC07E
//   A3 C0-A3 DF and A3 E1-A3 FE           <->  0xC101-0xC120, 0xC122-0xC13F
// It is installed into the conversion routines' fix-up hook
// (platform/CodePage.h); nothing else needs to know about it.

#include <cstdint>

namespace kv {

// The walk after a multibyte-to-wide conversion: rewrites in `dst` (capacity
// `dstCap` characters) the characters of the pairs above.
void Big5FixupToWide(const unsigned char* src, int srcLen, char16_t* dst, int dstCap);
// The walk after a wide-to-multibyte conversion. `dst` holds `produced` bytes
// (its terminating zero included when there is one) in a buffer of `dstCap`
// bytes; each pair above replaces the byte the conversion left for it, pushing
// the rest of the text right. What no longer fits is dropped and a terminated
// text stays terminated. Returns the new number of bytes.
int Big5FixupToMultiByte(const char16_t* src, int srcLen, char* dst, int dstCap, int produced);

// The registry switch `UseKBIG5`: true unless the value reads exactly "0"
// (also true without a registry key or value).
bool Big5FixupEnabledInRegistry();
// Whether starting would install the fix-up: system code page 950 and the switch.
bool Big5FixupApplies();

// Start and stop are counted: only the first start installs and only the
// matching last stop removes. Start installs nothing on any other code page.
void Big5FixupStart();
void Big5FixupStop();
bool Big5FixupInstalled();

// Starts on construction, stops on destruction.
class Big5FixupScope {
 public:
  Big5FixupScope() { Big5FixupStart(); }
  ~Big5FixupScope() { Big5FixupStop(); }
  Big5FixupScope(const Big5FixupScope&) = delete;
  Big5FixupScope& operator=(const Big5FixupScope&) = delete;
};

}  // namespace kv
