/*
 * Keeps a list of records in order, cut into blocks of up to 1024, with a bit and a count in each
 * block for what is shown. A look-up goes from an order through where_ to a slot and a likely
 * offset, which Find confirms against the block itself; ranks then add the sums that Sum keeps for
 * the blocks before. A change edits one block, or splits or drops it, and lowers summed_ through
 * Resized so that stale sums are redone at the next query. Reserve must come before inserts,
 * because the changing methods are noexcept and take blocks and vector space from what it set
 * aside.
 */
#include "platform/data/internal/view_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace platform::view {
namespace {

constexpr std::uint32_t kWords = ViewOrder::kBlockOrders / 64;

// `bit` must be under 64, since a shift by the word's full width is undefined; callers that may
// need a whole word handle that case themselves. Below(3) is 0b111 and Below(0) is 0.
std::uint64_t Below(std::uint32_t bit) noexcept { return (std::uint64_t{1} << bit) - 1; }

// Room in `items` for `size` items, growing it by half at least, so that reserving a few more
// at each insert costs constant time an insert.
template <typename Items>
void ReserveAtLeast(Items& items, std::size_t size) {
  if (items.capacity() < size)
    items.reserve(std::max(size, items.capacity() + items.capacity() / 2));
}

}  // namespace

// --- Blocks --------------------------------------------------------------------------------

void ViewOrder::Block::SetShown(std::uint32_t at, bool on) noexcept {
  const std::uint64_t bit = std::uint64_t{1} << (at % 64);
  std::uint64_t& word = shown[at / 64];
  // Without this return the flip below would reverse a bit that already stands as asked, and the
  // count would drift from the bits.
  if (((word & bit) != 0) == on) return;
  word ^= bit;
  if (on) {
    ++shown_count;
  } else {
    --shown_count;
  }
}

// REQUIRES: size < kBlockOrders. shown_count stays as it was, because the opened bit is clear;
// Insert then writes the order and sets the bit.
void ViewOrder::Block::OpenAt(std::uint32_t at) noexcept {
  std::memmove(&orders[at + 1], &orders[at], (size - at) * sizeof(Order));
  ++size;
  // The bits from `at` on move up one; the bit at `at` is clear.
  const std::uint32_t first = at / 64;
  // From the top word down, so that each word takes the top bit of its lower neighbour before that
  // neighbour is shifted.
  for (std::uint32_t w = kWords - 1; w > first; --w) {
    shown[w] = shown[w] << 1 | shown[w - 1] >> 63;
  }
  const std::uint64_t low = Below(at % 64);
  // The bits below `at` stay and the rest shift: with at = 2, 0b1110 keeps 0b10 and moves 0b1100
  // to 0b11000, giving 0b11010.
  shown[first] = (shown[first] & low) | (shown[first] & ~low) << 1;
}

void ViewOrder::Block::CloseAt(std::uint32_t at) noexcept {
  // Done for shown_count: the shifts below would drop the bit anyway, but not count it.
  SetShown(at, false);
  std::memmove(&orders[at], &orders[at + 1], (size - at - 1) * sizeof(Order));
  --size;
  // The bits after `at` move down one.
  const std::uint32_t first = at / 64;
  const std::uint64_t low = Below(at % 64);
  const auto carry = [&](std::uint32_t w) {
    return w + 1 < kWords ? (shown[w + 1] & 1) << 63 : std::uint64_t{0};
  };
  // The reverse of OpenAt: with at = 2, 0b11010 becomes 0b1110. The low bit of the next word comes
  // in as bit 63, and the words go upward so that each is read before it is shifted.
  shown[first] = (shown[first] & low) | ((shown[first] >> 1) & ~low) | carry(first);
  for (std::uint32_t w = first + 1; w < kWords; ++w) shown[w] = shown[w] >> 1 | carry(w);
}

std::uint32_t ViewOrder::Block::NextShownFrom(std::uint32_t from) const noexcept {
  // Also keeps the index in range: a search after the last order of a full block starts at 1024,
  // which would be word 16 of 16.
  if (from >= size) return size;
  std::uint32_t w = from / 64;
  std::uint64_t word = shown[w] & ~Below(from % 64);
  while (word == 0) {
    if (++w == kWords) return size;
    word = shown[w];
  }
  // Bits at or past size are kept clear by every change to a block, so a set bit found here marks
  // a real order.
  return w * 64 + static_cast<std::uint32_t>(std::countr_zero(word));  // below size
}

