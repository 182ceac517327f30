// The world's gestures and window: clicks, keys, SetVisibleRowCount and SetTopRow on a grid,
// and the model's account of them (see TDBGrid).

#include <algorithm>
#include <cstdio>

#include "tests/fuzz/expect.h"
#include "tests/fuzz/world.h"
#include "tests/support/failing_allocator.h"

namespace fuzz {
namespace {

// Indexed by what / 2 % 8, so the order decides which key a byte means: what = 5 gives index 2,
// gkPageUp.
constexpr platform::TGridKey kKeys[] = {platform::gkUp,       platform::gkDown, platform::gkPageUp,
                                        platform::gkPageDown, platform::gkHome, platform::gkEnd,
                                        platform::gkSpace,    platform::gkA};

// The least scroll of a window of `rows` rows (at least 1) from `top` that shows `place`.
std::int64_t LeastScroll(std::int64_t top, std::int64_t place, std::int64_t rows) {
  // With rows 5 and top 10, place 8 gives top 8, place 15 gives 15 - 5 + 1 = 11 and so becomes the
  // last row, and place 12 leaves the top at 10.
  if (place < top) return place;
  if (place >= top + rows) return place - rows + 1;
  return top;
}

}  // namespace

void World::Window(int g, std::uint8_t what, std::uint8_t value) {
  if (!grids_[g]) return;
  platform::TDBGrid& grid = *grids_[g];
  if (what % 2 == 0) {
    // 0 to 7 rows, so a window that shows no rows is tried too.
    Layer([&] { grid.SetVisibleRowCount(value % 8); });
  } else {
    // From -4 to 251, so tops before the first record and far beyond the last are asked for.
    Layer([&] { grid.SetTopRow(static_cast<int>(value) - 4); });
  }
}

// Works out where the gesture should lead from the state before the call, makes the call, then
// brings the model up to date and compares the grid's top row. The view, the top and the current
// place must be read before `act` runs, because the call may change them.
void World::Gesture(int g, std::uint8_t what, std::uint8_t shift_bits) {
  if (!grids_[g]) return;
  platform::TDBGrid& grid = *grids_[g];
  platform::TShiftState shift;
  if ((shift_bits & 1) != 0) shift = shift + platform::TShiftState{platform::ssShift};
  if ((shift_bits & 2) != 0) shift = shift + platform::TShiftState{platform::ssCtrl};
  const bool click = what % 2 == 0;
  const platform::TGridKey key = kKeys[what / 2 % std::size(kKeys)];
  // Runs from -1 to VisibleRowCount(), one step outside the window at each end. With 3 visible
  // rows, what / 2 = 4 gives 4 % 5 - 1 = 3, just below the last row.
  const int row = what / 2 % (grid.VisibleRowCount() + 2) - 1;
  const auto act = [&] {
    if (click) {
      grid.MouseDown(row, shift);
    } else {
      grid.KeyDown(key, shift);
    }
  };
  const int t = GridTable(g);
  // GridActive is tested first, so that models_[t] is read only for a grid that has an open table.
  if (!GridActive(g) || models_[t].View().empty()) {
    Layer(act);  // changes nothing
    return;
  }
  TableModel& m = models_[t];
  GridModel& gm = grid_models_[g];
  const bool ctrl = shift.Contains(platform::ssCtrl);
  const bool extends = shift.Contains(platform::ssShift);
  const bool multi = gm.options.Contains(platform::dgMultiSelect);
  // LeastScroll needs at least one row, even when the grid shows none.
  const std::int64_t rows = std::max(grid.VisibleRowCount(), 1);
  std::int64_t top = grid.TopRow();
  const std::vector<int> view = m.View();
  const auto count = static_cast<std::int64_t>(view.size());
  const std::int64_t place = m.ViewIndex(m.current);
  // The view place the gesture goes to, or -1 when it does nothing.
  std::int64_t target = place;
  if (click) {
    // With 5 visible rows, top 8 and 10 records, a click on row 1 goes to place 9, while row 2
    // would be place 10, where there is no record, and does nothing.
    target = row < 0 || row >= grid.VisibleRowCount() || top + row >= count ? -1 : top + row;
  } else if (key == platform::gkA) {
    // When the key does work, the target stays the current place: selecting all moves nothing.
    if (!ctrl || !multi) target = -1;
  } else if (key == platform::gkSpace) {
    if (!multi) target = -1;
  } else if (key == platform::gkUp) {
    // Stopping at 0 matters beyond the range: -1 would be taken below for a gesture that does
    // nothing.
    target = std::max<std::int64_t>(place - 1, 0);
  } else if (key == platform::gkDown) {
    target = std::min(place + 1, count - 1);
  } else if (key == platform::gkHome) {
    target = 0;
  } else if (key == platform::gkEnd) {
    target = count - 1;
  } else {
    // Paging is reckoned from the window once it shows the current record. The changed top is also
    // where the expected scroll at the end starts from.
    top = LeastScroll(top, place, rows);
    // One row of the old page stays in sight: 5 visible rows move by 4. With 0 or 1 rows the step
    // is still 1.
    const std::int64_t page = std::max<std::int64_t>(grid.VisibleRowCount() - 1, 1);
    if (key == platform::gkPageDown) {
      const std::int64_t bottom = std::min(top + rows - 1, count - 1);
      // The first press goes to the window's last row and the next a page further: with 5 rows,
      // top 0 and 20 records, place 2 goes to 4, and place 4 to 8.
      target = place < bottom ? bottom : std::min(place + page, count - 1);
    } else {
      // The mirror of page down: with top 10 and a page of 4, place 12 goes to 10 and place 10 to
      // 6.
      target = place > top ? top : std::max<std::int64_t>(place - page, 0);
    }
  }
  if (target < 0) {
    Layer(act);
    return;
  }
  const int target_row = view[static_cast<std::size_t>(target)];
  const std::int64_t target_order = m.orders[static_cast<std::size_t>(target_row)];
  if (m.editing && target_row != m.current) {
    // A gesture that moves posts an edit first, as a step of its own; the world makes it apart,
    // so that a refused gesture is one that changes nothing.
    Layer([&] { tables_[t]->Post(); });
    // Reached only when the layer's Post returned, so a post that throws leaves the model's edit
    // as it was.
    m.Post();
    Expect(m.ViewIndex(target_row) >= 0, "a post hid a record it did not edit");
    // Relies on m.Post() ending the model's edit; otherwise the same branch would be taken again
    // without end.
    Gesture(g, what, shift_bits);  // read again from the view the post leaves
    return;
  }
  Layer(act);

  // What the gesture did by the model: the selection of the records the view shows, the anchor,
  // the current record and the window.
  const std::int64_t current_order = m.orders[static_cast<std::size_t>(m.current)];
  // An anchor counts only while its record exists and the view shows it. Otherwise ranges start
  // from the current record.
  const bool anchored =
      gm.anchor && m.RowOf(*gm.anchor) >= 0 && m.ViewIndex(m.RowOf(*gm.anchor)) >= 0;
  const std::int64_t from = anchored ? *gm.anchor : current_order;
  const std::int64_t from_place = m.ViewIndex(m.RowOf(from));
  const auto shown_order = [&](std::int64_t p) {
    return m.orders[static_cast<std::size_t>(view[static_cast<std::size_t>(p)])];
  };
  // Clears the marks of the records in the view, then marks the range, whichever end comes first:
  // a = 5 and b = 3 mark places 3, 4 and 5. Selected records outside the view keep their marks.
  const auto only = [&](std::int64_t a, std::int64_t b) {
    for (const int r : view) gm.selected.erase(m.orders[static_cast<std::size_t>(r)]);
    for (std::int64_t p = std::min(a, b); p <= std::max(a, b); ++p) {
      gm.selected.insert(shown_order(p));
    }
  };
  const auto toggle = [&](std::int64_t order) {
    if (!gm.selected.erase(order)) gm.selected.insert(order);
  };
  // kTarget puts the anchor on the gesture's record. kAdopted keeps an anchor that is shown and
  // otherwise fixes it on the record that was current before the gesture.
  enum class AnchorTo { kKept, kAdopted, kTarget } anchor_to = AnchorTo::kKept;
  if (multi) {
    if (click && !extends) {
      if (ctrl) {
        toggle(target_order);
      } else {
        only(target, target);
      }
      anchor_to = AnchorTo::kTarget;
    } else if (click) {
      if (ctrl) {
        // The anchor's own mark is spread over the range, and marks outside it stay. It is read
        // before the loop, which passes over the anchor's record too.
        const bool state = gm.selected.contains(from);
        for (std::int64_t p = std::min(from_place, target); p <= std::max(from_place, target);
             ++p) {
          if (state) {
            gm.selected.insert(shown_order(p));
          } else {
            gm.selected.erase(shown_order(p));
          }
        }
      } else {
        only(from_place, target);
      }
      anchor_to = AnchorTo::kAdopted;
    } else if (key == platform::gkA) {
      for (const int r : view) gm.selected.insert(m.orders[static_cast<std::size_t>(r)]);
      anchor_to = AnchorTo::kAdopted;
    } else if (key == platform::gkSpace) {
      if (extends) {
        only(from_place, target);
        anchor_to = AnchorTo::kAdopted;
      } else if (ctrl) {
        toggle(target_order);
        anchor_to = AnchorTo::kTarget;
      } else {
        // Plain space adds a mark and leaves the anchor alone; with Ctrl it toggles and moves the
        // anchor.
        gm.selected.insert(target_order);
      }
    } else if (extends) {
      only(from_place, target);
      // With Ctrl and no Shift, a moving key reaches no branch here: the current record moves
      // while the selection and anchor stay.
      anchor_to = AnchorTo::kAdopted;
    } else if (!ctrl) {
      only(target, target);
      anchor_to = AnchorTo::kTarget;
    }
    if (anchor_to == AnchorTo::kTarget) gm.anchor = target_order;
    if (anchor_to == AnchorTo::kAdopted && !anchored) gm.anchor = current_order;
  } else {
    gm.anchor.reset();
  }
  // A move to the record leaves neither end passed; a gesture on the current record moves nothing.
  if (target_row != m.current) m.eof = m.bof = false;
  m.current = target_row;
  // The last page is kept full where it can be: 20 records and 5 rows allow a top of at most 15,
  // and fewer records than rows keep it at 0.
  const std::int64_t max_top = std::max<std::int64_t>(count - rows, 0);
  const std::int64_t expected_top =
      std::clamp<std::int64_t>(LeastScroll(top, target, rows), 0, max_top);
  Expect(grid.TopRow() == expected_top,
         "a gesture left the window elsewhere than the least scroll");
}

// The grid must exist: there is no test for an empty slot here.
void World::CheckWindow(int g) const {
  const platform::TDBGrid& grid = *grids_[g];
  const int t = GridTable(g);
  const GridModel& gm = grid_models_[g];
  const bool multi = gm.options.Contains(platform::dgMultiSelect);
  if (!GridActive(g)) {
    Expect(grid.TopRow() == 0 && grid.Row() == -1 && grid.VisibleRows().empty(),
           "an inactive grid has a window");
    Expect(grid.Anchor().Empty(), "an inactive grid has an anchor");
    return;
  }
  const TableModel& m = models_[t];
  const std::vector<int> view = m.View();
  const auto count = static_cast<std::int64_t>(view.size());
  const int rows = grid.VisibleRowCount();
  const std::int64_t top = grid.TopRow();
  Expect(top >= 0 && top <= std::max<std::int64_t>(count - std::max(rows, 1), 0),
         "the window's top is out of range");
  const std::int64_t place = m.current < 0 ? -1 : m.ViewIndex(m.current);
  // With top 10 and 5 rows, place 12 is row 2 and place 15 is -1. A place of -1 fails too, since
  // the top was just found not to be negative.
  const int row = place >= top && place - top < rows ? static_cast<int>(place - top) : -1;
  Expect(grid.Row() == row, "Row() disagrees with the window");
  // The anchor, while the view shows it and the grid selects many.
  const bool anchor_shown =
      gm.anchor && m.RowOf(*gm.anchor) >= 0 && m.ViewIndex(m.RowOf(*gm.anchor)) >= 0;
  const platform::TBookmark anchor = grid.Anchor();
  if (!multi || !anchor_shown) {
    Expect(anchor.Empty(), "the grid has an anchor the model has not");
  } else {
    Expect(!anchor.Empty() && tables_[t]->BookmarkOrder(anchor) == *gm.anchor,
           "the grid's anchor is another record");
  }
  // The window's rows, while not editing (a row read from the edit buffer is the model's too,
  // but its place is the one it will take).
  if (m.editing) return;
  const std::vector<platform::TGridRow> shown = grid.VisibleRows();
  // The window may run past the last record: with 12 records, top 10 and 5 rows, 2 rows are
  // expected.
  const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(count - top, 0, rows));
  Expect(shown.size() == expected, "VisibleRows gives another number of rows");
  for (std::size_t i = 0; i < shown.size() && i < expected; ++i) {
    const int r = view[static_cast<std::size_t>(top) + i];
    const std::int64_t order = m.orders[static_cast<std::size_t>(r)];
    Expect(tables_[t]->BookmarkOrder(shown[i].bookmark) == order, "a window's row is another");
    Expect(shown[i].selected == gm.selected.contains(order), "a window's row's mark disagrees");
    Expect(shown[i].current == (r == m.current), "a window's current row disagrees");
  }
}

}  // namespace fuzz
