#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A set of BookmarkOrders in a span [Base(), End()) kept as one bit an order, for a selection
// too fragmented for runs: 1 bit an order, and for each group of kGroupOrders orders how many
// are set in it (kept as bits change) and before it (counted again when read after a change),
// 12 bytes a group of 512 (2.3% more), so that the position of an order among those set (Rank)
// and the order at a position (Select) take O(log groups + kGroupWords). Single-threaded.

namespace platform::selection {

using Order = std::int64_t;

class OrderBits {
 public:
  static constexpr std::int64_t kGroupWords = 64;
  static constexpr std::int64_t kGroupOrders = kGroupWords * 64;

  // An empty set of the orders in [base, end), end rounded up to a group. Raises std::bad_alloc.
  OrderBits(Order base, Order end);

  Order Base() const noexcept { return base_; }
  Order End() const noexcept { return base_ + static_cast<Order>(words_.size()) * 64; }
  std::int64_t Count() const noexcept { return count_; }
  bool Test(Order order) const noexcept {
    if (order < base_ || order >= End()) return false;
    const auto at = static_cast<std::size_t>(order - base_);
    return (words_[at / 64] >> (at % 64) & 1) != 0;
  }
  // Sets or clears `order`'s bit; returns whether it changed. REQUIRES: Base() <= order < End().
  // Inline: a mark sets one.
  bool Set(Order order, bool on) noexcept {
    const auto at = static_cast<std::size_t>(order - base_);
    std::uint64_t& word = words_[at / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (((word & bit) != 0) == on) return false;
    word ^= bit;
    const int delta = on ? 1 : -1;
    in_group_[GroupOf(at)] += delta;
    count_ += delta;
    indexed_ = false;
    return true;
  }
  // Makes the span reach `end`, at least. Raises std::bad_alloc, changing nothing.
  void Grow(Order end);
  // Sets the bits of [first, last]. REQUIRES: within the span, none of them set.
  void SetRange(Order first, Order last) noexcept;
  // Sets the bit of each of `orders`. REQUIRES: ascending, distinct, within the span, none of
  // them set. (A set made from orders takes them so, a few instructions each.)
  void SetEach(std::span<const Order> orders) noexcept;

  // The first and the last order set. REQUIRES: Count() > 0.
  Order First() const noexcept;
  Order Last() const noexcept;
  // The number of orders set below `order` (any number).
  std::int64_t Rank(Order order) const noexcept;
  // The order set at position `index` among those set, from 0. REQUIRES: index < Count().
  Order Select(std::int64_t index) const noexcept;
  // How ReadFrom finds the bits set in a word: by the instructions for it where the processor
  // has them (x86-64's POPCNT and BMI1, which its baseline lacks), or portably on any.
  enum class Decoding { kFastest, kPortable };
  // Fills `out` with the orders set from `order` (any number) on, in order, as far as there are
  // any; returns how many it wrote.
  std::size_t ReadFrom(Order order, std::span<Order> out,
                       Decoding decoding = Decoding::kFastest) const noexcept;
  // Calls take(first, last) with each stretch of orders set one after another, in order.
  template <typename Take>
  void ForEachStretch(Take take) const;

 private:
  // The group of the order at bit `at` of the span.
  static std::size_t GroupOf(std::size_t at) noexcept {
    return at / static_cast<std::size_t>(kGroupOrders);
  }
  // Brings before_ up to date with in_group_.
  void Index() const noexcept;

  Order base_;
  std::vector<std::uint64_t> words_;
  std::vector<std::int32_t> in_group_;        // orders set in each group
  mutable std::vector<std::int64_t> before_;  // orders set in the groups before each, when fresh
  mutable bool indexed_ = false;
  std::int64_t count_ = 0;
};

template <typename Take>
void OrderBits::ForEachStretch(Take take) const {
  Order first = -1;  // of the stretch under way, if any
  for (std::size_t w = 0; w < words_.size(); ++w) {
    const std::uint64_t word = words_[w];
    const Order at = base_ + static_cast<Order>(w) * 64;
    for (int bit = 0; bit < 64;) {
      // Looking for the next bit set, or, in a stretch, the next clear: none left in the word
      // ends the search for this word (a stretch goes on into the next).
      const std::uint64_t rest = (first < 0 ? word : ~word) >> bit;
      if (rest == 0) break;
      bit += std::countr_zero(rest);
      if (first < 0) {
        first = at + bit;
      } else {
        take(first, at + bit - 1);
        first = -1;
      }
    }
  }
  if (first >= 0) take(first, End() - 1);
}

}  // namespace platform::selection
