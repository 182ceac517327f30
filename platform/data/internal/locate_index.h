#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/data/internal/columns.h"

// An index of an in-memory table's records by the values of one or several fields, for exact
// searches (with or without case): for each distinct combination of values, the first record
// in record order that holds it. Open addressing over record positions, 4 bytes a slot and a
// byte of the hash beside it (so most probes never read the columns), at most three quarters
// full: 7 to 13 bytes a distinct key. The values themselves are read from the columns, which are
// passed to each call: they must be the ones the index was built over, and the index must be told
// of each record appended to them.
//
// Internal to the data layer (used by it and the layers above it; never installed).

namespace platform::columns {

class LocateIndex {
 public:
  // Indexes records [0, count) of `columns` by the columns numbered `by`, in key order.
  // Raises std::bad_alloc.
  LocateIndex(const ColumnSet& columns, std::vector<std::size_t> by, bool ignore_case,
              std::size_t count);

  // Takes in `record`, just appended, unless an earlier record holds the same values. Raises
  // std::bad_alloc, leaving the index as it was, when it cannot grow.
  void Add(const ColumnSet& columns, std::size_t record);
  // The first record whose values match `keys` (one per indexed column, in key order) exactly,
  // or without case when the index was built so; nullopt when none does.
  std::optional<std::size_t> Find(const ColumnSet& columns,
                                  std::span<const StoredValue> keys) const noexcept;

 private:
  static constexpr std::int32_t kEmpty = -1;

  static std::uint8_t TagOf(std::uint64_t hash) noexcept {
    return static_cast<std::uint8_t>(hash >> 56);
  }
  // How many records are hashed and put in at a time.
  static constexpr std::size_t kChunk = 512;

  // Sets hashes[i] to record first + i's hash over the fields, for each i (at most kChunk).
  void HashRecords(const ColumnSet& columns, std::size_t first,
                   std::span<std::uint64_t> hashes) const noexcept;
  std::uint64_t HashOf(const ColumnSet& columns, std::size_t record) const noexcept;
  bool SameValues(const ColumnSet& columns, std::size_t a, std::size_t b) const noexcept;
  // Puts `record` in its place, unless a record with the same values is there already.
  void Insert(const ColumnSet& columns, std::size_t record, std::uint64_t hash) noexcept;
  // Inserts record_at(i), whose hash is hashes[i], for each i in order.
  template <typename RecordAt>
  void InsertInOrder(const ColumnSet& columns, std::span<const std::uint64_t> hashes,
                     RecordAt record_at) noexcept;
  // Makes room for `entries` entries, rehashing what is there.
  void Reserve(const ColumnSet& columns, std::size_t entries);

  std::vector<std::size_t> by_;
  MatchRule rule_;                   // exact, with or without case
  std::vector<std::int32_t> slots_;  // record positions, or kEmpty; a power of two long
  std::vector<std::uint8_t> tags_;   // the top byte of each slot's record's hash
  std::size_t entries_ = 0;
};

}  // namespace platform::columns
