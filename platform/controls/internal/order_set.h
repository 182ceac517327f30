#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/controls/internal/container.h"
#include "platform/data/data_view.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A set of records by their BookmarkOrders (0 to 2^31 - 1), kept as a Roaring bitmap: the
// orders are split into chunks of 2^16 (the order's high bits are the chunk's key, its low 16
// bits the value within it), and each chunk that holds any is a Container of whichever kind
// holds it in the least room. The chunks stand in a vector sorted by key, each with the number
// of orders in the chunks before it, brought up to date when a rank or a select needs it; so
// Count takes constant time, Contains, Add and Remove a search of the chunks and the work of
// one container, and Rank and Select the same once the counts before are up to date (a pass
// over the chunks after a change). Nothing here knows what the orders name.
//
// Operations of many orders come in two steps: a Patch, made from the set as it stands, holds
// the containers of the chunks they change and the room to put them in place (making it may
// raise std::bad_alloc, changing nothing), and Apply puts them in place, which cannot fail. In
// between, the patch can say what it adds and removes. So an operation costs what it touches:
// the chunks it changes and a pass over the chunks' vector. Single-threaded.

namespace platform::selection {

using Order = std::int64_t;

// The orders first to last, both included: the view's runs of records are such stretches.
using Stretch = TOrderRun;

// Appends `stretch` to `stretches`, joining it to the last one where they touch. REQUIRES: it
// starts after the last one's end. Raises std::bad_alloc, changing nothing.
void AppendJoined(std::vector<Stretch>& stretches, Stretch stretch);
// Orders (ascending) as the stretches of orders that follow one another. Raises std::bad_alloc.
std::vector<Stretch> StretchesOf(std::span<const Order> orders);

class OrderSet {
 public:
  class Patch;

  std::int64_t Count() const noexcept { return count_; }
  bool Empty() const noexcept { return count_ == 0; }
  bool Contains(Order order) const noexcept;
  // The first and the last order held. REQUIRES: !Empty().
  Order First() const noexcept;
  Order Last() const noexcept;

  // Add and Remove return whether `order` changed. Each raises std::bad_alloc, changing nothing.
  bool Add(Order order);
  bool Remove(Order order);
  void Clear() noexcept;
  // Makes room so that the next Add or Remove of `order` cannot fail, and returns whether the
  // set holds `order`, when it holds orders of its chunk; returns nullopt, changing nothing, when
  // it holds none (an Add would make the chunk: see United). Raises std::bad_alloc, changing
  // nothing.
  std::optional<bool> ReserveOne(Order order);

  // Whether the set holds one order and `to` lies in its chunk, held as an array (as one order
  // is): then MoveOnly makes `to` the one order held, in place, which cannot fail.
  bool CanMoveOnlyTo(Order to) const noexcept;
  void MoveOnly(Order to) noexcept;
  // The number of orders held below `order` (any number).
  std::int64_t Rank(Order order) const noexcept;
  // The order held at `index`, from 0. REQUIRES: 0 <= index < Count().
  Order Select(std::int64_t index) const noexcept;
  // Fills `out` with the orders held from `from` (any number) on, in order, as far as there are
  // any; returns how many it wrote.
  std::size_t ReadFrom(Order from, std::span<std::uint32_t> out) const noexcept;
  // The stretches of consecutive orders held, in order. Raises std::bad_alloc.
  std::vector<Stretch> Stretches() const;
  // The heap bytes the set holds: its chunks and their containers.
  std::size_t HeapBytes() const noexcept;

  // The set with the orders of `stretches` (ascending, disjoint) added; removed; or, for
  // Complement, each order of `within` flipped: those the set holds leave it, the others come
  // in, and the orders outside `within` stay as they are. Each raises std::bad_alloc.
  Patch United(std::span<const Stretch> stretches) const;
  Patch Without(std::span<const Stretch> stretches) const;
  Patch Complement(std::span<const Stretch> within) const;
  // The set made the orders of `stretches` (ascending, disjoint) and those of `kept`, every
  // other order leaving it. Raises std::bad_alloc. REQUIRES: the set holds every order of `kept`.
  Patch Became(std::span<const Stretch> stretches, const OrderSet& kept) const;
  // The set without the orders of `orders` (ascending, any numbers), which it appends to
  // `held` where it holds them, when `held` is given. Raises std::bad_alloc.
  Patch Without(std::span<const Order> orders, std::vector<Order>* held) const;
  // Appends to `added` the stretches `patch` adds, and to `removed` those it removes, in
  // order. Raises std::bad_alloc. REQUIRES: `patch` was made from the set as it stands.
  void Changes(const Patch& patch, std::vector<Stretch>& added,
               std::vector<Stretch>& removed) const;
  // Makes the set what `patch` says. REQUIRES: `patch` was made from the set as it stands.
  void Apply(Patch&& patch) noexcept;

  // The stretches of orders `a` holds and `b` does not, in order. Raises std::bad_alloc.
  static std::vector<Stretch> Minus(const OrderSet& a, const OrderSet& b);

 private:
  struct Chunk {
    std::uint32_t key;
    mutable std::uint32_t before;  // orders in the chunks before it, while below counted_
    Container values;
  };

  // The first chunk whose key is not below `key`.
  std::vector<Chunk>::const_iterator FromKey(std::uint32_t key) const noexcept;
  // The chunk of `key`, or nullptr.
  const Container* Find(std::uint32_t key) const noexcept;
  // Reserves the room Apply needs for `patch`, exactly. Raises std::bad_alloc.
  void MakeRoom(Patch& patch) const;
  // Brings `before` up to date in the chunks up to `index`, included. REQUIRES: index < size.
  void CountBefore(std::size_t index) const noexcept;
  // The chunk at `index` has changed: the counts before the chunks after it are out of date.
  void Changed(std::size_t index) noexcept;

  std::vector<Chunk> chunks_;  // ascending by key; none empty
  std::int64_t count_ = 0;
  mutable std::size_t counted_ = 0;  // chunks whose `before` is up to date
};

class OrderSet::Patch {
 public:
  // Whether the patch changes nothing.
  bool Empty() const noexcept { return entries_.empty(); }

 private:
  friend class OrderSet;
  struct Entry {
    std::uint32_t key;
    Container values;  // the chunk's values after the change; empty: the chunk goes
  };
  std::vector<Entry> entries_;  // ascending by key
  std::vector<Chunk> room_;     // reserved, empty: where Apply puts the chunks
};

}  // namespace platform::selection
