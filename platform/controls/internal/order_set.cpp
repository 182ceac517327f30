/*
 * Splits each order into a chunk key and a 16-bit value, and keeps the set as a key-sorted vector
 * of chunks. Add, Remove and MoveOnly edit one chunk in place. Bulk operations are const: they cut
 * their stretches into intervals chunk by chunk, build the new container of each chunk that
 * changes and reserve the vector for the result, so every allocation happens while the set is
 * untouched. Apply then merges those entries with the untouched chunks by moving them and swaps
 * the vectors. A patch therefore fits only the set it was made from, and Changes must read it
 * before Apply moves its containers away.
 */
#include "platform/controls/internal/order_set.h"

#include <algorithm>
#include <utility>

namespace platform::selection {
namespace {

constexpr int kLowBits = 16;
constexpr Order kLowMask = 0xFFFF;

// Order 70000 has key 1 and low value 4464, and Base(1) gives back 65536. A negative order wraps
// to a huge key (-1 gives 0xFFFFFFFF), which is why lookups open to any number test the sign as
// well.
std::uint32_t KeyOf(Order order) noexcept { return static_cast<std::uint32_t>(order >> kLowBits); }
Low LowOf(Order order) noexcept { return static_cast<Low>(order & kLowMask); }
Order Base(std::uint32_t key) noexcept { return Order{key} << kLowBits; }

// Makes `intervals` those of chunk `key` that `stretches` (ascending) hold; `next` is the first
// stretch that may reach the chunk, kept from one chunk to a later one. (The caller's vector
// serves chunk after chunk.)
void IntervalsIn(std::span<const Stretch> stretches, std::uint32_t key, std::size_t& next,
                 Intervals& intervals) {
  const Order base = Base(key);
  while (next < stretches.size() && stretches[next].last < base) ++next;
  intervals.clear();
  // The scan uses its own index and leaves `next` on the first stretch that reaches this chunk,
  // because that stretch may run on into later ones. Stretch 65000 to 140000 gives chunk 1 the
  // values 0 to 65535 and is needed again for chunk 2. As `next` never goes back, callers must ask
  // for keys in ascending order.
  for (std::size_t s = next; s < stretches.size() && stretches[s].first <= base + kLowMask; ++s) {
    const Order first = std::max(stretches[s].first, base);
    const Order last = std::min(stretches[s].last, base + kLowMask);
    AppendJoined(intervals, {LowOf(first), LowOf(last)});
  }
}

// Calls each(key) with the key of each chunk `stretches` (ascending) reach, in order.
template <typename Each>
void ForEachKeyOf(std::span<const Stretch> stretches, Each each) {
  bool any = false;
  std::uint32_t last_key = 0;
  for (const Stretch& stretch : stretches) {
    for (std::uint32_t key = KeyOf(stretch.first); key <= KeyOf(stretch.last); ++key) {
      // Neighbouring stretches can share a chunk: 10 to 20 and 30 to 70000 yield keys 0, 0 and 1,
      // and the second 0 is passed over. `any` is needed because 0 is itself a valid key, so
      // last_key alone cannot say that nothing has been reported.
      if (any && key <= last_key) continue;
      each(key);
      any = true;
      last_key = key;
    }
  }
}

// The number of chunks `stretches` (ascending) reach.
std::size_t KeysOf(std::span<const Stretch> stretches) {
  std::size_t keys = 0;
  ForEachKeyOf(stretches, [&keys](std::uint32_t) { ++keys; });
  return keys;
}

// Calls each(key, intervals) for each chunk `stretches` (ascending) reach, in order, with the
// intervals of it they hold.
template <typename Each>
void ForEachChunkOf(std::span<const Stretch> stretches, Each each) {
  std::size_t next = 0;
  Intervals intervals;  // serves chunk after chunk
  ForEachKeyOf(stretches, [&](std::uint32_t key) {
    IntervalsIn(stretches, key, next, intervals);
    each(key, intervals);
  });
}

// Appends the runs of chunk `key` to `out` as stretches, joining the first to the last one
// already there where they touch.
void AppendStretches(std::uint32_t key, std::span<const Interval> runs, std::vector<Stretch>& out) {
  const Order base = Base(key);
  // Runs that meet at a chunk border become one stretch: a run ending at 65535 in chunk 0 and one
  // starting at value 0 of chunk 1, order 65536, touch once the base is added.
  for (const Interval& run : runs) AppendJoined(out, {base + run.first, base + run.last});
}

}  // namespace

void AppendJoined(std::vector<Stretch>& stretches, Stretch stretch) {
  // Only exact adjacency joins: 5 to 7 followed by 8 to 8 becomes 5 to 8, while 5 to 7 followed by
  // 9 to 9 stays as two.
  if (!stretches.empty() && stretches.back().last + 1 == stretch.first) {
    stretches.back().last = stretch.last;
  } else {
    stretches.push_back(stretch);
  }
}

std::vector<Stretch> StretchesOf(std::span<const Order> orders) {
  std::vector<Stretch> stretches;
  // The worst case is that no two orders are adjacent, so this room is enough and the appends
  // never reallocate.
  stretches.reserve(orders.size());
  for (const Order order : orders) AppendJoined(stretches, {order, order});
  return stretches;
}

std::vector<OrderSet::Chunk>::const_iterator OrderSet::FromKey(std::uint32_t key) const noexcept {
  return std::lower_bound(
      chunks_.begin(), chunks_.end(), key,
      [](const Chunk& chunk, std::uint32_t wanted) { return chunk.key < wanted; });
}

const Container* OrderSet::Find(std::uint32_t key) const noexcept {
  const auto at = FromKey(key);
  // The pointer leads into chunks_, so it must not be kept across a change to that vector.
  return at != chunks_.end() && at->key == key ? &at->values : nullptr;
}

bool OrderSet::Contains(Order order) const noexcept {
  if (order < 0) return false;
  const Container* values = Find(KeyOf(order));
  return values != nullptr && values->Contains(LowOf(order));
}

Order OrderSet::First() const noexcept {
  // Position 0 exists because a chunk is never left empty.
  return Base(chunks_.front().key) + chunks_.front().values.Select(0);
}

Order OrderSet::Last() const noexcept {
  const Chunk& last = chunks_.back();
  return Base(last.key) + last.values.Select(last.values.Count() - 1);
}

void OrderSet::Changed(std::size_t index) noexcept { counted_ = std::min(counted_, index + 1); }

bool OrderSet::Add(Order order) {
  const std::uint32_t key = KeyOf(order);
  // Marks in record order come to the last chunk or after it, and in reverse to the first or
  // before it: no search.
  const auto at = chunks_.empty() || chunks_.back().key < key ? chunks_.end()
                  : chunks_.back().key == key                 ? chunks_.end() - 1
                  : chunks_.front().key >= key                ? chunks_.begin()
                                                              : FromKey(key);
  // The place is held as an index since `at` is a const_iterator, and the reserve below would
  // invalidate it.
  const auto index = static_cast<std::size_t>(at - chunks_.begin());
  if (at != chunks_.end() && at->key == key) {
    if (!chunks_[index].values.Add(LowOf(order))) return false;
  } else {
    Container values;
    // The container is filled and the vector grown before anything is inserted, so a failed
    // allocation leaves chunks_ and count_ as they were.
    values.Add(LowOf(order));
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(Grown(chunks_.size()));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(index),
                   Chunk{key, 0, std::move(values)});  // within capacity: cannot fail
  }
  ++count_;
  Changed(index);
  return true;
}

