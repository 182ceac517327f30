// The layer at scale. Each benchmark runs the layer's operation and, in the same process, a raw
// baseline written with the standard library alone that does the same work, and reports
// `ratio`: the layer's time over the baseline's. The machine is shared and noisy, so the ratio,
// not the absolute time, is the figure to judge. Sizes run from 10^4 to 10^7 records.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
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
using platform::Variant;

constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000, 10'000'000};

// A distinct name for each record, so that a search scans up to the record it finds.
std::string NameOf(std::int64_t id) {
  static const char* const kNames[] = {"Ana", "Belen", "Carlos", "David", "Elena"};
  return kNames[id % 5] + std::string("-") + std::to_string(id);
}

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

RawColumns MakeRaw(std::int64_t records) {
  RawColumns raw;
  for (std::int64_t id = 1; id <= records; ++id) {
    raw.ids.push_back(static_cast<std::int32_t>(id));
    raw.text += NameOf(id);
    raw.ends.push_back(static_cast<std::uint32_t>(raw.text.size()));
  }
  return raw;
}

std::unique_ptr<TMemTable> MakeTable(std::int64_t records) {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, 50);
  table->CreateDataSet();
  for (std::int64_t id = 1; id <= records; ++id) {
    table->AppendRecord({static_cast<std::int32_t>(id), Wide(NameOf(id))});
  }
  return table;
}

// One table and its raw twin per size, built once and shared by the read-only benchmarks.
struct Fixture {
  std::unique_ptr<TMemTable> table;
  RawColumns raw;
};
Fixture& Shared(std::int64_t records) {
  static std::map<std::int64_t, Fixture> fixtures;
  Fixture& fixture = fixtures[records];
  if (!fixture.table) fixture = {MakeTable(records), MakeRaw(records)};
  return fixture;
}

std::vector<std::int32_t> RandomIds(std::int64_t records, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> pick(1, static_cast<std::int32_t>(records));
  std::vector<std::int32_t> ids(count);
  for (std::int32_t& id : ids) id = pick(random);
  return ids;
}

// --- Locate ------------------------------------------------------------------------------

// Building an unordered_map of the raw ids and looking up `keys` in it.
double BuildAndLookUp(const RawColumns& raw, const std::vector<std::int32_t>& keys) {
  return Seconds([&] {
    std::unordered_map<std::int32_t, int> index;
    for (std::size_t r = 0; r < raw.ids.size(); ++r) index.emplace(raw.ids[r], static_cast<int>(r));
    for (const std::int32_t key : keys) benchmark::DoNotOptimize(index.find(key));
  });
}

