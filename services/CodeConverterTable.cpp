#include "services/CodeConverterTable.h"

#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "language/LanguageTableIndex.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Variant.h"
#include "platform/qt/DialogService.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

struct TableState {
  std::mutex mu;
  bool loaded = false;
  std::vector<uint16_t> big5;  // Big5 index -> GB code
  std::vector<uint16_t> gb;    // GB index -> Big5 code
  std::string folder;
  uint64_t generation = 0;  // changes whenever the table does
  std::optional<std::vector<std::string>> folders;
  LanguageTableNotice notice;
};

TableState& state() {
  static TableState s;
  return s;
}

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : withSlash(exe.parent_path().string());
}

std::vector<std::string> defaultFolders() {
  std::vector<std::string> folders;
  try {
    TKeelsonIniC ini;
    if (!ini.installPath.empty()) folders.push_back(withSlash(ini.installPath));
  } catch (...) {
  }
  std::string program = programFolder();
  if (!program.empty()) folders.push_back(program);
  return folders;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Characters 2 to 5 after the first "=" as a 16-bit code; 0 ("nothing") when
// the entry is malformed.
uint16_t entryCode(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || line.size() < eq + 6) return 0;
  int code = 0;
  for (size_t i = eq + 2; i < eq + 6; ++i) {
    int d = hexDigit(line[i]);
    if (d < 0) return 0;
    code = code * 16 + d;
  }
  return static_cast<uint16_t>(code);
}

void showNotice(const LanguageTableNotice& notice, const std::string& text) {
  if (notice) {
    notice(text);
    return;
  }
  MessageRequest r;
  r.caption = QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString()
                                           : std::string();
  r.text = text;
  r.kind = DialogKind::Custom;
  r.buttons = dbOK;
  DialogService::instance().messageBox(r);
}

// Called with the lock held; the notice is shown by ensureLoaded.
bool loadLocked(TableState& s) {
  if (s.loaded) return true;
  std::error_code ec;
  std::string found;
  for (const auto& folder : s.folders ? *s.folders : defaultFolders()) {
    std::string f = withSlash(folder);
    if (std::filesystem::is_regular_file(f + kLanguageTableFile, ec)) {
      found = f;
      break;
    }
  }
  std::ifstream in;
  if (!found.empty()) in.open(found + kLanguageTableFile, std::ios::binary);
  if (found.empty() || !in) return false;
  std::vector<std::string> kept;
  int big5Count = 0, gbCount = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '[' || trimCopy(line).empty()) continue;
    if (line.rfind("BIG5", 0) == 0)
      ++big5Count;
    else if (line.rfind("GB", 0) == 0)
      ++gbCount;
    kept.push_back(std::move(line));
  }
  s.big5.assign(static_cast<size_t>(big5Count), 0);
  s.gb.assign(static_cast<size_t>(gbCount), 0);
  for (int i = 0; i < big5Count; ++i)
    s.big5[static_cast<size_t>(i)] = entryCode(kept[static_cast<size_t>(i)]);
  for (int i = 0; i < gbCount; ++i)
    s.gb[static_cast<size_t>(i)] = entryCode(kept[static_cast<size_t>(big5Count + i)]);
  s.folder = found;
  s.loaded = true;
  ++s.generation;
  return true;
}

// The platform conversion of one pair from one code page to the other,
// remembered for the rest of one conversion: the same few uncovered pairs
// tend to repeat, and each platform call costs far more than a look-up.
class Fallback {
 public:
  Fallback(unsigned from, unsigned to) : from_(from), to_(to) {}
  void operator()(unsigned char lead, unsigned char trail, std::string& out) {
    uint16_t key = static_cast<uint16_t>((lead << 8) | trail);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      it =
          cache_
              .emplace(key, wideToMultiByte(to_, multiByteToWide(from_, std::string_view(pair, 2))))
              .first;
    }
    out += it->second;
  }

 private:
  unsigned from_, to_;
  std::unordered_map<uint16_t, std::string> cache_;
};

// Loads the table; when it is missing, shows the notice without holding the
// lock (a modal box runs an event loop that may convert again).
void ensureLoaded(TableState& s, std::unique_lock<std::mutex>& lock) {
  if (loadLocked(s)) return;
  LanguageTableNotice notice = s.notice;
  lock.unlock();
  showNotice(notice, "Can't find file Language !!");
  lock.lock();
}

