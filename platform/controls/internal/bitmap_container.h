#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/controls/internal/array_container.h"
#include "platform/controls/internal/intervals.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A chunk's values as a bitmap: a bit for each of its 2^16 values, 8 KiB whatever it holds, the
// kind for a chunk of more than 4096 values in many runs. It keeps its count and its runs as
// bits change. Intentionally copyable. Single-threaded.

namespace platform::selection {

class BitmapContainer {
 public:
  static constexpr std::size_t kWords = 65536 / 64;

  // The values of `intervals`. Raises std::bad_alloc.
  explicit BitmapContainer(std::span<const Interval> intervals);
  // The values of `array`, a bit each: how an array past its most values becomes a bitmap.
  // Raises std::bad_alloc.
  explicit BitmapContainer(const ArrayContainer& array);

  int Count() const noexcept { return count_; }
  int RunCount() const noexcept { return runs_; }
  bool Contains(Low value) const noexcept { return (words_[value / 64] >> (value % 64) & 1) != 0; }
  // Add and Remove return whether `value`'s bit changed.
  bool Add(Low value) noexcept;
  bool Remove(Low value) noexcept;
  // Add and Remove need no room; returns whether `value` is there.
  bool ReserveOne(Low value) const noexcept { return Contains(value); }
  // The number of values below `value` (0 to 65536).
  int Rank(int value) const noexcept;
  // The value at `index`, from 0. REQUIRES: index < Count().
  Low Select(int index) const noexcept;
  // Writes `base` + each value from `from` (0 to 65536) on into `out`, in order, as far as
  // there are values and room; returns how many it wrote.
  std::size_t Read(int from, std::span<std::uint32_t> out, std::uint32_t base) const noexcept;
  // Calls visit(interval) with each run, in order.
  template <typename Visit>
  void ForEachInterval(Visit visit) const;
  std::size_t HeapBytes() const noexcept { return words_.capacity() * sizeof(std::uint64_t); }

 private:
  // Whether `value` (-1 to 65536) is set; those outside the chunk never are.
  bool Has(int value) const noexcept {
    return value >= 0 && value < 65536 && Contains(static_cast<Low>(value));
  }

  std::vector<std::uint64_t> words_;
  int count_ = 0;
  int runs_ = 0;
};

template <typename Visit>
void BitmapContainer::ForEachInterval(Visit visit) const {
  int first = -1;  // of the run under way, if any
  for (std::size_t w = 0; w < kWords; ++w) {
    const std::uint64_t word = words_[w];
    const int at = static_cast<int>(w * 64);
    for (int bit = 0; bit < 64;) {
      // In a run, the next clear bit ends it; else the next set bit starts one. Neither left in
      // the word: on to the next (a run goes on into it).
      const std::uint64_t rest = (first < 0 ? word : ~word) >> bit;
      if (rest == 0) break;
      bit += std::countr_zero(rest);
      if (first < 0) {
        first = at + bit;
      } else {
        visit(Interval{static_cast<Low>(first), static_cast<Low>(at + bit - 1)});
        first = -1;
      }
    }
  }
  if (first >= 0) visit(Interval{static_cast<Low>(first), static_cast<Low>(65535)});
}

}  // namespace platform::selection
