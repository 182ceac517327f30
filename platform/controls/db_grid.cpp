#include "platform/controls/db_grid.h"

namespace platform {

void TDBGrid::SetDataSource(TDataSource* data_source) {
  // The link goes inactive on the way (see TDataLink::SetDataSource), which empties the
  // selection, and a refusal leaves both as they were.
  link_.SetDataSource(data_source);
}

void TDBGrid::SetOptions(TDBGridOptions options) noexcept {
  if (options_.Contains(dgMultiSelect) && !options.Contains(dgMultiSelect)) {
    selected_rows_.Clear();
  }
  options_ = options;
}

void TDBGrid::GridDataLink::RecordDeleted(std::int64_t order) noexcept {
  grid_.selected_rows_.Forget(order);
}

void TDBGrid::GridDataLink::ActiveChanged() noexcept {
  if (!Active()) grid_.selected_rows_.Clear();
}

}  // namespace platform
