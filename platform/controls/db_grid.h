#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/bookmark_list.h"
#include "platform/controls/grid_columns.h"
#include "platform/controls/grid_input.h"
#include "platform/controls/grid_options.h"
#include "platform/data/data_source.h"
#include "platform/runtime/component.h"

// A data grid: a control that shows a data set's records as rows and lets a person select them.
// This grid has no window, parent or owner and draws nothing itself: it follows its data set
// through a data source, keeps the list of selected rows, turns the host's clicks and keys into
// moves and selections, and keeps a window of rows the host shows, in columns, as text. The data
// source must outlive the grid or be freed first, which disconnects it.
//
// The window. The grid shows VisibleRowCount() rows of its data set's view, from the view place
// TopRow() on (a place counts the records the view shows from 0, as RecNo() - 1 does). The
// window never starts past the last window's worth of records (TopRow() is at most
// max(0, RecordCount() - max(VisibleRowCount(), 1))). It follows the data set:
// - Every gesture, and every move of the current record by code (First, Next, Locate,
//   GotoBookmark, to the current record too, an append), ends with the window scrolled the
//   least that shows the current record.
// - After a change of the view (a sort, a filter, a Refresh, a post that moves or hides its
//   record) or a delete: if the current record was in the window and is still current, it keeps
//   its row (the window placed so, clamped at the ends); otherwise the top row keeps its place,
//   clamped, and the least scroll then shows the current record.
// - Any other change keeps the window where it is, clamped, and so do SetTopRow and ScrollBy,
//   which move nothing else: the current record may then be outside the window.
// The grid settles the window when it is next read (by a gesture too), from where it stood when
// last read: moves and changes between two reads cost it nothing, and what a read shows is what
// the rules above give for all of them at once.
//
// The gestures. MouseDown is a click on row `row` of the window (0 its top row); KeyDown a key.
// The grid keeps an anchor, a record or none, by record: it follows its record through sorts,
// edits, appends and deletes of other records; the delete of its record leaves none; while the
// view hides it, it counts as none, and counts again once the view shows it, unless a gesture has
// set another meanwhile. A new grid, and one whose link has become inactive, has none. "The range
// from the anchor to R" is the records the view shows from the anchor to R, both included, in the
// view's order; with no anchor, the current record serves as the anchor and becomes it.
//
//   gesture                        current record  selection of the records shown   anchor
//   click on R                     R               only R                           R
//   Ctrl+click on R                R               R toggled, the rest kept         R
//   Shift+click on R               R               only the range from anchor to R  kept
//   Ctrl+Shift+click on R          R               that range takes the anchor's    kept
//                                                  state, the rest kept
//   Up, Down, PageUp, PageDown,    T               only T                           T
//   Home, End, to T
//   the same with Shift            T               only the range from anchor to T  kept
//   (or Ctrl+Shift)
//   the same with Ctrl             T               kept                             kept
//   Space                          kept            the current record added         kept
//   Ctrl+Space                     kept            the current record toggled       current
//   Shift+Space, Ctrl+Shift+Space  kept            only the range from the anchor   kept
//                                                  to the current record
//   Ctrl+A (Shift or not)          kept            every record shown (SelectAll)   kept, or
//                                                                                   current if none
//
// - Up and Down go to the record before or after the current one (staying at either end); Home
//   and End to the first and the last; Page Down to the window's last row, or, when the current
//   record is there already, a page further (VisibleRowCount() - 1 rows, at least 1), and Page
//   Up likewise upwards. With the current record outside the window a page key first brings it
//   into view (the least scroll), then acts. A window of no rows pages as one of one row.
// - "Only" keeps the selected records the view hides: a gesture never reaches them, and they
//   come back, still selected, when the view shows them.
// - A click outside the window or below the last record, the letter A without Ctrl, and any
//   gesture on an empty or closed data set change nothing. Without dgMultiSelect a gesture moves
//   the current record as the table says and changes no selection; Space and Ctrl+A do nothing,
//   and there is no anchor.
// - A gesture is one operation. It changes the selection in one change (one OnSelectionChange
//   call at most, reason scSelection, with the exact delta). While the data set is editing, a
//   gesture that moves the current record posts the edit first, as a step of its own (see
//   TDataSet::Post): refused, it leaves everything as it was. Then the gesture is refused
//   (std::bad_alloc, or the data set refusing the move), changing nothing (not the current
//   record, the selection, the anchor or the window), or done; a failure a handler raises as it
//   is told travels on once the gesture is done.

namespace platform {

// A row of a grid's window (see TDBGrid::VisibleRows).
struct TGridRow {
  TBookmark bookmark;
  bool selected = false;
  bool current = false;
  std::vector<std::string> cells;  // the display text of each column's field, in column order
};

class TDBGrid : public TComponent {
 public:
  TDBGrid() : link_(*this), selected_rows_(link_), columns_(link_) {}
  // Disconnects from the data source.
  ~TDBGrid() override = default;

  TDataSource* DataSource() const noexcept { return link_.DataSource(); }
  // Follows `data_source` from now on (nullptr: none). Connecting another data source empties
  // the selection; the link is active at once if the data source serves an open data set.
  void SetDataSource(TDataSource* data_source);

  TDBGridOptions Options() const noexcept { return options_; }
  // Taking dgMultiSelect away empties the selection and forgets the anchor, one change with the
  // options: raises std::bad_alloc, changing none of them, when there is no memory to tell the
  // handler of it (see OnSelectionChange).
  void SetOptions(TDBGridOptions options);

