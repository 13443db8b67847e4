// Code-page conversions against iconv used directly, with and without the
// Big5 fix-ups; rounding against the naive formula.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cmath>
#include <string>

#include "platform/CodePage.h"
#include "platform/Variant.h"
#include "services/Big5Fixup.h"
#include "services/NumberUtils.h"

namespace {

// The unit is appended whole until the string holds at least 8192 UTF-16 units, so the length can
// pass 8192 by part of a unit.
std::u16string sampleWide() {
  std::u16string unit = u"物料清单元件组 BOM component group 中文繁體 0123456789 ";
  std::u16string s;
  while (s.size() < 8192) s += unit;
  return s;
}

// The text is built once and shared, so every benchmark converts the same text.
const std::u16string& wide() {
  static const std::u16string w = sampleWide();
  return w;
}

// The text is encoded to code page 936 (GBK) before the loop, so the loop times only decoding.
// Bytes processed counts the GBK input.
void BM_GbkToWide_Ours(benchmark::State& state) {
  std::string gbk = kv::wideToMultiByte(936, wide());
  for (auto _ : state) benchmark::DoNotOptimize(kv::multiByteToWide(936, gbk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}
BENCHMARK(BM_GbkToWide_Ours);

void BM_GbkToWide_RawIconv(benchmark::State& state) {
  std::string gbk = kv::wideToMultiByte(936, wide());
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  std::u16string out(gbk.size() + 1, u'\0');
  for (auto _ : state) {
    // The pointers and counts are reset on each iteration because iconv advances them. oLeft
    // counts bytes, which is why it is twice the number of UTF-16 units.
    char* in = gbk.data();
    size_t inLeft = gbk.size();
    char* o = reinterpret_cast<char*>(out.data());
    size_t oLeft = out.size() * 2;
    iconv(cd, &in, &inLeft, &o, &oLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}
BENCHMARK(BM_GbkToWide_RawIconv);

void BM_Big5ToBytes(benchmark::State& state) {
  const bool fixup = state.range(0) != 0;
  // The argument changes only the system code page that is set before Big5FixupStart. Both
  // variants convert to 950, and the page is set back to 0 afterwards.
  kv::setSystemCodePage(fixup ? 950 : 936);
  kv::Big5FixupStart();
  for (auto _ : state) benchmark::DoNotOptimize(kv::wideToMultiByte(950, wide()));
  kv::Big5FixupStop();
  kv::setSystemCodePage(0);
  state.SetLabel(fixup ? "with fix-up" : "without fix-up");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * wide().size()));
}
BENCHMARK(BM_Big5ToBytes)->Arg(0)->Arg(1);

// The UTF-8 bytes go through multiByteToWide with code page 0, and are measured against the
// utf8ToUtf16 helper below.
void BM_Utf8ToWide_Ours(benchmark::State& state) {
  std::string utf8 = kv::utf16ToUtf8(wide());
  for (auto _ : state) benchmark::DoNotOptimize(kv::multiByteToWide(0, utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_Utf8ToWide_Ours);

void BM_Utf8ToWide_VariantHelper(benchmark::State& state) {
  std::string utf8 = kv::utf16ToUtf8(wide());
  for (auto _ : state) benchmark::DoNotOptimize(kv::utf8ToUtf16(utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_Utf8ToWide_VariantHelper);

void BM_RoundTo(benchmark::State& state) {
  double v = 2.675;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::RoundTo(2, v));
    // Each call sees a new value, starting at 2.675 and going up by 0.001 each time.
    v += 0.001;
  }
}
BENCHMARK(BM_RoundTo);

void BM_RoundNaive(benchmark::State& state) {
  double v = 2.675;
  for (auto _ : state) {
    // In doubles, 2.675 × 100 is 267.49999999999997, so this formula gives 2.67 for the first
    // value.
    benchmark::DoNotOptimize(std::round(v * 100) / 100);
    v += 0.001;
  }
}
BENCHMARK(BM_RoundNaive);

}  // namespace

BENCHMARK_MAIN();
