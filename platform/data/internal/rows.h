#pragma once

#include <cstddef>
#include <span>

#include "platform/data/internal/columns.h"
#include "platform/data/internal/record_map.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// The in-memory table's records as the searches read them: the columns (columns.h) addressed by
// record id through the record map (record_map.h). Read-only; the table (table.h) changes both.

namespace platform::columns {

class Rows {
 public:
  Rows(const ColumnSet& columns, const RecordMap& map) : columns_(columns), map_(map) {}

  const ColumnSet& Columns() const noexcept { return columns_; }
  const RecordMap& Map() const noexcept { return map_; }

  // Each REQUIRES: the ids name records that exist, or were deleted but not yet compacted.
  StoredData Get(std::size_t column, RecordId id) const noexcept {
    return columns_.Get(column, BlockOf(id), map_.RowOf(id));
  }
  bool Matches(std::size_t column, RecordId id, const StoredValue& key,
               MatchRule rule) const noexcept {
    return columns_.Matches(column, BlockOf(id), map_.RowOf(id), key, rule);
  }
  bool Same(std::size_t column, RecordId a, RecordId b, bool ignore_case) const noexcept {
    return columns_.Same(column, BlockOf(a), map_.RowOf(a), BlockOf(b), map_.RowOf(b), ignore_case);
  }

 private:
  const ColumnSet& columns_;
  const RecordMap& map_;
};

}  // namespace platform::columns
