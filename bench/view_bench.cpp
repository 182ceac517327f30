// Views at scale: a table of random ids and names of 8 to 12 random letters, sorted, filtered,
// changed and walked under a sort, with a grid's selection read in view order. Each benchmark
// runs the layer's operation and, in the same process, a raw baseline written with the
// standard library alone, and reports `ratio`: the layer's time over the baseline's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"

namespace {

using bench_support::Compare;
using bench_support::HeapCount;
using bench_support::RawColumns;
using bench_support::Seconds;
using platform::TMemTable;

struct Fixture {
  RawColumns raw;
  std::unique_ptr<TMemTable> table;
};
Fixture& Shared(std::int64_t records) {
  static std::map<std::int64_t, Fixture> fixtures;
  Fixture& fixture = fixtures[records];
  if (!fixture.table) {
    fixture.raw = bench_support::RandomColumns(records, 17);
    fixture.table = bench_support::TableOf(fixture.raw);
  }
  return fixture;
}

std::vector<std::uint32_t> Rows(std::size_t n) {
  std::vector<std::uint32_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0u);
  return rows;
}

// The rows sorted by name, as the baselines' view.
std::vector<std::uint32_t> SortedByName(const RawColumns& raw) {
  std::vector<std::uint32_t> rows = Rows(raw.ids.size());
  std::ranges::stable_sort(
      rows, [&](std::uint32_t a, std::uint32_t b) { return raw.Name(a) < raw.Name(b); });
  return rows;
}

// A sort of the table by `names`, against std::stable_sort of the record numbers comparing the
// same values in the raw columns.
void BM_Sort(benchmark::State& state, const char* names) {
  Fixture& f = Shared(state.range(0));
  const bool by_name = names[0] == 'n';
  Compare(
      state,
      [&] {
        const double seconds = Seconds([&] { f.table->SetIndexFieldNames(names); });
        f.table->SetIndexFieldNames("");
        return seconds;
      },
      [&] {
        std::vector<std::uint32_t> rows = Rows(f.raw.ids.size());
        return Seconds([&] {
          if (by_name) {
            std::ranges::stable_sort(rows, [&](std::uint32_t a, std::uint32_t b) {
              return f.raw.Name(a) < f.raw.Name(b);
            });
          } else {
            std::ranges::stable_sort(rows, [&](std::uint32_t a, std::uint32_t b) {
              return f.raw.ids[a] < f.raw.ids[b];
            });
          }
          benchmark::DoNotOptimize(rows.data());
        });
      });
}

// 10^4 records selected at random, read in view order by range-for right after a sort (the
// first read makes the listing), against sorting their 10^4 view positions; and a second walk,
// against copying the sorted orders into bookmark-sized arrays.
void BM_ReadSelection(benchmark::State& state, bool again) {
  Fixture& f = Shared(state.range(0));
  platform::TDataSource source;
  source.SetDataSet(f.table.get());
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  std::mt19937 random(5);
  std::vector<std::uint32_t> chosen;
  for (int i = 0; i < 10'000; ++i) {
    chosen.push_back(static_cast<std::uint32_t>(random() % f.raw.ids.size()));
    f.table->GotoBookmark(f.table->BookmarkAt(chosen.back()));
    grid.SelectedRows().SetCurrentRowSelected(true);
  }
  std::ranges::sort(chosen);
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  const std::vector<std::uint32_t> sorted = SortedByName(f.raw);
  std::vector<std::uint32_t> position(sorted.size());
  for (std::uint32_t p = 0; p < sorted.size(); ++p) position[sorted[p]] = p;
  const auto walk = [&] {
    for (const platform::TBookmark& bookmark : grid.SelectedRows()) {
      benchmark::DoNotOptimize(bookmark);
    }
  };
  Compare(
      state,
      [&] {
        f.table->SetIndexFieldNames("nombre");
        if (again) walk();
        const double seconds = Seconds(walk);
        f.table->SetIndexFieldNames("");
        return seconds;
      },
      [&] {
        std::vector<std::uint32_t> positions;
        positions.reserve(chosen.size());
        if (!again) {
          return Seconds([&] {
            for (const std::uint32_t r : chosen) positions.push_back(position[r]);
            std::ranges::sort(positions);
            benchmark::DoNotOptimize(positions.data());
          });
        }
        for (const std::uint32_t r : chosen) positions.push_back(position[r]);
        std::ranges::sort(positions);
        return Seconds([&] {
          std::array<unsigned char, 17> bookmark{};
          for (const std::uint32_t p : positions) {
            const std::uint32_t order = sorted[p];
            std::memcpy(bookmark.data(), &order, sizeof order);
            benchmark::DoNotOptimize(bookmark);
          }
        });
      });
  f.table->First();
}

