#include "platform/controls/internal/order_bits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/runtime/internal/bit_count.h"

namespace platform::selection {

using bits::CountBits;

namespace {

// How a word's bits are counted and found: portably, or by the instructions for it (POPCNT,
// and BMI1's TZCNT and BLSR, on x86-64).
enum class BitOps { kPortable, kInstructions };

template <BitOps kOps>
[[gnu::always_inline]] inline int Count(std::uint64_t word) noexcept {
  if constexpr (kOps == BitOps::kInstructions) {
    return std::popcount(word);
  } else {
    return CountBits(word);  // std::popcount would be a call, once a word
  }
}

// The number of the lowest bit set in `word`, a step of Decode. A zero word, a step past the
// count whose order is not kept, may give any number up to 64: x86-64's TZCNT gives 64 itself,
// so a step there is the instruction alone; portably, a top bit set keeps the count defined.
template <BitOps kOps>
[[gnu::always_inline]] inline Order LowestSet(std::uint64_t word) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (kOps == BitOps::kInstructions) {
    // 64 bits wide, so that adding it to an order takes no widening; cleared first, as compilers
    // do, since some processors take TZCNT to depend on its destination's value.
    Order count;
    asm("xor %k0, %k0\n\ttzcnt %1, %0" : "=&r"(count) : "rm"(word));
    return count;
  }
#endif
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  return std::countr_zero(word | kTop);
}

// Writes the orders of the bits set in `word` (whose bit 0 is order `at`) to `out`, eight at a
// time whatever the count, with no branch but one for each eight: `out` must have room for the
// count rounded up to eight. Past the count, it writes orders that are not kept. (Inline, so
// that it takes the instructions of the function it is in.)
template <BitOps kOps>
[[gnu::always_inline]] inline void Decode(std::uint64_t word, Order at, Order* out) noexcept {
  for (; word != 0; out += 8) {
    for (int k = 0; k < 8; ++k) {
      out[k] = at + LowestSet<kOps>(word);
      word &= word - 1;
    }
  }
}

// Reads the orders of words[w] (`word`, its bits from the first wanted on) and of the words
// after it into `out`, as far as there is room and are words; returns how many it wrote.
template <BitOps kOps>
[[gnu::always_inline]] inline std::size_t ReadWords(std::span<const std::uint64_t> words,
                                                    std::size_t w, std::uint64_t word, Order base,
                                                    std::span<Order> out) noexcept {
  Order* next = out.data();
  Order* const end = next + out.size();
  for (;;) {
    const Order first = base + static_cast<Order>(w * 64);
    const std::ptrdiff_t count = Count<kOps>(word);
    if ((count + 7) / 8 * 8 <= end - next) {
      Decode<kOps>(word, first, next);
      next += count;
    } else {  // the last word read: through room of its own
      std::array<Order, 64> decoded;
      Decode<kOps>(word, first, decoded.data());
      next = std::copy_n(decoded.begin(), std::min(count, end - next), next);
    }
    if (next == end || ++w == words.size()) break;
    word = words[w];
  }
  return static_cast<std::size_t>(next - out.data());
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("popcnt,bmi")]] std::size_t ReadWordsByInstructions(
    std::span<const std::uint64_t> words, std::size_t w, std::uint64_t word, Order base,
    std::span<Order> out) noexcept {
  return ReadWords<BitOps::kInstructions>(words, w, word, base, out);
}

bool HasBitInstructions() noexcept {
  static const bool has = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return has;
}
#endif

}  // namespace

OrderBits::OrderBits(Order base, Order end) : base_(base) {
  const auto groups = static_cast<std::size_t>((end - base + kGroupOrders - 1) / kGroupOrders);
  words_.resize(groups * kGroupWords);
  in_group_.resize(groups);
  before_.resize(groups);
}