bool OrderSet::Remove(Order order) {
  if (order < 0) return false;
  const auto at = FromKey(KeyOf(order));
  if (at == chunks_.end() || at->key != KeyOf(order)) return false;
  const auto index = static_cast<std::size_t>(at - chunks_.begin());
  Container& values = chunks_[index].values;
  if (!values.Remove(LowOf(order))) return false;
  // An emptied chunk must go: First and Last select straight from the end chunks, and
  // CanMoveOnlyTo takes the front chunk to be the one that holds the only order.
  if (values.Empty()) chunks_.erase(at);
  --count_;
  Changed(index);
  return true;
}

std::optional<bool> OrderSet::ReserveOne(Order order) {
  const auto at = order < 0 ? chunks_.end() : FromKey(KeyOf(order));
  if (at == chunks_.end() || at->key != KeyOf(order)) return std::nullopt;
  return chunks_[static_cast<std::size_t>(at - chunks_.begin())].values.ReserveOne(LowOf(order));
}

bool OrderSet::CanMoveOnlyTo(Order to) const noexcept {
  // With one order held and no empty chunks, there is exactly one chunk, so looking at the front
  // one is enough.
  return count_ == 1 && to >= 0 && chunks_.front().key == KeyOf(to) &&
         chunks_.front().values.HoldsOneInArray();
}

