#pragma once

#include <vector>

#include "platform/bookmark.h"
#include "platform/data_source.h"
#include "platform/exception.h"

// A grid's list of selected rows: distinct bookmarks of the grid's data set, kept in ascending
// order of the data set's CompareBookmarks (its record order). Count and indexing take constant
// time; finding a bookmark takes logarithmic time.

namespace platform {

class TDBGrid;

class TBookmarkList {
 public:
  // Made by its grid, which passes its data link; the link must outlive the list.
  explicit TBookmarkList(const TDataLink& link) : link_(link) {}
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;

  // Whether the data set's current record is in the list; false while the link is inactive.
  bool CurrentRowSelected() const;
  // true puts the current record's bookmark in the list, in its place (no change when it is
  // already there, or when there is no current record); false takes it out. Selecting raises
  // EDatabaseError while the grid's link is inactive.
  void SetCurrentRowSelected(bool selected);

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  // A copy of the bookmark at `index`, counted from 0, so later changes to the list leave it
  // as it is. Raises EListError when out of range.
  TBookmark operator[](int index) const;
  TBookmark Items(int index) const { return (*this)[index]; }

  // Whether `bookmark` is in the list; `index` is set to its position, or to where it would go.
  // Raises EDatabaseError for a bookmark the data set does not accept (with no data set, none
  // is in the list), whether or not the list is empty.
  bool Find(const TBookmark& bookmark, int& index) const;
  void Clear() noexcept { items_.clear(); }

 private:
  const TDataLink& link_;
  std::vector<TBookmark> items_;
};

}  // namespace platform
