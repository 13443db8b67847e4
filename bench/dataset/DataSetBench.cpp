// Client dataset engine against plain C++ doing the same work, in one run:
//   load      100,000 heads with 5 nested lines each from packet bytes
//             (reference: decoding the same bytes into a DataPacket only);
//   sort      100,000 rows by a 20-character text field
//             (reference: std::stable_sort of the same strings; the paired
//             benchmark reports the ratio of each round, target <= 1.2);
//   memory    those rows in the dataset against the raw bytes of their values;
//   walk      every row, every field read as a variant
//             (reference: the same values in a vector of structs).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"

namespace {

using namespace kv;

// kHeads and kLines shape the nested document. Each load iteration handles 100,000 heads plus
// 100,000 × 5 lines, which is 600,000 rows.
constexpr int kHeads = 100000;
constexpr int kLines = 5;
constexpr int kRows = 100000;

// Each character is drawn from the 36 letters and digits. Using sizeof chars - 1 leaves out the
// terminating NUL so it is never picked. A seeded generator gives the same text on every run.
std::string randomText(std::mt19937& rng, size_t n) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(n, ' ');
  for (auto& c : s) c = chars[rng() % (sizeof chars - 1)];
  return s;
}

// The nested packet is built and serialized once, on the first call. Later calls return the same
// bytes, so building the packet is never inside a timed loop. Seed 1 makes every run produce the
// same keys and texts.
const std::vector<uint8_t>& documentBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::mt19937 rng(1);
    DataPacket pk;
    FieldDef body{"qryBody", FieldType::DataSet, 0, 0, {}};
    body.children = {
        {"CD001", FieldType::String, 20, AttrKey, {}}, {"CD002", FieldType::String, 4, AttrKey, {}},
        {"CD003", FieldType::String, 20, 0, {}},       {"CD004", FieldType::Float, 0, 0, {}},
        {"CD005", FieldType::String, 8, 0, {}},        {"FLAG", FieldType::Float, 0, 0, {}}};
    pk.fields = {{"CC001", FieldType::String, 20, AttrKey, {}},
                 {"CC002", FieldType::String, 4, AttrKey, {}},
                 {"CC003", FieldType::String, 255, 0, {}},
                 {"CREATE_DATE", FieldType::String, 17, 0, {}},
                 {"FLAG", FieldType::Float, 0, 0, {}},
                 body};
    pk.rows.reserve(kHeads);
    for (int h = 0; h < kHeads; ++h) {
      PacketRow r;
      std::string key = randomText(rng, 20);
      // The six values follow the six head fields in order. The slot for qryBody is an empty
      // Variant because the lines travel in nested instead.
      r.values = {
          Variant(key), Variant("G001"), Variant(randomText(rng, 30)), Variant("20240101120000000"),
          Variant(1.0), Variant()};
      // There is one nested slot per DataSet field. The head has only qryBody, so its lines go
      // into nested[0].
      r.nested.emplace_back();
      for (int l = 0; l < kLines; ++l) {
        PacketRow line;
        // Each line repeats its head's key in CD001 and "G001" in CD002, matching the head's two
        // key fields. CD004 gets 1.5 × l, so the five lines hold 0, 1.5, 3, 4.5 and 6.
        line.values = {Variant(key),     Variant("G001"),     Variant(randomText(rng, 20)),
                       Variant(1.5 * l), Variant("20240101"), Variant(1.0)};
        r.nested[0].push_back(std::move(line));
      }
      pk.rows.push_back(std::move(r));
    }
    return pk.serialize();
  }();
  return bytes;
}

