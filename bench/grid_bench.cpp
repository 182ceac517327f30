// The grid a person uses, at scale: gestures over a table of random ids and names of 8 to 12
// random letters, and the window's pages read under a sort. Each benchmark runs the layer's
// gestures and, in the same process, a raw baseline written with the standard library alone,
// and reports `ratio` (warm) and `first_ratio` (the first call): the layer's time over the
// baseline's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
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
using platform::TShiftState;

const TShiftState kShift{platform::ssShift};
const TShiftState kCtrl{platform::ssCtrl};

// A table of random records with a grid of `rows` visible rows (dgMultiSelect) over it, and the
// record numbers sorted by name, as the baselines' view of a sort.
struct Fixture {
  RawColumns raw;
  std::unique_ptr<platform::TMemTable> table;
  platform::TDataSource source;
  platform::TDBGrid grid;
  std::vector<std::uint32_t> by_name;
};
Fixture& Shared(std::int64_t records) {
  static std::map<std::int64_t, Fixture> fixtures;
  Fixture& f = fixtures[records];
  if (!f.table) {
    f.raw = bench_support::RandomColumns(records, 17);
    f.table = bench_support::TableOf(f.raw);
    f.source.SetDataSet(f.table.get());
    f.grid.SetDataSource(&f.source);
    f.grid.SetOptions(f.grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    f.grid.SetVisibleRowCount(50);
    f.by_name.resize(f.raw.ids.size());
    std::iota(f.by_name.begin(), f.by_name.end(), 0u);
    std::ranges::stable_sort(
        f.by_name, [&](std::uint32_t a, std::uint32_t b) { return f.raw.Name(a) < f.raw.Name(b); });
  }
  return f;
}

// Makes the record at view place `place` current and the only one selected, by a click.
void ClickAt(Fixture& f, std::int64_t place) {
  f.grid.SetTopRow(static_cast<int>(place));
  f.grid.MouseDown(static_cast<int>(place - f.grid.TopRow()), {});
}

// A row read into strings, as the baselines read the raw columns.
struct RawRow {
  std::string id;
  std::string name;
};
void ReadRaw(const RawColumns& raw, std::uint32_t r, RawRow& row) {
  std::array<char, 12> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), raw.ids[r]).ptr;
  row.id.assign(digits.data(), end);
  row.name.assign(raw.Name(r));
}

// Shift+End from the first record in record order, against filling a vector with the orders.
void BM_ShiftEnd(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("");
  Compare(
      state,
      [&] {
        ClickAt(f, 0);
        return Seconds([&] { f.grid.KeyDown(platform::gkEnd, kShift); });
      },
      [&] {
        return Seconds([&] {
          std::vector<std::int64_t> orders(f.raw.ids.size());
          std::iota(orders.begin(), orders.end(), std::int64_t{0});
          benchmark::DoNotOptimize(orders.data());
        });
      });
  state.counters["selected"] = f.grid.SelectedRows().Count();
}

// Shift+click over 10^6 records of the view sorted by name, against taking those records'
// numbers from the sorted record numbers and sorting them.
void BM_ShiftClick(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("nombre");
  const std::int64_t span = std::min<std::int64_t>(1'000'000, state.range(0) / 2);
  const std::int64_t from = state.range(0) / 4;
  Compare(
      state,
      [&] {
        ClickAt(f, from);
        f.grid.SetTopRow(static_cast<int>(from + span - 1));
        const int row = static_cast<int>(from + span - 1 - f.grid.TopRow());
        return Seconds([&] { f.grid.MouseDown(row, kShift); });
      },
      [&] {
        return Seconds([&] {
          std::vector<std::uint32_t> numbers(f.by_name.begin() + from,
                                             f.by_name.begin() + from + span);
          std::ranges::sort(numbers);
          benchmark::DoNotOptimize(numbers.data());
        });
      });
  state.counters["selected"] = f.grid.SelectedRows().Count();
  f.table->SetIndexFieldNames("");
}

