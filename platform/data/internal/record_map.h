#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/data/internal/columns.h"
#include "platform/runtime/internal/bit_count.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// Which records of the in-memory table exist, and where in the columns each one's values are.
//
// A record is named by its id: 0, 1, 2, ... in the order records were appended, never reused,
// so that id order is record order and an id names its record, and nothing else, for as long as
// the table is open. Block b of the columns holds the rows of ids [b * kBlockRecords,
// (b + 1) * kBlockRecords). A block no record of which was deleted keeps id b * kBlockRecords + r
// at row r and needs no map; a block with a deletion has a map: which of its ids still have a
// row (the row of one is the number of such ids before it), and which of those were deleted
// since the block was last compacted. The number of records in each block is summed in a
// Fenwick tree, so that a record's position in record order (Rank) and the record at a position
// (Select) take O(log blocks).

namespace platform::columns {

using RecordId = std::size_t;

// The block of the columns that holds record `id`'s values, if it has any.
constexpr std::size_t BlockOf(RecordId id) noexcept { return id / kBlockRecords; }

// A block's bits with the count of set bits before each word, so that a rank takes constant time.
class CountedBits {
 public:
  bool Test(std::size_t slot) const noexcept { return bits_.Test(slot); }
  void Set(std::size_t slot, bool on) noexcept;
  // Sets the bits of slots [0, count) and clears the others.
  void SetFirst(std::size_t count) noexcept {
    bits_.SetFirst(count);
    for (std::size_t w = 0; w < before_.size(); ++w) {
      before_[w] = static_cast<std::uint16_t>(std::min(count, w * 64));
    }
  }
  std::size_t RankBelow(std::size_t slot) const noexcept {
    const std::uint64_t below = (std::uint64_t{1} << (slot % 64)) - 1;
    return before_[slot / 64] +
           static_cast<std::size_t>(bits::CountBits(bits_.Word(slot / 64) & below));
  }
  std::size_t Select(std::size_t rank) const noexcept { return bits_.Select(rank); }
  std::uint64_t Word(std::size_t w) const noexcept { return bits_.Word(w); }
  std::size_t NextFrom(std::size_t slot) const noexcept { return bits_.NextFrom(slot); }

 private:
  BlockBits bits_;
  std::array<std::uint16_t, BlockBits::kWords> before_{};  // set bits in the words before
};

class RecordMap {
 public:
  std::size_t Count() const noexcept { return count_; }
  // The id the next record appended gets.
  RecordId NextId() const noexcept { return next_id_; }
  // Inline: every bookmark read checks it.
  bool Exists(RecordId id) const noexcept {
    if (id >= next_id_) return false;
    const Block& block = blocks_[BlockOf(id)];
    return !block.map || MappedExists(*block.map, id % kBlockRecords);
  }

  // The row of block BlockOf(id) that holds record `id`'s values. REQUIRES: Exists(id), or `id`
  // deleted but its block not compacted since.
  std::size_t RowOf(RecordId id) const noexcept {
    const Block& block = blocks_[BlockOf(id)];
    const std::size_t slot = id % kBlockRecords;
    return block.map ? block.map->stored.RankBelow(slot) : slot;
  }
  // Sets ids[r] to the id whose values are at row r of block b, or to kDeleted when that record
  // was deleted, for each row r of the block. REQUIRES: ids.size() is the block's rows.
  static constexpr RecordId kDeleted = static_cast<RecordId>(-1);
  void RowIds(std::size_t b, std::span<RecordId> ids) const noexcept;
  // The id at row `row` of block b, or kDeleted. REQUIRES: the row exists.
  RecordId IdAt(std::size_t b, std::size_t row) const noexcept;

  // The number of records before `id` in record order; `id` need name no record.
  // With no record deleted since the table opened (every id given still names its record), a
  // record's position is its id, which Rank and Select give at once.
  std::size_t Rank(RecordId id) const noexcept {
    if (id >= next_id_) return count_;
    return count_ == next_id_ ? id : RankTaken(id);
  }
  // The record at position `rank` in record order. REQUIRES: rank < Count().
  RecordId Select(std::size_t rank) const noexcept {
    return count_ == next_id_ ? rank : SelectTaken(rank);
  }

  // Makes Append unable to fail. Raises std::bad_alloc, changing nothing.
  void PrepareAppend();
  // Takes in the record NextId(): it exists from now on.
  void Append() noexcept;
  // Undoes the last Append, with nothing else changed since.
  void UndoAppend() noexcept;

  // Makes Delete of `count` records of block b unable to fail. Raises std::bad_alloc, changing
  // nothing that any other operation shows. REQUIRES: the block has that many records.
  void PrepareDelete(std::size_t b, std::size_t count);
  // Records `ids` (ascending, all of block b) exist no more. Returns whether the block is due
  // to be compacted: deleted records keep their rows until it is. REQUIRES: PrepareDelete(b, n)
  // for at least ids.size() records since the block last changed.
  bool Delete(std::size_t b, std::span<const RecordId> ids) noexcept;
  // The rows of block b that hold records which exist, ascending, for compacting it.
  std::vector<std::uint16_t> LiveRows(std::size_t b) const;
  // Block b has been compacted to its LiveRows().
  void Compacted(std::size_t b) noexcept;

 private:
  struct Map {
    CountedBits stored;               // the block's ids that have a row
    std::vector<std::uint16_t> dead;  // slots stored but deleted, ascending
  };
  struct Block {
    std::unique_ptr<Map> map;  // null while no record of the block was deleted
    std::uint32_t count = 0;   // records of the block that exist
  };

  // The ids the block has taken so far: all of them, but for the last block.
  std::size_t Taken(std::size_t b) const noexcept {
    return b + 1 < blocks_.size() ? kBlockRecords : next_id_ - b * kBlockRecords;
  }
  static bool DeadSlot(const Map& map, std::size_t slot) noexcept;
  // Rank, for an id already taken.
  std::size_t RankTaken(RecordId id) const noexcept;
  // Select, through the blocks' counts and maps.
  RecordId SelectTaken(std::size_t rank) const noexcept;
  static bool MappedExists(const Map& map, std::size_t slot) noexcept {
    return map.stored.Test(slot) && (map.dead.empty() || !DeadSlot(map, slot));
  }
  // The sum of the counts of blocks [0, b).
  std::size_t CountBefore(std::size_t b) const noexcept;
  // Adds `delta` to block b's count.
  void AddToCount(std::size_t b, std::int64_t delta) noexcept;

  std::vector<Block> blocks_;
  // A Fenwick tree of the counts of every block but the last, 1-based: sums_[i] is the sum of
  // the counts of blocks (i - lowbit(i), i], numbered from 1; sums_[0] is unused.
  std::vector<std::int64_t> sums_{0};
  std::size_t count_ = 0;
  RecordId next_id_ = 0;
};

}  // namespace platform::columns