  // The selected rows. The list empties whenever the link becomes inactive (its data set closes
  // or goes, or the data source stops serving it), since its bookmarks name nothing then; and a
  // deleted record leaves it at once, controls disabled or not.
  TBookmarkList& SelectedRows() noexcept { return selected_rows_; }
  const TBookmarkList& SelectedRows() const noexcept { return selected_rows_; }

  // --- Gestures (see above) ----------------------------------------------------------------
  void MouseDown(int row, TShiftState shift);
  void KeyDown(TGridKey key, TShiftState shift);
  // The anchor's bookmark; empty when there is none (or it counts as none).
  TBookmark Anchor() const;

  // --- The window (see above) -----------------------------------------------------------
  int VisibleRowCount() const noexcept { return visible_row_count_; }
  // Raises EListError for a negative count.
  void SetVisibleRowCount(int rows);
  int TopRow() const;
  // Scroll the window to start at `top`, or `rows` further (up when negative), clamped.
  void SetTopRow(int top);
  void ScrollBy(int rows);
  // The current record's row in the window, or -1 when it is outside it or there is none.
  int Row() const;
  // The window's rows, from its top: fewer than VisibleRowCount() where the records end, none
  // while the link is inactive. Read as one block: the window's orders, then each column for
  // every row. The second form reuses the room `rows` holds. Raise std::bad_alloc.
  std::vector<TGridRow> VisibleRows() const;
  void VisibleRows(std::vector<TGridRow>& rows) const;

  // --- Columns and text -------------------------------------------------------------------
  TDBGridColumns& Columns() noexcept { return columns_; }
  const TDBGridColumns& Columns() const noexcept { return columns_; }
  // The window drawn as text, one line for the titles and one for each row of VisibleRows(),
  // each ending in "\n":
  // - A line starts with two marks: '>' on the current row, else a space; then '*' on a selected
  //   row, else a space (the title line has two spaces).
  // - Each column follows, after one space: its title or cell text, padded with spaces to the
  //   column's width (on the right when aligned left, on the left when aligned right), or, when
  //   longer, cut to one character less than the width and ended with '~' (cut at a character,
  //   never inside a UTF-8 sequence; a column of width 0 shows nothing).
  // - A control character (below U+0020, U+007F to U+009F) shows as '?', so that text from the
  //   records cannot drive a terminal.
  // - Spaces at the end of a line are left out.
  // Raises std::bad_alloc.
  std::string RenderText() const;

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

    using Owner::ApplyGesture;
    using Owner::DropGesture;
    using Owner::MakeGestureReady;

   protected:
    void ActiveChanged() override;
    void DataSetScrolled() override;
    void DataSetChanged() override;
    void RecordsDeleting(std::span<const std::int64_t> orders) override;
    void RecordsDeleted(std::span<const std::int64_t> orders) override;
    void ViewChanging(const TViewChange& change) override;
    void ViewChanged(bool shown_changed) override;

   private:
    TDBGrid& grid_;
  };

  // What a gesture does to the selection and the anchor (see the table above).
  enum class Reach { kNone, kOnly, kToggle, kRange, kRangeTakesAnchor, kAdd, kAll };
  enum class AnchorTo { kKept, kAdopted, kTarget };

  // Where the window stood when the grid last settled it, and what it settled from.
  struct Window {
    int top = 0;
    std::optional<std::int64_t> current;  // the current record then
    std::int64_t place = -1;              // its view place then
    int row = -1;                         // its row then, or -1
    std::int64_t count = 0;               // the records the view showed then
    std::uint64_t view_changes = 0;       // the view's Changes() then
    bool reshaped = false;                // a delete or a change of the view since
    bool moved = false;                   // a move of the data set since
  };

  // The data set when the link is active and its view shows records, else nullptr.
  TDataSet* Browsed() const noexcept;
  // Brings the window up to date with the data set (see the window's rules above); returns
  // Browsed().
  TDataSet* Settle() const noexcept;
  // Scrolls the window the least that shows view place `place`, the current record's, of a
  // view of `count` records.
  void ScrollTo(std::int64_t place, std::int64_t count) const noexcept;
  // The current record's row in the window from `window_.top`, or -1.
  int RowOfCurrent() const noexcept;
  // The window's last top, as it last settled.
  std::int64_t MaxTop() const noexcept;
  // Where a move key goes from the current record: a view place, and the record's order where
  // the key found it without a search (Up and Down), else -1; and the window's top it acts from
  // (a page key's first scroll).
  struct Target {
    std::int64_t place;
    std::int64_t order;
  };
  Target KeyTarget(TGridKey key, int& top) const;
  // Makes the record at `to` current, doing `reach` to the selection and `anchor_to` to the
  // anchor; `top`, the window's top to act from.
  void Perform(Target to, Reach reach, AnchorTo anchor_to, int top);
  // The gesture of the list that `reach` makes, from record `from_order` (the anchor) to record
  // `target_order`, at view place `target_place`.
  TBookmarkList::Gesture GestureOf(Reach reach, std::int64_t from_order, std::int64_t target_order,
                                   std::int64_t target_place) const;
  bool MultiSelect() const noexcept { return options_.Contains(dgMultiSelect); }
  // Whether the grid has an anchor and the view shows it (else it counts as none).
  bool AnchorShown() const noexcept;

  GridDataLink link_;
  TBookmarkList selected_rows_;
  TDBGridColumns columns_;
  TDBGridOptions options_ = kDefaultGridOptions;
  TSelectionChangeEvent on_selection_change_;
  std::optional<std::int64_t> anchor_;  // by BookmarkOrder
  int visible_row_count_ = 0;
  mutable Window window_;
  bool repointing_ = false;  // while SetDataSource changes the data source
};

}  // namespace platform