// Ctrl+clicks on 10^5 rows at random (each SetTopRow, then a Ctrl+click on the window's top
// row), against collecting the record numbers and sorting them once.
void BM_CtrlClicks(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("");
  std::mt19937 random(5);
  std::vector<int> places(100'000);
  for (int& place : places) place = static_cast<int>(random() % f.raw.ids.size());
  Compare(
      state,
      [&] {
        f.grid.SelectedRows().ClearAll();
        return Seconds([&] {
          for (const int place : places) {
            f.grid.SetTopRow(place);
            f.grid.MouseDown(0, kCtrl);
          }
        });
      },
      [&] {
        return Seconds([&] {
          std::vector<std::uint32_t> numbers;
          for (const int place : places) numbers.push_back(static_cast<std::uint32_t>(place));
          std::ranges::sort(numbers);
          benchmark::DoNotOptimize(numbers.data());
        });
      });
}

// VisibleRows of 50 rows at 1000 random places of the view sorted by name, against reading the
// same rows' two fields into strings from the raw columns by the sorted record numbers.
void BM_RandomPages(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("nombre");
  std::mt19937 random(7);
  std::vector<int> tops(1000);
  for (int& top : tops) top = static_cast<int>(random() % (f.raw.ids.size() - 50));
  Compare(
      state,
      [&] {
        return Seconds([&] {
          for (const int top : tops) {
            f.grid.SetTopRow(top);
            const std::vector<platform::TGridRow> rows = f.grid.VisibleRows();
            benchmark::DoNotOptimize(rows.data());
          }
        });
      },
      [&] {
        return Seconds([&] {
          for (const int top : tops) {
            std::vector<RawRow> rows(50);
            for (std::size_t i = 0; i < rows.size(); ++i) {
              ReadRaw(f.raw, f.by_name[static_cast<std::size_t>(top) + i], rows[i]);
            }
            benchmark::DoNotOptimize(rows.data());
          }
        });
      });
  f.table->SetIndexFieldNames("");
}

// Every page in turn of the view sorted by name, from its top to its bottom, the rows read into
// the room of the last, against walking the sorted record numbers reading the raw columns.
void BM_EveryPage(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("nombre");
  const auto count = static_cast<int>(f.raw.ids.size());
  std::vector<platform::TGridRow> rows;
  Compare(
      state,
      [&] {
        return Seconds([&] {
          for (int top = 0; top < count; top += 50) {
            f.grid.SetTopRow(top);
            f.grid.VisibleRows(rows);
            benchmark::DoNotOptimize(rows.data());
          }
        });
      },
      [&] {
        return Seconds([&] {
          std::vector<RawRow> page(50);
          for (std::size_t r = 0; r < f.by_name.size(); ++r) {
            ReadRaw(f.raw, f.by_name[r], page[r % page.size()]);
            benchmark::DoNotOptimize(page.data());
          }
        });
      });
  f.table->SetIndexFieldNames("");
}

// Down-arrow steps with one row selected, against Next() and SetCurrentRowSelected(true) pairs.
void BM_DownArrow(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  f.table->SetIndexFieldNames("");
  constexpr int kSteps = 100'000;
  Compare(
      state,
      [&] {
        ClickAt(f, 0);
        return Seconds([&] {
          for (int step = 0; step < kSteps; ++step) f.grid.KeyDown(platform::gkDown, {});
        });
      },
      [&] {
        f.grid.SelectedRows().ClearAll();
        f.table->First();
        return Seconds([&] {
          for (int step = 0; step < kSteps; ++step) {
            f.table->Next();
            f.grid.SelectedRows().SetCurrentRowSelected(true);
          }
        });
      });
}

// The heap bytes a grid holds, its selection's aside, with a window of 50 rows of two fields
// read once.
void BM_GridBytes(benchmark::State& state) {
  Fixture& f = Shared(state.range(0));
  double bytes = 0;
  for (auto _ : state) {
    const HeapCount count;
    auto grid = std::make_unique<platform::TDBGrid>();
    grid->SetDataSource(&f.source);
    grid->SetVisibleRowCount(50);
    grid->SetTopRow(static_cast<int>(state.range(0) / 2));
    benchmark::DoNotOptimize(grid->VisibleRows().size());
    bytes = count.Bytes() - static_cast<double>(grid->SelectedRows().HeapBytes());
  }
  state.counters["grid_bytes"] = bytes;
}

// 10^4 for a quick run (CI's), then the sizes of the targets.
void Gestures(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  for (const std::int64_t size : {10'000, 1'000'000, 10'000'000}) b->Arg(size);
}
void Steps(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  for (const std::int64_t size : {10'000, 1'000'000}) b->Arg(size);
}

BENCHMARK(BM_ShiftEnd)->Apply(Gestures);
BENCHMARK(BM_ShiftClick)->Apply(Gestures);
BENCHMARK(BM_CtrlClicks)->Apply(Steps);
BENCHMARK(BM_RandomPages)->Apply(Gestures);
BENCHMARK(BM_EveryPage)->Apply(Gestures);
BENCHMARK(BM_DownArrow)->Apply(Steps);
BENCHMARK(BM_GridBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10'000)->Arg(10'000'000);

}  // namespace