// 10^4 integer Locates on a fresh table, index build included, against building an
// unordered_map of the column and looking up the same keys.
void BM_LocateInteger(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const std::vector<std::int32_t> keys = RandomIds(records, 10'000, 1);
  Compare(
      state,
      [&] {
        auto table = MakeTable(records);
        return Seconds([&] {
          for (const std::int32_t key : keys)
            benchmark::DoNotOptimize(table->Locate("id", key, {}));
        });
      },
      [&] { return BuildAndLookUp(Shared(records).raw, keys); });
}

// `count` text Locates (exact, without case, or a prefix) against a plain scan of the names per
// key.
void BM_LocateText(benchmark::State& state, platform::TLocateOptions options, std::size_t count) {
  const std::int64_t records = state.range(0);
  const std::vector<std::int32_t> ids = RandomIds(records, count, 2);
  std::vector<Variant> keys;
  const bool partial = options.Contains(platform::loPartialKey);
  for (const std::int32_t id : ids) {
    std::string name = NameOf(id);
    if (partial) name.resize(name.size() - 1);
    if (options.Contains(platform::loCaseInsensitive)) {
      std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    }
    keys.emplace_back(Wide(name));
  }
  Compare(
      state,
      [&] {
        auto table = MakeTable(records);
        return Seconds([&] {
          for (const Variant& key : keys) {
            benchmark::DoNotOptimize(table->Locate("nombre", key, options));
          }
        });
      },
      [&] {
        const RawColumns& raw = Shared(records).raw;
        return Seconds([&] {
          for (const std::int32_t id : ids) {
            const std::string wanted = NameOf(id);
            benchmark::DoNotOptimize(raw.Find(wanted));
          }
        });
      });
}

// --- Marking -----------------------------------------------------------------------------

enum class MarkOrder { kRecord, kReverse, kRandom };

// 10^5 marks (or one per record, if fewer) in the given order, against collecting the records
// and sorting them once.
void BM_Mark(benchmark::State& state, MarkOrder order) {
  const std::int64_t records = state.range(0);
  Fixture& fixture = Shared(records);
  TMemTable& table = *fixture.table;
  const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(records, 100'000));
  std::vector<platform::TBookmark> marks;
  std::vector<std::int32_t> ids;
  const std::int64_t step = records / static_cast<std::int64_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    table.Locate("id", static_cast<std::int32_t>(1 + static_cast<std::int64_t>(i) * step), {});
    marks.push_back(table.GetBookmark());
    ids.push_back(table.FieldByName("id").AsInteger());
  }
  if (order == MarkOrder::kReverse) {
    std::reverse(marks.begin(), marks.end());
    std::reverse(ids.begin(), ids.end());
  }
  if (order == MarkOrder::kRandom) {
    std::mt19937 random(3);
    std::vector<std::size_t> shuffle(count);
    for (std::size_t i = 0; i < count; ++i) shuffle[i] = i;
    std::shuffle(shuffle.begin(), shuffle.end(), random);
    std::vector<platform::TBookmark> m(count);
    std::vector<std::int32_t> d(count);
    for (std::size_t i = 0; i < count; ++i) m[i] = marks[shuffle[i]], d[i] = ids[shuffle[i]];
    marks.swap(m);
    ids.swap(d);
  }
  Compare(
      state,
      [&] {
        platform::TDataSource source;
        source.SetDataSet(&table);
        platform::TDBGrid grid;
        grid.SetDataSource(&source);
        return Seconds([&] {
          for (const platform::TBookmark& mark : marks) {
            table.GotoBookmark(mark);
            grid.SelectedRows().SetCurrentRowSelected(true);
          }
          benchmark::DoNotOptimize(grid.SelectedRows().Items(0));
        });
      },
      [&] {
        return Seconds([&] {
          std::vector<std::int32_t> collected;
          for (const std::int32_t id : ids) collected.push_back(id);
          std::sort(collected.begin(), collected.end());
          collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
          benchmark::DoNotOptimize(collected.data());
        });
      });
}

// --- The walk and the fill ---------------------------------------------------------------

// The report's walk over `selected`, as the program walks: to each row's bookmark, then its name
// and id by field name.
double WalkSelection(TMemTable& table, const platform::TBookmarkList& selected) {
  return Seconds([&] {
    table.DisableControls();
    for (int i = 0; i < selected.Count(); ++i) {
      table.GotoBookmark(selected[i]);
      const std::string name = table.FieldByName("nombre").AsString();
      benchmark::DoNotOptimize(name.data());
      benchmark::DoNotOptimize(table.FieldByName("id").AsInteger());
    }
    table.EnableControls();
  });
}

// The report's walk over every tenth record selected (GotoBookmark, FieldByName, AsString and
// AsInteger per row), against a plain walk over the same rows of the raw columns.
void BM_Walk(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  Fixture& fixture = Shared(records);
  TMemTable& table = *fixture.table;
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  std::vector<std::size_t> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    if (table.RecNo() % 10 == 0) {
      grid.SelectedRows().SetCurrentRowSelected(true);
      rows.push_back(static_cast<std::size_t>(table.RecNo() - 1));
    }
  }
  const platform::TBookmarkList& selected = grid.SelectedRows();
  Compare(
      state, [&] { return WalkSelection(table, selected); },
      [&] {
        return Seconds([&] {
          for (const std::size_t r : rows) {
            const std::string name(fixture.raw.Name(r));
            benchmark::DoNotOptimize(name.data());
            benchmark::DoNotOptimize(fixture.raw.ids[r]);
          }
        });
      });
}

