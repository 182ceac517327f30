#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Internal to the data layer (used by it and the layers above it; never installed).
//
// A data set's view: every record, named by its order (below 2^31), in the view's order, each
// shown or hidden. The orders stand in blocks of at most kBlockOrders, the blocks in sequence;
// each block holds its orders, a bit for each saying whether it is shown, and how many it holds
// and shows. Each order knows its block and, as a hint, its offset in it: exact when the block
// was built or split, and off by one place for each insert or erase before it in the block since
// (so by up to the block's size), which a search outward from the hint settles. So:
//
// - Shown, a record's place (its rank among all records, and the number shown before it), and
//   the shown records after and before one take constant time, but for a count of the records
//   in the blocks before, summed once after a change of the blocks' sizes (a pass over the
//   blocks, 1/1000 of the records), and, for the next shown record, a skip over blocks that
//   show none.
// - An insert costs a search of the blocks by their first orders and one within a block, and
//   moves at most a block's orders; a full block splits in two, which gives half its orders
//   their new block.
// - About 4.6 bytes a record in the blocks as built (7/8 full), 4 for its block and offset,
//   and a bit for being shown.
//
// A view built whole takes one allocation, its room, for the blocks it builds and the part of
// `where` below its limit; the blocks and the part that come later each take their own. A sort
// may use the room for its own work first and build the view in it (see BuildInRoom), so that
// the pages a build touches fresh are the view's alone. A block emptied by erases keeps its
// orders' room, for the blocks that inserts make, until the view is built anew.
//
// Changing it never fails once the room is reserved: Reserve takes what a few inserts may need,
// so that a data set can make ready before it changes anything. Single-threaded.

namespace platform::view {

using Order = std::uint32_t;

class ViewOrder {
 public:
  static constexpr std::uint32_t kBlockOrders = 1024;
  // Blocks are built 7/8 full, so that inserts across the view split few of them.
  static constexpr std::uint32_t kBuildOrders = kBlockOrders / 8 * 7;

  // Where a record stands in the view.
  struct Place {
    std::size_t rank;          // among all records, from 0
    std::size_t shown_before;  // shown records before it
    bool shown;
  };

  ViewOrder() = default;
  ViewOrder(ViewOrder&&) noexcept = default;
  ViewOrder& operator=(ViewOrder&&) noexcept = default;
  ~ViewOrder() = default;

  // The view of `orders` (every record, each once, in view order), each shown where
  // `shows[order]` is not 0 (every record when `shows` is empty); every order below `limit`.
  // Raises std::bad_alloc.
  static ViewOrder Build(std::span<const Order> orders, std::span<const std::uint8_t> shows,
                         Order limit);
  // The orders' room a view of `count` records below `limit` is built in: its blocks, then the
  // part of `where` below `limit`.
  static std::size_t RoomFor(std::size_t count, Order limit) noexcept;
  // The view of the `count` orders at the start of `room` (of `room_size` orders, at least
  // RoomFor(count, limit)), as Build makes it, built in `room` and holding it. Raises
  // std::bad_alloc.
  static ViewOrder BuildInRoom(std::unique_ptr<Order[]> room, std::size_t room_size,
                               std::size_t count, std::span<const std::uint8_t> shows, Order limit);
  // This view's order, each record shown as `shows` says, built anew. Raises std::bad_alloc.
  ViewOrder Reshown(std::span<const std::uint8_t> shows, Order limit) const;

  std::size_t Size() const noexcept { return size_; }
  std::size_t ShownCount() const noexcept { return shown_count_; }
  bool Contains(Order order) const noexcept {
    return order < where_.Size() && where_[order] != kAbsent;
  }
  // REQUIRES (for each below): Contains(order), and index < ShownCount().
  bool Shown(Order order) const noexcept;
  Place PlaceOf(Order order) const noexcept;
  std::size_t RankOf(Order order) const noexcept;
  // Each of `orders` under its rank, in one word (the rank above, the order below): as RankOf,
  // but the look-ups of every order first, then their blocks, so that the cache misses of
  // many orders overlap rather than wait on one another. REQUIRES: Contains(order) for each.
  void RankedOrders(std::span<const Order> orders, std::span<std::uint64_t> ranked) const noexcept;
  Order ShownAt(std::size_t index) const noexcept;
  // The first or last shown record, the shown record after or before `order`'s place (shown or
  // not), or nullopt.
  std::optional<Order> FirstShown() const noexcept;
  std::optional<Order> LastShown() const noexcept;
  std::optional<Order> NextShown(Order order) const noexcept;
  std::optional<Order> PriorShown(Order order) const noexcept;
  // Calls `take` with every order, in view order, and whether it is shown.
  template <typename Take>
  void ForEach(Take take) const {
    for (const std::uint32_t slot : sequence_) {
      const Block& block = blocks_[slot];
      for (std::uint32_t at = 0; at < block.size; ++at) take(block.orders[at], block.Shown(at));
    }
  }

