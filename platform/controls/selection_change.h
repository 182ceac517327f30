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
};
using TSelectionChangeReasons = TSet<TSelectionChangeReason>;

// `length` consecutive records in record order, from the record of BookmarkOrder `first_order`
// to that of `last_order`. Their bookmarks are given while the records exist; the records of a
// run removed because they were deleted, or because the data set closed or was left, have
// none, and `first` and `last` are then empty.
struct TSelectionRun {
  TBookmark first;
  TBookmark last;
  std::int64_t length = 0;
  std::int64_t first_order = 0;
  std::int64_t last_order = 0;
};

// Exact: every record of `added` was not selected before the change and is after it, every
// record of `removed` the reverse, and no other record changed. Each list is sorted and its runs
// are disjoint. While the data set's controls are disabled the changes merge into one, whose
// `reasons` are all of theirs.
struct TSelectionChange {
  std::vector<TSelectionRun> added;
  std::vector<TSelectionRun> removed;
  TSelectionChangeReasons reasons;
};

using TSelectionChangeEvent = std::function<void(TDBGrid& grid, const TSelectionChange& change)>;

}  // namespace platform
