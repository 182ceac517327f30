#include "platform/controls/internal/array_container.h"

#include <algorithm>

namespace platform::selection {

ArrayContainer::ArrayContainer(std::span<const Interval> intervals)
    : runs_(static_cast<int>(intervals.size())) {
  values_.reserve(static_cast<std::size_t>(CountOf(intervals)));
  for (const Interval& interval : intervals) {
    for (int value = interval.first; value <= interval.last; ++value) {
      values_.push_back(static_cast<Low>(value));
    }
  }
}

bool ArrayContainer::Contains(Low value) const noexcept {
  return std::binary_search(values_.begin(), values_.end(), value);
}

bool ArrayContainer::Add(Low value) {
  const auto at = std::lower_bound(values_.begin(), values_.end(), value);
  if (at != values_.end() && *at == value) return false;
  const bool joins_before = at != values_.begin() && at[-1] + 1 == value;
  const bool joins_after = at != values_.end() && value + 1 == *at;
  const auto index = at - values_.begin();
  if (values_.size() == values_.capacity()) values_.reserve(Grown(values_.size()));
  values_.insert(values_.begin() + index, value);  // within capacity: cannot fail
  runs_ += 1 - static_cast<int>(joins_before) - static_cast<int>(joins_after);
  return true;
}

bool ArrayContainer::Remove(Low value) noexcept {
  const auto at = std::lower_bound(values_.begin(), values_.end(), value);
  if (at == values_.end() || *at != value) return false;
  const bool joined_before = at != values_.begin() && at[-1] + 1 == value;
  const bool joined_after = at + 1 != values_.end() && value + 1 == at[1];
  values_.erase(at);
  runs_ += static_cast<int>(joined_before) + static_cast<int>(joined_after) - 1;
  return true;
}

int ArrayContainer::Rank(int value) const noexcept {
  const auto at = std::lower_bound(values_.begin(), values_.end(), value,
                                   [](Low held, int wanted) { return held < wanted; });
  return static_cast<int>(at - values_.begin());
}

std::size_t ArrayContainer::Read(int from, std::span<std::uint32_t> out,
                                 std::uint32_t base) const noexcept {
  const auto first = values_.begin() + Rank(from);
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(values_.end() - first));
  for (std::size_t i = 0; i < n; ++i) out[i] = base + first[static_cast<std::ptrdiff_t>(i)];
  return n;
}

}  // namespace platform::selection
