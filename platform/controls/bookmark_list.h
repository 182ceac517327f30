#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/data/bookmark.h"
#include "platform/data/data_source.h"
#include "platform/runtime/exception.h"

// A grid's list of selected rows: distinct bookmarks of the grid's data set, in ascending order
// of the data set's CompareBookmarks (its record order). Count takes constant time, and so
// does indexing once the list is in order; whether a record is selected takes logarithmic time.
// Rows may be marked in any order: k marks cost O(k log k) in all, and a run of marks in record
// order, or in reverse record order before every entry, O(k), since marks out of place wait
// beside the main list and join it in order when the list is next indexed.

namespace platform {

class TBookmarkList {
 public:
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;

  // Whether the data set's current record is in the list; false while the link is inactive.
  bool CurrentRowSelected() const;
  // true puts the current record's bookmark in the list, in its place (no change when it is
  // already there, or when there is no current record); false takes it out. Selecting raises
  // EDatabaseError while the grid's link is inactive.
  void SetCurrentRowSelected(bool selected);

  int Count() const noexcept {
    return static_cast<int>(front_.size() + items_.size() + pending_.size());
  }
  // A copy of the bookmark at `index`, counted from 0, so later changes to the list leave it
  // as it is. Raises EListError when out of range.
  TBookmark operator[](int index) const;
  TBookmark Items(int index) const { return (*this)[index]; }

  // Whether `bookmark` is in the list; `index` is set to its position, or to where it would go.
  // Raises EDatabaseError for a bookmark the data set does not accept (with no data set, none
  // is in the list), whether or not the list is empty.
  bool Find(const TBookmark& bookmark, int& index) const;
  void Clear() noexcept;

 private:
  // Made by its grid alone, which passes its data link (the link outlives the list) and empties
  // the list whenever the link becomes inactive, so that every entry names a record of the data
  // set the link follows.
  friend class TDBGrid;
  explicit TBookmarkList(const TDataLink& link) : link_(link) {}

  // The list keeps each bookmark as its data set's BookmarkOrder, 8 bytes an entry, and asks
  // the data set for the bookmark when it is read.
  using Order = std::int64_t;

  // The order of the current record's bookmark; nullopt when there is no current record.
  // REQUIRES: the link is active.
  std::optional<Order> Current() const;
  // The position in items_ of the first entry not before `order`.
  std::vector<Order>::const_iterator LowerBound(Order order) const;
  // The position in front_ of `order`, or front_.end().
  std::vector<Order>::const_iterator InFront(Order order) const;
  // Takes out the entry of the record of order `order`, deleted, if there is one.
  void Forget(Order order) noexcept;
  // Joins the marks waiting in front_ and pending_ to items_, keeping record order.
  void Merge() const {
    if (!front_.empty() || !pending_.empty()) MergeWaiting();
  }
  void MergeWaiting() const;

  const TDataLink& link_;
  // Logically const: the list's content is front_, items_ and pending_ together, which Merge()
  // only rearranges. No entry is in two of them.
  mutable std::vector<Order> front_;  // a run of marks in reverse record order, before items_
  mutable std::vector<Order> items_;  // in record order
  mutable std::unordered_set<Order> pending_;  // other marks not yet merged, in no order
};

}  // namespace platform
