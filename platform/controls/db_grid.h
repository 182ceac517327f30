#pragma once

#include "platform/controls/bookmark_list.h"
#include "platform/controls/grid_options.h"
#include "platform/data/data_source.h"
#include "platform/runtime/component.h"

// A data grid: a control that shows a data set's records as rows and lets rows be selected.
// This grid has no window, parent or owner and draws nothing; it follows its data set through a
// data source and keeps the list of selected rows. The data source must outlive the grid or be
// freed first, which disconnects it.

namespace platform {

class TDBGrid : public TComponent {
 public:
  TDBGrid() : link_(*this), selected_rows_(link_) {}
  // Disconnects from the data source.
  ~TDBGrid() override = default;

  TDataSource* DataSource() const noexcept { return link_.DataSource(); }
  // Follows `data_source` from now on (nullptr: none). Connecting another data source empties
  // the selection; the link is active at once if the data source serves an open data set.
  void SetDataSource(TDataSource* data_source);

  TDBGridOptions Options() const noexcept { return options_; }
  // Taking dgMultiSelect away empties the selection.
  void SetOptions(TDBGridOptions options) noexcept;

  // The selected rows. The list empties whenever the link becomes inactive (its data set closes
  // or goes, or the data source stops serving it), since its bookmarks name nothing then; and a
  // deleted record leaves it at once, controls disabled or not.
  TBookmarkList& SelectedRows() noexcept { return selected_rows_; }
  const TBookmarkList& SelectedRows() const noexcept { return selected_rows_; }

 private:
  class GridDataLink final : public TDataLink {
   public:
    explicit GridDataLink(TDBGrid& grid) : grid_(grid) {}

   protected:
    void ActiveChanged() noexcept override;
    void RecordDeleted(std::int64_t order) noexcept override;

   private:
    TDBGrid& grid_;
  };

  GridDataLink link_;
  TBookmarkList selected_rows_;
  TDBGridOptions options_ = kDefaultGridOptions;
};

}  // namespace platform
