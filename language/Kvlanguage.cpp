// Simplified/traditional conversion with OpenCC. One converter per direction,
// created on first use and kept for the life of the process: building one
// loads its dictionaries, which costs far more than a typical conversion.

#include "language/Kvlanguage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

// There is one Engine per direction. preferred holds the choices recorded by SaveOrder and is
// guarded by orderMu, because the exported procedures can run on several threads.
struct Engine {
  opencc::ConverterPtr converter;
  std::mutex orderMu;
  std::map<std::string, std::string> preferred;  // character -> preferred form
};

// Debian ships the configs under /usr/share/opencc; OpenCC finds a bare name
// there itself, the full path is the second try for builds that do not.
opencc::ConverterPtr load(const char* config) {
  const std::string names[] = {config, std::string("/usr/share/opencc/") + config};
  for (const auto& name : names) {
    try {
      opencc::Config cfg;
      return cfg.NewFromFile(name);
    } catch (...) {
    }
  }
  // Returns nullptr when both names fail; callers then pass text through unchanged.
  return nullptr;
}

// Direction 0 loads s2t.json and direction 1 loads t2s.json. call_once loads each converter once,
// even when the first calls come at the same time. direction must be 0 or 1, because it indexes
// both arrays.
Engine& engine(int direction) {
  static Engine engines[2];
  static std::once_flag once[2];
  std::call_once(once[direction], [direction] {
    engines[direction].converter = load(direction == 0 ? "s2t.json" : "t2s.json");
  });
  return engines[direction];
}

// OpenCC works on NUL-terminated text; convert between embedded NULs so that
// binary-ish values keep their length.
std::string convert(int direction, std::string_view in) {
  const auto& conv = engine(direction).converter;
  if (!conv || in.empty()) return std::string(in);
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  size_t pos = 0;
  // Splits the input at each NUL: "ab\0cd" converts "ab", appends a NUL, then converts "cd". The
  // <= lets the part after the last NUL be handled. A trailing NUL is kept once, and the empty
  // remainder after it adds nothing. A chunk whose conversion throws is copied unchanged.
  while (pos <= in.size()) {
    size_t nul = in.find('\0', pos);
    if (nul == std::string_view::npos) nul = in.size();
    if (nul > pos) {
      try {
        out += conv->Convert(std::string(in.substr(pos, nul - pos)));
      } catch (...) {
        out.append(in.substr(pos, nul - pos));
      }
    }
    if (nul < in.size()) out.push_back('\0');
    pos = nul + 1;
  }
  return out;
}

// The returned pointer points into buffer, so it stays valid until buffer is next assigned.
const char* result(std::string& buffer, std::string value, size_t* resultLength) {
  buffer = std::move(value);
  if (resultLength) *resultLength = buffer.size();
  return buffer.c_str();
}

std::vector<std::string> candidates(int direction, const std::string& ch) {
  std::vector<std::string> forms;
  Engine& e = engine(direction);
  if (e.converter) {
    try {
      // The first dictionary in the chain that matches the character supplies all its values. An
      // error while searching leaves no forms, and then the character alone is returned.
      for (const auto& conversion : e.converter->GetConversionChain()->GetConversions()) {
        auto entry = conversion->GetDict()->Match(ch);
        if (!entry.IsNull()) {
          forms = entry.Get()->Values();
          break;
        }
      }
    } catch (...) {
      forms.clear();
    }
  }
  if (forms.empty()) forms.push_back(ch);
  std::lock_guard lock(e.orderMu);
  auto it = e.preferred.find(ch);
  // Moves the saved preference to the front and keeps the order of the rest: forms A, B, C with C
  // preferred become C, A, B. A preference no longer among the forms is ignored.
  if (it != e.preferred.end()) {
    auto f = std::find(forms.begin(), forms.end(), it->second);
    if (f != forms.end()) std::rotate(forms.begin(), f, f + 1);
  }
  return forms;
}

const char* candidateText(int direction, const char* ch, size_t length, size_t* resultLength) {
  thread_local std::string buffer;
  std::string key = ch ? std::string(ch, length) : std::string();
  // A null or zero-length character gives an empty result.
  if (key.empty()) return result(buffer, {}, resultLength);
  std::string joined;
  for (const auto& form : candidates(direction, key)) {
    if (!joined.empty()) joined.push_back('\t');
    joined += form;
  }
  return result(buffer, std::move(joined), resultLength);
}

}  // namespace

extern "C" {

// Converts with direction 0, simplified to traditional; BIG5toGB uses direction 1. Each procedure
// has its own thread-local buffer, so one's result is not overwritten by a call to the other.
__attribute__((visibility("default"))) const char* GBtoBIG5(const char* text, size_t length,
                                                            size_t* resultLength) {
  thread_local std::string buffer;
  return result(buffer, convert(0, text ? std::string_view(text, length) : std::string_view()),
                resultLength);
}

__attribute__((visibility("default"))) const char* BIG5toGB(const char* text, size_t length,
                                                            size_t* resultLength) {
  thread_local std::string buffer;
  return result(buffer, convert(1, text ? std::string_view(text, length) : std::string_view()),
                resultLength);
}

__attribute__((visibility("default"))) const char* GetBIG5Data(const char* character, size_t length,
                                                               size_t* resultLength) {
  return candidateText(0, character, length, resultLength);
}

__attribute__((visibility("default"))) const char* GetGBData(const char* character, size_t length,
                                                             size_t* resultLength) {
  return candidateText(1, character, length, resultLength);
}

__attribute__((visibility("default"))) int SaveOrder(int direction, const char* character,
                                                     const char* preferred) {
  if ((direction != 0 && direction != 1) || !character || !preferred || !*character) return 0;
  // candidates takes orderMu itself, so it must run before the lock below; locking first would
  // deadlock on the non-recursive mutex.
  auto forms = candidates(direction, character);
  if (std::find(forms.begin(), forms.end(), preferred) == forms.end()) return 0;
  Engine& e = engine(direction);
  std::lock_guard lock(e.orderMu);
  e.preferred[character] = preferred;
  return 1;
}

}  // extern "C"
