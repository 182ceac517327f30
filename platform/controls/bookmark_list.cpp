#include "platform/controls/bookmark_list.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/data/data_set.h"
#include "platform/data/internal/db_errors.h"

namespace platform {

std::optional<TBookmarkList::Entry> TBookmarkList::Current() const {
  const TDataSet& data_set = *link_.DataSet();
  TBookmark current = data_set.GetBookmark();
  if (current.Empty()) return std::nullopt;
  return Entry{data_set.BookmarkOrder(current), current};
}

std::vector<TBookmarkList::Entry>::const_iterator TBookmarkList::LowerBound(
    std::int64_t order) const {
  // Marks in record order land past the last entry: no search for those.
  if (items_.empty() || items_.back().order < order) return items_.end();
  return std::ranges::lower_bound(items_, order, {}, &Entry::order);
}

std::vector<TBookmarkList::Entry>::const_iterator TBookmarkList::InFront(std::int64_t order) const {
  const auto place = std::ranges::lower_bound(front_, order, std::greater<>(), &Entry::order);
  return place != front_.end() && place->order == order ? place : front_.end();
}

bool TBookmarkList::CurrentRowSelected() const {
  if (!link_.Active()) return false;
  const std::optional<Entry> current = Current();
  if (!current) return false;
  const auto place = LowerBound(current->order);
  return (place != items_.end() && place->order == current->order) ||
         InFront(current->order) != front_.end() || pending_.contains(current->order);
}

void TBookmarkList::SetCurrentRowSelected(bool selected) {
  if (!link_.Active()) {
    if (selected) throw db_errors::GridNotActive();
    return;  // nothing is selected while inactive
  }
  const std::optional<Entry> current = Current();
  if (!current) return;
  const auto place = LowerBound(current->order);
  const bool listed = place != items_.end() && place->order == current->order;
  const auto in_front = InFront(current->order);
  if (selected) {
    if (listed || in_front != front_.end()) return;
    // Rows are most often marked in record order, or in reverse: such a run of marks goes
    // straight to the end of items_, or of front_.
    const bool only_items = pending_.empty() && front_.empty();
    if (place == items_.end() && only_items) {
      items_.push_back(*current);
    } else if (place == items_.begin() && pending_.empty() &&
               (front_.empty() || current->order < front_.back().order)) {
      front_.push_back(*current);
    } else {
      pending_.emplace(current->order, current->bookmark);
    }
  } else if (listed) {
    items_.erase(place);
  } else if (in_front != front_.end()) {
    front_.erase(in_front);
  } else {
    pending_.erase(current->order);
  }
}

TBookmark TBookmarkList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  Merge();
  return items_[static_cast<std::size_t>(index)].bookmark;
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = link_.DataSet();
  index = 0;
  if (data_set == nullptr || bookmark.Empty()) return false;
  const std::int64_t order = data_set->BookmarkOrder(bookmark);  // raises for a refused one
  Merge();
  const auto place = LowerBound(order);
  index = static_cast<int>(place - items_.begin());
  return place != items_.end() && place->order == order;
}

void TBookmarkList::Clear() noexcept {
  front_.clear();
  items_.clear();
  pending_.clear();
}

void TBookmarkList::Merge() const {
  if (pending_.empty() && front_.empty()) return;
  std::vector<Entry> merged;
  merged.reserve(static_cast<std::size_t>(Count()));  // the only step that can fail
  auto waiting = pending_.begin();
  const auto take = [&](const Entry& entry) {
    for (; waiting != pending_.end() && waiting->first < entry.order; ++waiting) {
      merged.push_back({waiting->first, waiting->second});
    }
    merged.push_back(entry);
  };
  std::for_each(front_.rbegin(), front_.rend(), take);  // all of front_ comes before items_
  std::for_each(items_.begin(), items_.end(), take);
  for (; waiting != pending_.end(); ++waiting) merged.push_back({waiting->first, waiting->second});
  items_.swap(merged);
  front_.clear();
  pending_.clear();
}

}  // namespace platform