std::uint32_t ViewOrder::Block::PriorShownBefore(std::uint32_t to) const noexcept {
  if (to == 0) return kAbsent;
  std::uint32_t w = (to - 1) / 64;
  const std::uint32_t bit = (to - 1) % 64;
  // The mask takes in bit to - 1 itself. For bit 63 that is the whole word, which Below cannot
  // give.
  std::uint64_t word = shown[w] & (bit == 63 ? ~std::uint64_t{0} : Below(bit + 1));
  while (word == 0) {
    if (w == 0) return kAbsent;
    word = shown[--w];
  }
  return w * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(word));
}

// REQUIRES: at < kBlockOrders, as the word holding `at` is read even when none of its bits count.
// For at = 130 it counts words 0 and 1 whole, then the two low bits of word 2.
std::uint32_t ViewOrder::Block::ShownBelow(std::uint32_t at) const noexcept {
  std::uint32_t count = 0;
  for (std::uint32_t w = 0; w < at / 64; ++w) {
    count += static_cast<std::uint32_t>(std::popcount(shown[w]));
  }
  return count + static_cast<std::uint32_t>(std::popcount(shown[at / 64] & Below(at % 64)));
}

// REQUIRES: index < shown_count; nothing else ends the loop.
std::uint32_t ViewOrder::Block::SelectShown(std::uint32_t index) const noexcept {
  for (std::uint32_t w = 0;; ++w) {
    std::uint64_t word = shown[w];
    const auto count = static_cast<std::uint32_t>(std::popcount(word));
    if (index < count) {
      // Each step clears the lowest set bit. For index 2 in 0b10110, bits 1 and 2 go and bit 4 is
      // the answer.
      for (; index > 0; --index) word &= word - 1;
      return w * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
    }
    index -= count;
  }
}

// --- Building and room -----------------------------------------------------------------------

void ViewOrder::Where::Place(std::uint32_t* room, std::size_t limit) {
  const std::size_t pages = PagesFor(limit);
  // The one step that can fail comes first; the push_backs below stay within this capacity.
  pages_.reserve(pages);
  std::fill_n(room, pages * kPageEntries, kAbsent);
  for (std::size_t page = 0; page < pages; ++page) pages_.push_back(room + page * kPageEntries);
}

void ViewOrder::Where::Grow(std::size_t limit) {
  const std::size_t pages = PagesFor(limit);
  if (pages <= pages_.size()) return;
  pages_.reserve(pages);
  // With both vectors reserved, only making a page can fail in the loop, and then each page
  // already added is in pages_ and owned by grown_ alike.
  grown_.reserve(grown_.size() + (pages - pages_.size()));
  while (pages_.size() < pages) {
    auto page = std::make_unique_for_overwrite<std::uint32_t[]>(kPageEntries);
    std::fill_n(page.get(), kPageEntries, kAbsent);
    pages_.push_back(page.get());
    grown_.push_back(std::move(page));
  }
}

std::size_t ViewOrder::Where::HeapBytes() const noexcept {
  return pages_.capacity() * sizeof(pages_[0]) + grown_.capacity() * sizeof(grown_[0]) +
         grown_.size() * kPageEntries * sizeof(std::uint32_t);
}

std::size_t ViewOrder::RoomFor(std::size_t count, Order limit) noexcept {
  // Rounded up, in blocks of 896. For 2000 records below 100000 that is 3 blocks (3072 entries)
  // and 2 pages (131072), 134144 in all.
  const std::size_t blocks = (count + kBuildOrders - 1) / kBuildOrders;
  return blocks * kBlockOrders + Where::PagesFor(limit) * Where::kPageEntries;
}

ViewOrder ViewOrder::Build(std::span<const Order> orders, std::span<const std::uint8_t> shows,
                           Order limit) {
  const std::size_t room_size = RoomFor(orders.size(), limit);
  auto room = std::make_unique_for_overwrite<Order[]>(room_size);
  std::copy(orders.begin(), orders.end(), room.get());
  return BuildInRoom(std::move(room), room_size, orders.size(), shows, limit);
}