void OrderBits::Grow(Order end) {
  if (end <= End()) return;
  const auto groups = static_cast<std::size_t>((end - base_ + kGroupOrders - 1) / kGroupOrders);
  // Room for all three first (the only steps that can fail), then nothing can.
  words_.reserve(groups * kGroupWords);
  in_group_.reserve(groups);
  before_.reserve(groups);
  words_.resize(groups * kGroupWords);
  in_group_.resize(groups);
  before_.resize(groups);
  indexed_ = false;
}

void OrderBits::SetRange(Order first, Order last) noexcept {
  auto at = static_cast<std::size_t>(first - base_);
  const auto end = static_cast<std::size_t>(last - base_) + 1;
  while (at < end) {
    // The bits from `at` to the end of its word, or to `end`.
    const std::size_t word_end = std::min(end, (at / 64 + 1) * 64);
    const std::size_t width = word_end - at;
    const std::uint64_t ones = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    words_[at / 64] |= ones << (at % 64);
    in_group_[GroupOf(at)] += static_cast<std::int32_t>(width);
    at = word_end;
  }
  count_ += last - first + 1;
  indexed_ = false;
}

void OrderBits::SetEach(std::span<const Order> orders) noexcept {
  for (const Order order : orders) {
    const auto at = static_cast<std::size_t>(order - base_);
    words_[at / 64] |= std::uint64_t{1} << (at % 64);
    ++in_group_[GroupOf(at)];
  }
  count_ += std::ssize(orders);
  indexed_ = false;
}

void OrderBits::Index() const noexcept {
  if (indexed_) return;
  std::int64_t before = 0;
  for (std::size_t g = 0; g < in_group_.size(); ++g) {
    before_[g] = before;
    before += in_group_[g];
  }
  indexed_ = true;
}

std::int64_t OrderBits::Rank(Order order) const noexcept {
  if (order <= base_) return 0;
  if (order >= End()) return count_;
  Index();
  const auto at = static_cast<std::size_t>(order - base_);
  const std::size_t group = GroupOf(at);
  std::int64_t rank = before_[group];
  for (std::size_t w = group * kGroupWords; w < at / 64; ++w) rank += CountBits(words_[w]);
  const std::uint64_t below = (std::uint64_t{1} << (at % 64)) - 1;
  return rank + CountBits(words_[at / 64] & below);
}

Order OrderBits::Select(std::int64_t index) const noexcept {
  Index();
  const auto group =
      static_cast<std::size_t>(std::ranges::upper_bound(before_, index) - before_.begin() - 1);
  std::int64_t left = index - before_[group];
  for (std::size_t w = group * kGroupWords;; ++w) {
    std::uint64_t word = words_[w];
    const int set = CountBits(word);
    if (left < set) {
      for (; left > 0; --left) word &= word - 1;  // the lowest `left` bits set go
      return base_ + static_cast<Order>(w * 64) + std::countr_zero(word);
    }
    left -= set;
  }
}

std::size_t OrderBits::ReadFrom(Order order, std::span<Order> out,
                                Decoding decoding) const noexcept {
  order = std::max(order, base_);
  if (out.empty() || order >= End()) return 0;
  const auto at = static_cast<std::size_t>(order - base_);
  const std::size_t w = at / 64;
  const std::uint64_t word = words_[w] & (~std::uint64_t{0} << (at % 64));
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (decoding == Decoding::kFastest && HasBitInstructions()) {
    return ReadWordsByInstructions(words_, w, word, base_, out);
  }
#endif
  return ReadWords<BitOps::kPortable>(words_, w, word, base_, out);
}

Order OrderBits::First() const noexcept {
  std::size_t w = 0;
  while (words_[w] == 0) ++w;
  return base_ + static_cast<Order>(w * 64) + std::countr_zero(words_[w]);
}

Order OrderBits::Last() const noexcept {
  std::size_t w = words_.size() - 1;
  while (words_[w] == 0) --w;
  return base_ + static_cast<Order>(w * 64) + 63 - std::countl_zero(words_[w]);
}

}  // namespace platform::selection