// Only loadFromBytes and recordCount are timed. The heap figure is read with timing paused. It
// covers the whole process heap, including the shared packet bytes, divided by 600,000 rows.
// heapPerRow is overwritten each round, so the last of the 3 iterations is the one reported.
void BM_LoadNestedPacket(benchmark::State& state) {
  const auto& bytes = documentBytes();
  double heapPerRow = 0;
  for (auto _ : state) {
    ClientDataSet ds("cdsMain");
    ds.loadFromBytes(bytes);
    benchmark::DoNotOptimize(ds.recordCount());
    state.PauseTiming();
    malloc_trim(0);
    heapPerRow = static_cast<double>(mallinfo2().uordblks) / (kHeads * (1 + kLines));
    ds.close();  // freeing is not loading
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHeads * (1 + kLines));
  state.counters["bytes"] = static_cast<double>(bytes.size());
  // Whole heap while loaded (packet bytes included), per head or line row.
  state.counters["heap_bytes_per_row"] = heapPerRow;
}
BENCHMARK(BM_LoadNestedPacket)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference decodes the bytes without building a dataset. pk is reset while timing is paused,
// the way close() is kept out of the load benchmark.
void BM_LoadNestedPacket_ReferenceDecodeOnly(benchmark::State& state) {
  const auto& bytes = documentBytes();
  for (auto _ : state) {
    DataPacket pk = DataPacket::deserialize(bytes);
    benchmark::DoNotOptimize(pk.rows.size());
    state.PauseTiming();
    pk = DataPacket();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHeads * (1 + kLines));
}
BENCHMARK(BM_LoadNestedPacket_ReferenceDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- flat rows

struct PlainRow {
  int32_t id;
  std::string code;  // 20 characters
  std::string name;  // 30 characters
  double qty;
  // The date field holds 45000 + i % 365 as a plain number. Variant::dateTime wraps it wherever a
  // Variant is made from it.
  double date;
  double flag;
};

// The rows are built once with seed 2. Field id is the row index, qty is i × 0.5, date cycles over
// 365 values and flag is 1. The flat packet, the stable-sort reference and the struct references
// all read these rows, so both sides of each pair work on identical values.
const std::vector<PlainRow>& plainRows() {
  static const std::vector<PlainRow> rows = [] {
    std::mt19937 rng(2);
    std::vector<PlainRow> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
      out.push_back({i, randomText(rng, 20), randomText(rng, 30), i * 0.5, 45000.0 + i % 365, 1});
    return out;
  }();
  return rows;
}

// Only value bytes are counted: 4 for id, 20 + 30 text characters and 3 × 8 for the doubles. That
// gives 78 for every row, so the integer division also gives 78.
size_t rawBytesPerRow() {
  size_t total = 0;
  for (const auto& r : plainRows())
    total +=
        sizeof r.id + r.code.size() + r.name.size() + sizeof r.qty + sizeof r.date + sizeof r.flag;
  return total / kRows;
}

// Each call builds a new packet from plainRows. ID is the key field, and NAME is declared 40 wide
// for 30-character values.
DataPacket flatPacket() {
  DataPacket pk;
  pk.fields = {{"ID", FieldType::Integer, 0, AttrKey, {}}, {"CODE", FieldType::String, 20, 0, {}},
               {"NAME", FieldType::String, 40, 0, {}},     {"QTY", FieldType::Float, 0, 0, {}},
               {"DATE", FieldType::DateTime, 0, 0, {}},    {"FLAG", FieldType::Float, 0, 0, {}}};
  pk.rows.reserve(kRows);
  for (const auto& r : plainRows()) {
    PacketRow row;
    row.values = {Variant(r.id),  Variant(r.code),           Variant(r.name),
                  Variant(r.qty), Variant::dateTime(r.date), Variant(r.flag)};
    pk.rows.push_back(std::move(row));
  }
  return pk;
}

// The sort and walk benchmarks share one dataset, loaded on first use. The active() check keeps
// later calls from loading it again. The sort benchmarks set the index names back to "" when they
// finish.
ClientDataSet& flatDataSet() {
  static ClientDataSet ds("cdsFlat");
  if (!ds.active()) ds.loadFromPacket(flatPacket());
  return ds;
}

// Clearing the index names before setting CODE makes each iteration build the CODE order again
// rather than keep the previous one.
void BM_SortByText(benchmark::State& state) {
  ClientDataSet& ds = flatDataSet();
  for (auto _ : state) {
    ds.setIndexFieldNames("");
    ds.setIndexFieldNames("CODE");
    benchmark::DoNotOptimize(ds.recNo());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  ds.setIndexFieldNames("");
}
BENCHMARK(BM_SortByText)->Unit(benchmark::kMillisecond);

// Copying the 100,000 codes is paused, so only std::stable_sort is timed.
void BM_SortByText_ReferenceStableSort(benchmark::State& state) {
  std::vector<std::string> codes;
  for (auto _ : state) {
    state.PauseTiming();
    codes.clear();
    for (const auto& r : plainRows()) codes.push_back(r.code);
    state.ResumeTiming();
    std::stable_sort(codes.begin(), codes.end());
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortByText_ReferenceStableSort)->Unit(benchmark::kMillisecond);

// The two sorts above in paired rounds (the engine, then std::stable_sort of
// the same strings, in each round): the ratio of each round, min and median.
// Shared machines make only the ratios of one round comparable; the times
// are the thread's CPU time, so waiting for a core does not count.
double threadSeconds() {
  // This clock counts CPU time used by the calling thread alone. For example, 2 s and 500,000,000
  // ns become 2.5.
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In each of the 15 rounds the engine sort and then the stable_sort are timed on thread CPU time.
// The copy into codes stays outside both intervals. After sorting the ratios, index size / 2 is 7
// of 15, which is the median.
void BM_SortByText_PairedRatio(benchmark::State& state) {
  ClientDataSet& ds = flatDataSet();
  std::vector<double> ratios;
  std::vector<std::string> codes;
  for (auto _ : state) {
    ds.setIndexFieldNames("");
    double t0 = threadSeconds();
    ds.setIndexFieldNames("CODE");
    double t1 = threadSeconds();
    benchmark::DoNotOptimize(ds.recNo());
    codes.clear();
    for (const auto& r : plainRows()) codes.push_back(r.code);
    double t2 = threadSeconds();
    std::stable_sort(codes.begin(), codes.end());
    double t3 = threadSeconds();
    benchmark::DoNotOptimize(codes.data());
    // The engine time is divided by the reference time. For example, 0.012 s against 0.010 s gives
    // 1.2, which sits exactly at the target.
    ratios.push_back((t1 - t0) / (t3 - t2));
  }
  ds.setIndexFieldNames("");
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["rounds"] = static_cast<double>(ratios.size());
}
BENCHMARK(BM_SortByText_PairedRatio)->Unit(benchmark::kMillisecond)->Iterations(15);

// Heap growth of loading the rows, against the raw bytes of their values.
void BM_MemoryPerRow(benchmark::State& state) {
  // The packet is built before the loop so its memory is already counted in before.
  DataPacket pk = flatPacket();
  double perRow = 0;
  for (auto _ : state) {
    malloc_trim(0);
    // uordblks is the number of bytes in allocated heap blocks. after - before is therefore the
    // dataset's growth, spread over 100,000 rows.
    size_t before = mallinfo2().uordblks;
    auto* ds = new ClientDataSet("cdsMem");
    ds->loadFromPacket(pk);
    size_t after = mallinfo2().uordblks;
    perRow = static_cast<double>(after - before) / kRows;
    state.PauseTiming();
    delete ds;
    state.ResumeTiming();
  }
  const double raw = static_cast<double>(rawBytesPerRow());
  state.counters["dataset_bytes_per_row"] = perRow;
  state.counters["raw_bytes_per_row"] = raw;
  // With raw = 78, the budget is 2 × 78 + 64 = 220 bytes per row.
  state.counters["budget_bytes_per_row"] = 2 * raw + 64;
  state.counters["ratio_to_raw"] = perRow / raw;
}
BENCHMARK(BM_MemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// Copying plainRows into a new vector measures the elements plus whatever the strings allocate.
// This gives a plain-struct figure to set beside dataset_bytes_per_row.
void BM_MemoryPerRow_ReferencePlainStructs(benchmark::State& state) {
  double perRow = 0;
  for (auto _ : state) {
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    auto* rows = new std::vector<PlainRow>(plainRows());
    size_t after = mallinfo2().uordblks;
    perRow = static_cast<double>(after - before) / kRows;
    state.PauseTiming();
    delete rows;
    state.ResumeTiming();
  }
  state.counters["bytes_per_row"] = perRow;
  state.counters["raw_bytes_per_row"] = static_cast<double>(rawBytesPerRow());
}
BENCHMARK(BM_MemoryPerRow_ReferencePlainStructs)->Unit(benchmark::kMillisecond)->Iterations(1);

// The field pointers are copied once, outside the loop. Adding each value's type to sink keeps the
// reads from being optimized away. The cursor runs from first() to eof through next().
void BM_WalkAllFields(benchmark::State& state) {
  ClientDataSet& ds = flatDataSet();
  std::vector<Field*> fields(ds.fields().begin(), ds.fields().end());
  for (auto _ : state) {
    size_t sink = 0;
    for (ds.first(); !ds.eof(); ds.next())
      for (Field* f : fields) {
        Variant v = f->value();
        sink += static_cast<size_t>(v.type());
      }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkAllFields)->Unit(benchmark::kMillisecond);

// The same six Variants per row are built straight from the structs, with no dataset cursor or
// field lookup involved.
void BM_WalkAllFields_ReferenceVariantsFromStructs(benchmark::State& state) {
  const auto& rows = plainRows();
  for (auto _ : state) {
    size_t sink = 0;
    for (const auto& r : rows) {
      Variant vs[] = {Variant(r.id),  Variant(r.code),           Variant(r.name),
                      Variant(r.qty), Variant::dateTime(r.date), Variant(r.flag)};
      for (const auto& v : vs) sink += static_cast<size_t>(v.type());
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkAllFields_ReferenceVariantsFromStructs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