ViewOrder ViewOrder::Reshown(std::span<const std::uint8_t> shows, Order limit) const {
  const std::size_t room_size = RoomFor(size_, limit);
  auto room = std::make_unique_for_overwrite<Order[]>(room_size);
  Order* next = room.get();
  // Copies by sequence, not by slot: slots stop following view order once a block is split or a
  // slot reused.
  for (const std::uint32_t slot : sequence_) {
    const Block& block = blocks_[slot];
    next = std::copy_n(block.orders, block.size, next);
  }
  return BuildInRoom(std::move(room), room_size, size_, shows, limit);
}

ViewOrder ViewOrder::BuildInRoom(std::unique_ptr<Order[]> room, std::size_t room_size,
                                 std::size_t count, std::span<const std::uint8_t> shows,
                                 Order limit) {
  assert(room_size >= RoomFor(count, limit));
  ViewOrder view;
  const std::size_t blocks = (count + kBuildOrders - 1) / kBuildOrders;
  view.blocks_.resize(blocks);
  view.spare_.reserve(blocks);  // each block's room, once its block is dropped
  view.free_slots_.reserve(blocks);
  view.sequence_.resize(blocks);
  view.before_.resize(blocks);
  view.shown_before_.resize(blocks);
  Order* const orders = room.get();
  // The pages start past the blocks' room, so filling them with kAbsent leaves the orders waiting
  // at the start of the room untouched.
  view.where_.Place(orders + blocks * kBlockOrders, limit);
  // Nothing fails from here. The orders spread from their kBuildOrders a block to kBlockOrders,
  // the last block first, so that none is written over before it is moved.
  for (std::size_t slot = blocks; slot-- > 0;) {
    Block& block = view.blocks_[slot];
    const std::size_t first = slot * kBuildOrders;
    // Only the last block may be short: 2000 orders make blocks of 896, 896 and 208.
    block.size = static_cast<std::uint32_t>(std::min<std::size_t>(kBuildOrders, count - first));
    block.orders = orders + slot * kBlockOrders;
    // Source and target can overlap: block 1 moves from 896 to 1024, less than its own length.
    std::memmove(block.orders, orders + first, block.size * sizeof(Order));
  }
  for (std::uint32_t slot = 0; slot < blocks; ++slot) {
    Block& block = view.blocks_[slot];
    block.seq = slot;
    view.sequence_[slot] = slot;
    for (std::uint32_t at = 0; at < block.size; ++at) {
      const Order order = block.orders[at];
      view.Put(order, slot, at);
      // `shows` is indexed by the order, not by its place in the view.
      if (shows.empty() || shows[order] != 0) block.SetShown(at, true);
    }
    view.shown_count_ += block.shown_count;
  }
  // Moving the pointer leaves the buffer where it is, so the blocks' and pages' pointers into it
  // hold. Had an allocation above failed, `room` would have freed it.
  view.room_ = std::move(room);
  view.room_size_ = room_size;
  view.block_rooms_ = blocks;
  view.size_ = count;
  return view;
}

void ViewOrder::Reserve(std::size_t inserts, Order limit) {
  where_.Grow(limit);
  // Each insert splits at most one block; the first of an empty view makes one.
  const std::size_t blocks = inserts + 1;
  // Room left from earlier calls or dropped blocks counts, so repeated small reserves need not
  // allocate.
  if (spare_.size() < blocks) {
    const std::size_t more = blocks - spare_.size();
    // Every block's room may come back to spare_ (DropBlock), which so never grows there.
    ReserveAtLeast(spare_, block_rooms_ + more);
    ReserveAtLeast(grown_, grown_.size() + more);
    while (spare_.size() < blocks) {
      grown_.push_back(std::make_unique_for_overwrite<Order[]>(kBlockOrders));
      spare_.push_back(grown_.back().get());
      // Counted one by one, so that if a later allocation fails the count still matches the rooms
      // made.
      ++block_rooms_;
    }
  }
  const std::size_t in_sequence = sequence_.size() + blocks;
  sequence_.reserve(in_sequence);
  before_.reserve(in_sequence);
  shown_before_.reserve(in_sequence);
  // Free slots are used before new ones: with 10 slots, 1 of them free, and 3 blocks wanted,
  // blocks_ needs room for 12.
  const std::size_t slots =
      blocks_.size() + (blocks > free_slots_.size() ? blocks - free_slots_.size() : 0);
  // A slot and an offset share an order's 32-bit place in where_ (see Put).
  if (slots > kMaxSlots) throw std::bad_alloc();
  blocks_.reserve(slots);
  // Room for every slot, so that DropBlock can free them all without allocating.
  free_slots_.reserve(slots);
}