// Filtering the sorted view by a handler that keeps about every other record (by the id's last
// bit), reading the field it looked up once, against std::copy_if over the sorted record
// numbers calling the same std::function on the raw column.
void BM_Filter(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  const std::vector<std::uint32_t> sorted = SortedByName(f.raw);
  const std::function<bool(std::int32_t)> keeps = [](std::int32_t id) { return (id & 1) == 0; };
  platform::TField& id = f.table->FieldByName("id");
  f.table->SetOnFilterRecord(
      [&](platform::TDataSet&, bool& accept) { accept = keeps(id.AsInteger()); });
  f.table->SetIndexFieldNames("nombre");
  Compare(
      state,
      [&] {
        const double seconds = Seconds([&] { f.table->SetFiltered(true); });
        f.table->SetFiltered(false);
        return seconds;
      },
      [&] {
        std::vector<std::uint32_t> shown;
        return Seconds([&] {
          std::ranges::copy_if(sorted, std::back_inserter(shown),
                               [&](std::uint32_t r) { return keeps(f.raw.ids[r]); });
          benchmark::DoNotOptimize(shown.data());
        });
      });
  f.table->SetIndexFieldNames("");
  f.table->SetOnFilterRecord({});
}

// Lifting that filter with the sort kept, against sorting the table again.
void BM_LiftFilter(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  platform::TField& id = f.table->FieldByName("id");
  f.table->SetOnFilterRecord(
      [&](platform::TDataSet&, bool& accept) { accept = (id.AsInteger() & 1) == 0; });
  f.table->SetIndexFieldNames("nombre");
  Compare(
      state,
      [&] {
        f.table->SetFiltered(true);
        return Seconds([&] { f.table->SetFiltered(false); });
      },
      [&] {
        f.table->SetIndexFieldNames("");
        return Seconds([&] { f.table->SetIndexFieldNames("nombre"); });
      });
  f.table->SetIndexFieldNames("");
  f.table->SetOnFilterRecord({});
}

// 10^4 appends, or 10^4 edits of the sort key (GotoBookmark, Edit, set, Post), in a view sorted
// by name, against inserting into (and, for edits, erasing from) a std::multiset of (name,
// record number) holding every record.
void BM_Changes(benchmark::State& state, bool edits) {
  const std::int64_t records = state.range(0);
  const RawColumns raw = bench_support::RandomColumns(records, 23);
  std::mt19937 random(29);
  std::vector<std::string> names;
  std::vector<std::uint32_t> targets;
  for (int i = 0; i < 10'000; ++i) {
    names.push_back(bench_support::RandomName(random));
    targets.push_back(static_cast<std::uint32_t>(random() % records));
  }
  Compare(
      state,
      [&] {
        auto table = bench_support::TableOf(raw);
        table->SetIndexFieldNames("nombre");
        platform::TField& name = table->FieldByName("nombre");
        return Seconds([&] {
          for (std::size_t i = 0; i < names.size(); ++i) {
            const std::u16string wide(names[i].begin(), names[i].end());
            if (edits) {
              table->GotoBookmark(table->BookmarkAt(targets[i]));
              table->Edit();
              name.SetAsString(names[i]);
              table->Post();
            } else {
              table->AppendRecord({static_cast<std::int32_t>(i), wide});
            }
          }
        });
      },
      [&] {
        std::multiset<std::pair<std::string, std::uint32_t>> view;
        std::vector<std::multiset<std::pair<std::string, std::uint32_t>>::iterator> where;
        for (std::size_t r = 0; r < raw.ids.size(); ++r) {
          where.push_back(view.emplace(std::string(raw.Name(r)), static_cast<std::uint32_t>(r)));
        }
        return Seconds([&] {
          for (std::size_t i = 0; i < names.size(); ++i) {
            if (edits) {
              const std::uint32_t r = targets[i];
              view.erase(where[r]);
              where[r] = view.emplace(names[i], r);
            } else {
              view.emplace(names[i], static_cast<std::uint32_t>(raw.ids.size() + i));
            }
          }
        });
      });
}

