#include "platform/controls/internal/container.h"

#include <utility>

namespace platform::selection {
namespace {

constexpr int kArrayBytesPerValue = 2;
constexpr int kBitmapBytes = 65536 / 8;
constexpr int kRunBytes = 4;
constexpr int kChunkValues = 65536;

// A change of fewer values than this is made one value at a time in a copy; a larger one
// through the runs of both sides.
constexpr int kFewValues = 16;

// Calls each(value) with each value of `intervals`.
template <typename Each>
void ForEachValue(std::span<const Interval> intervals, Each each) {
  for (const Interval& interval : intervals) {
    for (int value = interval.first; value <= interval.last; ++value) {
      each(static_cast<Low>(value));
    }
  }
}

}  // namespace

Kind SmallestKind(int count, int runs) noexcept {
  const int held = count <= ArrayContainer::kMaxCount ? kArrayBytesPerValue * count : kBitmapBytes;
  if (kRunBytes * runs < held) return Kind::kRuns;
  return count <= ArrayContainer::kMaxCount ? Kind::kArray : Kind::kBitmap;
}

Container::Container(std::span<const Interval> intervals) {
  if (intervals.empty()) return;
  switch (SmallestKind(CountOf(intervals), static_cast<int>(intervals.size()))) {
    case Kind::kArray:
      kinds_.emplace<ArrayContainer>(intervals);
      break;
    case Kind::kBitmap:
      kinds_.emplace<BitmapContainer>(intervals);
      break;
    case Kind::kRuns:
      kinds_.emplace<RunContainer>(intervals);
      break;
  }
}

int Container::Count() const noexcept {
  return WithKind(*this, [](const auto& kind) noexcept { return kind.Count(); });
}

bool Container::Contains(Low value) const noexcept {
  return WithKind(*this, [value](const auto& kind) noexcept { return kind.Contains(value); });
}

int Container::Rank(int value) const noexcept {
  return WithKind(*this, [value](const auto& kind) noexcept { return kind.Rank(value); });
}

Low Container::Select(int index) const noexcept {
  return WithKind(*this, [index](const auto& kind) noexcept { return kind.Select(index); });
}

std::size_t Container::Read(int from, std::span<std::uint32_t> out,
                            std::uint32_t base) const noexcept {
  return WithKind(*this, [&](const auto& kind) noexcept { return kind.Read(from, out, base); });
}

int Container::RunCount() const noexcept {
  return WithKind(*this, [](const auto& kind) noexcept { return kind.RunCount(); });
}

Intervals Container::Runs() const {
  Intervals runs;
  runs.reserve(static_cast<std::size_t>(RunCount()));
  ForEachInterval([&runs](Interval run) { runs.push_back(run); });
  return runs;
}

std::size_t Container::HeapBytes() const noexcept {
  return WithKind(*this, [](const auto& kind) noexcept { return kind.HeapBytes(); });
}

template <typename Change>
bool Container::ChangeOne(Change change) {
  // The change and the rule's check in one visit; a change of kind after it, outside.
  bool settled = true;
  const bool changed = WithKind(*this, [&](auto& kind) {
    if (!change(kind)) return false;
    settled = kind.Count() > 0 && SmallestKind(kind.Count(), kind.RunCount()) == KindHeld();
    return true;
  });
  if (!settled) Settle();
  return changed;
}

void Container::Settle() noexcept {
  // What can fail here is making the new kind (its allocation); the container then keeps the
  // kind it has, which holds its values all the same.
  try {
    const auto* array = std::get_if<ArrayContainer>(&kinds_);
    if (Count() == 0) {
      kinds_ = ArrayContainer();
    } else if (array != nullptr && SmallestKind(Count(), RunCount()) == Kind::kBitmap) {
      kinds_ = BitmapContainer(*array);  // the common change: an array past its most values
    } else {
      *this = Container(Runs());
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): kept in the kind it has
  }
}

bool Container::Add(Low value) {
  return ChangeOne([value](auto& kind) { return kind.Add(value); });
}

bool Container::ReserveOne(Low value) {
  return WithKind(*this, [value](auto& kind) { return kind.ReserveOne(value); });
}

bool Container::Remove(Low value) {
  return ChangeOne([value](auto& kind) { return kind.Remove(value); });
}

Container Container::United(std::span<const Interval> intervals) const {
  // With every value of the chunk (a range selected whole), the chunk's values are beside the
  // point: the union is that one run.
  if (CountOf(intervals) == kChunkValues) return Container(intervals);
  if (CountOf(intervals) < kFewValues && !Empty()) {
    Container united = *this;
    ForEachValue(intervals, [&united](Low value) { united.Add(value); });
    return united;
  }
  return Container(Unite(Runs(), intervals));
}

Container Container::Without(std::span<const Interval> intervals) const {
  if (CountOf(intervals) == kChunkValues) return Container();  // a Clear, say
  if (CountOf(intervals) < kFewValues) {
    Container rest = *this;
    ForEachValue(intervals, [&rest](Low value) { rest.Remove(value); });
    return rest;
  }
  return Container(Subtract(Runs(), intervals));
}

}  // namespace platform::selection