// AppendRecord of prepared rows, against pushing the same values into plain columns (the
// integers, the text narrowed from UTF-16 and its end offset). Also reports the heap bytes the
// table holds per record over the values' own bytes (`bytes_over_payload`).
void BM_Fill(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  std::vector<std::array<Variant, 2>> rows;
  double payload = 0;
  for (std::int64_t id = 1; id <= records; ++id) {
    const std::string name = NameOf(id);
    payload += 4 + static_cast<double>(name.size());
    rows.push_back({Variant(static_cast<std::int32_t>(id)), Variant(Wide(name))});
  }
  double stored = 0;
  Compare(
      state,
      [&] {
        const HeapCount heap;
        TMemTable table;
        table.FieldDefs().Add("id", platform::ftInteger);
        table.FieldDefs().Add("nombre", platform::ftString, 50);
        table.CreateDataSet();
        const double seconds = Seconds([&] {
          for (const auto& row : rows) table.AppendRecord(row);
        });
        stored = heap.Bytes();
        return seconds;
      },
      [&] {
        return Seconds([&] {
          std::vector<std::int32_t> ids;
          std::string text;
          std::vector<std::uint32_t> ends;
          for (const auto& row : rows) {
            ids.push_back(std::get<std::int32_t>(row[0].Value()));
            for (const char16_t unit : std::get<std::u16string>(row[1].Value())) {
              text += static_cast<char>(unit);
            }
            ends.push_back(static_cast<std::uint32_t>(text.size()));
          }
          benchmark::DoNotOptimize(ids.data());
          benchmark::DoNotOptimize(ends.data());
        });
      });
  state.counters["bytes_over_payload"] = stored / payload;
}

// --- Records that change ---------------------------------------------------------------

// The bookmarks of `records` (positions from 0) of `table`, in the same order.
std::vector<platform::TBookmark> BookmarksOf(const TMemTable& table,
                                             const std::vector<std::int64_t>& records) {
  std::vector<platform::TBookmark> marks;
  for (const std::int64_t r : records) marks.push_back(table.BookmarkAt(r));
  return marks;
}

// `count` distinct records' positions from 0, in random order.
std::vector<std::int64_t> RandomRecords(std::int64_t records, std::size_t count, unsigned seed) {
  std::vector<std::int64_t> all(static_cast<std::size_t>(records));
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int64_t>(i);
  std::mt19937_64 random(seed);
  count = std::min(count, all.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::uniform_int_distribution<std::size_t> pick(i, all.size() - 1);
    std::swap(all[i], all[pick(random)]);
  }
  all.resize(count);
  return all;
}

// Erasing `doomed` records' ids (positions + 1) one at a time from a std::set of all ids.
double EraseFromSet(std::int64_t records, const std::vector<std::int64_t>& doomed) {
  std::set<std::int32_t> ids;
  for (std::int64_t id = 1; id <= records; ++id) ids.insert(static_cast<std::int32_t>(id));
  return Seconds([&] {
    for (const std::int64_t r : doomed) ids.erase(static_cast<std::int32_t>(r + 1));
    benchmark::DoNotOptimize(ids.size());
  });
}

// Deletes the records at positions `doomed` (of the table as made), one at a time: to the
// record, then Delete.
double DeleteRecords(TMemTable& table, const std::vector<std::int64_t>& doomed) {
  const std::vector<platform::TBookmark> marks = BookmarksOf(table, doomed);
  return Seconds([&] {
    for (const platform::TBookmark& mark : marks) {
      table.GotoBookmark(mark);
      table.Delete();
    }
  });
}