void put(std::string& out, uint16_t code) {
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

}  // namespace

bool LoadLanguageTable() {
  auto& s = state();
  std::unique_lock lock(s.mu);
  ensureLoaded(s, lock);
  return s.loaded;
}

LanguageTableInfo languageTableInfo() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return {s.loaded, static_cast<int>(s.big5.size()), static_cast<int>(s.gb.size()), s.folder};
}

void UnloadLanguageTable() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.loaded = false;
  s.big5.clear();
  s.gb.clear();
  s.folder.clear();
  ++s.generation;
}

void setLanguageTableFolders(std::optional<std::vector<std::string>> folders) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.folders = std::move(folders);
}

void setLanguageTableNotice(LanguageTableNotice notice) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.notice = std::move(notice);
}

std::string TableGBToBig5Bytes(std::string_view in) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  ensureLoaded(s, lock);
  std::string out;
  out.reserve(in.size() + 8);
  Fallback fallback(kCodePageGbk, kCodePageBig5);
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b == 0x80) {  // the euro sign
      out += "\xA3\xE1";
      ++i;
    } else if (b >= 129 && i + 1 < n && static_cast<unsigned char>(in[i + 1]) != 127) {
      auto t = static_cast<unsigned char>(in[i + 1]);
      int idx = langtable::gbIndex(b, t);
      uint16_t code =
          idx >= 0 && idx < static_cast<int>(s.gb.size()) ? s.gb[static_cast<size_t>(idx)] : 0;
      if (code)
        put(out, code);
      else
        fallback(b, t, out);
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
      ++i;
    }
  }
  return out;
}

std::string TableBig5ToGBBytes(std::string_view in) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  ensureLoaded(s, lock);
  std::string out;
  out.reserve(in.size() + 8);
  Fallback fallback(kCodePageBig5, kCodePageGbk);
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    auto b = static_cast<unsigned char>(in[i]);
    auto t = i + 1 < n ? static_cast<unsigned char>(in[i + 1]) : 0;
    if (b >= 0x80 && i + 1 < n && ((t >= 64 && t <= 126) || (t >= 161 && t <= 254))) {
      if (b == 0xA3 && t == 0xE1) {
        out.push_back('\x80');
      } else {
        int idx = langtable::big5Index(b, t);
        uint16_t code = idx >= 0 && idx < static_cast<int>(s.big5.size())
                            ? s.big5[static_cast<size_t>(idx)]
                            : 0;
        if (code)
          put(out, code);
        else
          fallback(b, t, out);
      }
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
      ++i;
    }
  }
  return out;
}

namespace {

// The UTF-8 conversions below encode the text to legacy bytes, convert them
// pair by pair and decode the result: character by character, as long as
// each character's bytes are whole units of every walk on the way. The
// result of such a character is remembered, and text made of them is
// converted by look-up; anything else (a character whose bytes would join
// its neighbour's, text that is not well-formed UTF-8, characters beyond
// U+FFFF) takes the whole way.
struct Direction {
  unsigned from, to;
  std::string (*tableBytes)(std::string_view);
  bool (*encodedAlone)(std::string_view);           // the table walk reads it as one unit
  bool (*decodedUnits)(std::string_view, size_t&);  // whole units of the decoding walk
};

bool validBig5Trail(unsigned char t) { return (t >= 64 && t <= 126) || (t >= 161 && t <= 254); }

bool gbAlone(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  return (b.size() == 1 && u(0) < 0x81) || (b.size() == 2 && u(0) >= 0x81 && u(1) != 0x7F);
}

bool big5Alone(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  return (b.size() == 1 && u(0) < 0x80) || (b.size() == 2 && u(0) > 0x80 && validBig5Trail(u(1)));
}

// A byte above `single` starts a pair (the fix-up walk and the decoder agree
// on that for these code pages).
bool units(std::string_view b, unsigned char single, size_t& n) {
  n = 0;
  for (size_t i = 0; i < b.size(); ++n) {
    if (static_cast<unsigned char>(b[i]) <= single) {
      ++i;
    } else {
      if (i + 1 >= b.size()) return false;
      i += 2;
    }
  }
  return true;
}
bool big5Units(std::string_view b, size_t& n) { return units(b, 0x80, n); }
bool gbUnits(std::string_view b, size_t& n) { return units(b, 0x80, n); }

const Direction kGbToBig5{kCodePageGbk, kCodePageBig5, &TableGBToBig5Bytes, &gbAlone, &big5Units};
const Direction kBig5ToGb{kCodePageBig5, kCodePageGbk, &TableBig5ToGBBytes, &big5Alone, &gbUnits};

class CharMemo {
 public:
  explicit CharMemo(const Direction& d) : d_(d), slots_(new std::atomic<uint64_t>[kSlots]) {
    clear();
  }

