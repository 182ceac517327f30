#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "platform/controls/internal/array_container.h"
#include "platform/controls/internal/bitmap_container.h"
#include "platform/controls/internal/intervals.h"
#include "platform/controls/internal/run_container.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// One chunk's values in whichever of the three kinds holds them in the least room, and the one
// rule that decides it (SmallestKind). Every change that makes another kind smaller makes the
// container that kind, so a chunk holds no more than the least of 2 bytes a value, 8 KiB and 4
// bytes a run, besides its vector's room to grow; when there is no memory to change kind, it
// keeps the kind it has (every kind holds any values), and the next change tries again. Every
// operation that raises std::bad_alloc changes nothing. Intentionally copyable. Single-threaded.

namespace platform::selection {

enum class Kind { kArray, kBitmap, kRuns };

// The kind that holds `count` values (1 to 65536) in `runs` runs in the least room: runs where
// they are smaller than either other kind; else an array of up to ArrayContainer::kMaxCount
// values, a bitmap past that.
Kind SmallestKind(int count, int runs) noexcept;

class Container {
 public:
  // Empty.
  Container() = default;
  // The values of `intervals`, in their smallest kind. Raises std::bad_alloc.
  explicit Container(std::span<const Interval> intervals);

  Kind KindHeld() const noexcept { return static_cast<Kind>(kinds_.index()); }
  int Count() const noexcept;
  bool Empty() const noexcept { return Count() == 0; }
  bool Contains(Low value) const noexcept;
  // Add and Remove return whether `value` changed. Each raises std::bad_alloc, changing nothing.
  bool Add(Low value);
  bool Remove(Low value);
  // Whether the container is an array of one value (the kind that holds one), which ReplaceOnly
  // replaces in place.
  bool HoldsOneInArray() const noexcept {
    return KindHeld() == Kind::kArray && std::get_if<ArrayContainer>(&kinds_)->Count() == 1;
  }
  void ReplaceOnly(Low value) noexcept { std::get_if<ArrayContainer>(&kinds_)->ReplaceOnly(value); }
  // Makes room so that the next Add or Remove of `value` cannot fail (a change of kind after
  // it needs none: see Settle), and returns whether `value` is there. Raises std::bad_alloc,
  // changing nothing.
  bool ReserveOne(Low value);
  // The number of values below `value` (0 to 65536).
  int Rank(int value) const noexcept;
  // The value at `index`, from 0. REQUIRES: index < Count().
  Low Select(int index) const noexcept;
  // Writes `base` + each value from `from` (0 to 65536) on into `out`, in order, as far as
  // there are values and room; returns how many it wrote.
  std::size_t Read(int from, std::span<std::uint32_t> out, std::uint32_t base) const noexcept;
  int RunCount() const noexcept;
  // Calls visit(interval) with each run, in order.
  template <typename Visit>
  void ForEachInterval(Visit visit) const {
    WithKind(*this, [&visit](const auto& kind) { kind.ForEachInterval(visit); });
  }
  // The runs. Raises std::bad_alloc.
  Intervals Runs() const;
  std::size_t HeapBytes() const noexcept;

  // This container's values with those of `intervals`, or without them. Raise std::bad_alloc.
  Container United(std::span<const Interval> intervals) const;
  Container Without(std::span<const Interval> intervals) const;

 private:
  // Makes change(kind) of the kind held, then takes the kind SmallestKind gives for the outcome,
  // where there is memory for it; returns what the change returned.
  template <typename Change>
  bool ChangeOne(Change change);
  // Takes the kind SmallestKind gives (an empty array when empty), where there is memory for it.
  void Settle() noexcept;

  // Calls with(kind) with the kind `self` holds: a switch rather than std::visit, which raises
  // for a variant left empty, as this one never is (each kind moves without failing).
  template <typename Self, typename With>
  static decltype(auto) WithKind(Self& self, With with) {
    switch (self.kinds_.index()) {
      case 0:
        return with(*std::get_if<0>(&self.kinds_));
      case 1:
        return with(*std::get_if<1>(&self.kinds_));
      default:
        return with(*std::get_if<2>(&self.kinds_));
    }
  }

  // Indexed as Kind.
  std::variant<ArrayContainer, BitmapContainer, RunContainer> kinds_;
};

}  // namespace platform::selection