// Deletes of random records one at a time (10^4 of them, or half the table), against erasing the
// same records' ids from a std::set of all ids. Also reports the heap bytes the table holds per
// record left over the values' own bytes (`bytes_over_payload`).
void BM_Delete(benchmark::State& state, bool half) {
  const std::int64_t records = state.range(0);
  const std::size_t count = half ? static_cast<std::size_t>(records / 2) : 10'000;
  const std::vector<std::int64_t> doomed = RandomRecords(records, count, 4);
  std::vector<bool> gone(static_cast<std::size_t>(records));
  for (const std::int64_t r : doomed) gone[static_cast<std::size_t>(r)] = true;
  double payload = 0;
  for (std::int64_t r = 0; r < records; ++r) {
    if (!gone[static_cast<std::size_t>(r)]) {
      payload += 4 + static_cast<double>(NameOf(r + 1).size());
    }
  }
  double stored = 0;
  Compare(
      state,
      [&] {
        const HeapCount heap;
        auto table = MakeTable(records);
        const double seconds = DeleteRecords(*table, doomed);
        stored = heap.Bytes();
        return seconds;
      },
      [&] { return EraseFromSet(records, doomed); });
  state.counters["bytes_over_payload"] = payload == 0 ? 0 : stored / payload;
}

// 10^5 edits of random records' names to names of another length, as a user makes them
// (GotoBookmark, Edit, FieldByName("nombre").SetAsString, Post), against assigning the same
// strings in a std::vector<std::string> of the names.
void BM_Edit(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const std::vector<std::int64_t> edited = RandomRecords(records, 100'000, 5);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < edited.size(); ++i) {
    names.push_back(std::string(1 + i % 23, static_cast<char>('a' + i % 26)));
  }
  Compare(
      state,
      [&] {
        auto table = MakeTable(records);
        const std::vector<platform::TBookmark> marks = BookmarksOf(*table, edited);
        return Seconds([&] {
          for (std::size_t i = 0; i < marks.size(); ++i) {
            table->GotoBookmark(marks[i]);
            table->Edit();
            table->FieldByName("nombre").SetAsString(names[i]);
            table->Post();
          }
        });
      },
      [&] {
        std::vector<std::string> column;
        for (std::int64_t id = 1; id <= records; ++id) column.push_back(NameOf(id));
        return Seconds([&] {
          for (std::size_t i = 0; i < edited.size(); ++i) {
            column[static_cast<std::size_t>(edited[i])] = names[i];
          }
          benchmark::DoNotOptimize(column.data());
        });
      });
}

// Deletes every other record of `table`.
void DeleteEveryOther(TMemTable& table) {
  table.First();
  while (!table.Eof()) {
    table.Delete();  // the next record becomes current: keep it, and delete the one after
    table.Next();
  }
}

// The report's walk over every tenth record of a table whose every other record was deleted,
// against the same walk over a table that never had deletes (of as many records): the cost per
// row of walking records that survived deletes.
void BM_WalkAfterDeletes(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  auto deleted = MakeTable(records * 2);
  DeleteEveryOther(*deleted);
  auto fresh = MakeTable(records);
  const auto walk = [](TMemTable& table) {
    platform::TDataSource source;
    source.SetDataSet(&table);
    platform::TDBGrid grid;
    grid.SetDataSource(&source);
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.RecNo() % 10 == 0) grid.SelectedRows().SetCurrentRowSelected(true);
    }
    return WalkSelection(table, grid.SelectedRows());
  };
  Compare(
      state, [&] { return walk(*deleted); }, [&] { return walk(*fresh); });
}

