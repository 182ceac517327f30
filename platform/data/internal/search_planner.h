#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/data/internal/columns.h"
#include "platform/data/internal/locate_index.h"
#include "platform/data/internal/rows.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// How the table answers a search: by scanning the first key's column in record order and checking
// the other keys where it matches, or, once exact searches by the same columns and case rule have
// scanned two table lengths in all, through a locate index of them, kept up to date as records
// are appended and deleted. An index that cannot follow a change (an edit of a value it holds) is
// dropped, and rebuilt once searching has scanned enough again. Searches with a partial key always
// scan. What the planner keeps is a cache: a search answers the same with it or without it, and an
// index that cannot be built or grown for want of memory is left out and searching scans.

namespace platform::columns {

class SearchPlanner {
 public:
  // The first record of `rows` whose columns `by` match `keys` (one each, in the same order)
  // under `rule`, or nullopt. REQUIRES: `by` is not empty; every record of `rows` was appended
  // since the planner was made and told of (Appended, Deleting, Changed).
  std::optional<RecordId> Locate(const Rows& rows, std::span<const std::size_t> by,
                                 std::span<const StoredValue> keys, MatchRule rule) noexcept;
  // Calls take(id) with every record of `rows` that matches as Locate's would, in record order:
  // through the index, in time that follows the matches, when there is one; else by scanning
  // the table, which counts towards building one as Locate's scans do. Raises what `take`
  // raises. REQUIRES: as Locate.
  template <typename Take>
  void LocateAll(const Rows& rows, std::span<const std::size_t> by,
                 std::span<const StoredValue> keys, MatchRule rule, Take take);
  // Record `id` has been appended.
  void Appended(const Rows& rows, RecordId id) noexcept;
  // Record `id` is about to be deleted; its values are still readable.
  void Deleting(const Rows& rows, RecordId id) noexcept;
  // Some record's values in the columns with changed[c] set have been overwritten.
  void Changed(std::span<const bool> changed) noexcept;

 private:
  // Exact searches by one list of columns and case rule, with the scanning they have cost so
  // far and, once that passed a couple of table lengths, their index.
  struct Searches {
    std::vector<std::size_t> by;
    bool ignore_case;
    std::size_t scanned = 0;
    std::optional<LocateIndex> index;
  };

  // The first match by scanning; `scanned` is set to the number of rows examined.
  static std::optional<RecordId> Scan(const Rows& rows, std::span<const std::size_t> by,
                                      std::span<const StoredValue> keys, MatchRule rule,
                                      std::size_t& scanned) noexcept;
  // Calls take(id, row) with each match in record order, scanning, until it returns true; returns
  // the number of rows examined.
  template <typename Take>
  static std::size_t ScanEach(const Rows& rows, std::span<const std::size_t> by,
                              std::span<const StoredValue> keys, MatchRule rule, Take take);
  // Whether searches by `by` under `rule` use one list of searches (see SearchesFor), and the
  // case rule they keep.
  static bool IgnoresCase(const Rows& rows, std::span<const std::size_t> by,
                          MatchRule rule) noexcept;
  // Drops the index of `kept`, to be built again once searching has scanned enough.
  static void Drop(Searches& kept) noexcept {
    kept.index.reset();
    kept.scanned = 0;
  }
  // The searches by `by` under `ignore_case`, taken in if there is room; nullptr when not kept.
  Searches* SearchesFor(std::span<const std::size_t> by, bool ignore_case) noexcept;
  // Adds `scanned` rows to what searches `kept` have scanned, and builds their index once that
  // has passed a couple of table lengths, if memory allows.
  static void Scanned(const Rows& rows, Searches& kept, std::size_t scanned) noexcept;

  std::vector<Searches> searches_;
};

template <typename Take>
std::size_t SearchPlanner::ScanEach(const Rows& rows, std::span<const std::size_t> by,
                                    std::span<const StoredValue> keys, MatchRule rule, Take take) {
  // Scan the first key's column; check the other keys only where it matches, and only for
  // records that exist.
  const ColumnSet& columns = rows.Columns();
  const std::size_t blocks = (rows.Map().NextId() + kBlockRecords - 1) / kBlockRecords;
  std::size_t scanned = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t count = columns.Rows(b);
    for (std::size_t r = columns.Find(by[0], b, keys[0], 0, rule); r < count;
         r = columns.Find(by[0], b, keys[0], r + 1, rule)) {
      const RecordId id = rows.Map().IdAt(b, r);
      if (id == RecordMap::kDeleted) continue;
      bool all = true;
      for (std::size_t k = 1; k < by.size() && all; ++k) {
        all = columns.Matches(by[k], b, r, keys[k], rule);
      }
      if (all && take(id)) return scanned + r + 1;
    }
    scanned += count;
  }
  return scanned;
}

template <typename Take>
void SearchPlanner::LocateAll(const Rows& rows, std::span<const std::size_t> by,
                              std::span<const StoredValue> keys, MatchRule rule, Take take) {
  Searches* kept = rule.partial ? nullptr : SearchesFor(by, IgnoresCase(rows, by, rule));
  if (kept != nullptr && kept->index) {
    kept->index->FindAll(rows, keys, take);
    return;
  }
  const std::size_t scanned = ScanEach(rows, by, keys, rule, [&](RecordId id) {
    take(id);
    return false;
  });
  if (kept != nullptr) Scanned(rows, *kept, scanned);
}

}  // namespace platform::columns
