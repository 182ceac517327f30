#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/controls/internal/intervals.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A chunk's values as a sorted array of runs, 4 bytes a run: the kind for a chunk whose values
// lie in few stretches, such as a range selected whole (one run for all 2^16 values). It keeps
// its count. Intentionally copyable. Single-threaded.

namespace platform::selection {

class RunContainer {
 public:
  // The runs of `intervals`, in exactly the room they take. Raises std::bad_alloc.
  explicit RunContainer(std::span<const Interval> intervals);

  int Count() const noexcept { return count_; }
  int RunCount() const noexcept { return static_cast<int>(runs_.size()); }
  bool Contains(Low value) const noexcept;
  // Add and Remove return whether `value` changed; each raises std::bad_alloc, changing nothing,
  // when a run must be added (a value apart from every run, or removed from within one).
  bool Add(Low value);
  bool Remove(Low value);
  // Makes room for one more run, as Add or Remove would, so that the next one cannot fail, and
  // returns whether `value` is there. Raises std::bad_alloc, changing nothing.
  bool ReserveOne(Low value) {
    if (runs_.size() == runs_.capacity()) runs_.reserve(Grown(runs_.size()));
    return Contains(value);
  }
  // The number of values below `value` (0 to 65536).
  int Rank(int value) const noexcept;
  // The value at `index`, from 0. REQUIRES: index < Count().
  Low Select(int index) const noexcept;
  // Writes `base` + each value from `from` (0 to 65536) on into `out`, in order, as far as
  // there are values and room; returns how many it wrote.
  std::size_t Read(int from, std::span<std::uint32_t> out, std::uint32_t base) const noexcept;
  // Calls visit(interval) with each run, in order.
  template <typename Visit>
  void ForEachInterval(Visit visit) const {
    for (const Interval& run : runs_) visit(run);
  }
  std::size_t HeapBytes() const noexcept { return runs_.capacity() * sizeof(Interval); }

 private:
  // The first run that ends at or after `value` (0 to 65536), or runs_.end().
  std::vector<Interval>::const_iterator EndingFrom(int value) const noexcept;
  // Inserts `run` before `at`. Raises std::bad_alloc, changing nothing.
  void Insert(std::vector<Interval>::const_iterator at, Interval run);

  std::vector<Interval> runs_;  // ascending, disjoint, none touching
  int count_ = 0;
};

}  // namespace platform::selection
