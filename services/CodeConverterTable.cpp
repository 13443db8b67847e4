#include "services/CodeConverterTable.h"

#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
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

std::string TableGBToBig5(std::string_view text) {
  std::string gb = wideToMultiByte(kCodePageGbk, utf8ToUtf16(text));
  return utf16ToUtf8(multiByteToWide(kCodePageBig5, TableGBToBig5Bytes(gb)));
}

std::string TableBig5ToGB(std::string_view text) {
  std::string big5 = wideToMultiByte(kCodePageBig5, utf8ToUtf16(text));
  return utf16ToUtf8(multiByteToWide(kCodePageGbk, TableBig5ToGBBytes(big5)));
}

}  // namespace kv
