#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/mem_table.h"

// What every benchmark program here shares: timing a part of an iteration, running the layer's
// work beside its baseline's, tables of random records, and counting heap bytes. A benchmark
// program includes this header from one source file, which so defines its counting operator new and
// delete.

namespace bench_support {

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the layer's work and the baseline's once per iteration, each returning the seconds its
// measured part took (set-up is left out), and reports the layer's time as the iteration's and
// two ratios of the layer's time to the baseline's: of the first iteration (`first_ratio`), how
// a person meets the work, the first call in a process; and of the others (`ratio`, warm; the
// first's when there is one iteration). Before each side of the first iteration the heap gives
// its free memory back to the system, so that each side's first touch is of fresh memory, as in
// a fresh process, whichever ran before it; run a row alone (--benchmark_filter) for a process
// of its own.
inline void Compare(benchmark::State& state, const std::function<double()>& layer,
                    const std::function<double()>& baseline) {
  double layer_seconds = 0;
  double baseline_seconds = 0;
  double first_layer = 0;
  double first_baseline = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) malloc_trim(0);
    const double seconds = layer();
    if (first) malloc_trim(0);
    const double baseline_once = baseline();
    if (first) {
      first_layer = seconds;
      first_baseline = baseline_once;
    } else {
      layer_seconds += seconds;
      baseline_seconds += baseline_once;
    }
    first = false;
    state.SetIterationTime(seconds);
  }
  if (state.iterations() == 1) {
    layer_seconds = first_layer;
    baseline_seconds = first_baseline;
  }
  state.counters["ratio"] = layer_seconds / baseline_seconds;
  state.counters["first_ratio"] = first_layer / first_baseline;
  const auto warm =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations() - 1, 1));
  state.counters["baseline_ms"] = 1e3 * baseline_seconds / warm;
}

// A table's records as plain packed columns, for the baselines: the integers, and the texts
// one after another with each one's end.
struct RawColumns {
  std::vector<std::int32_t> ids;
  std::string text;
  std::vector<std::uint32_t> ends;

  std::string_view Name(std::size_t r) const {
    const std::uint32_t begin = r == 0 ? 0 : ends[r - 1];
    return std::string_view(text).substr(begin, ends[r] - begin);
  }
  // A plain scan of the packed text for `wanted`.
  std::size_t Find(std::string_view wanted) const {
    std::uint32_t begin = 0;
    for (std::size_t r = 0; r < ends.size(); ++r) {
      if (std::string_view(text.data() + begin, ends[r] - begin) == wanted) return r;
      begin = ends[r];
    }
    return ends.size();
  }
};

// A name of 8 to 12 random lower-case letters.
inline std::string RandomName(std::mt19937& random) {
  std::string name(8 + random() % 5, ' ');
  for (char& c : name) c = static_cast<char>('a' + random() % 26);
  return name;
}

// `records` records of random ids and random names, drawn from `seed`.
inline RawColumns RandomColumns(std::int64_t records, unsigned seed) {
  std::mt19937 random(seed);
  RawColumns raw;
  raw.ids.reserve(static_cast<std::size_t>(records));
  raw.ends.reserve(static_cast<std::size_t>(records));
  for (std::int64_t r = 0; r < records; ++r) {
    raw.ids.push_back(static_cast<std::int32_t>(random()));
    raw.text += RandomName(random);
    raw.ends.push_back(static_cast<std::uint32_t>(raw.text.size()));
  }
  return raw;
}

// An open in-memory table of fields id (integer) and nombre (text of 12), holding `raw`.
inline std::unique_ptr<platform::TMemTable> TableOf(const RawColumns& raw) {
  auto table = std::make_unique<platform::TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, 12);
  table->CreateDataSet();
  for (std::size_t r = 0; r < raw.ids.size(); ++r) table->AppendRecord({raw.ids[r], raw.Name(r)});
  return table;
}

// The heap bytes the program holds, as counted by its operator new and delete while counting is
// on (malloc's own statistics count freed chunks it keeps cached as in use).
inline std::int64_t g_heap_bytes = 0;
inline bool g_counting = false;

// Counts the heap bytes allocated and freed while it lives.
class HeapCount {
 public:
  HeapCount() : start_(g_heap_bytes) { g_counting = true; }
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  ~HeapCount() { g_counting = false; }
  double Bytes() const { return static_cast<double>(g_heap_bytes - start_); }

 private:
  std::int64_t start_;
};

}  // namespace bench_support

// The counting operator new and delete behind HeapCount: each counts the block's usable size.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (bench_support::g_counting) {
    bench_support::g_heap_bytes += static_cast<std::int64_t>(malloc_usable_size(block));
  }
  return block;
}
void operator delete(void* block) noexcept {
  if (block != nullptr && bench_support::g_counting) {
    bench_support::g_heap_bytes -= static_cast<std::int64_t>(malloc_usable_size(block));
  }
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
