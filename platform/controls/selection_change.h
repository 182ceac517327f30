#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/bookmark.h"
#include "platform/runtime/enum_set.h"

// A change of a grid's selection, as its OnSelectionChange handler receives it: which records
// became selected, which stopped being selected, and why.

namespace platform {

class TDBGrid;

enum TSelectionChangeReason {
  scSelection,          // a selection operation of the list
  scRecordsDeleted,     // selected records were deleted from the data set
  scLinkInactive,       // the list emptied: its link became inactive (the data set closed)
  scDataSourceChanged,  // the list emptied: the grid was pointed at another data source
  scViewChanged,        // the view came to show or hide selected records (see TDataSet)
};
using TSelectionChangeReasons = TSet<TSelectionChangeReason>;

// `length` records consecutive in the view's order (no record the view shows stands between
// two of them; in record order when the view is), from the record of BookmarkOrder
// `first_order` to that of `last_order`. Their bookmarks are given while the records exist; the
// records of a run removed because they were deleted, or because the data set closed or was
// left, have none, and `first` and `last` are then empty: such a run is of orders that follow
// one another.
struct TSelectionRun {
  TBookmark first;
  TBookmark last;
  std::int64_t length = 0;
  std::int64_t first_order = 0;
  std::int64_t last_order = 0;
};

// Exact, of the records listed (selected and shown by the view; see TBookmarkList): every
// record of `added` was not listed before the change and is after it, every record of `removed`
// the reverse, and no other listed record changed. Each list is in the view's order, the runs
// without bookmarks last, by order, and its runs are disjoint. While the data set's controls
// are disabled the changes merge into one, whose `reasons` are all of theirs.
struct TSelectionChange {
  std::vector<TSelectionRun> added;
  std::vector<TSelectionRun> removed;
  TSelectionChangeReasons reasons;
};

using TSelectionChangeEvent = std::function<void(TDBGrid& grid, const TSelectionChange& change)>;

}  // namespace platform