// 10^4 integer Locates on a table after 10^4 deletes and 10^4 edits of names, index build
// included, against building an unordered_map of the ids and looking up the same keys.
void BM_LocateAfterChanges(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const std::vector<std::int32_t> keys = RandomIds(records, 10'000, 6);
  const std::vector<std::int64_t> changed = RandomRecords(records, 20'000, 7);
  Compare(
      state,
      [&] {
        auto table = MakeTable(records);
        const std::vector<platform::TBookmark> marks = BookmarksOf(*table, changed);
        for (std::size_t i = 0; i < marks.size(); ++i) {
          table->GotoBookmark(marks[i]);
          if (i % 2 == 0) {
            table->Delete();
          } else {
            table->Edit();
            table->FieldByName("nombre").SetAsString(std::string(1 + i % 17, 'e'));
            table->Post();
          }
        }
        return Seconds([&] {
          for (const std::int32_t key : keys)
            benchmark::DoNotOptimize(table->Locate("id", key, {}));
        });
      },
      [&] { return BuildAndLookUp(Shared(records).raw, keys); });
}

// --- Selection operations ----------------------------------------------------------------

// A grid over `table`, for the selection benchmarks.
struct Grid {
  explicit Grid(TMemTable& table) {
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
  }
  platform::TBookmarkList& List() { return grid.SelectedRows(); }
  // Selects the records of `orders`, one mark each.
  void Mark(TMemTable& table, const std::vector<std::int64_t>& orders) {
    for (const std::int64_t order : orders) {
      table.GotoBookmark(table.BookmarkAt(order));
      List().SetCurrentRowSelected(true);
    }
  }
  platform::TDataSource source;
  platform::TDBGrid grid;
};

// Invert of 10^3 scattered marks, against building the complement of the same orders.
void BM_Invert(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  TMemTable& table = *Shared(records).table;
  std::vector<std::int64_t> marks = RandomRecords(records, 1000, 8);
  std::ranges::sort(marks);
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  Compare(
      state,
      [&] {
        Grid grid(table);
        grid.Mark(table, marks);
        benchmark::DoNotOptimize(grid.List().Count());
        return Seconds([&] { grid.List().Invert(); });
      },
      [&] {
        return Seconds([&] {
          std::vector<std::int64_t> complement;
          auto next = marks.begin();
          for (std::int64_t order = 0; order < records; ++order) {
            if (next != marks.end() && *next == order) {
              ++next;
            } else {
              complement.push_back(order);
            }
          }
          benchmark::DoNotOptimize(complement.data());
        });
      });
}

// Selections of a fresh table by pattern: every thousandth record, every tenth, every other,
// the first 100 of every 1000, 10^5 (a tenth, below 10^6) at random, and every record.
enum class Spread { kSparse, kTenth, kDense, kRuns, kRandom, kAll };

std::vector<std::int64_t> OrdersOf(std::int64_t records, Spread spread) {
  if (spread == Spread::kRandom) {
    std::vector<std::int64_t> orders = RandomRecords(
        records, static_cast<std::size_t>(std::min<std::int64_t>(records / 10, 100'000)), 11);
    std::ranges::sort(orders);
    return orders;
  }
  std::vector<std::int64_t> orders;
  for (std::int64_t order = 0; order < records; ++order) {
    const bool chosen = spread == Spread::kSparse  ? order % 1000 == 0
                        : spread == Spread::kTenth ? order % 10 == 0
                        : spread == Spread::kDense ? order % 2 == 0
                        : spread == Spread::kRuns  ? order % 1000 < 100
                                                   : true;
    if (chosen) orders.push_back(order);
  }
  return orders;
}

// A walk of the list over the records of `spread` selected, against walking a sorted vector of
// the same orders and copying each into a bookmark-sized array.
void CompareWalk(benchmark::State& state, Spread spread,
                 void (*walk)(const platform::TBookmarkList&)) {
  const std::int64_t records = state.range(0);
  TMemTable& table = *Shared(records).table;
  Grid grid(table);
  const std::vector<std::int64_t> orders = OrdersOf(records, spread);
  grid.Mark(table, orders);
  Compare(
      state, [&] { return Seconds([&] { walk(grid.List()); }); },
      [&] {
        return Seconds([&] {
          std::array<unsigned char, 17> bookmark{};
          for (const std::int64_t order : orders) {
            std::memcpy(bookmark.data(), &order, sizeof order);
            benchmark::DoNotOptimize(bookmark);
          }
        });
      });
}

// Items(0..Count-1), each a bookmark by value, Count read once as the program's report does.
void BM_ItemsWalk(benchmark::State& state, Spread spread) {
  CompareWalk(state, spread, [](const platform::TBookmarkList& list) {
    const int count = list.Count();
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(list[i]);
  });
}

// The same walk by range-for, each bookmark made in the iterator.
void BM_RangeWalk(benchmark::State& state, Spread spread) {
  CompareWalk(state, spread, [](const platform::TBookmarkList& list) {
    for (const platform::TBookmark& bookmark : list) benchmark::DoNotOptimize(bookmark);
  });
}

// Delete() of 10^5 scattered selected records, against removing them from the raw columns with
// one std::remove_if pass each.
void BM_DeleteSelected(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  std::vector<std::int64_t> marks = RandomRecords(
      records, static_cast<std::size_t>(std::min<std::int64_t>(records / 10, 100000)), 9);
  std::ranges::sort(marks);
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  Compare(
      state,
      [&] {
        auto table = MakeTable(records);
        Grid grid(*table);
        grid.Mark(*table, marks);
        benchmark::DoNotOptimize(grid.List().Count());
        return Seconds([&] { grid.List().Delete(); });
      },
      [&] {
        RawColumns raw = MakeRaw(records);
        std::vector<std::string> names;
        for (std::size_t r = 0; r < raw.ids.size(); ++r) names.emplace_back(raw.Name(r));
        return Seconds([&] {
          std::vector<char> gone(raw.ids.size());
          for (const std::int64_t order : marks) gone[static_cast<std::size_t>(order)] = 1;
          std::size_t i = 0;
          std::erase_if(raw.ids, [&](std::int32_t) { return gone[i++] != 0; });
          i = 0;
          std::erase_if(names, [&](const std::string&) { return gone[i++] != 0; });
          benchmark::DoNotOptimize(raw.ids.data());
          benchmark::DoNotOptimize(names.data());
        });
      });
}

// A table whose ids repeat: record r holds id r % (records / 10), so that each id has 10
// records, a tenth of the table apart. Searched by id until the table has indexed it.
TMemTable& RepeatedIds(std::int64_t records) {
  static std::map<std::int64_t, std::unique_ptr<TMemTable>> tables;
  std::unique_ptr<TMemTable>& table = tables[records];
  if (table) return *table;
  table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, 50);
  table->CreateDataSet();
  const std::int64_t keys = records / 10;
  for (std::int64_t r = 0; r < records; ++r) {
    table->AppendRecord({static_cast<std::int32_t>(r % keys), Wide(NameOf(r))});
  }
  const Variant key(0);
  for (int pass = 0; pass < 3; ++pass)
    benchmark::DoNotOptimize(table->LocateAll("id", {&key, 1}, {}));
  return *table;
}

// SelectWhere by an indexed integer key with 10 matches scattered over the table, on an empty
// selection, against 10 Locates by the same index.
void BM_SelectWhere(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  TMemTable& table = RepeatedIds(records);
  const std::vector<std::int32_t> keys = RandomIds(records / 10 - 1, 1024, 10);
  std::size_t next = 0;
  Compare(
      state,
      [&] {
        Grid grid(table);
        const std::int32_t key = keys[next++ % keys.size()];
        return Seconds([&] { benchmark::DoNotOptimize(grid.List().SelectWhere("id", key, {})); });
      },
      [&] {
        const std::int32_t key = keys[next % keys.size()];
        return Seconds([&] {
          for (std::int32_t k = key; k < key + 10; ++k) {
            benchmark::DoNotOptimize(table.Locate("id", k, {}));
          }
        });
      });
}

// SelectWhere with 10 matches through the index, or SelectRange of 10 consecutive records, into
// a selection that holds 10^5 scattered records (a tenth, below 10^6), against the standard
// library's way: an unordered_multimap from key to record, and inserting the records into a
// std::set that holds the same selection. The selections grow by what each call adds.
void BM_SelectInto(benchmark::State& state, bool by_key) {
  const std::int64_t records = state.range(0);
  TMemTable& table = RepeatedIds(records);
  const std::int64_t keys = records / 10;
  Grid grid(table);
  const std::vector<std::int64_t> held = OrdersOf(records, Spread::kRandom);
  grid.Mark(table, held);
  std::set<std::int64_t> model(held.begin(), held.end());
  std::unordered_multimap<std::int32_t, std::int64_t> index;
  for (std::int64_t r = 0; r < records; ++r) index.emplace(static_cast<std::int32_t>(r % keys), r);
  const std::vector<std::int32_t> picks = RandomIds(keys - 1, 4096, 12);
  std::size_t next = 0;
  Compare(
      state,
      [&] {
        const std::int32_t key = picks[next % picks.size()];
        if (by_key) {
          return Seconds([&] { benchmark::DoNotOptimize(grid.List().SelectWhere("id", key, {})); });
        }
        const platform::TBookmark from = table.BookmarkAt(key * 7);
        const platform::TBookmark to = table.BookmarkAt(key * 7 + 9);
        return Seconds([&] { grid.List().SelectRange(from, to, true); });
      },
      [&] {
        const std::int32_t key = picks[next++ % picks.size()];
        return Seconds([&] {
          if (by_key) {
            const auto [first, last] = index.equal_range(key);
            for (auto at = first; at != last; ++at) model.insert(at->second);
          } else {
            for (std::int64_t order = key * 7; order < key * 7 + 10; ++order) model.insert(order);
          }
          benchmark::DoNotOptimize(model.size());
        });
      });
}

// SelectAll, Clear of every record selected, and SelectRange of every record, against filling a
// std::vector<std::int64_t> with the orders of every record. (Each takes microseconds whatever
// the size: a fixed few iterations, as a timed minimum would repeat the baseline millions of
// times.)
enum class Whole { kSelectAll, kClear, kSelectRange };

void BM_WholeTable(benchmark::State& state, Whole work) {
  const std::int64_t records = state.range(0);
  TMemTable& table = *Shared(records).table;
  Compare(
      state,
      [&] {
        Grid grid(table);
        switch (work) {
          case Whole::kSelectAll:
            return Seconds([&] { grid.List().SelectAll(); });
          case Whole::kClear:
            grid.List().SelectAll();
            return Seconds([&] { grid.List().Clear(); });
          default: {
            const platform::TBookmark first = table.BookmarkAt(0);
            const platform::TBookmark last = table.BookmarkAt(records - 1);
            return Seconds([&] { grid.List().SelectRange(first, last, true); });
          }
        }
      },
      [&] {
        return Seconds([&] {
          std::vector<std::int64_t> orders;
          for (std::int64_t order = 0; order < records; ++order) orders.push_back(order);
          benchmark::DoNotOptimize(orders.data());
        });
      });
}

// The heap bytes a selection holds once marked in record order (or selected whole), against
// its bound: for each chunk of 2^16 orders that holds any, the least of 2 bytes a record, 8 KiB
// and 4 bytes a run of consecutive records, and 64 bytes of bookkeeping. `ratio` is the
// selection's bytes over the bound; `least` the bound without the bookkeeping.
void BM_SelectionBytes(benchmark::State& state, Spread spread) {
  const std::int64_t records = state.range(0);
  TMemTable& table = *Shared(records).table;
  const std::vector<std::int64_t> orders = OrdersOf(records, spread);
  std::map<std::int64_t, std::pair<double, double>> chunks;  // records and runs of each chunk
  for (std::size_t i = 0; i < orders.size(); ++i) {
    auto& [count, runs] = chunks[orders[i] >> 16];
    ++count;
    if (i == 0 || orders[i - 1] + 1 != orders[i] || orders[i] % 65536 == 0) ++runs;
  }
  double least = 0;
  for (const auto& [key, chunk] : chunks)
    least += std::min({2 * chunk.first, 8192.0, 4 * chunk.second});
  const double bound = least + 64.0 * static_cast<double>(chunks.size());
  for (auto _ : state) {
    Grid grid(table);
    double bytes = 0;
    {
      const HeapCount heap;
      if (spread == Spread::kAll) {
        grid.List().SelectAll();
      } else {
        grid.Mark(table, orders);
      }
      benchmark::DoNotOptimize(grid.List()[grid.List().Count() / 2]);
      bytes = heap.Bytes();
    }
    state.counters["bytes"] = bytes;
    state.counters["least"] = least;
    state.counters["ratio"] = bytes / bound;
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t size : kSizes) b->Arg(size);
  // Small sizes repeat until their measured parts add up to a few tenths of a second, so that
  // their ratios are not one noisy run; a large size runs once or twice.
  b->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseManualTime();
}

// The benchmarks of changes make a table anew for each iteration, which at a million records and
// more takes far longer than the changes measured: they run a fixed few iterations at every size.
void ChangeSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
  for (const std::int64_t size : kSizes) b->Arg(size);
}

// The benchmarks of bytes held count, not time: one iteration each.
void ByteSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1);
  for (const std::int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_LocateInteger)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LocateText, exact, platform::TLocateOptions{}, 1000)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LocateText, case_insensitive,
                  platform::TLocateOptions{platform::loCaseInsensitive}, 100)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LocateText, partial, platform::TLocateOptions{platform::loPartialKey}, 10)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Mark, in_record_order, MarkOrder::kRecord)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Mark, in_reverse_order, MarkOrder::kReverse)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Mark, in_random_order, MarkOrder::kRandom)->Apply(Sizes);
