#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/data/internal/columns.h"

// An index of an in-memory table's records by the values of one or several fields, for exact
// searches (with or without case): for each distinct combination of values, the first record
// in record order that holds it. Open addressing over record positions, 4 bytes a slot and a
// byte of the hash beside it (so most probes never read the columns), at most three quarters
// full: 7 to 13 bytes a distinct key. The values themselves are read from the columns. The columns
// must outlive the index, and the index is told of each record appended. Internal to the layer.

namespace platform::columns {

class LocateIndex {
 public:
  // Indexes records [0, count) of `columns` by the fields at `fields` (positions in
  // `columns`, in key order).
  LocateIndex(std::span<const Column> columns, std::vector<int> fields, bool ignore_case,
              std::size_t count);

  const std::vector<int>& Fields() const noexcept { return fields_; }
  bool IgnoreCase() const noexcept { return ignore_case_; }

  // Takes in `record`, just appended, unless an earlier record holds the same values. Raises
  // std::bad_alloc, leaving the index as it was, when it cannot grow.
  void Add(std::span<const Column> columns, std::size_t record);
  // The first record whose values match `keys` (one per field, in stored form), or -1.
  int Find(std::span<const Column> columns, std::span<const FieldValue* const> keys) const;

 private:
  static constexpr std::int32_t kEmpty = -1;

  static std::uint8_t TagOf(std::uint64_t hash) noexcept {
    return static_cast<std::uint8_t>(hash >> 56);
  }
  // How many records are hashed and put in at a time.
  static constexpr std::size_t kChunk = 512;

  // Sets hashes[i] to record first + i's hash over the fields, for each i (at most kChunk).
  void HashRecords(std::span<const Column> columns, std::size_t first,
                   std::span<std::uint64_t> hashes) const noexcept;
  std::uint64_t HashOf(std::span<const Column> columns, std::size_t record) const noexcept;
  bool SameValues(std::span<const Column> columns, std::size_t a, std::size_t b) const noexcept;
  // Puts `record` in its place, unless a record with the same values is there already.
  void Insert(std::span<const Column> columns, std::size_t record, std::uint64_t hash) noexcept;
  // Inserts record_at(i), whose hash is hashes[i], for each i in order.
  template <typename RecordAt>
  void InsertInOrder(std::span<const Column> columns, std::span<const std::uint64_t> hashes,
                     RecordAt record_at) noexcept;
  // Makes room for `entries` entries, rehashing what is there.
  void Reserve(std::span<const Column> columns, std::size_t entries);

  std::vector<int> fields_;
  bool ignore_case_;
  std::vector<std::int32_t> slots_;  // record positions, or kEmpty; a power of two long
  std::vector<std::uint8_t> tags_;   // the top byte of each slot's record's hash
  std::size_t entries_ = 0;
};

}  // namespace platform::columns
