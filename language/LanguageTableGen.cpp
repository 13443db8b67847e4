// Writes the `Language` table file: for every Big5 pair the GB code of its
// simplified form, then for every GB pair the Big5 code of its traditional
// form, each found by decoding the pair with iconv, converting the character
// with OpenCC and encoding it in the other code page. A pair without a
// single-pair counterpart gets code 0000, which sends the converter to its
// platform fallback.
//
// Usage: kvlangtable <output file>

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <opencc/SimpleConverter.hpp>
#include <string>

#include "language/LanguageTableIndex.h"

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Whole input or nothing.
  bool run(const std::string& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    out.resize(out.size() - dstLeft);
    return srcLeft == 0;
  }

 private:
  iconv_t cd_;
};

std::string hex4(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", code & 0xFFFF);
  return buf;
}

// Code of the counterpart pair, 0 when there is none.
int counterpart(int lead, int trail, Iconv& decode, const opencc::SimpleConverter& script,
                Iconv& encode) {
  std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
  std::string utf8, converted, bytes;
  if (!decode.run(pair, utf8) || utf8.empty()) return 0;
  try {
    converted = script.Convert(utf8);
  } catch (...) {
    return 0;
  }
  if (!encode.run(converted, bytes) || bytes.size() != 2) return 0;
  return (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kv::langtable;
  if (argc != 2) {
    std::cerr << "usage: kvlangtable <output file>\n";
    return 2;
  }
  Iconv fromBig5("UTF-8", "CP950"), toGb("CP936", "UTF-8");
  Iconv fromGb("UTF-8", "CP936"), toBig5("CP950", "UTF-8");
  if (!fromBig5.ok() || !toGb.ok() || !fromGb.ok() || !toBig5.ok()) {
    std::cerr << "kvlangtable: iconv lacks CP936 or CP950\n";
    return 1;
  }
  std::unique_ptr<opencc::SimpleConverter> t2s, s2t;
  try {
    t2s = std::make_unique<opencc::SimpleConverter>("t2s.json");
    s2t = std::make_unique<opencc::SimpleConverter>("s2t.json");
  } catch (const std::exception& e) {
    std::cerr << "kvlangtable: OpenCC: " << e.what() << "\n";
    return 1;
  }

  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::cerr << "kvlangtable: cannot write " << tmp << "\n";
      return 1;
    }
    int lead = 0, trail = 0;
    out << "[BIG5]\n";
    for (int i = 0; i < kBig5Count; ++i) {
      big5Pair(i, lead, trail);
      out << "BIG5" << hex4((lead << 8) | trail) << "=$"
          << hex4(counterpart(lead, trail, fromBig5, *t2s, toGb)) << "\n";
    }
    out << "[GB]\n";
    for (int i = 0; i < kGbCount; ++i) {
      gbPair(i, lead, trail);
      // Indexes between the reach of the formulas keep their place with 0.
      int code = gbIndex(lead, trail) == i ? counterpart(lead, trail, fromGb, *s2t, toBig5) : 0;
      out << "GB" << hex4((lead << 8) | trail) << "=$" << hex4(code) << "\n";
    }
    if (!out.flush()) {
      std::cerr << "kvlangtable: write failed\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::cerr << "kvlangtable: cannot rename to " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