// REQUIRES: room from Reserve. The block comes back empty and outside the sequence; the caller
// fills it, gives it its seq and links it in.
std::uint32_t ViewOrder::NewBlock() noexcept {
  std::uint32_t slot = 0;
  if (free_slots_.empty()) {
    slot = static_cast<std::uint32_t>(blocks_.size());
    blocks_.emplace_back();
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
    // Clears what the slot's former block left, such as its seq.
    blocks_[slot] = Block{};
  }
  blocks_[slot].orders = spare_.back();
  spare_.pop_back();
  return slot;
}

// --- Finding -------------------------------------------------------------------------------

ViewOrder::Spot ViewOrder::Find(Order order) const noexcept {
  if (cursor_.slot < blocks_.size()) {
    // A block dropped since holds no orders (its size is 0); one reused holds others.
    const Block& stepped = blocks_[cursor_.slot];
    // The cursor is only a guess. An order stands once in the view, so finding it at a live offset
    // settles the matter.
    if (cursor_.at < stepped.size && stepped.orders[cursor_.at] == order) return cursor_;
  }
  // REQUIRES: the order is in the view. For one that is not, the entry is kAbsent, whose slot bits
  // name no block.
  const std::uint32_t where = where_[order];
  const std::uint32_t slot = where >> kOffsetBits;
  const std::uint32_t hint = where & kOffsetMask;
  const Block& block = blocks_[slot];
  if (hint < block.size && block.orders[hint] == order) return {slot, hint};
  // Inserts and erases before it since it was placed have moved it a few places: look outward.
  for (std::uint32_t d = 1; d < kBlockOrders; ++d) {
    if (hint + d < block.size && block.orders[hint + d] == order) {
      // The corrected hint is stored, so the next look-up hits at once until the block shifts
      // again.
      where_[order] = slot << kOffsetBits | (hint + d);
      return {slot, hint + d};
    }
    // d <= hint stops the unsigned subtraction from wrapping; the size test is needed because
    // erases can leave a hint past the block's end.
    if (d <= hint && hint - d < block.size && block.orders[hint - d] == order) {
      where_[order] = slot << kOffsetBits | (hint - d);
      return {slot, hint - d};
    }
  }
  return {slot, hint};  // not reached: the order is in its block
}

// summed_ is how many leading entries are current, and only those from there through `seq` are
// computed. Blocks of 896, 896 and 208 give before_ = 0, 896, 1792. REQUIRES: seq <
// sequence_.size().
void ViewOrder::Sum(std::size_t seq) const noexcept {
  if (seq < summed_) return;
  if (summed_ == 0) {
    before_[0] = shown_before_[0] = 0;
    summed_ = 1;
  }
  for (std::size_t i = summed_; i <= seq; ++i) {
    const Block& prior = blocks_[sequence_[i - 1]];
    before_[i] = before_[i - 1] + prior.size;
    shown_before_[i] = shown_before_[i - 1] + prior.shown_count;
  }
  summed_ = std::max(summed_, seq + 1);
}

bool ViewOrder::Shown(Order order) const noexcept {
  const Spot spot = Find(order);
  return blocks_[spot.slot].Shown(spot.at);
}

ViewOrder::Place ViewOrder::PlaceOf(Order order) const noexcept {
  const Spot spot = Find(order);
  const Block& block = blocks_[spot.slot];
  Sum(block.seq);
  return {.rank = before_[block.seq] + spot.at,
          .shown_before = shown_before_[block.seq] + block.ShownBelow(spot.at),
          .shown = block.Shown(spot.at)};
}

std::size_t ViewOrder::RankOf(Order order) const noexcept {
  const Spot spot = Find(order);
  const std::uint32_t seq = blocks_[spot.slot].seq;
  Sum(seq);
  return before_[seq] + spot.at;
}