// The key and the number of orders stay the same, so no other field needs an update.
void OrderSet::MoveOnly(Order to) noexcept { chunks_.front().values.ReplaceOnly(LowOf(to)); }

void OrderSet::Clear() noexcept {
  chunks_.clear();
  count_ = 0;
  counted_ = 0;
}

void OrderSet::CountBefore(std::size_t index) const noexcept {
  // Resumes where the last pass stopped, each chunk building on the one before it: chunks of 3, 7
  // and 2 orders get 0, 3 and 10.
  for (; counted_ <= index; ++counted_) {
    const Chunk* previous = counted_ == 0 ? nullptr : &chunks_[counted_ - 1];
    chunks_[counted_].before =
        previous == nullptr
            ? 0
            : previous->before + static_cast<std::uint32_t>(previous->values.Count());
  }
}

std::int64_t OrderSet::Rank(Order order) const noexcept {
  if (order <= 0 || chunks_.empty()) return 0;
  const auto at = FromKey(KeyOf(order));
  // Every chunk lies below `order`, so the total answers without any counting.
  if (at == chunks_.end()) return count_;
  const auto index = static_cast<std::size_t>(at - chunks_.begin());
  CountBefore(index);
  // When the chunk of `order` is absent, `at` is the next chunk up, and the orders before that one
  // are exactly those below `order`.
  const int within = at->key == KeyOf(order) ? at->values.Rank(LowOf(order)) : 0;
  return std::int64_t{at->before} + within;
}

Order OrderSet::Select(std::int64_t index) const noexcept {
  // The binary search may look at any chunk, so all of them need their counts first.
  CountBefore(chunks_.size() - 1);
  // The last chunk with no more than `index` orders before it.
  const auto after = std::upper_bound(
      chunks_.begin(), chunks_.end(), index,
      [](std::int64_t wanted, const Chunk& chunk) { return wanted < std::int64_t{chunk.before}; });
  // With counts before of 0, 3 and 10, index 3 makes the search stop at the third chunk, and the
  // one before it is read at position 0. The first chunk's 0 never exceeds a valid index, so there
  // is always a chunk to step back to.
  const Chunk& chunk = after[-1];
  return Base(chunk.key) + chunk.values.Select(static_cast<int>(index - chunk.before));
}

std::size_t OrderSet::ReadFrom(Order from, std::span<std::uint32_t> out) const noexcept {
  // A negative start would otherwise turn into a key past every chunk and read nothing.
  from = std::max<Order>(from, 0);
  std::size_t n = 0;
  for (auto chunk = FromKey(KeyOf(from)); chunk != chunks_.end() && n < out.size(); ++chunk) {
    // Only the chunk that `from` falls in starts partway; later ones are read from their first
    // value.
    const int low = chunk->key == KeyOf(from) ? LowOf(from) : 0;
    n += chunk->values.Read(low, out.subspan(n), static_cast<std::uint32_t>(Base(chunk->key)));
  }
  return n;
}

std::vector<Stretch> OrderSet::Stretches() const {
  std::vector<Stretch> stretches;
  for (const Chunk& chunk : chunks_) AppendStretches(chunk.key, chunk.values.Runs(), stretches);
  return stretches;
}

