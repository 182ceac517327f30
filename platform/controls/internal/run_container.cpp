/*
 * Answers membership, rank, select and bulk reads over one sorted array of closed runs, and edits
 * that array in place. Lookups and edits start from a binary search in EndingFrom, while Rank and
 * Select walk the runs from the front, adding up lengths. Edits keep runs disjoint and never
 * touching, and move the stored count by one.
 */
#include "platform/controls/internal/run_container.h"

#include <algorithm>

namespace platform::selection {

RunContainer::RunContainer(std::span<const Interval> intervals)
    : runs_(intervals.begin(), intervals.end()), count_(CountOf(intervals)) {}

std::vector<Interval>::const_iterator RunContainer::EndingFrom(int value) const noexcept {
  // Runs ascend without overlap, so their ends are sorted too, and only the run found here can
  // hold `value`.
  return std::lower_bound(runs_.begin(), runs_.end(), value,
                          [](const Interval& run, int wanted) { return run.last < wanted; });
}

bool RunContainer::Contains(Low value) const noexcept {
  const auto at = EndingFrom(value);
  return at != runs_.end() && at->first <= value;
}

void RunContainer::Insert(std::vector<Interval>::const_iterator at, Interval run) {
  // Taken as an index first, because reserve may move the storage and invalidate `at`.
  const auto index = at - runs_.cbegin();
  if (runs_.size() == runs_.capacity()) runs_.reserve(Grown(runs_.size()));
  runs_.insert(runs_.begin() + index, run);  // within capacity: cannot fail
}

bool RunContainer::Add(Low value) {
  const auto at = EndingFrom(value);
  if (at != runs_.end() && at->first <= value) return false;
  const auto index = at - runs_.cbegin();
  // The sums are made in int, so a run ending at 65535 does not wrap round to touch 0.
  const bool joins_before = at != runs_.begin() && at[-1].last + 1 == value;
  const bool joins_after = at != runs_.end() && value + 1 == at->first;
  if (!joins_before && !joins_after) {
    Insert(at, {value, value});
  } else {
    Interval* after = runs_.data() + index;  // the run `at` names
    // Adding 4 to {1,3},{5,9} closes the gap: the first run becomes {1,9} and the second goes.
    if (joins_before && joins_after) {
      after[-1].last = after->last;
      runs_.erase(runs_.begin() + index);
    } else if (joins_before) {
      after[-1].last = value;
    } else {
      after->first = value;
    }
  }
  ++count_;
  return true;
}

bool RunContainer::Remove(Low value) {
  const auto at = EndingFrom(value);
  if (at == runs_.end() || at->first > value) return false;
  const auto index = at - runs_.cbegin();
  // A copy, since Insert may reallocate and leave `at` dangling.
  const Interval run = *at;
  if (run.first == value && run.last == value) {
    runs_.erase(runs_.begin() + index);
  } else if (run.first == value) {
    ++runs_[static_cast<std::size_t>(index)].first;
  } else if (run.last == value) {
    --runs_[static_cast<std::size_t>(index)].last;
  } else {
    // Split in two: the part after `value` goes in first, so that a failure changes nothing.
    Insert(at + 1, {static_cast<Low>(value + 1), run.last});
    // The insertion came after `index`, which still names the left part: removing 5 from {2,9}
    // leaves {2,4},{6,9}.
    runs_[static_cast<std::size_t>(index)].last = static_cast<Low>(value - 1);
  }
  --count_;
  return true;
}

int RunContainer::Rank(int value) const noexcept {
  int rank = 0;
  for (const Interval& run : runs_) {
    if (run.first >= value) break;
    // For {1,3},{5,9}, Rank(6) is 3 + 1 = 4.
    rank += std::min(int{run.last}, value - 1) - run.first + 1;
  }
  return rank;
}

Low RunContainer::Select(int index) const noexcept {
  int left = index;
  for (const Interval& run : runs_) {
    if (left < run.Count()) return static_cast<Low>(run.first + left);
    left -= run.Count();
  }
  return 0;  // unreachable for an index below Count()
}

std::size_t RunContainer::Read(int from, std::span<std::uint32_t> out,
                               std::uint32_t base) const noexcept {
  std::size_t n = 0;
  for (auto run = EndingFrom(from); run != runs_.end() && n < out.size(); ++run) {
    const std::uint32_t first = base + static_cast<std::uint32_t>(std::max<int>(run->first, from));
    // Only the first run can be cut short by `from`, and only the last by the room left.
    const std::size_t take = std::min<std::size_t>(base + run->last - first + 1, out.size() - n);
    for (std::size_t i = 0; i < take; ++i) out[n + i] = first + static_cast<std::uint32_t>(i);
    n += take;
  }
  return n;
}

}  // namespace platform::selection
