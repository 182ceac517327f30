// The layer at scale: a table of a million records, searched, bookmarked and selected.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/mem_table.h"

namespace {

using platform::TMemTable;

constexpr int kMillion = 1'000'000;

std::u16string NameOf(int id) {
  static const char16_t* const kNames[] = {u"Ana", u"Belen", u"Carlos", u"David", u"Elena"};
  return kNames[id % 5] + std::u16string(u"-") +
         std::u16string(1, static_cast<char16_t>(u'a' + id % 26));
}

std::unique_ptr<TMemTable> MakeTable(int records) {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, 50);
  table->CreateDataSet();
  for (int id = 1; id <= records; ++id) table->AppendRecord({id, NameOf(id)});
  return table;
}

// One table shared by the read-only benchmarks, built once.
TMemTable& Million() {
  static const std::unique_ptr<TMemTable> table = MakeTable(kMillion);
  return *table;
}

std::vector<platform::TBookmark> AllBookmarks(TMemTable& table) {
  std::vector<platform::TBookmark> marks;
  marks.reserve(static_cast<std::size_t>(table.RecordCount()));
  for (table.First(); !table.Eof(); table.Next()) marks.push_back(table.GetBookmark());
  return marks;
}

// Heap bytes in use, counting the large blocks the allocator maps on their own.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Appending a million records; also reports the heap bytes the table holds per record.
void BM_AppendMillion(benchmark::State& state) {
  double bytes_per_record = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    auto table = MakeTable(kMillion);
    bytes_per_record = static_cast<double>(HeapInUse() - before) / kMillion;
    benchmark::DoNotOptimize(table->RecordCount());
  }
  state.counters["heap_bytes_per_record"] = bytes_per_record;
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_AppendMillion)->Unit(benchmark::kMillisecond);

// A full scan: the key is in the last record.
void BM_LocateIntegerLast(benchmark::State& state) {
  TMemTable& table = Million();
  for (auto _ : state) benchmark::DoNotOptimize(table.Locate("id", kMillion, {}));
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_LocateIntegerLast)->Unit(benchmark::kMicrosecond);

void BM_LocateTextMissing(benchmark::State& state) {
  TMemTable& table = Million();
  const platform::TLocateOptions options{platform::loCaseInsensitive, platform::loPartialKey};
  for (auto _ : state) benchmark::DoNotOptimize(table.Locate("nombre", u"zoe", options));
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_LocateTextMissing)->Unit(benchmark::kMicrosecond);

void BM_GotoBookmarkRandom(benchmark::State& state) {
  TMemTable& table = Million();
  const auto marks = AllBookmarks(table);
  std::mt19937 random(1);
  std::uniform_int_distribution<std::size_t> pick(0, marks.size() - 1);
  for (auto _ : state) {
    table.GotoBookmark(marks[pick(random)]);
    benchmark::DoNotOptimize(table.RecNo());
  }
}
BENCHMARK(BM_GotoBookmarkRandom);

// A grid on the million-record table with every other record selected.
struct SelectedGrid {
  SelectedGrid() {
    source.SetDataSet(&Million());
    grid.SetDataSource(&source);
    Million().DisableControls();
    for (Million().First(); !Million().Eof(); Million().Next()) {
      if (Million().RecNo() % 2 == 0) grid.SelectedRows().SetCurrentRowSelected(true);
    }
    Million().EnableControls();
  }
  platform::TDataSource source;
  platform::TDBGrid grid;
};

// Marking half a million rows in record order.
void BM_SelectHalfInRecordOrder(benchmark::State& state) {
  for (auto _ : state) {
    SelectedGrid selected;
    benchmark::DoNotOptimize(selected.grid.SelectedRows().Count());
  }
  state.SetItemsProcessed(state.iterations() * kMillion / 2);
}
BENCHMARK(BM_SelectHalfInRecordOrder)->Unit(benchmark::kMillisecond);

// Asking whether a record is selected: a binary search of half a million bookmarks.
void BM_CurrentRowSelected(benchmark::State& state) {
  SelectedGrid selected;
  const auto marks = AllBookmarks(Million());
  std::mt19937 random(2);
  std::uniform_int_distribution<std::size_t> pick(0, marks.size() - 1);
  for (auto _ : state) {
    Million().GotoBookmark(marks[pick(random)]);
    benchmark::DoNotOptimize(selected.grid.SelectedRows().CurrentRowSelected());
  }
}
BENCHMARK(BM_CurrentRowSelected);

// The report's walk: each selected row's bookmark, the move, and both values.
void BM_WalkSelection(benchmark::State& state) {
  SelectedGrid selected;
  TMemTable& table = Million();
  const platform::TBookmarkList& rows = selected.grid.SelectedRows();
  for (auto _ : state) {
    table.DisableControls();
    for (int i = 0; i < rows.Count(); ++i) {
      table.GotoBookmark(rows[i]);
      benchmark::DoNotOptimize(table.FieldByName("nombre").AsString());
      benchmark::DoNotOptimize(table.FieldByName("id").AsInteger());
    }
    table.EnableControls();
  }
  state.SetItemsProcessed(state.iterations() * rows.Count());
}
BENCHMARK(BM_WalkSelection)->Unit(benchmark::kMillisecond);

}  // namespace