BENCHMARK(BM_Walk)->Apply(Sizes);
BENCHMARK(BM_Fill)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Delete, ten_thousand, false)->Apply(ChangeSizes);
BENCHMARK_CAPTURE(BM_Delete, half, true)->Apply(ChangeSizes);
BENCHMARK(BM_Edit)->Apply(ChangeSizes);
BENCHMARK(BM_WalkAfterDeletes)->Apply(Sizes);
BENCHMARK(BM_LocateAfterChanges)->Apply(ChangeSizes);
BENCHMARK_CAPTURE(BM_WholeTable, select_all, Whole::kSelectAll)->Apply(ChangeSizes);
BENCHMARK(BM_Invert)->Apply(ChangeSizes);
BENCHMARK_CAPTURE(BM_ItemsWalk, tenth, Spread::kTenth)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ItemsWalk, sparse, Spread::kSparse)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ItemsWalk, runs, Spread::kRuns)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RangeWalk, tenth, Spread::kTenth)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RangeWalk, sparse, Spread::kSparse)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RangeWalk, runs, Spread::kRuns)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ItemsWalk, random, Spread::kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RangeWalk, random, Spread::kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectInto, where, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectInto, range, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WholeTable, clear, Whole::kClear)->Apply(ChangeSizes);
BENCHMARK_CAPTURE(BM_WholeTable, select_range, Whole::kSelectRange)->Apply(ChangeSizes);
BENCHMARK(BM_DeleteSelected)->Apply(ChangeSizes);
BENCHMARK(BM_SelectWhere)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectionBytes, sparse, Spread::kSparse)->Apply(ByteSizes);
BENCHMARK_CAPTURE(BM_SelectionBytes, dense, Spread::kDense)->Apply(ByteSizes);
BENCHMARK_CAPTURE(BM_SelectionBytes, runs, Spread::kRuns)->Apply(ByteSizes);
BENCHMARK_CAPTURE(BM_SelectionBytes, random, Spread::kRandom)->Apply(ByteSizes);
BENCHMARK_CAPTURE(BM_SelectionBytes, all, Spread::kAll)->Apply(ByteSizes);

}  // namespace
