// The grid's gestures: what each click and key does to the current record, the selection and
// the anchor, under a sort and a filter, without dgMultiSelect, and when refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "tests/platform/controls/grid_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/selection_snapshot.h"

namespace {
namespace grid_gestures {  // apart from the other tests of the binary, built as one unit

using grid_fixture::Grid;
using grid_fixture::Ids;
using platform::gkA;
using platform::gkDown;
using platform::gkEnd;
using platform::gkHome;
using platform::gkPageDown;
using platform::gkPageUp;
using platform::gkSpace;
using platform::gkUp;
using platform::ssCtrl;
using platform::ssShift;
using platform::TShiftState;

const TShiftState kNone{};
const TShiftState kCtrl{ssCtrl};
const TShiftState kShift{ssShift};
const TShiftState kBoth{ssCtrl, ssShift};

// A click on the record of `id`, wherever the window shows it.
void Click(Grid& g, int id, TShiftState shift) {
  const std::int64_t place = g.Table().View().PlaceOf(Grid::OrderOf(id)).shown_before;
  const std::int64_t row = place - g.G().TopRow();
  ASSERT_TRUE(row >= 0 && row < g.G().VisibleRowCount()) << "id " << id << " is not in the window";
  g.G().MouseDown(static_cast<int>(row), shift);
}

using Gesture = std::function<void(Grid&)>;
Gesture ClickOn(int id, TShiftState shift) {
  return [id, shift](Grid& g) { Click(g, id, shift); };
}
Gesture ClickRow(int row, TShiftState shift) {
  return [row, shift](Grid& g) { g.G().MouseDown(row, shift); };
}
Gesture Key(platform::TGridKey key, TShiftState shift) {
  return [key, shift](Grid& g) { g.G().KeyDown(key, shift); };
}

// The selected ids the view shows.
Ids Listed(Grid& g) {
  Ids listed;
  for (const int id : g.Shown()) {
    if (g.Selected().contains(id)) listed.insert(id);
  }
  return listed;
}

// Checks the one event of a change from `before` to what is listed now, or none.
void ExpectOneExactEvent(Grid& g, const Ids& before) {
  const Ids after = Listed(g);
  Ids added;
  Ids removed;
  std::ranges::set_difference(after, before, std::inserter(added, added.end()));
  std::ranges::set_difference(before, after, std::inserter(removed, removed.end()));
  EXPECT_EQ(g.events, added.empty() && removed.empty() ? 0 : 1);
  EXPECT_EQ(g.added, added);
  EXPECT_EQ(g.removed, removed);
  if (g.events > 0) {
    EXPECT_EQ(g.reasons, platform::TSelectionChangeReasons{platform::scSelection});
  }
}

struct Case {
  std::string name;
  // The start: the current record, the anchor (0 for none) and the selection.
  int current;
  int anchor;
  Ids selected;
  Gesture gesture;
  int expected_current;
  int expected_anchor;
  Ids expected_selected;
};

void RunCases(const std::vector<Case>& cases, const std::function<void(Grid&)>& view = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(10, 10);
    if (view) view(g);
    g.Start(c.current, c.anchor, c.selected);
    const Ids before = Listed(g);
    c.gesture(g);
    EXPECT_EQ(g.Current(), c.expected_current);
    EXPECT_EQ(g.Anchor(), c.expected_anchor);
    EXPECT_EQ(g.Selected(), c.expected_selected);
    ExpectOneExactEvent(g, before);
    EXPECT_GE(g.G().Row(), 0);  // every gesture ends with the current record in view
  }
}

TEST(GridGestures, EachGestureInRecordOrder) {
  RunCases({
      {"click", 2, 2, {2, 3}, ClickOn(5, kNone), 5, 5, {5}},
      {"ctrl+click selects", 2, 2, {2, 3}, ClickOn(5, kCtrl), 5, 5, {2, 3, 5}},
      {"ctrl+click unselects", 2, 2, {2, 3}, ClickOn(3, kCtrl), 3, 3, {2}},
      {"shift+click down", 2, 3, {3}, ClickOn(6, kShift), 6, 3, {3, 4, 5, 6}},
      {"shift+click up, the rest dropped", 2, 3, {3, 8}, ClickOn(1, kShift), 1, 3, {1, 2, 3}},
      {"ctrl+shift+click, anchor selected", 2, 3, {3, 9}, ClickOn(6, kBoth), 6, 3, {3, 4, 5, 6, 9}},
      {"ctrl+shift+click, anchor not selected", 2, 3, {4, 5, 9}, ClickOn(6, kBoth), 6, 3, {9}},
      {"down", 4, 1, {1, 2}, Key(gkDown, kNone), 5, 5, {5}},
      {"down, the one selected record moving", 4, 4, {4}, Key(gkDown, kNone), 5, 5, {5}},
      {"down, another record selected", 4, 4, {9}, Key(gkDown, kNone), 5, 5, {5}},
      {"up at the first record", 1, 0, {3}, Key(gkUp, kNone), 1, 1, {1}},
      {"down at the last record", 10, 0, {}, Key(gkDown, kNone), 10, 10, {10}},
      {"home", 5, 0, {}, Key(gkHome, kNone), 1, 1, {1}},
      {"end", 5, 0, {}, Key(gkEnd, kNone), 10, 10, {10}},
      {"page down to the window's last row", 2, 0, {}, Key(gkPageDown, kNone), 10, 10, {10}},
      {"page up to the window's first row", 6, 0, {}, Key(gkPageUp, kNone), 1, 1, {1}},
      {"shift+down", 4, 2, {2, 3, 4}, Key(gkDown, kShift), 5, 2, {2, 3, 4, 5}},
      {"shift+up shrinks", 4, 2, {2, 3, 4}, Key(gkUp, kShift), 3, 2, {2, 3}},
      {"shift+end", 8, 8, {8}, Key(gkEnd, kShift), 10, 8, {8, 9, 10}},
      {"shift+home", 3, 3, {3}, Key(gkHome, kShift), 1, 3, {1, 2, 3}},
      {"ctrl+down keeps", 4, 2, {2}, Key(gkDown, kCtrl), 5, 2, {2}},
      {"ctrl+shift+down as shift", 4, 2, {}, Key(gkDown, kBoth), 5, 2, {2, 3, 4, 5}},
      {"space adds", 4, 2, {2}, Key(gkSpace, kNone), 4, 2, {2, 4}},
      {"space on a selected record", 4, 2, {2, 4}, Key(gkSpace, kNone), 4, 2, {2, 4}},
      {"ctrl+space toggles", 4, 2, {2, 4}, Key(gkSpace, kCtrl), 4, 4, {2}},
      {"shift+space", 6, 3, {1}, Key(gkSpace, kShift), 6, 3, {3, 4, 5, 6}},
      {"ctrl+shift+space", 6, 3, {1}, Key(gkSpace, kBoth), 6, 3, {3, 4, 5, 6}},
      {"ctrl+a", 4, 2, {}, Key(gkA, kCtrl), 4, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"ctrl+a with no anchor", 4, 0, {}, Key(gkA, kCtrl), 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a alone", 4, 2, {2}, Key(gkA, kNone), 4, 2, {2}},
      {"no anchor: shift+down", 4, 0, {}, Key(gkDown, kShift), 5, 4, {4, 5}},
      {"no anchor: shift+click", 4, 0, {}, ClickOn(7, kShift), 7, 4, {4, 5, 6, 7}},
      {"no anchor: ctrl+shift+click, current selected",
       4,
       0,
       {4},
       ClickOn(7, kBoth),
       7,
       4,
       {4, 5, 6, 7}},
      {"no anchor: ctrl+shift+click, current not", 4, 0, {5, 9}, ClickOn(7, kBoth), 7, 4, {9}},
      {"a move by code leaves the anchor",
       2,
       3,
       {3},
       [](Grid& g) {
         g.Table().Last();
         g.G().KeyDown(gkUp, kShift);
       },
       9,
       3,
       {3, 4, 5, 6, 7, 8, 9}},
  });
}

TEST(GridGestures, UnderASortTheRangeRunsInTheViewsOrder) {
  // Sorted by name the view shows 10, 9, ..., 1.
  RunCases(
      {
          {"shift+click", 8, 8, {8}, ClickOn(5, kShift), 5, 8, {5, 6, 7, 8}},
          {"shift+down goes to the next in the view", 8, 0, {}, Key(gkDown, kShift), 7, 8, {7, 8}},
          {"home is the first in the view",
           4,
           0,
           {},
           Key(gkHome, kShift),
           10,
           4,
           {4, 5, 6, 7, 8, 9, 10}},
      },
      [](Grid& g) { g.SortByName(); });
}

TEST(GridGestures, TheAnchorFollowsItsRecordThroughASort) {
  Grid g(10, 10);
  g.Start(3, 3, {3});
  g.SortByName();  // 10, 9, ..., 1: the anchor's row is another now
  Click(g, 6, kShift);
  EXPECT_EQ(g.Selected(), (Ids{3, 4, 5, 6}));
  EXPECT_EQ(g.Anchor(), 3);
}

TEST(GridGestures, UnderAFilterHiddenSelectedRecordsAreNeverReached) {
  const auto hide_5_6 = [](Grid& g) { g.Filter({5, 6}); };
  RunCases(
      {
          {"click keeps the hidden", 2, 0, {2, 5}, ClickOn(3, kNone), 3, 3, {3, 5}},
          {"shift+click over hidden records",
           2,
           2,
           {5},
           ClickOn(8, kShift),
           8,
           2,
           {2, 3, 4, 5, 7, 8}},
          {"ctrl+shift+click selects the shown only",
           2,
           2,
           {2, 5},
           ClickOn(8, kBoth),
           8,
           2,
           {2, 3, 4, 5, 7, 8}},
          {"ctrl+shift+click unselects the shown only",
           2,
           2,
           {3, 4, 5, 6, 7},
           ClickOn(8, kBoth),
           8,
           2,
           {5, 6}},
          {"ctrl+a selects the shown only",
           2,
           0,
           {},
           Key(gkA, kCtrl),
           2,
           2,
           {1, 2, 3, 4, 7, 8, 9, 10}},
          {"down skips the hidden", 4, 0, {}, Key(gkDown, kNone), 7, 7, {7}},
      },
      hide_5_6);  // before Start, which selects the hidden records too
}

TEST(GridGestures, AHiddenAnchorCountsAsNoneAndAgainOnceShown) {
  Grid g(10, 10);
  g.Start(3, 5, {});
  g.Filter({5});
  EXPECT_EQ(g.Anchor(), 0);
  g.G().KeyDown(gkDown, kCtrl);  // keeps the anchor it has
  g.Filter({});
  EXPECT_EQ(g.Anchor(), 5);

  g.Filter({5});
  g.G().KeyDown(gkDown, kShift);  // from the current record, which becomes the anchor
  EXPECT_EQ(g.Selected(), (Ids{4, 6}));
  EXPECT_EQ(g.Anchor(), 4);
  g.Filter({});
  EXPECT_EQ(g.Anchor(), 4);
}

TEST(GridGestures, TheAnchorsDeleteLeavesNone) {
  Grid g(10, 10);
  g.Start(2, 5, {5});
  g.Table().DeleteRecords(std::vector<std::int64_t>{Grid::OrderOf(5)});
  EXPECT_EQ(g.Anchor(), 0);
  g.Go(3);
  Click(g, 7, kShift);  // from the current record
  EXPECT_EQ(g.Selected(), (Ids{3, 4, 6, 7}));
  EXPECT_EQ(g.Anchor(), 3);
}

TEST(GridGestures, WithoutMultiSelectAGestureMovesAndSelectsNothing) {
  Grid g(10, 10);
  g.G().SetOptions(g.G().Options() - platform::TDBGridOptions{platform::dgMultiSelect});
  g.Go(2);
  for (const Gesture& gesture : {ClickOn(5, kCtrl), ClickOn(7, kShift), Key(gkDown, kShift),
                                 Key(gkSpace, kCtrl), Key(gkA, kCtrl), Key(gkSpace, kNone)}) {
    gesture(g);
  }
  EXPECT_EQ(g.Current(), 8);
  EXPECT_EQ(g.Selected(), Ids{});
  EXPECT_EQ(g.Anchor(), 0);
  EXPECT_EQ(g.events, 0);
}

TEST(GridGestures, NothingHappensWhereThereIsNoRecord) {
  Grid g(3, 5);
  g.Start(2, 2, {2});
  g.G().MouseDown(3, kNone);   // below the last record
  g.G().MouseDown(5, kNone);   // outside the window
  g.G().MouseDown(-1, kNone);  // likewise
  EXPECT_EQ(g.Current(), 2);
  EXPECT_EQ(g.Selected(), Ids{2});
  g.Filter({1, 2, 3});  // an empty view
  g.G().MouseDown(0, kNone);
  g.G().KeyDown(gkEnd, kShift);
  g.G().KeyDown(gkA, kCtrl);
  EXPECT_EQ(g.Selected(), Ids{2});
  g.Table().Close();
  g.G().MouseDown(0, kNone);
  g.G().KeyDown(gkSpace, kCtrl);
  EXPECT_EQ(g.events, 1);  // the close's emptying, and no gesture's
}

TEST(GridGestures, AMoveWhileEditingPostsFirstThenActsOnTheViewAfterThePost) {
  Grid g(10, 10);
  g.SortByName();  // 10, 9, ..., 1
  g.Start(4, 4, {4});
  g.Table().Edit();
  g.Table().FieldByName("nombre").SetAsString("r9999");  // will move 4 to the end
  // Down names 3, the record after 4 as the person sees the view; the range runs as the view
  // stands after the post: 10 9 8 7 6 5 3 2 1 4.
  g.G().KeyDown(gkDown, kShift);
  EXPECT_EQ(g.Table().State(), platform::dsBrowse);
  EXPECT_EQ(g.Current(), 3);
  EXPECT_EQ(g.Selected(), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(g.Anchor(), 4);
  // Likewise a click names the record shown on its row when the person clicked.
  g.Table().Edit();
  g.Table().FieldByName("nombre").SetAsString("r0");  // will move 3 to the top
  Click(g, 7, kShift);
  EXPECT_EQ(g.Current(), 7);
  EXPECT_EQ(g.Anchor(), 4);
  EXPECT_EQ(g.Selected(), (Ids{1, 2, 4, 5, 6, 7}));
}

// Every allocation of each gesture fails in turn, under a sort and a filter with a hidden
// selected record and from a page key's first scroll: a refused gesture changes nothing.
TEST(GridGestures, ARefusedGestureChangesNothing) {
  const std::vector<std::pair<std::string, Gesture>> gestures = {
      {"click", ClickRow(3, kNone)},        {"ctrl+click", ClickRow(3, kCtrl)},
      {"shift+click", ClickRow(2, kShift)}, {"ctrl+shift+click", ClickRow(2, kBoth)},
      {"down", Key(gkDown, kNone)},         {"shift+page down", Key(gkPageDown, kShift)},
      {"ctrl+end", Key(gkEnd, kCtrl)},      {"space", Key(gkSpace, kNone)},
      {"ctrl+space", Key(gkSpace, kCtrl)},  {"shift+space", Key(gkSpace, kShift)},
      {"ctrl+a", Key(gkA, kCtrl)},
  };
  for (const auto& named : gestures) {
    SCOPED_TRACE(named.first);
    const Gesture& gesture = named.second;
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      Grid g(30, 4);
      g.SortByName();
      g.Start(20, 25, {25, 7});
      g.Filter({7});
      g.G().SetTopRow(0);
      const std::vector<std::string> before = test_support::Snapshot(g.Table(), g.List());
      const int top = g.G().TopRow();
      const int anchor = g.Anchor();
      g.Forget();
      const test_support::FailingRun run =
          test_support::RunFailingAllocation(nth, [&] { gesture(g); });
      if (run.raised) {
        EXPECT_EQ(test_support::Snapshot(g.Table(), g.List()), before);
        EXPECT_EQ(g.G().TopRow(), top);
        EXPECT_EQ(g.Anchor(), anchor);
        EXPECT_EQ(g.events, 0);
      }
      return run.failed;
    });
  }
}

// The commonest gesture, an arrow key with one record selected, moves that record in place: its
// report is made ready first, and a refusal there changes nothing.
TEST(GridGestures, ARefusedArrowKeyWithOneRecordSelectedChangesNothing) {
  test_support::ForEachFailingAllocation([&](std::size_t nth) {
    Grid g(10, 4);
    g.Start(4, 4, {4});
    const std::vector<std::string> before = test_support::Snapshot(g.Table(), g.List());
    const test_support::FailingRun run =
        test_support::RunFailingAllocation(nth, [&] { g.G().KeyDown(gkDown, kNone); });
    if (run.raised) {
      EXPECT_EQ(test_support::Snapshot(g.Table(), g.List()), before);
      EXPECT_EQ(g.events, 0);
    } else {
      EXPECT_EQ(g.Selected(), Ids{5});
      EXPECT_EQ(g.events, 1);
    }
    return run.failed;
  });
}

// While editing, a gesture that moves posts first, as a step of its own: refused at any
// allocation, it leaves everything as it was, or as the post alone leaves it.
TEST(GridGestures, ARefusedGestureWhileEditingLeavesAtMostThePost) {
  const auto start = [](Grid& g) {
    g.SortByName();
    g.Start(5, 5, {5, 2});
    g.Filter({2});
    g.Table().Edit();
    g.Table().FieldByName("nombre").SetAsString("r9999");  // will move 5 to the end
  };
  Grid posted(10, 10);
  start(posted);
  posted.Table().Post();
  const std::vector<std::string> after_post = test_support::Snapshot(posted.Table(), posted.List());
  test_support::ForEachFailingAllocation([&](std::size_t nth) {
    Grid g(10, 10);
    start(g);
    const std::vector<std::string> before = test_support::Snapshot(g.Table(), g.List());
    g.Forget();
    const test_support::FailingRun run =
        test_support::RunFailingAllocation(nth, [&] { g.G().KeyDown(gkDown, kShift); });
    if (run.raised) {
      const std::vector<std::string> now = test_support::Snapshot(g.Table(), g.List());
      EXPECT_TRUE(now == before || now == after_post);
      EXPECT_EQ(g.Anchor(), 5);
      EXPECT_EQ(g.events, 0);
    }
    return run.failed;
  });
}

}  // namespace grid_gestures
}  // namespace
