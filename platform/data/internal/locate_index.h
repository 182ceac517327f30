#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/data/internal/rows.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// An index of an in-memory table's records by the values of one or several columns, for exact
// searches (with or without case): for each distinct combination of values, the first record
// in record order that holds it. Open addressing with linear probing over record ids, 4 bytes a
// slot and a byte of the hash beside it (so most probes never read the columns), at most three
// quarters full: 7 to 13 bytes a distinct key. The values themselves are read from the rows,
// which are passed to each call: they must be the ones the index was built over, and the index
// must be told of each record appended to them and each one deleted. An edit of an indexed
// value the index cannot follow: it is dropped instead (see search_planner.h).

namespace platform::columns {

class LocateIndex {
 public:
  // Indexes every record of `rows` by the columns numbered `by`, in key order. Raises
  // std::bad_alloc.
  LocateIndex(const Rows& rows, std::vector<std::size_t> by, bool ignore_case);

  // Takes in record `id`, just appended, unless an earlier record holds the same values.
  // Raises std::bad_alloc, leaving the index as it was, when it cannot grow.
  void Add(const Rows& rows, RecordId id);
  // Lets go of record `id`, about to be deleted (its values still readable). Returns false when
  // the index can no longer be right without a scan: the record was the first of several with
  // its values, and the next one is not known. The index is then of no further use.
  bool Remove(const Rows& rows, RecordId id) noexcept;
  // The first record whose values match `keys` (one per indexed column, in key order) exactly,
  // or without case when the index was built so; nullopt when none does.
  std::optional<RecordId> Find(const Rows& rows, std::span<const StoredValue> keys) const noexcept;
  // Whether no two records indexed hold the same values, so that Find's record is the only one
  // that matches.
  bool Unique() const noexcept { return !repeats_; }

 private:
  static constexpr std::int32_t kEmpty = -1;

  static std::uint8_t TagOf(std::uint64_t hash) noexcept {
    return static_cast<std::uint8_t>(hash >> 56);
  }
  // How many rows are hashed and put in at a time.
  static constexpr std::size_t kChunk = 512;

  // Sets hashes[i] to row from + i of block b's hash over the columns, for each i.
  void HashRows(const Rows& rows, std::size_t b, std::size_t from,
                std::span<std::uint64_t> hashes) const noexcept;
  std::uint64_t HashOf(const Rows& rows, RecordId id) const noexcept;
  bool SameValues(const Rows& rows, RecordId a, RecordId b) const noexcept;
  // Puts `id` in its place, unless a record with the same values is there already.
  void Insert(const Rows& rows, RecordId id, std::uint64_t hash) noexcept;
  // Inserts id_at(i), whose hash is hashes[i], for each i in order, passing over kDeleted.
  template <typename IdAt>
  void InsertInOrder(const Rows& rows, std::span<const std::uint64_t> hashes, IdAt id_at) noexcept;
  // Makes room for `entries` entries, rehashing what is there.
  void Reserve(const Rows& rows, std::size_t entries);

  std::vector<std::size_t> by_;
  MatchRule rule_;                   // exact, with or without case
  std::vector<std::int32_t> slots_;  // record ids, or kEmpty; a power of two long
  std::vector<std::uint8_t> tags_;   // the top byte of each slot's record's hash
  std::size_t entries_ = 0;
  bool repeats_ = false;  // some record was left out for an earlier one with its values
};

}  // namespace platform::columns
