// Reading the selection list: its items in the view's order, read ahead, and Find.

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/bookmark_list.h"
#include "platform/controls/internal/grid_errors.h"
#include "platform/controls/internal/list_state.h"
#include "platform/controls/internal/order_set.h"
#include "platform/controls/internal/selection_report.h"
#include "platform/data/data_set.h"

namespace platform {

using selection::ForEachOrder;
using selection::Order;

bool TBookmarkList::Listed() const noexcept {
  const TDataSet* data_set = Link().DataSet();
  return data_set != nullptr && !data_set->View().IsRecordOrder();
}

const std::vector<std::uint32_t>& TBookmarkList::Listing() const {
  State& state = *state_;
  const TDataSet& data_set = *Link().DataSet();
  if (state.listing_made && state.listing_changes == state.changes &&
      state.listing_view == data_set.View().Changes()) {
    return state.listing;
  }
  std::vector<std::uint32_t> listing;
  listing.reserve(static_cast<std::size_t>(Count()));
  ForEachOrder(state.set, [&](Order order) {
    if (state.hidden.Empty() || !state.hidden.Contains(order)) {
      listing.push_back(static_cast<std::uint32_t>(order));
    }
  });
  if (data_set.View().Sorted()) data_set.View().Sort(listing);
  state.listing.swap(listing);
  state.listing_changes = state.changes;
  state.listing_view = data_set.View().Changes();
  state.listing_made = true;
  return state.listing;
}

void TBookmarkList::ReadItems(std::uint32_t first, Order from, ReadAhead& ahead,
                              std::size_t most) const {
  most = std::min(most, ReadAhead::kOrders);
  if (!Listed()) {
    ahead.size =
        static_cast<std::uint32_t>(state_->set.ReadFrom(from, {ahead.orders.data(), most}));
    return;
  }
  const std::vector<std::uint32_t>& listing = Listing();
  // Items past the listing's end (it may have shrunk since the walk began) read as none; an
  // iterator is not even formed past its end.
  const std::size_t size = first < listing.size() ? std::min(most, listing.size() - first) : 0;
  if (size > 0) std::copy_n(listing.begin() + first, size, ahead.orders.begin());
  ahead.size = static_cast<std::uint32_t>(size);
}

TBookmark TBookmarkList::ItemOutsideWindow(int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  // The list holds entries only while its link is active, so there is a data set to ask.
  const TDataSet& data_set = *Link().DataSet();
  const std::uint32_t at = static_cast<std::uint32_t>(index);
  if (Listed()) {
    // Straight from the listing, which keeps every item; the window stays empty.
    return data_set.BookmarkAt(Listing()[at]);
  }
  const std::uint32_t size = window_.ahead.size;
  if (at - window_.begin >= size) {
    // A read just past the window reads twice as far ahead as the one before it, with no
    // search; any other, a few, from a search by index.
    constexpr std::size_t kFewest = 8;
    const bool just_past = size > 0 && at == window_.begin + size;
    const Order from =
        just_past ? Order{window_.ahead.orders[size - 1]} + 1 : state_->set.Select(index);
    ReadItems(at, from, window_.ahead, just_past ? 2 * std::size_t{size} : kFewest);
    window_.begin = at;
    const TBookmarkStamp* stamp = data_set.BookmarkStamp();
    if (stamp != nullptr) {
      window_.stamp = *stamp;
    } else {
      window_.stamp.reset();
    }
  }
  const Order order = window_.ahead.orders[at - window_.begin];
  return window_.stamp ? window_.stamp->Make(order) : data_set.BookmarkAt(order);
}

TBookmarkList::Iterator::Ahead* TBookmarkList::Iterator::Ahead::Start(const TBookmarkList& list) {
  if (list.Count() == 0) return nullptr;  // and so when the link is inactive
  auto ahead = std::make_unique<Ahead>();
  ahead->list = &list;
  if (const TBookmarkStamp* stamp = list.Link().DataSet()->BookmarkStamp(); stamp != nullptr) {
    ahead->bookmark = stamp->Make(0);  // the data set's bytes, in place for every Restamp
    ahead->stamped = true;
  }
  list.ReadItems(0, 0, ahead->read, ReadAhead::kOrders);
  if (ahead->read.size > 0) ahead->Show(0);
  return ahead.release();
}

void TBookmarkList::Iterator::Ahead::Show(std::uint32_t at) {
  if (stamped) {
    TBookmarkStamp::Restamp(TBookmarkStamp::OrderBytes(bookmark), read.orders[at]);
  } else {
    bookmark = list->Link().DataSet()->BookmarkAt(read.orders[at]);
  }
}

std::uint32_t TBookmarkList::Iterator::Ahead::ReadOn() {
  if (read.size == 0 || !list->Link().Active()) {
    read.size = 0;  // so that going on past the end cannot start again
    return 0;
  }
  first += read.size;
  list->ReadItems(first, Order{read.orders[read.size - 1]} + 1, read, ReadAhead::kOrders);
  if (read.size > 0) Show(0);
  return read.size;
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = Link().DataSet();
  index = 0;
  if (data_set == nullptr || bookmark.Empty()) return false;
  const Order order = data_set->BookmarkOrder(bookmark);  // raises for a refused one
  if (!Listed()) {
    index = static_cast<int>(state_->set.Rank(order));
    return state_->set.Contains(order);
  }
  const std::vector<std::uint32_t>& listing = Listing();
  const TViewPlace place = data_set->View().PlaceOf(order);
  // The first item listed not before the record, in the view's order.
  const auto not_before = std::ranges::partition_point(listing, [&](std::uint32_t item) {
    return data_set->View().PlaceOf(item).rank < place.rank;
  });
  index = static_cast<int>(not_before - listing.begin());
  return place.shown && state_->set.Contains(order);
}

}  // namespace platform
