#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/controls/internal/order_set.h"
#include "platform/controls/selection_change.h"
#include "platform/data/data_set.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// How the selection list tells of a change: the records that entered or left it, as runs of
// records consecutive in the data set's view, named by their bookmarks while they exist (see
// TSelectionChange); and the sets of orders the list reads from the view.

namespace platform::selection {

using Stretches = std::vector<Stretch>;

inline std::int64_t Length(const Stretch& stretch) noexcept {
  return stretch.last - stretch.first + 1;
}

// A run of records that have no bookmark now (deleted, or of a data set left).
TSelectionRun Unnamed(Order first, Order last, std::int64_t length);

// Calls `each` with every order `set` holds, in order, read a few hundred at a time.
template <typename Each>
void ForEachOrder(const OrderSet& set, Each each) {
  std::array<std::uint32_t, 256> orders{};
  for (Order from = 0;;) {
    const std::size_t read = set.ReadFrom(from, orders);
    if (read == 0) return;
    for (std::size_t i = 0; i < read; ++i) each(Order{orders[i]});
    from = Order{orders[read - 1]} + 1;
  }
}

// A record and where it stands in the view, as AppendInView sorts them.
struct Placed {
  TViewPlace place;
  Order order;
};

// The number of records `stretches` hold.
std::size_t RecordsIn(std::span<const Stretch> stretches) noexcept;

// Appends the records of `stretches` (ascending, of records that exist) to `runs`, in the
// view's order, as runs of records consecutive in it: two records with no record the view
// shows between them are in one run. `place_of` says where each stands in the view; `placed`
// is room to sort them in. With room reserved in `placed` and `runs` for RecordsIn(stretches)
// more, it allocates nothing.
template <typename PlaceOf>
void AppendInView(std::span<const Stretch> stretches, const TDataSet& data_set, PlaceOf place_of,
                  std::vector<TSelectionRun>& runs, std::vector<Placed>& placed) {
  const std::size_t first_new = runs.size();
  placed.clear();
  for (const Stretch& stretch : stretches) {
    for (Order order = stretch.first; order <= stretch.last; ++order) {
      placed.push_back({place_of(order), order});
    }
  }
  if (data_set.View().Sorted()) {
    std::ranges::sort(placed, {}, [](const Placed& p) { return p.place.rank; });
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    const bool joins = i > 0 && p.place.shown_before == placed[i - 1].place.shown_before +
                                                            (placed[i - 1].place.shown ? 1 : 0);
    if (joins) {
      runs.back().last_order = p.order;
      ++runs.back().length;
    } else {
      runs.push_back(Unnamed(p.order, p.order, 1));
    }
  }
  for (std::size_t i = first_new; i < runs.size(); ++i) {
    runs[i].first = data_set.BookmarkAt(runs[i].first_order);
    runs[i].last = data_set.BookmarkAt(runs[i].last_order);
  }
}

// Appends `stretches` (ascending, of records that exist) to `runs` as runs of records
// consecutive in the view: in record order, two stretches with no record between them are one
// run. Under a sort or a filter, as AppendInView with `placed`.
void AppendNamed(std::span<const Stretch> stretches, const TDataSet& data_set,
                 std::vector<TSelectionRun>& runs, std::vector<Placed>& placed);

// Appends deleted records' orders (ascending) to `runs` as runs of orders that follow one
// another, with no bookmarks.
void AppendDeleted(std::span<const Order> orders, std::vector<TSelectionRun>& runs);

// Every record the view of `data_set` shows, as stretches of consecutive orders.
Stretches AllRecords(const TDataSet& data_set);

// `stretches` less the orders `hidden` holds.
Stretches Shown(const Stretches& stretches, const OrderSet& hidden);

}  // namespace platform::selection
