/*
 * Keeps a chunk's 65536 values as bits, value v at bit v % 64 of word v / 64, with the number of
 * values and of runs beside them. The constructors take both numbers from their source, and Add
 * and Remove adjust them with each bit they change, so neither needs a scan of the words. Rank,
 * Select and Read walk the words upwards.
 */
#include "platform/controls/internal/bitmap_container.h"

#include <algorithm>
#include <bit>

namespace platform::selection {
namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

// The bits of a word below bit `bit` (0 to 63).
constexpr std::uint64_t Below(int bit) noexcept { return (std::uint64_t{1} << bit) - 1; }

}  // namespace

// The run count is the list's length, so the intervals must not touch: 1-2 and 3-4 would count as
// two runs.
BitmapContainer::BitmapContainer(std::span<const Interval> intervals)
    : words_(kWords), count_(CountOf(intervals)), runs_(static_cast<int>(intervals.size())) {
  for (const Interval& interval : intervals) {
    const std::size_t first_word = interval.first / 64;
    const std::size_t last_word = interval.last / 64;
    // The bits from `first` on in the first word, up to `last` in the last.
    const std::uint64_t head = kAll << (interval.first % 64);
    // For 70 to 130, head drops bits 0 to 5 of word 1 and tail keeps bits 0 to 2 of word 2.
    const std::uint64_t tail = kAll >> (63 - interval.last % 64);
    if (first_word == last_word) {
      words_[first_word] |= head & tail;
      continue;
    }
    words_[first_word] |= head;
    std::fill(words_.begin() + static_cast<std::ptrdiff_t>(first_word + 1),
              words_.begin() + static_cast<std::ptrdiff_t>(last_word), kAll);
    words_[last_word] |= tail;
  }
}

BitmapContainer::BitmapContainer(const ArrayContainer& array)
    : words_(kWords), count_(array.Count()), runs_(array.RunCount()) {
  for (const Low value : array.Values()) words_[value / 64] |= std::uint64_t{1} << (value % 64);
}

bool BitmapContainer::Add(Low value) noexcept {
  if (Contains(value)) return false;
  // A lone value starts a run (+1), one beside a run extends it (0), and one filling the gap
  // between two joins them (-1).
  runs_ += 1 - static_cast<int>(Has(value - 1)) - static_cast<int>(Has(value + 1));
  words_[value / 64] |= std::uint64_t{1} << (value % 64);
  ++count_;
  return true;
}

bool BitmapContainer::Remove(Low value) noexcept {
  if (!Contains(value)) return false;
  words_[value / 64] &= ~(std::uint64_t{1} << (value % 64));
  // The reverse of Add: taking a value from inside a run splits it (+1), from its end changes
  // nothing, and a lone one ends its run (-1).
  runs_ += static_cast<int>(Has(value - 1)) + static_cast<int>(Has(value + 1)) - 1;
  --count_;
  return true;
}

int BitmapContainer::Rank(int value) const noexcept {
  const auto whole = static_cast<std::size_t>(value / 64);
  int rank = 0;
  for (std::size_t w = 0; w < whole; ++w) rank += std::popcount(words_[w]);
  // A value of 65536 has whole == kWords, and there is no word there to read.
  if (whole < kWords) rank += std::popcount(words_[whole] & Below(value % 64));
  return rank;
}

Low BitmapContainer::Select(int index) const noexcept {
  int left = index;  // values still to pass
  std::size_t w = 0;
  for (;; ++w) {
    const int in_word = std::popcount(words_[w]);
    // Only index < Count() ensures that this stops before the words run out.
    if (left < in_word) break;
    left -= in_word;
  }
  std::uint64_t word = words_[w];
  for (; left > 0; --left) word &= word - 1;  // clears the lowest bits set, one at a time
  return static_cast<Low>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

std::size_t BitmapContainer::Read(int from, std::span<std::uint32_t> out,
                                  std::uint32_t base) const noexcept {
  auto w = static_cast<std::size_t>(from / 64);
  if (w >= kWords) return 0;
  std::size_t n = 0;
  std::uint64_t word = words_[w] & ~Below(from % 64);
  for (;;) {
    // Where all of a word's 64 values would fit, its values are decoded with no test of the
    // room (most words); else each is.
    const std::uint32_t at = base + static_cast<std::uint32_t>(w * 64);
    if (out.size() - n >= 64) {
      for (; word != 0; word &= word - 1) {
        out[n++] = at + static_cast<std::uint32_t>(std::countr_zero(word));
      }
    } else {
      for (; word != 0 && n < out.size(); word &= word - 1) {
        out[n++] = at + static_cast<std::uint32_t>(std::countr_zero(word));
      }
    }
    // The end is tested before the next word is read. A word left partly written means that the
    // room is full, so this returns then too.
    if (++w == kWords || n == out.size()) return n;
    word = words_[w];
  }
}

}  // namespace platform::selection