void ViewOrder::RankedOrders(std::span<const Order> orders,
                             std::span<std::uint64_t> ranked) const noexcept {
  // `ranked` first serves as scratch space for the raw entries of where_, so it must be at least
  // as long as `orders`.
  for (std::size_t i = 0; i < orders.size(); ++i) ranked[i] = where_[orders[i]];
  // The orders may lie in any block, so the sums are completed once here rather than checked for
  // each order.
  if (!sequence_.empty()) Sum(sequence_.size() - 1);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const Order order = orders[i];
    const auto where = static_cast<std::uint32_t>(ranked[i]);
    std::uint32_t slot = where >> kOffsetBits;
    std::uint32_t at = where & kOffsetMask;
    const Block& block = blocks_[slot];
    if (at >= block.size || block.orders[at] != order) {
      const Spot spot = Find(order);
      slot = spot.slot;
      at = spot.at;
    }
    // With the rank in the high half, sorting the words as numbers puts the orders in view order.
    ranked[i] = std::uint64_t{before_[blocks_[slot].seq] + at} << 32 | order;
  }
}

Order ViewOrder::ShownAt(std::size_t index) const noexcept {
  Sum(sequence_.size() - 1);
  // Finds the last block whose sum is not above `index`, which passes over blocks that show none.
  // With sums 0, 3, 3, 7 and index 3 it picks block 2, as block 1 shows nothing.
  const auto after = std::upper_bound(shown_before_.begin(), shown_before_.end(), index);
  const std::size_t seq = static_cast<std::size_t>(after - shown_before_.begin()) - 1;
  const Block& block = blocks_[sequence_[seq]];
  return block.orders[block.SelectShown(static_cast<std::uint32_t>(index - shown_before_[seq]))];
}

std::optional<Order> ViewOrder::FirstShown() const noexcept {
  for (const std::uint32_t slot : sequence_) {
    const Block& block = blocks_[slot];
    if (block.shown_count > 0) return StepTo({slot, block.NextShownFrom(0)});
  }
  return std::nullopt;
}

std::optional<Order> ViewOrder::LastShown() const noexcept {
  for (std::size_t seq = sequence_.size(); seq-- > 0;) {
    const Block& block = blocks_[sequence_[seq]];
    if (block.shown_count > 0) return StepTo({sequence_[seq], block.PriorShownBefore(block.size)});
  }
  return std::nullopt;
}

std::optional<Order> ViewOrder::NextShown(Order order) const noexcept {
  const Spot spot = Find(order);
  const Block& block = blocks_[spot.slot];
  // Starts one past the order, so the order itself is never returned, and its own shown bit does
  // not matter.
  if (const std::uint32_t at = block.NextShownFrom(spot.at + 1); at < block.size) {
    return StepTo({spot.slot, at});
  }
  for (std::size_t seq = block.seq + 1; seq < sequence_.size(); ++seq) {
    const Block& next = blocks_[sequence_[seq]];
    if (next.shown_count > 0) return StepTo({sequence_[seq], next.NextShownFrom(0)});
  }
  return std::nullopt;
}

std::optional<Order> ViewOrder::PriorShown(Order order) const noexcept {
  const Spot spot = Find(order);
  const Block& block = blocks_[spot.slot];
  if (const std::uint32_t at = block.PriorShownBefore(spot.at); at != kAbsent) {
    return StepTo({spot.slot, at});
  }
  for (std::size_t seq = block.seq; seq-- > 0;) {
    const Block& prior = blocks_[sequence_[seq]];
    if (prior.shown_count > 0) {
      return StepTo({sequence_[seq], prior.PriorShownBefore(prior.size)});
    }
  }
  return std::nullopt;
}

// --- Changing ------------------------------------------------------------------------------