  // Empty when the text must take the whole way.
  std::optional<std::string> convert(std::string_view text, uint64_t generation) {
    {
      std::lock_guard lock(mu_);
      const ConversionFixup* fixup = conversionFixup();
      if (generation != generation_ || fixup != fixup_) {
        clear();
        generation_ = generation;
        fixup_ = fixup;
      }
    }
    std::string out;
    out.reserve(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
      unsigned c = p[i];
      if (c < 0x80) {
        ++i;
      } else if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
        c = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
        i += 2;
      } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                 (p[i + 2] & 0xC0) == 0x80) {
        c = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
        i += 3;
      } else {
        return std::nullopt;
      }
      uint64_t v = slots_[c].load(std::memory_order_relaxed);
      if (v == kUnknown) {
        v = work(static_cast<char16_t>(c));
        slots_[c].store(v, std::memory_order_relaxed);
      }
      if (v == kNotAlone) return std::nullopt;
      const auto len = static_cast<size_t>((v & 0xFF) - 1);
      char bytes[8];
      for (size_t k = 0; k < len; ++k) bytes[k] = static_cast<char>(v >> (8 * (k + 1)));
      out.append(bytes, len);
    }
    return out;
  }

 private:
  static constexpr size_t kSlots = 0x10000;
  static constexpr uint64_t kUnknown = 0, kNotAlone = ~uint64_t{0};

  // The whole way for one character; kNotAlone when its bytes are not
  // whole units, so that text holding it is not converted by parts.
  uint64_t work(char16_t c) const {
    std::string encoded = wideToMultiByte(d_.from, std::u16string_view(&c, 1));
    if (!d_.encodedAlone(encoded)) return kNotAlone;
    std::string converted = d_.tableBytes(encoded);
    size_t expected = 0;
    if (!d_.decodedUnits(converted, expected)) return kNotAlone;
    std::u16string wide = multiByteToWide(d_.to, converted);
    if (wide.size() != expected) return kNotAlone;
    for (char16_t w : wide)
      if (w >= 0xD800 && w < 0xE000) return kNotAlone;
    std::string r = utf16ToUtf8(wide);
    if (r.size() > 7) return kNotAlone;
    uint64_t v = r.size() + 1;
    for (size_t k = 0; k < r.size(); ++k)
      v |= static_cast<uint64_t>(static_cast<unsigned char>(r[k])) << (8 * (k + 1));
    return v;
  }

  void clear() {
    for (size_t i = 0; i < kSlots; ++i) slots_[i].store(kUnknown, std::memory_order_relaxed);
  }

  const Direction& d_;
  std::unique_ptr<std::atomic<uint64_t>[]> slots_;
  std::mutex mu_;
  uint64_t generation_ = ~uint64_t{0};
  const ConversionFixup* fixup_ = nullptr;
};

// The table's generation when it is loaded (the whole way shows the notice
// when it is not).
std::optional<uint64_t> loadedGeneration() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.loaded) return std::nullopt;
  return s.generation;
}

std::string wholeWay(const Direction& d, std::string_view text) {
  std::string legacy = wideToMultiByte(d.from, utf8ToUtf16(text));
  return utf16ToUtf8(multiByteToWide(d.to, d.tableBytes(legacy)));
}

std::string convertUtf8(const Direction& d, CharMemo& memo, std::string_view text) {
  if (auto g = loadedGeneration())
    if (auto r = memo.convert(text, *g)) return std::move(*r);
  return wholeWay(d, text);
}

}  // namespace

std::string TableGBToBig5(std::string_view text) {
  static CharMemo memo(kGbToBig5);
  return convertUtf8(kGbToBig5, memo, text);
}

std::string TableBig5ToGB(std::string_view text) {
  static CharMemo memo(kBig5ToGb);
  return convertUtf8(kBig5ToGb, memo, text);
}

}  // namespace kv