std::size_t OrderSet::HeapBytes() const noexcept {
  // Capacity is counted rather than size, since reserved room is held too.
  std::size_t bytes = chunks_.capacity() * sizeof(Chunk);
  for (const Chunk& chunk : chunks_) bytes += chunk.values.HeapBytes();
  return bytes;
}

// --- Operations of many orders -----------------------------------------------------------

OrderSet::Patch OrderSet::United(std::span<const Stretch> stretches) const {
  Patch patch;
  patch.entries_.reserve(KeysOf(stretches));
  ForEachChunkOf(stretches, [&](std::uint32_t key, const Intervals& intervals) {
    const Container* values = Find(key);
    Container united = values != nullptr ? values->United(intervals) : Container(intervals);
    // A union can only add, so an equal count means an equal chunk, which needs no entry.
    if (values == nullptr || united.Count() != values->Count()) {
      patch.entries_.push_back({key, std::move(united)});
    }
  });
  MakeRoom(patch);
  return patch;
}

OrderSet::Patch OrderSet::Without(std::span<const Stretch> stretches) const {
  Patch patch;
  std::size_t next = 0;
  Intervals intervals;
  // Goes over the chunks held rather than the keys the stretches reach, so a long stretch over
  // absent chunks costs nothing for them.
  for (const Chunk& chunk : chunks_) {
    IntervalsIn(stretches, chunk.key, next, intervals);
    if (intervals.empty()) continue;
    Container rest = chunk.values.Without(intervals);
    if (rest.Count() != chunk.values.Count())
      patch.entries_.push_back({chunk.key, std::move(rest)});
  }
  MakeRoom(patch);
  return patch;
}

OrderSet::Patch OrderSet::Without(std::span<const Order> orders, std::vector<Order>* held) const {
  Patch patch;
  Intervals gone;  // of the chunk at hand, reused from chunk to chunk
  for (std::size_t i = 0; i < orders.size();) {
    const std::uint32_t key = KeyOf(orders[i]);
    std::size_t end = i;
    while (end < orders.size() && KeyOf(orders[end]) == key) ++end;
    // Negative and valid orders never share a key, so the sign of the group's first order speaks
    // for the whole group.
    const Container* values = orders[i] < 0 ? nullptr : Find(key);
    if (values != nullptr) {
      gone.clear();
      for (std::size_t k = i; k < end; ++k) {
        if (!values->Contains(LowOf(orders[k]))) continue;
        AppendJoined(gone, {LowOf(orders[k]), LowOf(orders[k])});
        if (held != nullptr) held->push_back(orders[k]);
      }
      // Every order of the chunk gone (a delete of the selection) needs no container made.
      if (CountOf(gone) == values->Count()) {
        patch.entries_.push_back({key, Container()});
      } else if (!gone.empty()) {
        patch.entries_.push_back({key, values->Without(gone)});
      }
    }
    i = end;
  }
  MakeRoom(patch);
  return patch;
}

OrderSet::Patch OrderSet::Complement(std::span<const Stretch> within) const {
  Patch patch;
  patch.entries_.reserve(KeysOf(within));
  ForEachChunkOf(within, [&](std::uint32_t key, const Intervals& intervals) {
    const Container all(intervals);
    const Container* values = Find(key);
    if (values == nullptr) {
      // Nothing is held here, so flipping brings in the whole part of `within`. No entry needs a
      // test for change, because each chunk visited has at least one order to flip.
      patch.entries_.push_back({key, all});
      return;
    }
    // If the chunk holds 2 and 20 and `within` is 0 to 9, `flipped` is 0, 1 and 3 to 9, `outside`
    // is 20, and the new chunk is both together.
    Container flipped = all.Without(values->Runs());
    // Orders held outside `within` (records a filter hides) stay.
    const Container outside = values->Without(intervals);
    patch.entries_.push_back(
        {key, outside.Empty() ? std::move(flipped) : flipped.United(outside.Runs())});
  });
  MakeRoom(patch);
  return patch;
}

