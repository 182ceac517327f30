#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/controls/internal/intervals.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A chunk's values as a sorted array of 16-bit values: 2 bytes a value, the kind for a chunk
// of at most kMaxCount scattered values. The values lie in a block of room with space before
// and after them, so that a value goes in (or out) by moving the shorter side of it: marks in
// record order or in reverse cost O(1) each, and others half of what a plain array's would. It
// counts its runs (stretches of consecutive values) as values come and go, so that the chunk
// can tell at once when another kind would be smaller (see Container). Intentionally copyable.
// Single-threaded.

namespace platform::selection {

class ArrayContainer {
 public:
  // Past this many values a bitmap is never larger (see SmallestKind).
  static constexpr int kMaxCount = 4096;

  ArrayContainer() = default;
  // The values of `intervals`, in exactly the room they take. Raises std::bad_alloc.
  explicit ArrayContainer(std::span<const Interval> intervals);

  int Count() const noexcept { return static_cast<int>(end_ - begin_); }
  int RunCount() const noexcept { return runs_; }
  bool Contains(Low value) const noexcept;
  // Adds `value`; returns whether it was not there. Raises std::bad_alloc, changing nothing.
  bool Add(Low value);
  // Removes `value`; returns whether it was there.
  bool Remove(Low value) noexcept;
  // Makes `value` the one value held, in its place. REQUIRES: Count() == 1.
  void ReplaceOnly(Low value) noexcept { room_[begin_] = value; }
  // Makes the room Add(value) needs, as it would, so that it then cannot fail, and returns
  // whether `value` is there. Raises std::bad_alloc, changing nothing. It keeps where it found
  // `value`, so that the Add or Remove of it that follows need not search again.
  bool ReserveOne(Low value);
  // The number of values below `value` (0 to 65536).
  int Rank(int value) const noexcept;
  // The value at `index`, from 0. REQUIRES: index < Count().
  Low Select(int index) const noexcept { return room_[begin_ + static_cast<std::size_t>(index)]; }
  // Writes `base` + each value from `from` (0 to 65536) on into `out`, in order, as far as
  // there are values and room; returns how many it wrote.
  std::size_t Read(int from, std::span<std::uint32_t> out, std::uint32_t base) const noexcept;
  // Calls visit(interval) with each run, in order.
  template <typename Visit>
  void ForEachInterval(Visit visit) const;
  std::size_t HeapBytes() const noexcept { return room_.capacity() * sizeof(Low); }
  // The values, ascending, until the next change.
  std::span<const Low> Values() const noexcept { return {room_.data() + begin_, end_ - begin_}; }

 private:
  // Where Add(value) puts it: at `index` among the values, moving those before it down a place
  // (`move_before`) or those after it up; `held` when it is there already.
  struct Place {
    std::size_t index;
    bool move_before;
    bool held;
  };
  Place PlaceFor(Low value) const noexcept;
  // Where `value` is or would go among the values: `found_`, when it is still right for
  // `value`, else by a search.
  std::size_t IndexFor(Low value) const noexcept;
  // Whether the side `place` moves has no room left.
  bool Full(const Place& place) const noexcept {
    return place.move_before ? begin_ == 0 : end_ == room_.size();
  }
  // Makes more room, before the values or after them. Raises std::bad_alloc, changing nothing.
  void Grow(bool before);

  std::vector<Low> room_;  // the values in [begin_, end_), ascending
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  std::uint32_t found_ = 0;  // where ReserveOne found its value, among the values
  int runs_ = 0;
};

template <typename Visit>
void ArrayContainer::ForEachInterval(Visit visit) const {
  const std::span<const Low> values = Values();
  for (std::size_t i = 0; i < values.size();) {
    std::size_t end = i + 1;
    while (end < values.size() && values[end] == values[end - 1] + 1) ++end;
    visit(Interval{values[i], values[end - 1]});
    i = end;
  }
}

}  // namespace platform::selection
