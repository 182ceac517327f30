#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// What the containers of a selection's chunks have in common: a chunk's values are the low 16
// bits of the orders it holds, and any set of them can be written as intervals, the stretches
// of consecutive values it holds. Intervals are the common currency of the three kinds: each
// lists its own, is made from a list, and the chunked set unites and subtracts lists.

namespace platform::selection {

using Low = std::uint16_t;

// The values first to last, both included (Roaring's (start, length - 1), in other words).
struct Interval {
  Low first;
  Low last;
  int Count() const noexcept { return last - first + 1; }
  friend bool operator==(const Interval&, const Interval&) = default;
};

// Interval lists are ascending and disjoint, and no two of them touch.
using Intervals = std::vector<Interval>;

// The number of values in `intervals`.
int CountOf(std::span<const Interval> intervals) noexcept;
// The values in `a` or in `b`; in `a` and not in `b`. Raise std::bad_alloc.
Intervals Unite(std::span<const Interval> a, std::span<const Interval> b);
Intervals Subtract(std::span<const Interval> a, std::span<const Interval> b);

// Appends `interval` to `list`, joining it to the last interval where they touch. REQUIRES: it
// starts after the last interval's end. Raises std::bad_alloc, changing nothing.
void AppendJoined(Intervals& list, Interval interval);

// The capacity a vector of the set grows to when `size` elements fill it: an eighth more (and
// one), so that what a selection holds stays within an eighth of what it must, while a run of
// appends still moves each element only a few times.
constexpr std::size_t Grown(std::size_t size) noexcept { return size + size / 8 + 1; }

}  // namespace platform::selection
