/*
 * Converts between byte code pages and UTF-16. Code pages 0 to 3 mean UTF-8, which is decoded and
 * encoded here; other code pages go through iconv descriptor pairs cached per thread and per code
 * page. multiByteToWideChar and wideCharToMultiByte check their arguments and convert the whole
 * input into a temporary. They then either report its length (capacity 0) or copy it, and
 * afterwards let an optional process-wide fix-up adjust the output. The string wrappers are built
 * on these two. The system code page comes from an override or the locale environment.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/Variant.h"

namespace kv {

namespace {

// Atomic, so the fix-up can be swapped while other threads convert. A value of 0 in the override
// means none is set.
std::atomic<const ConversionFixup*> gFixup{nullptr};
std::atomic<unsigned> gSystemCodePageOverride{0};

// UTF-16 in native byte order, without a byte-order mark, so iconv's output can be used directly
// as char16_t.
constexpr const char* kWideCharset =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

void setError(CodePageError* error, CodePageError value) {
  if (error) *error = value;
}

// On these code pages decodeIconv drops a bad lead byte together with its trail byte.
bool isDoubleByteCodePage(unsigned cp) {
  return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

// iconv names. glibc's CP950 and BIG5 share one table, which already has the
// Windows additions (0x80, the euro at A3E1, A145 as U+2027, the user-defined
// areas as private-use characters); CP950 is used because that is what we mean.
// CP936 rather than GBK: it maps 0x80 to the euro sign as Windows does.
std::string charsetOf(unsigned cp) {
  // Any other number becomes "CP" plus the number, for example 932 gives "CP932"; whether iconv
  // knows that name is decided by Converters::get.
  switch (cp) {
    case 936:
      return "CP936";
    case 950:
      return "CP950";
    case 54936:
      return "GB18030";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      return "CP" + std::to_string(cp);
  }
}

// One pair of descriptors per code page and thread; iconv_t is not shareable.
struct Converters {
  struct Pair {
    // -1 is iconv_open's failure value; the destructor closes only descriptors that opened.
    iconv_t toWide = reinterpret_cast<iconv_t>(-1);
    iconv_t fromWide = reinterpret_cast<iconv_t>(-1);
    bool ok = false;
  };
  std::unordered_map<unsigned, Pair> byCodePage;

  ~Converters() {
    for (auto& [cp, p] : byCodePage) {
      if (p.toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(p.toWide);
      if (p.fromWide != reinterpret_cast<iconv_t>(-1)) iconv_close(p.fromWide);
    }
  }

  // Failures are cached too: a code page whose open failed keeps ok false and is not tried again
  // on this thread.
  const Pair& get(unsigned cp) {
    auto it = byCodePage.find(cp);
    if (it != byCodePage.end()) return it->second;
    Pair p;
    std::string name = charsetOf(cp);
    p.toWide = iconv_open(kWideCharset, name.c_str());
    p.fromWide = iconv_open(name.c_str(), kWideCharset);
    p.ok = p.toWide != reinterpret_cast<iconv_t>(-1) && p.fromWide != reinterpret_cast<iconv_t>(-1);
    return byCodePage.emplace(cp, p).first->second;
  }
};

Converters& converters() {
  // Thread-local, so each thread has its own descriptors, closed when the thread ends.
  thread_local Converters c;
  return c;
}

// --- UTF-8, done here: it is the process code page and must be fast. ---

void decodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
  // Each byte yields at most one UTF-16 unit; a four-byte sequence yields two.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0, min = 0;
    // C0 and C1 could only start overlong forms, and F5 to FF would go past U+10FFFF, so none of
    // them is a valid lead.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool good = true;
    size_t j = 1;
    for (; good && j <= static_cast<size_t>(extra); ++j) {
      // A sequence cut off by the end of the input counts as bad.
      if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
        good = false;
        break;
      }
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    // Rejects overlong forms (for example E0 80 80 gives 0, below 0x800), surrogates and values
    // above U+10FFFF. Only the lead byte is consumed, so each stray continuation byte then gives
    // its own U+FFFD.
    if (!good || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800+0x3D = 0xD83D and
    // the low unit 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
}

bool encodeUtf8(const char16_t* s, size_t n, std::string& out) {
  bool replaced = false;
  // A lone unit needs at most three bytes; a pair of units needs four.
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // A valid surrogate pair is joined into one code point; a lone surrogate becomes U+FFFD and
    // marks the result as replaced.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
      replaced = true;
    }
    appendUtf8(out, c);
  }
  return replaced;
}

// --- Legacy code pages through iconv. ---

// Converts all of `in`; a byte sequence the code page does not define becomes
// one "?". On a double-byte code page a lead byte with a trail-range byte after
// it is taken as one (bad) character, so that every pair stays one character.
void decodeIconv(iconv_t cd, unsigned cp, const unsigned char* s, size_t n, std::u16string& out) {
  // Resets the cached descriptor's shift state left over from an earlier call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Sized at one unit per byte plus slack; E2BIG grows the buffer when that is not enough.
  out.resize(n + 8);
  size_t used = 0;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t inLeft = n;
  const bool dbcs = isDoubleByteCodePage(cp);
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(out.data() + used);
    size_t oLeft = (out.size() - used) * sizeof(char16_t);
    size_t before = oLeft;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    used += (before - oLeft) / sizeof(char16_t);
    // Any result other than -1 means all input was converted.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 8);
      continue;
    }
    // EILSEQ or EINVAL: replace and step over the bad character.
    if (used >= out.size()) out.resize(out.size() * 2 + 8);
    out[used++] = u'?';
    auto lead = static_cast<unsigned char>(*in);
    size_t skip = 1;
    // Example: a bad lead 0xFE followed by 0x41 consumes both bytes and gives one '?'. If 0x7F
    // follows instead, only the lead is dropped and 0x7F is decoded on its own. EINVAL on a final
    // lone lead also skips just that one byte.
    if (dbcs && lead >= 0x81 && lead <= 0xFE && inLeft >= 2) {
      auto trail = static_cast<unsigned char>(in[1]);
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) skip = 2;
    }
    in += skip;
    inLeft -= skip;
    // Resets again so no partial state carries past the skipped bytes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
}

// Characters the code page cannot hold become the default character, one per
// UTF-16 unit, so that every wide unit still gives at least one byte.
bool encodeIconv(iconv_t cd, const char16_t* s, size_t n, std::string_view def, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool replaced = false;
  // Starts at two bytes per unit plus slack and grows on E2BIG.
  out.resize(n * 2 + 8);
  size_t used = 0;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t inLeft = n * sizeof(char16_t);
  while (inLeft > 0) {
    char* o = out.data() + used;
    size_t oLeft = out.size() - used;
    size_t before = oLeft;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    used += before - oLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 8);
      continue;
    }
    replaced = true;
    // Grows the buffer so the default character always fits.
    if (used + def.size() > out.size()) out.resize(out.size() * 2 + def.size() + 8);
    std::memcpy(out.data() + used, def.data(), def.size());
    used += def.size();
    size_t skip = inLeft < sizeof(char16_t) ? inLeft : sizeof(char16_t);
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return replaced;
}

// Whole conversions without the fix-up; false for an unknown code page.
bool toWide(unsigned codePage, const char* src, size_t n, std::u16string& out) {
  unsigned cp = effectiveCodePage(codePage);
  out.clear();
  if (cp == kCodePageUtf8) {
    decodeUtf8(reinterpret_cast<const unsigned char*>(src), n, out);
    return true;
  }
  const auto& conv = converters().get(cp);
  // An unknown code page returns false, which the callers report as InvalidParameter.
  if (!conv.ok) return false;
  decodeIconv(conv.toWide, cp, reinterpret_cast<const unsigned char*>(src), n, out);
  return true;
}

bool fromWide(unsigned codePage, const char16_t* src, size_t n, const char* defaultChar,
              std::string& out, bool& replaced) {
  unsigned cp = effectiveCodePage(codePage);
  out.clear();
  if (cp == kCodePageUtf8) {
    replaced = encodeUtf8(src, n, out);
    return true;
  }
  const auto& conv = converters().get(cp);
  if (!conv.ok) return false;
  // The default character may be up to two bytes (strnlen stops at 2), so it can be a double-byte
  // character. A null or empty default gives "?".
  std::string_view def = defaultChar && *defaultChar
                             ? std::string_view(defaultChar, strnlen(defaultChar, 2))
                             : std::string_view("?");
  replaced = encodeIconv(conv.fromWide, src, n, def, out);
  return true;
}

size_t wideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

// Returns the previous fix-up so the caller can restore it.
const ConversionFixup* setConversionFixup(const ConversionFixup* fixup) {
  return gFixup.exchange(fixup);
}

const ConversionFixup* conversionFixup() { return gFixup.load(); }

unsigned effectiveCodePage(unsigned codePage) { return codePage <= 3 ? kCodePageUtf8 : codePage; }

bool isCodePageSupported(unsigned codePage) {
  unsigned cp = effectiveCodePage(codePage);
  // As a side effect, opens and caches the descriptors on this thread.
  return cp == kCodePageUtf8 || converters().get(cp).ok;
}

int multiByteToWideChar(unsigned codePage, const char* src, int srcLen, char16_t* dst, int dstCap,
                        CodePageError* error) {
  setError(error, CodePageError::None);
  // A length of 0 is an error. A length of -1 means null-terminated, and the terminator is
  // counted: "ab" gives n = 3 and 3 units.
  if (srcLen < -1 || dstCap < 0 || (!src && srcLen != 0) || (!dst && dstCap > 0) || srcLen == 0) {
    setError(error, CodePageError::InvalidParameter);
    return 0;
  }
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  std::u16string wide;
  if (!toWide(codePage, src, n, wide)) {
    setError(error, CodePageError::InvalidParameter);
    return 0;
  }
  // The count must fit in an int.
  if (wide.size() > 0x7FFFFFFF) {
    setError(error, CodePageError::InvalidParameter);
    return 0;
  }
  int produced = static_cast<int>(wide.size());
  // A capacity of 0 only asks for the length; the fix-up is not run for it.
  if (dstCap == 0) return produced;
  // All or nothing: when the buffer is too small, nothing is written and the result is 0.
  if (produced > dstCap) {
    setError(error, CodePageError::InsufficientBuffer);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
  // The fix-up gets the code page as given and the byte count including any terminator, and may
  // rewrite dst in place; the returned count does not change.
  if (auto* f = gFixup.load())
    f->afterMultiByteToWide(codePage, src, static_cast<int>(n), dst, dstCap, produced);
  return produced;
}

int wideCharToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCap,
                        const char* defaultChar, bool* usedDefault, CodePageError* error) {
  setError(error, CodePageError::None);
  if (usedDefault) *usedDefault = false;
  if (srcLen < -1 || dstCap < 0 || (!src && srcLen != 0) || (!dst && dstCap > 0) || srcLen == 0) {
    setError(error, CodePageError::InvalidParameter);
    return 0;
  }
  size_t n = srcLen == -1 ? wideLength(src) + 1 : static_cast<size_t>(srcLen);
  std::string bytes;
  bool replaced = false;
  if (!fromWide(codePage, src, n, defaultChar, bytes, replaced) || bytes.size() > 0x3FFFFFFF) {
    setError(error, CodePageError::InvalidParameter);
    return 0;
  }
  if (usedDefault) *usedDefault = replaced;
  const ConversionFixup* f = gFixup.load();
  int produced = static_cast<int>(bytes.size());
  if (dstCap == 0) {
    // The fix-up may insert bytes: report the length the caller really needs.
    if (!f) return produced;
    // The scratch copy leaves n+1 spare bytes for the fix-up, for example 11 spare bytes for 10
    // units, and the fix-up's result is the length reported.
    std::string scratch = bytes;
    scratch.resize(bytes.size() + n + 1);
    return f->afterWideToMultiByte(codePage, src, static_cast<int>(n), scratch.data(),
                                   static_cast<int>(scratch.size()), produced);
  }
  if (produced > dstCap) {
    setError(error, CodePageError::InsufficientBuffer);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  // The fix-up's return value replaces the count, so the length may grow up to dstCap.
  if (f)
    produced = f->afterWideToMultiByte(codePage, src, static_cast<int>(n), dst, dstCap, produced);
  return produced;
}

std::u16string multiByteToWide(unsigned codePage, std::string_view bytes) {
  // Empty input gives an empty string rather than the length-0 error.
  if (bytes.empty() || bytes.size() > 0x3FFFFFFF) return {};
  // First tries a buffer of one unit per byte plus one. If that fails, it asks for the exact
  // length and converts again.
  std::u16string out(bytes.size() + 1, u'\0');
  int n = multiByteToWideChar(codePage, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                              static_cast<int>(out.size()));
  if (n == 0) {
    n = multiByteToWideChar(codePage, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n == 0) return {};
    out.assign(static_cast<size_t>(n), u'\0');
    n = multiByteToWideChar(codePage, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string wideToMultiByte(unsigned codePage, std::u16string_view text, const char* defaultChar,
                            bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  // Asks for the length first and then converts. Both calls run the fix-up, so the buffer matches
  // what the fix-up writes.
  if (text.empty() || text.size() > 0x1FFFFFFF) return {};
  int need = wideCharToMultiByte(codePage, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 defaultChar, usedDefault);
  if (need == 0) return {};
  std::string out(static_cast<size_t>(need), '\0');
  int n = wideCharToMultiByte(codePage, text.data(), static_cast<int>(text.size()), out.data(),
                              need, defaultChar, usedDefault);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Drops the charset and modifier and lowercases the rest, for example "zh_TW.UTF-8" gives "zh_tw"
// and so 950. The charset is ignored, and any other locale gives 437.
unsigned codePageOfLocale(std::string_view name) {
  std::string lower;
  for (char c : name) {
    if (c == '.' || c == '@') break;
    lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (lower == "zh_cn" || lower == "zh_sg") return 936;
  if (lower == "zh_tw" || lower == "zh_hk" || lower == "zh_mo") return 950;
  return 437;
}

unsigned systemCodePage() {
  // A nonzero override wins. Otherwise the first non-empty variable among LC_ALL, LC_CTYPE and
  // LANG decides, and 437 is used when none is set.
  if (unsigned o = gSystemCodePageOverride.load()) return o;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return codePageOfLocale(v);
  }
  return 437;
}

// Storing 0 clears the override.
void setSystemCodePage(unsigned codePage) { gSystemCodePageOverride.store(codePage); }

}  // namespace kv
