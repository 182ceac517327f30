#include "platform/data/internal/search_planner.h"

#include <algorithm>
#include <new>

namespace platform::columns {

std::optional<RecordId> SearchPlanner::Scan(const Rows& rows, std::span<const std::size_t> by,
                                            std::span<const StoredValue> keys, MatchRule rule,
                                            std::size_t& scanned) noexcept {
  // Scan the first key's column; check the other keys only where it matches, and only for
  // records that exist.
  const ColumnSet& columns = rows.Columns();
  const std::size_t blocks = (rows.Map().NextId() + kBlockRecords - 1) / kBlockRecords;
  scanned = 0;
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
      if (all) {
        scanned += r + 1;
        return id;
      }
    }
    scanned += count;
  }
  return std::nullopt;
}

std::optional<RecordId> SearchPlanner::Locate(const Rows& rows, std::span<const std::size_t> by,
                                              std::span<const StoredValue> keys,
                                              MatchRule rule) noexcept {
  std::size_t scanned = 0;
  if (rule.partial) return Scan(rows, by, keys, rule, scanned);
  // Case matters only to text columns: searches by integers alone share one index.
  const bool by_text = std::ranges::any_of(
      by, [&](std::size_t column) { return rows.Columns().KindOf(column) == Kind::kText; });
  const bool ignore_case = rule.ignore_case && by_text;
  Searches* kept = SearchesFor(by, ignore_case);
  if (kept != nullptr && kept->index) return kept->index->Find(rows, keys);
  const std::optional<RecordId> found = Scan(rows, by, keys, rule, scanned);
  if (kept == nullptr) return found;
  // An index pays off once searching has scanned a couple of table lengths (building it costs
  // a few); until then (a search on a fresh table, the common case) it would cost more than it
  // saves.
  constexpr std::size_t kTableLengthsBeforeIndexing = 2;
  kept->scanned += scanned;
  if (kept->scanned >= kTableLengthsBeforeIndexing * rows.Map().Count()) {
    try {
      kept->index.emplace(rows, kept->by, ignore_case);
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

void SearchPlanner::Appended(const Rows& rows, RecordId id) noexcept {
  for (Searches& kept : searches_) {
    if (!kept.index) continue;
    try {
      kept.index->Add(rows, id);
    } catch (const std::bad_alloc&) {
      Drop(kept);
    }
  }
}

void SearchPlanner::Deleting(const Rows& rows, RecordId id) noexcept {
  for (Searches& kept : searches_) {
    if (kept.index && !kept.index->Remove(rows, id)) Drop(kept);
  }
}

void SearchPlanner::Changed(std::span<const bool> changed) noexcept {
  for (Searches& kept : searches_) {
    if (kept.index && std::ranges::any_of(kept.by, [&](std::size_t c) { return changed[c]; })) {
      Drop(kept);
    }
  }
}

}  // namespace platform::columns
