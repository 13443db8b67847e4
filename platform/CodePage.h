#pragma once
// Conversions between legacy multibyte text (GBK, Big5, single-byte code
// pages) and wide UTF-16 text. This is the only place where legacy bytes are
// converted; everything else in memory is UTF-8 or UTF-16.
//
// Code pages are numbered the way the suite stores them: 936 simplified
// Chinese (GBK), 950 traditional Chinese (Big5), 437, 1252, ... and 65001 for
// UTF-8. Code page 0 means "the process code page", which in this port is
// UTF-8 (1, 2 and 3, the other "current code page" selectors, mean the same).
//
// The low-level pair mirrors the classic platform routines: input buffer and
// length (-1 = zero-terminated, the terminator is converted too), output
// buffer and capacity (0 = only report the needed length), the returned length
// is the number of characters or bytes written, 0 on failure. Characters that
// cannot be converted become a replacement: "?" (or the given default
// character) when writing multibyte text, U+FFFD for malformed UTF-8 and "?"
// for a bad double-byte sequence when reading it. Nothing here throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline constexpr unsigned kCodePageProcess = 0;
inline constexpr unsigned kCodePageGbk = 936;
inline constexpr unsigned kCodePageBig5 = 950;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Why a low-level call returned 0.
enum class CodePageError {
  None,
  InvalidParameter,    // unknown code page, bad buffer arguments
  InsufficientBuffer,  // the result did not fit into the output capacity
};

// After-conversion fix-up. Installed by code that must see every conversion of
// the process; the conversion routines call it with the result they produced.
class ConversionFixup {
 public:
  virtual ~ConversionFixup() = default;
  // Multibyte to wide: `src`/`srcLen` is the whole input (terminator included
  // when it was converted), `dst` holds `produced` characters, `dstCap` is the
  // capacity. May rewrite characters in place; the length does not change.
  virtual void afterMultiByteToWide(unsigned codePage, const char* src, int srcLen, char16_t* dst,
                                    int dstCap, int produced) const = 0;
  // Wide to multibyte: `dst` holds `produced` bytes, `dstCap` is the capacity.
  // May rewrite and insert bytes within the capacity; returns the new length.
  virtual int afterWideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst,
                                   int dstCap, int produced) const = 0;
};

// Installs a fix-up (nullptr removes it); returns the previous one. The
// caller keeps the object alive while it is installed.
const ConversionFixup* setConversionFixup(const ConversionFixup* fixup);
const ConversionFixup* conversionFixup();

// The code page the low-level routines actually use: 0..3 become 65001.
unsigned effectiveCodePage(unsigned codePage);
// True when the code page can be converted here.
bool isCodePageSupported(unsigned codePage);

int multiByteToWideChar(unsigned codePage, const char* src, int srcLen, char16_t* dst, int dstCap,
                        CodePageError* error = nullptr);
// `defaultChar` (zero-terminated, may be null = "?") replaces what the code page
// cannot represent; `usedDefault` (may be null) tells whether that happened.
int wideCharToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCap,
                        const char* defaultChar = nullptr, bool* usedDefault = nullptr,
                        CodePageError* error = nullptr);

// Whole-string forms; an unknown code page gives an empty result.
std::u16string multiByteToWide(unsigned codePage, std::string_view bytes);
std::string wideToMultiByte(unsigned codePage, std::u16string_view text,
                            const char* defaultChar = nullptr, bool* usedDefault = nullptr);

// The system ("ANSI") code page, from LC_ALL, LC_CTYPE or LANG (the first one
// set): zh_CN.* and zh_SG.* give 936, zh_TW.*, zh_HK.* and zh_MO.* give 950,
// anything else 437. Tests may override it.
unsigned systemCodePage();
// 0 removes the override.
void setSystemCodePage(unsigned codePage);
// The locale rule alone, for a given locale name.
unsigned codePageOfLocale(std::string_view localeName);

}  // namespace kv