OrderSet::Patch OrderSet::Became(std::span<const Stretch> stretches, const OrderSet& kept) const {
  Patch patch;
  std::size_t next = 0;
  Intervals intervals;  // of the chunk at hand, reused from chunk to chunk
  // Each chunk the set holds or `stretches` reach, in order of key.
  const auto become = [&](std::uint32_t key) {
    IntervalsIn(stretches, key, next, intervals);
    const Container* keep = kept.Find(key);
    // The orders of `kept` are looked up only in chunks this set holds or the stretches reach,
    // which is enough because the set must already hold all of them.
    const Intervals after = keep != nullptr ? Unite(intervals, keep->Runs()) : intervals;
    const Container* values = Find(key);
    if (values == nullptr ? after.empty()
                          : values->Count() == CountOf(after) && values->Runs() == after) {
      return;
    }
    patch.entries_.push_back({key, Container(after)});
  };
  auto chunk = chunks_.begin();
  // Merges two ascending sequences of keys. A key in both is stepped over in chunks_ so that it is
  // handled once, and the order must stay ascending for `next` and for the patch's entries.
  ForEachKeyOf(stretches, [&](std::uint32_t key) {
    for (; chunk != chunks_.end() && chunk->key < key; ++chunk) become(chunk->key);
    if (chunk != chunks_.end() && chunk->key == key) ++chunk;
    become(key);
  });
  for (; chunk != chunks_.end(); ++chunk) become(chunk->key);
  MakeRoom(patch);
  return patch;
}

void OrderSet::MakeRoom(Patch& patch) const {
  std::size_t size = chunks_.size();
  // Entries have distinct keys, so each moves the size by at most one: up for a chunk that
  // appears, down for one that vanishes. The result is the number of chunks Apply will append.
  for (const Patch::Entry& entry : patch.entries_) {
    const bool held = Find(entry.key) != nullptr;
    if (!held && !entry.values.Empty()) ++size;
    if (held && entry.values.Empty()) --size;
  }
  patch.room_.reserve(size);
}

void OrderSet::Changes(const Patch& patch, std::vector<Stretch>& added,
                       std::vector<Stretch>& removed) const {
  for (const Patch::Entry& entry : patch.entries_) {
    const Container* values = Find(entry.key);
    const Intervals before = values != nullptr ? values->Runs() : Intervals();
    const Intervals after = entry.values.Runs();
    AppendStretches(entry.key, Subtract(after, before), added);
    AppendStretches(entry.key, Subtract(before, after), removed);
  }
}

void OrderSet::Apply(Patch&& patch) noexcept {
  std::vector<Chunk>& next = patch.room_;
  auto chunk = chunks_.begin();
  for (Patch::Entry& entry : patch.entries_) {
    // Appending stays within the room MakeRoom reserved. A reallocation that failed here would end
    // the program, as the function is noexcept.
    for (; chunk != chunks_.end() && chunk->key < entry.key; ++chunk)
      next.push_back(std::move(*chunk));
    if (chunk != chunks_.end() && chunk->key == entry.key) {
      count_ -= chunk->values.Count();
      ++chunk;
    }
    // The count is taken before the container is moved into its chunk.
    count_ += entry.values.Count();
    if (!entry.values.Empty()) next.push_back({entry.key, 0, std::move(entry.values)});
  }
  for (; chunk != chunks_.end(); ++chunk) next.push_back(std::move(*chunk));
  // The old vector, with the replaced containers, passes to the patch and is freed with it.
  chunks_.swap(next);
  counted_ = 0;
}

std::vector<Stretch> OrderSet::Minus(const OrderSet& a, const OrderSet& b) {
  std::vector<Stretch> stretches;
  for (const Chunk& chunk : a.chunks_) {
    const Container* other = b.Find(chunk.key);
    const Intervals runs = chunk.values.Runs();
    // A chunk that `b` lacks contributes all its runs.
    AppendStretches(chunk.key, other != nullptr ? Subtract(runs, other->Runs()) : runs, stretches);
  }
  return stretches;
}

}  // namespace platform::selection
