/*
 * Keeps the selection sorted and free of duplicates through binary search. Find reports both
 * whether a bookmark is present and the slot where it belongs, and SetCurrentRowSelected inserts
 * or erases at that slot, which keeps the order that the next search relies on. The ordering
 * itself comes from the linked data set.
 */
#include "platform/bookmark_list.h"

#include <algorithm>

#include "platform/data_set.h"
#include "platform/db_errors.h"

namespace platform {

bool TBookmarkList::CurrentRowSelected() const {
  if (!link_.Active()) return false;
  const TBookmark current = link_.DataSet()->GetBookmark();
  int index = 0;
  return !current.Empty() && Find(current, index);
}

void TBookmarkList::SetCurrentRowSelected(bool selected) {
  if (!link_.Active()) {
    if (selected) throw db_errors::GridNotActive();
    return;  // nothing is selected while inactive
  }
  const TBookmark current = link_.DataSet()->GetBookmark();
  if (current.Empty()) return;
  int index = 0;
  const bool found = Find(current, index);
  const auto position = items_.begin() + index;
  // Selecting a listed row, or deselecting an unlisted one, passes both tests and changes nothing.
  if (selected && !found) items_.insert(position, current);
  if (!selected && found) items_.erase(position);
}

TBookmark TBookmarkList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  return items_[static_cast<std::size_t>(index)];
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = link_.DataSet();
  index = 0;
  if (data_set == nullptr) return false;
  if (items_.empty()) {
    data_set->CompareBookmarks(bookmark, bookmark);  // raises for a bookmark it does not accept
    return false;
  }
  // Rows are most often marked in record order: a bookmark past the last one goes at the end.
  if (data_set->CompareBookmarks(items_.back(), bookmark) < 0) {
    index = Count();
    return false;
  }
  const auto place = std::ranges::lower_bound(
      items_, bookmark,
      [data_set](const auto& a, const auto& b) { return data_set->CompareBookmarks(a, b) < 0; });
  // With records 2, 5 and 9 listed, looking for 5 gives index 1 and true; looking for 6 gives
  // index 2 and false, the slot before 9.
  index = static_cast<int>(place - items_.begin());
  return place != items_.end() && data_set->CompareBookmarks(*place, bookmark) == 0;
}

}  // namespace platform
