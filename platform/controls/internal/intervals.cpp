/*
 * Counts, joins, unites and subtracts ascending interval lists by walking them forward. Ends are
 * stepped past as int, so 65535 + 1 does not wrap to 0.
 */
#include "platform/controls/internal/intervals.h"

#include <algorithm>

namespace platform::selection {

int CountOf(std::span<const Interval> intervals) noexcept {
  int count = 0;
  for (const Interval& interval : intervals) count += interval.Count();
  return count;
}

void AppendJoined(Intervals& list, Interval interval) {
  if (!list.empty() && list.back().last + 1 == interval.first) {
    list.back().last = interval.last;
  } else {
    list.push_back(interval);
  }
}

Intervals Unite(std::span<const Interval> a, std::span<const Interval> b) {
  Intervals out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool from_a = j == b.size() || (i < a.size() && a[i].first <= b[j].first);
    const Interval next = from_a ? a[i++] : b[j++];
    // The + 1 also joins intervals that only touch: 1-3 and 4-6 become 1-6.
    if (!out.empty() && next.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, next.last);
    } else {
      out.push_back(next);
    }
  }
  return out;
}

Intervals Subtract(std::span<const Interval> a, std::span<const Interval> b) {
  Intervals out;
  out.reserve(a.size() + b.size());
  std::size_t j = 0;
  for (const Interval& interval : a) {
    int first = interval.first;  // of what is left of `interval`
    while (j < b.size() && b[j].last < first) ++j;
    // j stays put while k advances, since one interval of b may reach into the next of a. Taking
    // 12-14 from 10-20 appends 10-11 here, and 15-20 after the loop.
    for (std::size_t k = j; k < b.size() && b[k].first <= interval.last; ++k) {
      if (b[k].first > first)
        out.push_back({static_cast<Low>(first), static_cast<Low>(b[k].first - 1)});
      first = b[k].last + 1;
    }
    if (first <= interval.last) out.push_back({static_cast<Low>(first), interval.last});
  }
  return out;
}

}  // namespace platform::selection