// A walk of the sorted view (First/Next, reading both fields through fields looked up once),
// against walking the sorted record numbers reading the raw columns.
void BM_WalkView(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  const std::vector<std::uint32_t> sorted = SortedByName(f.raw);
  f.table->SetIndexFieldNames("nombre");
  platform::TField& id = f.table->FieldByName("id");
  platform::TField& name = f.table->FieldByName("nombre");
  Compare(
      state,
      [&] {
        return Seconds([&] {
          for (f.table->First(); !f.table->Eof(); f.table->Next()) {
            const std::string text = name.AsString();
            benchmark::DoNotOptimize(text.data());
            benchmark::DoNotOptimize(id.AsInteger());
          }
        });
      },
      [&] {
        return Seconds([&] {
          for (const std::uint32_t r : sorted) {
            const std::string text(f.raw.Name(r));
            benchmark::DoNotOptimize(text.data());
            benchmark::DoNotOptimize(f.raw.ids[r]);
          }
        });
      });
  f.table->SetIndexFieldNames("");
}

// The heap bytes a sorted view holds a record, once the sort is done.
void BM_ViewBytes(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  double bytes = 0;
  for (auto _ : state) {
    {
      const HeapCount count;
      f.table->SetIndexFieldNames("nombre");
      bytes = count.Bytes();
    }
    f.table->SetIndexFieldNames("");
  }
  state.counters["bytes_per_record"] = bytes / static_cast<double>(state.range(0));
}

// The peak memory of a process that builds the table, sorts it by name, filters it and selects
// 10^4 records, against one that does the same with the raw columns (std::stable_sort of the
// record numbers, std::copy_if, a vector of 10^4): each a run of view_peak, its own process.
void BM_PeakMemory(benchmark::State& state) {
  const auto peak = [&](const char* mode) {
    const std::string command =
        std::string(VIEW_PEAK_BINARY) + " " + mode + " " + std::to_string(state.range(0));
    FILE* pipe = popen(command.c_str(), "r");
    long kib = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%ld", &kib) != 1) state.SkipWithError("view_peak");
    if (pipe != nullptr) pclose(pipe);
    return static_cast<double>(kib);
  };
  double layer = 0;
  double raw = 0;
  for (auto _ : state) {
    layer = peak("layer");
    raw = peak("raw");
  }
  state.counters["ratio"] = layer / raw;
  state.counters["layer_mib"] = layer / 1024;
  state.counters["raw_mib"] = raw / 1024;
}

// Each iteration's set-up (a sort, a selection) takes longer than what it measures, so every
// benchmark runs a fixed few iterations; the figure is the ratio over them all.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  for (const std::int64_t size : {10'000, 1'000'000, 10'000'000}) b->Arg(size);
}
void ChangeSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  for (const std::int64_t size : {10'000, 1'000'000, 10'000'000}) b->Arg(size);
}
void OnceSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1);
  for (const std::int64_t size : {10'000, 1'000'000, 10'000'000}) b->Arg(size);
}

BENCHMARK_CAPTURE(BM_Sort, by_name, "nombre")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Sort, by_id, "id")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReadSelection, after_sort, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReadSelection, walk_again, true)->Apply(Sizes);
BENCHMARK(BM_Filter)->Apply(Sizes);
BENCHMARK(BM_LiftFilter)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Changes, appends, false)->Apply(ChangeSizes);
BENCHMARK_CAPTURE(BM_Changes, edits, true)->Apply(ChangeSizes);
BENCHMARK(BM_WalkView)->Apply(Sizes);
BENCHMARK(BM_ViewBytes)->Apply(OnceSizes);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1'000'000);

}  // namespace
