#include "platform/controls/internal/array_container.h"

#include <algorithm>

namespace platform::selection {

// The intervals must be ascending, disjoint and not adjacent: their values are written in the
// order given, and each interval counts as one run. The room is filled exactly, with no free slot.
ArrayContainer::ArrayContainer(std::span<const Interval> intervals)
    : room_(static_cast<std::size_t>(CountOf(intervals))),
      end_(static_cast<std::uint32_t>(room_.size())),
      runs_(static_cast<int>(intervals.size())) {
  std::size_t n = 0;
  for (const Interval& interval : intervals) {
    // Counting in int lets an interval end at the largest Low without the counter wrapping round.
    for (int value = interval.first; value <= interval.last; ++value) {
      room_[n++] = static_cast<Low>(value);
    }
  }
}

bool ArrayContainer::Contains(Low value) const noexcept {
  const std::span<const Low> values = Values();
  return std::binary_search(values.begin(), values.end(), value);
}

// Puts all the free room on the side asked for: 4 values in a new room of 8 start at slot 4 if
// `before`, else at 0. The new room is allocated first, so a failure leaves the container
// unchanged.
void ArrayContainer::Grow(bool before) {
  const std::size_t count = end_ - begin_;
  std::vector<Low> room(Grown(count));
  const std::size_t begin = before ? room.size() - count : 0;
  std::copy(room_.begin() + static_cast<std::ptrdiff_t>(begin_),
            room_.begin() + static_cast<std::ptrdiff_t>(end_),
            room.begin() + static_cast<std::ptrdiff_t>(begin));
  room_.swap(room);
  begin_ = static_cast<std::uint32_t>(begin);
  end_ = static_cast<std::uint32_t>(begin + count);
}

std::size_t ArrayContainer::IndexFor(Low value) const noexcept {
  const std::span<const Low> values = Values();
  // A toggle finds its value twice, as it reserves and as it changes: the second time, where
  // the first found it, checked by its neighbours.
  const std::size_t found = found_;
  if (found <= values.size() && (found == 0 || values[found - 1] < value) &&
      (found == values.size() || value <= values[found])) {
    return found;
  }
  // Marks in record order, or in reverse, come after every value or before: no search.
  const auto at = values.empty() || value > values.back() ? values.end()
                  : value < values.front()                ? values.begin()
                                           : std::lower_bound(values.begin(), values.end(), value);
  return static_cast<std::size_t>(at - values.begin());
}

ArrayContainer::Place ArrayContainer::PlaceFor(Low value) const noexcept {
  const std::span<const Low> values = Values();
  const std::size_t index = IndexFor(value);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(index);
  // The shorter side moves, unless it has no room and the other has: moving the other costs no
  // more than the copy a Grow makes, and saves the Grow (marks at random would otherwise grow
  // the room at every other mark, the free room always on the wrong side).
  bool move_before = 2 * index < values.size();
  if (move_before ? begin_ == 0 && end_ < room_.size() : end_ == room_.size() && begin_ > 0) {
    move_before = !move_before;
  }
  return {index, move_before, at != values.end() && *at == value};
}

bool ArrayContainer::ReserveOne(Low value) {
  const Place place = PlaceFor(value);
  if (!place.held && Full(place)) Grow(place.move_before);
  found_ = static_cast<std::uint32_t>(place.index);  // a Grow keeps each value's index
  return place.held;
}

bool ArrayContainer::Add(Low value) {
  const Place place = PlaceFor(value);
  if (place.held) return false;
  const std::span<const Low> values = Values();
  const std::size_t index = place.index;
  const bool joins_before = index > 0 && values[index - 1] + 1 == value;
  const bool joins_after = index < values.size() && value + 1 == values[index];
  // Must precede taking `first`, as Grow replaces the buffer; `values` is not read after this.
  if (Full(place)) Grow(place.move_before);
  Low* const first = room_.data() + begin_;
  if (place.move_before) {
    // Adding 4 to {3, 5, 9, 12} finds index 1, so with a free slot in front only the 3 moves, one
    // slot down. As begin_ drops too, begin_ + index is the gap in either branch.
    std::copy(first, first + index, first - 1);
    --begin_;
  } else {
    Low* const last = room_.data() + end_;
    std::copy_backward(first + index, last, last + 1);
    ++end_;
  }
  room_[begin_ + index] = value;
  // A lone value starts a run (+1), one touching a single neighbour extends it (0), and 4 between
  // 3 and 5 merges two (-1).
  runs_ += 1 - static_cast<int>(joins_before) - static_cast<int>(joins_after);
  return true;
}

bool ArrayContainer::Remove(Low value) noexcept {
  const std::span<const Low> values = Values();
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(IndexFor(value));
  if (at == values.end() || *at != value) return false;
  const bool joined_before = at != values.begin() && at[-1] + 1 == value;
  const bool joined_after = at + 1 != values.end() && value + 1 == at[1];
  const auto index = static_cast<std::size_t>(at - values.begin());
  Low* const first = room_.data() + begin_;
  if (2 * index < values.size()) {
    std::copy_backward(first, first + index, first + index + 1);
    ++begin_;
  } else {
    std::copy(first + index + 1, first + values.size(), first + index);
    --end_;
  }
  runs_ += static_cast<int>(joined_before) + static_cast<int>(joined_after) - 1;
  return true;
}

// Counts the held values below `value`, which is an int so that a bound past the largest Low can
// be asked for and gives the full count.
int ArrayContainer::Rank(int value) const noexcept {
  const std::span<const Low> values = Values();
  const auto at = std::lower_bound(values.begin(), values.end(), value,
                                   [](Low held, int wanted) { return held < wanted; });
  return static_cast<int>(at - values.begin());
}

std::size_t ArrayContainer::Read(int from, std::span<std::uint32_t> out,
                                 std::uint32_t base) const noexcept {
  const std::span<const Low> values = Values().subspan(static_cast<std::size_t>(Rank(from)));
  const std::size_t n = std::min(out.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = base + values[i];
  return n;
}

}  // namespace platform::selection
