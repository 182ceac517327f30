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
// searches (with or without case): for each distinct combination of values, the records that
// hold it, in record order. Open addressing with linear probing over the first such record's id,
// 4 bytes a slot and a byte of the hash beside it (so most probes never read the columns), at
// most three quarters full: 7 to 13 bytes a distinct key. Once two records hold the same values,
// each record id also gets a link to the next record with its values and one to the record
// before it (the first's to the last): 8 bytes a record more. The values themselves are read
// from the rows, which are passed to each call: they must be the ones the index was built over,
// and the index must be told of each record appended to them and each one deleted. An edit of an
// indexed value the index cannot follow: it is dropped instead (see search_planner.h).

namespace platform::columns {

class LocateIndex {
 public:
  // Indexes every record of `rows` by the columns numbered `by`, in key order. Raises
  // std::bad_alloc.
  LocateIndex(const Rows& rows, std::vector<std::size_t> by, bool ignore_case);

  // Takes in record `id`, just appended. Raises std::bad_alloc, leaving the index as it was,
  // when it cannot grow.
  void Add(const Rows& rows, RecordId id);
  // Lets go of record `id`, about to be deleted (its values still readable).
  void Remove(const Rows& rows, RecordId id) noexcept;
  // The first record whose values match `keys` (one per indexed column, in key order) exactly,
  // or without case when the index was built so; nullopt when none does.
  std::optional<RecordId> Find(const Rows& rows, std::span<const StoredValue> keys) const noexcept;
  // Calls take(id) with every record that matches `keys` as Find's does, in record order, in
  // time that follows the matches. Raises what `take` raises.
  template <typename Take>
  void FindAll(const Rows& rows, std::span<const StoredValue> keys, Take take) const {
    const std::optional<RecordId> first = Find(rows, keys);
    if (!first) return;
    for (std::int32_t id = static_cast<std::int32_t>(*first); id != kEmpty;
         id = next_.empty() ? kEmpty : next_[static_cast<std::size_t>(id)]) {
      take(static_cast<RecordId>(id));
    }
  }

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
  // The slot of the first record with `id`'s values, or the empty slot where it would go.
  std::size_t SlotFor(const Rows& rows, RecordId id, std::uint64_t hash) const noexcept;
  // Puts `id`, the last record appended or built so far, in its place: a slot of its own, or the
  // end of the links of the records with its values. Raises std::bad_alloc, changing nothing,
  // when the links must be made and cannot be.
  void Insert(const Rows& rows, RecordId id, std::uint64_t hash);
  // Inserts id_at(i), whose hash is hashes[i], for each i in order, passing over kDeleted.
  template <typename IdAt>
  void InsertInOrder(const Rows& rows, std::span<const std::uint64_t> hashes, IdAt id_at);
  // Makes the links for records [0, records), each alone with its values. Raises
  // std::bad_alloc, changing nothing.
  void MakeLinks(std::size_t records);
  // Takes the entry out of `slot`, moving up those after it that can live there.
  void Vacate(const Rows& rows, std::size_t slot) noexcept;
  // Makes room for `entries` entries, rehashing what is there.
  void Reserve(const Rows& rows, std::size_t entries);

  std::vector<std::size_t> by_;
  MatchRule rule_;                   // exact, with or without case
  std::vector<std::int32_t> slots_;  // record ids, or kEmpty; a power of two long
  std::vector<std::uint8_t> tags_;   // the top byte of each slot's record's hash
  std::size_t entries_ = 0;
  // Empty until two records hold the same values; then one entry per record id: next_, the next
  // record with its values (kEmpty after the last); prev_, the one before it, the first's being
  // the last.
  std::vector<std::int32_t> next_;
  std::vector<std::int32_t> prev_;
};

}  // namespace platform::columns