  // Makes room for `inserts` inserts of orders below `limit`. Raises std::bad_alloc, changing
  // nothing.
  void Reserve(std::size_t inserts, Order limit);
  // Puts `order` (not in the view) just before the first record that `less(order, record)`
  // puts after it, or last; `less` orders the records as the view does. REQUIRES: room
  // reserved for it.
  template <typename Less>
  void Insert(Order order, bool shown, Less less) noexcept;
  void Erase(Order order) noexcept;
  void SetShown(Order order, bool shown) noexcept;
  // Shows every record.
  void ShowAll() noexcept;

  std::size_t HeapBytes() const noexcept;

 private:
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};
  static constexpr std::uint32_t kOffsetBits = 10;  // kBlockOrders offsets
  static constexpr std::uint32_t kOffsetMask = kBlockOrders - 1;
  static_assert(kBlockOrders == 1u << kOffsetBits);
  // The slots Put can pack beside an offset; Reserve refuses room for more (std::bad_alloc), so
  // that Put never loses bits. A view built whole fills under half of them even at 2^31 orders.
  static constexpr std::size_t kMaxSlots = std::size_t{1} << (32 - kOffsetBits);

  struct Block {
    Order* orders = nullptr;  // kBlockOrders of room, in the view's room or grown_
    std::array<std::uint64_t, kBlockOrders / 64> shown{};
    std::uint32_t size = 0;
    std::uint32_t shown_count = 0;
    std::uint32_t seq = 0;  // its index in sequence_

    bool Shown(std::uint32_t at) const noexcept { return ((shown[at / 64] >> (at % 64)) & 1) != 0; }
    void SetShown(std::uint32_t at, bool on) noexcept;
    // Makes room at `at`, moving the orders and bits from there one place on; or closes it.
    void OpenAt(std::uint32_t at) noexcept;
    void CloseAt(std::uint32_t at) noexcept;
    // The first shown offset at or after `from`, or the last shown offset before `to`; size
    // or kAbsent when there is none.
    std::uint32_t NextShownFrom(std::uint32_t from) const noexcept;
    std::uint32_t PriorShownBefore(std::uint32_t to) const noexcept;
    std::uint32_t ShownBelow(std::uint32_t at) const noexcept;
    std::uint32_t SelectShown(std::uint32_t index) const noexcept;
  };

  // By order, in pages of 2^16 entries, so that room for more orders never moves those there.
  class Where {
   public:
    static constexpr std::size_t kPageEntries = std::size_t{1} << 16;
    // The pages that every order below `limit` takes.
    static std::size_t PagesFor(std::size_t limit) noexcept {
      return (limit + kPageEntries - 1) / kPageEntries;
    }
    // Takes the pages for every order below `limit` from `room` (PagesFor(limit) pages' room),
    // each entry kAbsent. Raises std::bad_alloc, changing nothing. REQUIRES: no pages yet.
    void Place(std::uint32_t* room, std::size_t limit);
    std::size_t Size() const noexcept { return pages_.size() << kPageBits; }
    std::uint32_t& operator[](Order order) noexcept {
      return pages_[order >> kPageBits][order & kPageMask];
    }
    std::uint32_t operator[](Order order) const noexcept {
      return pages_[order >> kPageBits][order & kPageMask];
    }
    // Room for every order below `limit`, each new one kAbsent. Raises std::bad_alloc, leaving
    // at most some room more.
    void Grow(std::size_t limit);
    // The heap bytes it holds, the pages in a view's room aside.
    std::size_t HeapBytes() const noexcept;

