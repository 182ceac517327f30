#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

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
#include <utility>
#include <vector>

#include "platform/data/mem_table.h"

// What every benchmark program here shares: timing a part of an iteration, running the layer's
// work beside its baseline's, tables of random records, and counting heap bytes. A benchmark
// program includes this header from one source file, which so defines its counting operator new and
// delete.

namespace bench_support {

// The page faults the process has taken: nearly all of them, in these programs, first touches
// of fresh memory.
inline long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The page faults taken inside Seconds, summed.
inline long g_measured_faults = 0;

inline double Seconds(const std::function<void()>& work) {
  const long faults = PageFaults();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  g_measured_faults += PageFaults() - faults;
  return std::chrono::duration<double>(end - start).count();
}

// What the first touch of a fresh 4 KiB page costs on this machine, in seconds, timed once over
// 64 MiB.
inline double FreshPageSeconds() {
  static const double seconds = [] {
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (memory == MAP_FAILED) return 0.0;
    auto* bytes = static_cast<volatile char*>(memory);
    const double taken = Seconds([&] {
      for (std::size_t at = 0; at < kBytes; at += 4096) bytes[at] = 1;
    });
    munmap(memory, kBytes);
    return taken / (kBytes / 4096);
  }();
  return seconds;
}

// The first call's ratio where a fresh page costs `page_seconds` rather than what it costs here:
// each side's time with its fresh pages priced so. Machines differ most in this (a virtual
// machine's page fault may cost ten times a bare one's), and a person meets it at every start.
inline double FirstRatioAt(double page_seconds, double layer, long layer_pages, double baseline,
                           long baseline_pages) {
  const double extra = page_seconds - FreshPageSeconds();
  return (layer + extra * static_cast<double>(layer_pages)) /
         (baseline + extra * static_cast<double>(baseline_pages));
}

// Runs the layer's work and the baseline's once per iteration, each returning the seconds its
// measured part took (set-up is left out), and reports the layer's time as the iteration's and
// two ratios of the layer's time to the baseline's: of the first iteration (`first_ratio`), how
// a person meets the work, the first call in a process; and of the others (`ratio`, warm; the
// first's when there is one iteration). Before each side of the first iteration the heap gives
// its free memory back to the system, so that each side's first touch is of fresh memory, as in
// a fresh process, whichever ran before it; run a row alone (--benchmark_filter) for a process
// of its own. The first iteration's fresh pages are reported too (`first_pages`,
// `first_baseline_pages`), with the first ratio they would give where a fresh page costs 11 µs
// and 30 µs (`first_at_11us`, `first_at_30us`).
inline void Compare(benchmark::State& state, const std::function<double()>& layer,
                    const std::function<double()>& baseline) {
  double layer_seconds = 0;
  double baseline_seconds = 0;
  double first_layer = 0;
  double first_baseline = 0;
  long layer_pages = 0;
  long baseline_pages = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) malloc_trim(0);
    const long before_layer = g_measured_faults;
    const double seconds = layer();
    if (first) malloc_trim(0);
    const long before_baseline = g_measured_faults;
    const double baseline_once = baseline();
    if (first) {
      first_layer = seconds;
      first_baseline = baseline_once;
      layer_pages = before_baseline - before_layer;
      baseline_pages = g_measured_faults - before_baseline;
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
  state.counters["first_pages"] = static_cast<double>(layer_pages);
  state.counters["first_baseline_pages"] = static_cast<double>(baseline_pages);
  for (const auto& [name, page_seconds] : {std::pair{"first_at_11us", 11e-6},
                                           std::pair{"first_at_30us", 30e-6}}) {
    state.counters[name] =
        FirstRatioAt(page_seconds, first_layer, layer_pages, first_baseline, baseline_pages);
  }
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
