#include "platform/data/internal/search_planner.h"

#include <algorithm>
#include <new>

namespace platform::columns {

std::optional<std::size_t> SearchPlanner::Scan(const ColumnSet& columns, std::size_t count,
                                               std::span<const std::size_t> by,
                                               std::span<const StoredValue> keys, MatchRule rule,
                                               std::size_t& scanned) noexcept {
  // Scan the first key's column; check the other keys only where it matches.
  for (std::size_t r = columns.Find(by[0], keys[0], 0, rule); r < count;
       r = columns.Find(by[0], keys[0], r + 1, rule)) {
    bool all = true;
    for (std::size_t k = 1; k < by.size() && all; ++k)
      all = columns.Matches(by[k], r, keys[k], rule);
    if (all) {
      scanned = r + 1;
      return r;
    }
  }
  scanned = count;
  return std::nullopt;
}

std::optional<std::size_t> SearchPlanner::Locate(const ColumnSet& columns, std::size_t count,
                                                 std::span<const std::size_t> by,
                                                 std::span<const StoredValue> keys,
                                                 MatchRule rule) noexcept {
  std::size_t scanned = 0;
  if (rule.partial) return Scan(columns, count, by, keys, rule, scanned);
  // Case matters only to text columns: searches by integers alone share one index.
  const bool by_text = std::ranges::any_of(
      by, [&](std::size_t column) { return columns.KindOf(column) == Kind::kText; });
  const bool ignore_case = rule.ignore_case && by_text;
  Searches* kept = SearchesFor(by, ignore_case);
  if (kept != nullptr && kept->index) return kept->index->Find(columns, keys);
  const std::optional<std::size_t> found = Scan(columns, count, by, keys, rule, scanned);
  if (kept == nullptr) return found;
  // An index pays off once searching has scanned a couple of table lengths (building it costs
  // a few); until then (a search on a fresh table, the common case) it would cost more than it
  // saves.
  constexpr std::size_t kTableLengthsBeforeIndexing = 2;
  kept->scanned += scanned;
  if (kept->scanned >= kTableLengthsBeforeIndexing * count) {
    try {
      kept->index.emplace(columns, kept->by, ignore_case, count);
    } catch (const std::bad_alloc&) {
      kept->scanned = 0;  // no room for it now: go on scanning
    }
  }
  return found;
}

SearchPlanner::Searches* SearchPlanner::SearchesFor(std::span<const std::size_t> by,
                                                    bool ignore_case) noexcept {
  // A few lists of columns are kept; searches by others scan.
  constexpr std::size_t kMostKept = 8;
  for (Searches& kept : searches_) {
    if (kept.ignore_case == ignore_case && std::ranges::equal(kept.by, by)) return &kept;
  }
  if (searches_.size() == kMostKept) return nullptr;
  try {
    searches_.push_back({std::vector<std::size_t>(by.begin(), by.end()), ignore_case, 0, {}});
    return &searches_.back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SearchPlanner::Appended(const ColumnSet& columns, std::size_t record) noexcept {
  for (Searches& kept : searches_) {
    if (!kept.index) continue;
    try {
      kept.index->Add(columns, record);
    } catch (const std::bad_alloc&) {
      kept.index.reset();  // rebuilt once searching has scanned enough again
      kept.scanned = 0;
    }
  }
}

}  // namespace platform::columns
