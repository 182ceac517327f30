#include "platform/controls/db_grid.h"

#include <algorithm>

#include "platform/data/data_set.h"

namespace platform {

void TDBGrid::SetDataSource(TDataSource* data_source) {
  // The link goes inactive on the way (see TDataLink::SetDataSource), which empties the
  // selection, and a refusal leaves both as they were.
  repointing_ = true;
  try {
    link_.SetDataSource(data_source);
  } catch (...) {
    repointing_ = false;
    throw;
  }
  repointing_ = false;
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  const TDBGridOptions before = options_;
  options_ = options;  // as the handler of the list's emptying sees them
  if (!before.Contains(dgMultiSelect) || options.Contains(dgMultiSelect)) return;
  try {
    selected_rows_.ClearAll();  // the records the view hides too
  } catch (...) {
    // Refused (no memory to tell of the change), the list stands, and so do the options; a
    // handler's failure comes once the list is empty.
    if (selected_rows_.Count() + selected_rows_.HiddenCount() > 0) {
      options_ = before;
    } else {
      anchor_.reset();
    }
    throw;
  }
  anchor_.reset();  // one kept would come back with dgMultiSelect
}

void TDBGrid::GridDataLink::RecordsDeleting(std::span<const std::int64_t> orders) {
  TellRecordsDeleting(grid_.selected_rows_, orders);
}

void TDBGrid::GridDataLink::RecordsDeleted(std::span<const std::int64_t> orders) {
  grid_.window_.reshaped = true;
  if (grid_.anchor_ && std::ranges::binary_search(orders, *grid_.anchor_)) grid_.anchor_.reset();
  TellRecordsDeleted(grid_.selected_rows_, orders);
}

void TDBGrid::GridDataLink::ViewChanging(const TViewChange& change) {
  TellViewChanging(grid_.selected_rows_, change);
}

void TDBGrid::GridDataLink::ViewChanged(bool shown_changed) {
  grid_.window_.reshaped = true;
  TellViewChanged(grid_.selected_rows_, shown_changed);
}

// The window follows when next read: a move costs a flag, not a search for its place.
void TDBGrid::GridDataLink::DataSetScrolled() { grid_.window_.moved = true; }

void TDBGrid::GridDataLink::DataSetChanged() {
  const TDataSet* data_set = DataSet();
  if (data_set != nullptr && !data_set->ControlsDisabled())
    TellControlsEnabled(grid_.selected_rows_);
}

void TDBGrid::GridDataLink::ActiveChanged() {
  // What the grid kept of the data set names nothing now, or nothing of the one it shows.
  grid_.anchor_.reset();
  grid_.window_ = Window{};
  if (!Active()) {
    TellLinkInactive(grid_.selected_rows_,
                     grid_.repointing_ ? scDataSourceChanged : scLinkInactive);
  }
}

}  // namespace platform
