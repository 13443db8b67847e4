// 10 MB of simplified text: the language library against the opencc
// command-line tool on the same file, and the table converter against an
// iconv GBK → UTF-8 → Big5 round trip. Run: bin/language_bench
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/CodePage.h"
#include "platform/Variant.h"
#include "services/CodeConverterTable.h"
#include "services/Translator.h"

namespace {

constexpr size_t kTextBytes = 10u << 20;

const std::string& simplifiedText() {
  static const std::string text = [] {
    const std::string para =
        "组件群维护: 母件编号 CC001, 组件群 CC002, 备注 CC003. 元件品号、用量、生效日期与失效日期"
        "由单身记录; 保存时检查日期区间, 并把变更一次送到应用服务器。查询条件、排序与显示笔数"
        "可由使用者设定, 也可以导出到电子表格。\n";
    std::string t;
    t.reserve(kTextBytes + para.size());
    while (t.size() < kTextBytes) t += para;
    return t;
  }();
  return text;
}

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

const std::string& inputFile() {
  static const std::string path = [] {
    std::string p = tempPath("kv_bench_simplified.txt");
    std::ofstream(p, std::ios::binary) << simplifiedText();
    return p;
  }();
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Same work as the command-line tool: read the file, convert, write.
void BM_LibraryS2T_File(benchmark::State& state) {
  kv::TTranslator translator;
  const std::string in = inputFile(), out = tempPath("kv_bench_ours.txt");
  translator.GBtoBIG5("预热");  // dictionaries load once per process
  for (auto _ : state) {
    std::string converted = translator.GBtoBIG5(readAll(in));
    std::ofstream(out, std::ios::binary) << converted;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * simplifiedText().size()));
}
BENCHMARK(BM_LibraryS2T_File)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenccCommand_File(benchmark::State& state) {
  const std::string cmd =
      "opencc -c s2t.json -i " + inputFile() + " -o " + tempPath("kv_bench_cli.txt");
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("opencc command failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * simplifiedText().size()));
}
BENCHMARK(BM_OpenccCommand_File)->Unit(benchmark::kMillisecond)->Iterations(5);

// The table converter on the UTF-8 text (encode to GBK, table, decode Big5).
void BM_TableGBToBig5_Utf8(benchmark::State& state) {
  kv::LoadLanguageTable();
  for (auto _ : state) benchmark::DoNotOptimize(kv::TableGBToBig5(simplifiedText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * simplifiedText().size()));
}
BENCHMARK(BM_TableGBToBig5_Utf8)->Unit(benchmark::kMillisecond)->Iterations(5);

const std::string& gbkText() {
  static const std::string gbk =
      kv::wideToMultiByte(kv::kCodePageGbk, kv::utf8ToUtf16(simplifiedText()));
  return gbk;
}

// The table converter on the legacy bytes alone.
void BM_TableGBToBig5_Bytes(benchmark::State& state) {
  kv::LoadLanguageTable();
  for (auto _ : state) benchmark::DoNotOptimize(kv::TableGBToBig5Bytes(gbkText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbkText().size()));
}
BENCHMARK(BM_TableGBToBig5_Bytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// One pass; characters the target lacks are dropped (//IGNORE), as a
// plain round trip through the platform would lose them.
std::string iconvAll(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t before = srcLeft;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || srcLeft == before) break;
  }
  out.resize(out.size() - dstLeft);
  return out;
}

void BM_IconvGbkUtf8Big5(benchmark::State& state) {
  iconv_t toUtf8 = iconv_open("UTF-8", "CP936");
  iconv_t toBig5 = iconv_open("CP950//IGNORE", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(iconvAll(toBig5, iconvAll(toUtf8, gbkText())));
  iconv_close(toUtf8);
  iconv_close(toBig5);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbkText().size()));
}
BENCHMARK(BM_IconvGbkUtf8Big5)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
