/*
 * Empties the row selection whenever it could outlive its data: when the data source changes, when
 * dgMultiSelect is taken out of the options, or when the link goes inactive.
 */
#include "platform/db_grid.h"

namespace platform {

void TDBGrid::SetDataSource(TDataSource* data_source) {
  if (data_source == link_.DataSource()) return;
  selected_rows_.Clear();
  link_.SetDataSource(data_source);
}

void TDBGrid::SetOptions(TDBGridOptions options) noexcept {
  if (options_.Contains(dgMultiSelect) && !options.Contains(dgMultiSelect)) {
    selected_rows_.Clear();
  }
  options_ = options;
}

void TDBGrid::GridDataLink::ActiveChanged() noexcept {
  if (!Active()) grid_.selected_rows_.Clear();
}

}  // namespace platform