   private:
    static constexpr unsigned kPageBits = 16;
    static constexpr Order kPageMask = (Order{1} << kPageBits) - 1;
    static_assert(kPageEntries == std::size_t{kPageMask} + 1);
    std::vector<std::uint32_t*> pages_;                    // in a view's room, then in grown_
    std::vector<std::unique_ptr<std::uint32_t[]>> grown_;  // the pages Grow made
  };

  // The block and offset of `order`, settling the hint.
  struct Spot {
    std::uint32_t slot;
    std::uint32_t at;
  };
  Spot Find(Order order) const noexcept;
  // The order at `spot`, which the next Find of it finds without looking it up: a walk from
  // record to record reads the blocks in turn and nothing else.
  Order StepTo(Spot spot) const noexcept {
    cursor_ = spot;
    return blocks_[spot.slot].orders[spot.at];
  }
  // Records that `order` stands at `at` of block `slot`.
  void Put(Order order, std::uint32_t slot, std::uint32_t at) noexcept {
    assert(slot < kMaxSlots && at < kBlockOrders);
    where_[order] = slot << kOffsetBits | at;
  }
  // A block taken from the room reserved: a free slot, or a new one.
  std::uint32_t NewBlock() noexcept;
  // Splits the full block at sequence index `seq` in two halves.
  void Split(std::size_t seq) noexcept;
  void DropBlock(std::size_t seq) noexcept;
  // The blocks' sizes changed from sequence index `seq` on.
  void Resized(std::size_t seq) noexcept {
    if (seq < summed_) summed_ = seq;
  }
  // Brings the sums before each block up to date, through index `seq` included.
  void Sum(std::size_t seq) const noexcept;
  // The sequence index of the block an insert of `order` goes in.
  template <typename Less>
  std::size_t BlockFor(Order order, Less& less) const noexcept;

  std::unique_ptr<Order[]> room_;                // what the view was built in (see BuildInRoom)
  std::size_t room_size_ = 0;                    // orders
  std::vector<std::unique_ptr<Order[]>> grown_;  // the blocks' room that Reserve made since
  std::size_t block_rooms_ = 0;                  // the blocks' room in room_ and grown_
  std::vector<Order*> spare_;  // room of no block's, for blocks to come; room for block_rooms_
  std::vector<Block> blocks_;  // by slot
  std::vector<std::uint32_t> free_slots_;  // slots of blocks out of the sequence
  std::vector<std::uint32_t> sequence_;    // slots, in view order
  mutable Where where_;                    // by order: slot and offset hint, or kAbsent
  mutable Spot cursor_{kAbsent, 0};        // where the last step went (see StepTo)
  // For each block in sequence, the records and the shown records in the blocks before it, up
  // to date below summed_.
  mutable std::vector<std::size_t> before_;
  mutable std::vector<std::size_t> shown_before_;
  mutable std::size_t summed_ = 0;
  std::size_t size_ = 0;
  std::size_t shown_count_ = 0;
};

template <typename Less>
std::size_t ViewOrder::BlockFor(Order order, Less& less) const noexcept {
  // The last block whose first record does not come after `order`; the first when all do.
  std::size_t lo = 0;
  std::size_t hi = sequence_.size();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (less(order, blocks_[sequence_[mid]].orders[0])) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

template <typename Less>
void ViewOrder::Insert(Order order, bool shown, Less less) noexcept {
  if (sequence_.empty()) {
    const std::uint32_t slot = NewBlock();
    blocks_[slot].seq = 0;
    sequence_.push_back(slot);
    before_.push_back(0);
    shown_before_.push_back(0);
  }
  std::size_t seq = BlockFor(order, less);
  if (blocks_[sequence_[seq]].size == kBlockOrders) {
    Split(seq);
    if (!less(order, blocks_[sequence_[seq + 1]].orders[0])) ++seq;
  }
  const std::uint32_t slot = sequence_[seq];
  Block& block = blocks_[slot];
  std::uint32_t lo = 0;
  std::uint32_t hi = block.size;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (less(order, block.orders[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  block.OpenAt(lo);
  block.orders[lo] = order;
  block.SetShown(lo, shown);
  Put(order, slot, lo);
  ++size_;
  if (shown) ++shown_count_;
  Resized(seq + 1);
}

}  // namespace platform::view
