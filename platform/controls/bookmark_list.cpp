#include "platform/controls/bookmark_list.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/controls/internal/grid_errors.h"
#include "platform/data/data_set.h"

namespace platform {

std::optional<TBookmarkList::Order> TBookmarkList::Current() const {
  const TDataSet& data_set = *link_.DataSet();
  const TBookmark current = data_set.GetBookmark();
  if (current.Empty()) return std::nullopt;
  return data_set.BookmarkOrder(current);
}

std::vector<TBookmarkList::Order>::const_iterator TBookmarkList::LowerBound(Order order) const {
  // Marks in record order land past the last entry, and marks in reverse order before the
  // first: no search for those.
  if (items_.empty() || items_.back() < order) return items_.end();
  if (order < items_.front()) return items_.begin();
  return std::ranges::lower_bound(items_, order);
}

std::vector<TBookmarkList::Order>::const_iterator TBookmarkList::InFront(Order order) const {
  // A mark in reverse order comes before the last of front_: no search for it.
  if (front_.empty() || order < front_.back()) return front_.end();
  const auto place = std::ranges::lower_bound(front_, order, std::greater<>());
  return place != front_.end() && *place == order ? place : front_.end();
}

bool TBookmarkList::CurrentRowSelected() const {
  if (!link_.Active()) return false;
  const std::optional<Order> current = Current();
  if (!current) return false;
  const auto place = LowerBound(*current);
  return (place != items_.end() && *place == *current) || InFront(*current) != front_.end() ||
         pending_.contains(*current);
}

void TBookmarkList::SetCurrentRowSelected(bool selected) {
  if (!link_.Active()) {
    if (selected) throw grid_errors::GridNotActive();
    return;  // nothing is selected while inactive
  }
  const std::optional<Order> current = Current();
  if (!current) return;
  const auto place = LowerBound(*current);
  const bool listed = place != items_.end() && *place == *current;
  const auto in_front = InFront(*current);
  if (selected) {
    if (listed || in_front != front_.end()) return;
    // Rows are most often marked in record order, or in reverse: such a run of marks goes
    // straight to the end of items_, or of front_.
    const bool only_items = pending_.empty() && front_.empty();
    if (place == items_.end() && only_items) {
      items_.push_back(*current);
    } else if (place == items_.begin() && pending_.empty() &&
               (front_.empty() || *current < front_.back())) {
      front_.push_back(*current);
    } else {
      pending_.insert(*current);
    }
  } else if (listed) {
    items_.erase(place);
  } else if (in_front != front_.end()) {
    front_.erase(in_front);
  } else {
    pending_.erase(*current);
  }
}

TBookmark TBookmarkList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  Merge();
  // The list holds entries only while its link is active, so there is a data set to ask.
  return link_.DataSet()->BookmarkAt(items_[static_cast<std::size_t>(index)]);
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = link_.DataSet();
  index = 0;
  if (data_set == nullptr || bookmark.Empty()) return false;
  const Order order = data_set->BookmarkOrder(bookmark);  // raises for a refused one
  Merge();
  const auto place = LowerBound(order);
  index = static_cast<int>(place - items_.begin());
  return place != items_.end() && *place == order;
}

void TBookmarkList::Clear() noexcept {
  front_.clear();
  items_.clear();
  pending_.clear();
}

void TBookmarkList::Forget(Order order) noexcept {
  if (const auto place = LowerBound(order); place != items_.end() && *place == order) {
    items_.erase(place);
  } else if (const auto in_front = InFront(order); in_front != front_.end()) {
    front_.erase(in_front);
  } else {
    pending_.erase(order);
  }
}

void TBookmarkList::MergeWaiting() const {
  std::vector<Order> merged;
  merged.reserve(static_cast<std::size_t>(Count()));  // with the next, the only steps that fail
  std::vector<Order> waiting(pending_.begin(), pending_.end());
  std::ranges::sort(waiting);
  auto next = waiting.begin();
  const auto take = [&](Order order) {
    for (; next != waiting.end() && *next < order; ++next) merged.push_back(*next);
    merged.push_back(order);
  };
  std::for_each(front_.rbegin(), front_.rend(), take);  // all of front_ comes before items_
  std::for_each(items_.begin(), items_.end(), take);
  merged.insert(merged.end(), next, waiting.end());
  items_.swap(merged);
  front_.clear();
  pending_.clear();
}

}  // namespace platform
