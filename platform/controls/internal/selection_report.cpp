/*
 * Turns stretches of record orders into the runs a selection change reports. Existing records are
 * joined by their place in the view, then bookmarked at each run's ends; deleted ones are grouped
 * by order alone and keep empty bookmarks. RecordsIn sizes the room to reserve before AppendNamed,
 * which hands a sorted or filtered view to AppendInView.
 */
#include "platform/controls/internal/selection_report.h"

#include <algorithm>

namespace platform::selection {

TSelectionRun Unnamed(Order first, Order last, std::int64_t length) {
  TSelectionRun unnamed;
  unnamed.length = length;
  unnamed.first_order = first;
  unnamed.last_order = last;
  return unnamed;
}

std::size_t RecordsIn(std::span<const Stretch> stretches) noexcept {
  std::size_t records = 0;
  for (const Stretch& stretch : stretches) records += static_cast<std::size_t>(Length(stretch));
  return records;
}

void AppendNamed(std::span<const Stretch> stretches, const TDataSet& data_set,
                 std::vector<TSelectionRun>& runs, std::vector<Placed>& placed) {
  if (!data_set.View().IsRecordOrder()) {
    AppendInView(
        stretches, data_set, [&](Order order) { return data_set.View().PlaceOf(order); }, runs,
        placed);
    return;
  }
  // Runs the caller already had are neither joined to nor renamed.
  const std::size_t first_new = runs.size();
  for (const Stretch& stretch : stretches) {
    const std::int64_t length = Length(stretch);
    TSelectionRun* last = runs.size() > first_new ? &runs.back() : nullptr;
    // Equal counts mean no existing record lies between the two. With orders 6 and 7 deleted, a
    // run ending at 5 takes in a stretch from 8, so length can be less than the span of orders.
    if (last != nullptr && data_set.View().RecordsBefore(stretch.first) ==
                               data_set.View().RecordsBefore(last->last_order + 1)) {
      last->last_order = stretch.last;
      last->length += length;
    } else {
      runs.push_back(Unnamed(stretch.first, stretch.last, length));
    }
  }
  for (std::size_t i = first_new; i < runs.size(); ++i) {
    runs[i].first = data_set.BookmarkAt(runs[i].first_order);
    runs[i].last = data_set.BookmarkAt(runs[i].last_order);
  }
}

void AppendDeleted(std::span<const Order> orders, std::vector<TSelectionRun>& runs) {
  for (const Stretch& stretch : StretchesOf(orders)) {
    runs.push_back(Unnamed(stretch.first, stretch.last, Length(stretch)));
  }
}

Stretches AllRecords(const TDataSet& data_set) {
  const std::int64_t count = data_set.View().Count();
  // An empty view has no last position to ask for.
  return count == 0 ? Stretches{} : data_set.View().RunsAt(0, count - 1);
}

Stretches Shown(const Stretches& stretches, const OrderSet& hidden) {
  if (hidden.Empty()) return stretches;
  Stretches shown;
  for (const Stretch& stretch : stretches) {
    for (Order order = stretch.first; order <= stretch.last; ++order) {
      if (!hidden.Contains(order)) AppendJoined(shown, {order, order});
    }
  }
  return shown;
}

}  // namespace platform::selection
