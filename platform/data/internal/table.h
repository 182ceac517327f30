#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/data/internal/columns.h"
#include "platform/data/internal/search_planner.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// The in-memory table's records: a column per field (see columns.h), the append that goes into
// every column or none, and the searches over them (see search_planner.h). Records are numbered
// from 0 in the order they were appended, and columns from 0 in the order of the kinds given.

namespace platform::columns {

class Table {
 public:
  // An empty table with one column of each of `kinds`. Raises std::bad_alloc.
  explicit Table(std::span<const Kind> kinds) : columns_(kinds) {}

  std::size_t Count() const noexcept { return count_; }

  // Record `record`'s value in column `column`. REQUIRES: both in range.
  StoredData Get(std::size_t record, std::size_t column) const noexcept {
    return columns_.Get(column, record);
  }

  // Adds a record holding values[c] in each column c. Raises std::bad_alloc, leaving the table
  // as it was. REQUIRES: one value per column, each null or of its column's kind.
  void Append(std::span<const StoredValue> values) {
    columns_.Append(values);
    planner_.Appended(columns_, count_);
    ++count_;
  }

  // The first record whose columns `by` match `keys` (one each, in the same order) under
  // `rule`, or nullopt. REQUIRES: `by` is not empty and names columns of the table. Const, as
  // searching changes no record: what the planner learns of the searches is a cache.
  std::optional<std::size_t> Locate(std::span<const std::size_t> by,
                                    std::span<const StoredValue> keys,
                                    MatchRule rule) const noexcept {
    return planner_.Locate(columns_, count_, by, keys, rule);
  }

 private:
  ColumnSet columns_;
  std::size_t count_ = 0;
  mutable SearchPlanner planner_;
};

}  // namespace platform::columns
