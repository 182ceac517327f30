#include "platform/data/internal/search_planner.h"

#include <algorithm>
#include <new>

namespace platform::columns {

std::optional<RecordId> SearchPlanner::Scan(const Rows& rows, std::span<const std::size_t> by,
                                            std::span<const StoredValue> keys, MatchRule rule,
                                            std::size_t& scanned) noexcept {
  std::optional<RecordId> found;
  scanned = ScanEach(rows, by, keys, rule, [&](RecordId id) {
    found = id;
    return true;
  });
  return found;
}

bool SearchPlanner::IgnoresCase(const Rows& rows, std::span<const std::size_t> by,
                                MatchRule rule) noexcept {
  // Case matters only to text columns: searches by integers alone share one index.
  return rule.ignore_case && std::ranges::any_of(by, [&](std::size_t column) {
           return rows.Columns().KindOf(column) == Kind::kText;
         });
}

std::optional<RecordId> SearchPlanner::Locate(const Rows& rows, std::span<const std::size_t> by,
                                              std::span<const StoredValue> keys,
                                              MatchRule rule) noexcept {
  std::size_t scanned = 0;
  if (rule.partial) return Scan(rows, by, keys, rule, scanned);
  const bool ignore_case = IgnoresCase(rows, by, rule);
  Searches* kept = SearchesFor(by, ignore_case);
  if (kept != nullptr && kept->index) return kept->index->Find(rows, keys);
  const std::optional<RecordId> found = Scan(rows, by, keys, rule, scanned);
  if (kept != nullptr) Scanned(rows, *kept, scanned);
  return found;
}

void SearchPlanner::Scanned(const Rows& rows, Searches& kept, std::size_t scanned) noexcept {
  // An index pays off once searching has scanned a couple of table lengths (building it costs
  // a few); until then (a search on a fresh table, the common case) it would cost more than it
  // saves.
  constexpr std::size_t kTableLengthsBeforeIndexing = 2;
  kept.scanned += scanned;
  if (kept.scanned < kTableLengthsBeforeIndexing * rows.Map().Count()) return;
  try {
    kept.index.emplace(rows, kept.by, kept.ignore_case);
  } catch (const std::bad_alloc&) {
    kept.scanned = 0;  // no room for it now: go on scanning
  }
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
    if (kept.index) kept.index->Remove(rows, id);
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