void ViewOrder::Split(std::size_t seq) noexcept {
  // Taken before the references below, as it may append to blocks_.
  const std::uint32_t slot = NewBlock();
  Block& upper = blocks_[slot];
  Block& lower = blocks_[sequence_[seq]];
  constexpr std::uint32_t kHalf = kBlockOrders / 2;
  for (std::uint32_t at = kHalf; at < lower.size; ++at) {
    const std::uint32_t to = at - kHalf;
    upper.orders[to] = lower.orders[at];
    // Counts into upper.shown_count as it goes, which is then taken from the lower block's count.
    upper.SetShown(to, lower.Shown(at));
    Put(upper.orders[to], slot, to);
  }
  upper.size = lower.size - kHalf;
  lower.shown_count -= upper.shown_count;
  lower.size = kHalf;
  // Keeps the bits past the new size clear, as the scans and shifts rely on. The orders that stay
  // keep their offsets, so their hints need no change.
  std::fill(lower.shown.begin() + kHalf / 64, lower.shown.end(), 0);
  sequence_.insert(sequence_.begin() + static_cast<std::ptrdiff_t>(seq + 1), slot);
  // Only the length matters here: Resized marks the entries from seq + 1 on as stale, so Sum
  // rewrites them before use.
  before_.push_back(0);
  shown_before_.push_back(0);
  for (std::size_t i = seq + 1; i < sequence_.size(); ++i) {
    blocks_[sequence_[i]].seq = static_cast<std::uint32_t>(i);
  }
  Resized(seq + 1);
}

// REQUIRES: the block is empty, so that size_, shown_count_ and where_ need no change here.
void ViewOrder::DropBlock(std::size_t seq) noexcept {
  const std::uint32_t slot = sequence_[seq];
  spare_.push_back(blocks_[slot].orders);  // within the room kept for every block's room
  blocks_[slot].orders = nullptr;
  free_slots_.push_back(slot);  // within the room kept for every slot
  sequence_.erase(sequence_.begin() + static_cast<std::ptrdiff_t>(seq));
  before_.pop_back();
  shown_before_.pop_back();
  for (std::size_t i = seq; i < sequence_.size(); ++i) {
    blocks_[sequence_[i]].seq = static_cast<std::uint32_t>(i);
  }
  // From `seq`, not seq + 1: if the last block went, summed_ must not still cover the entry just
  // popped, or a block added later would take its placeholder 0 for a sum.
  Resized(seq);
}

void ViewOrder::Erase(Order order) noexcept {
  const Spot spot = Find(order);
  Block& block = blocks_[spot.slot];
  // Read before CloseAt, which clears the bit and moves the next order's into its place.
  if (block.Shown(spot.at)) --shown_count_;
  block.CloseAt(spot.at);
  where_[order] = kAbsent;
  --size_;
  // An empty block may not stay in the sequence: BlockFor compares against the first order of the
  // blocks it probes.
  if (block.size == 0) {
    DropBlock(block.seq);
  } else {
    Resized(block.seq + 1);
  }
}

void ViewOrder::SetShown(Order order, bool shown) noexcept {
  const Spot spot = Find(order);
  Block& block = blocks_[spot.slot];
  if (block.Shown(spot.at) == shown) return;
  block.SetShown(spot.at, shown);
  if (shown) {
    ++shown_count_;
  } else {
    --shown_count_;
  }
  // The sums of shown records go stale too, though no block's size changed.
  Resized(block.seq + 1);
}

void ViewOrder::ShowAll() noexcept {
  for (const std::uint32_t slot : sequence_) {
    Block& block = blocks_[slot];
    block.shown.fill(0);
    for (std::uint32_t w = 0; w * 64 < block.size; ++w) {
      // A block of 208 gets three full words and 16 bits in the fourth. A full word is written out
      // because Below(64) is undefined, and the words past size stay 0.
      block.shown[w] = block.size - w * 64 >= 64 ? ~std::uint64_t{0} : Below(block.size - w * 64);
    }
    block.shown_count = block.size;
  }
  shown_count_ = size_;
  // Entry 0 is 0 whatever is shown, so it can stay.
  Resized(1);
}

std::size_t ViewOrder::HeapBytes() const noexcept {
  // room_size_ already covers the first pages of where_, so where_.HeapBytes() adds just its
  // vectors and the pages grown since. Vectors count by capacity, which is what they hold
  // allocated.
  return room_size_ * sizeof(Order) + grown_.size() * kBlockOrders * sizeof(Order) +
         grown_.capacity() * sizeof(grown_[0]) + blocks_.capacity() * sizeof(Block) +
         free_slots_.capacity() * sizeof(std::uint32_t) + spare_.capacity() * sizeof(spare_[0]) +
         sequence_.capacity() * sizeof(std::uint32_t) + where_.HeapBytes() +
         (before_.capacity() + shown_before_.capacity()) * sizeof(std::size_t);
}

}  // namespace platform::view
