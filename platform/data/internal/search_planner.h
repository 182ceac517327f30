#pragma once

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
// are appended and deleted. An index that cannot follow a change (an edit of a value it holds,
// the delete of the first of several records with the same values) is dropped, and rebuilt once
// searching has scanned enough again. Searches with a partial key always scan. What the planner
// keeps is a cache: a search answers the same with it or without it, and an index that cannot be
// built or grown for want of memory is left out and searching scans.

namespace platform::columns {

class SearchPlanner {
 public:
  // The first record of `rows` whose columns `by` match `keys` (one each, in the same order)
  // under `rule`, or nullopt. REQUIRES: `by` is not empty; every record of `rows` was appended
  // since the planner was made and told of (Appended, Deleting, Changed).
  std::optional<RecordId> Locate(const Rows& rows, std::span<const std::size_t> by,
                                 std::span<const StoredValue> keys, MatchRule rule) noexcept;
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
  // Drops the index of `kept`, to be built again once searching has scanned enough.
  static void Drop(Searches& kept) noexcept {
    kept.index.reset();
    kept.scanned = 0;
  }
  // The searches by `by` under `ignore_case`, taken in if there is room; nullptr when not kept.
  Searches* SearchesFor(std::span<const std::size_t> by, bool ignore_case) noexcept;

  std::vector<Searches> searches_;
};

}  // namespace platform::columns
