#pragma once

#include <cstdint>
#include <span>
#include <utility>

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
  // Taking dgMultiSelect away empties the selection, one change with the options: raises
  // std::bad_alloc, changing neither, when there is no memory to tell the handler of it (see
  // OnSelectionChange).
  void SetOptions(TDBGridOptions options);

  // The selected rows. The list empties whenever the link becomes inactive (its data set closes
  // or goes, or the data source stops serving it), since its bookmarks name nothing then; and a
  // deleted record leaves it at once, controls disabled or not.
  TBookmarkList& SelectedRows() noexcept { return selected_rows_; }
  const TBookmarkList& SelectedRows() const noexcept { return selected_rows_; }

  // Called with each change of the selection (see TSelectionChange), once the change has taken
  // effect: at once, or, while the data set's controls are disabled, once for all the changes
  // made, when the last suspension is lifted (or when the list empties as its link becomes
  // inactive). A change that leaves the selection as it was is not reported. A list emptied as
  // its link becomes inactive with no memory left to list its runs reports one run without
  // bookmarks, from the first order it held to the last, as long as all it held. The handler must
  // not change the selection; what it raises travels on to the caller of the operation that
  // changed it. An empty handler hears nothing, and costs the operations nothing.
  void SetOnSelectionChange(TSelectionChangeEvent handler) noexcept {
    on_selection_change_ = std::move(handler);
  }

 private:
  // The grid's link to its data source, and the owner its selection list asks and is told by.
  class GridDataLink final : public TDataLink, public TBookmarkList::Owner {
   public:
    explicit GridDataLink(TDBGrid& grid) : grid_(grid) {}

    const TDataLink& Link() const noexcept override { return *this; }
    bool HearsSelection() const noexcept override {
      return static_cast<bool>(grid_.on_selection_change_);
    }
    void SelectionChanged(const TSelectionChange& change) override {
      grid_.on_selection_change_(grid_, change);
    }

   protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void RecordsDeleting(std::span<const std::int64_t> orders) override;
    void RecordsDeleted(std::span<const std::int64_t> orders) override;
    void ViewChanging(const TViewChange& change) override;
    void ViewChanged(bool shown_changed) override;

   private:
    TDBGrid& grid_;
  };

  GridDataLink link_;
  TBookmarkList selected_rows_;
  TDBGridOptions options_ = kDefaultGridOptions;
  TSelectionChangeEvent on_selection_change_;
  bool repointing_ = false;  // while SetDataSource changes the data source
};

}  // namespace platform
