// The selection's operations and the change events the grid reports, against a std::set model.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/selection_steps.h"
#include "tests/support/tables.h"

namespace {

using Ids = std::set<int>;  // records named by their "id" field, which never changes here

Ids Minus(const Ids& a, const Ids& b) {
  Ids out;
  std::ranges::set_difference(a, b, std::inserter(out, out.end()));
  return out;
}

// The name of record `id`: one of seven groups.
std::u16string GroupOf(int id) {
  return u"g" + std::u16string(1, static_cast<char16_t>(u'0' + id % 7));
}

// A grid over a table of records with ids 1 to n, named by GroupOf, their BookmarkOrders
// `spread` apart (records are never edited here), and what its handler hears.
class Selection {
 public:
  explicit Selection(int records, int spread = 1) : table_(Table(records, spread)) {
    for (int id = 1; id <= records; ++id) id_of_order_[OrderOf(id)] = id;
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOnSelectionChange(
        [this](platform::TDBGrid& grid, const platform::TSelectionChange& change) {
          // The handler's own bookkeeping never fails: an allocation failure a test arms is
          // meant for the layer, and the handler comes last in every operation.
          test_support::FailAllocation(0);
          EXPECT_EQ(&grid, &grid_);
          ++events_;
          reasons_ = change.reasons;
          Take(change.added, heard_added_, true);
          Take(change.removed, heard_removed_, false);
        });
  }

  platform::TMemTable& Table() { return *table_; }
  platform::TBookmarkList& List() { return grid_.SelectedRows(); }
  platform::TDBGrid& Grid() { return grid_; }
  platform::TBookmark At(int id) {
    table_->Locate("id", id, {});
    return table_->GetBookmark();
  }
  std::int64_t OrderOf(int id) {
    table_->Locate("id", id, {});
    return table_->BookmarkOrder(table_->GetBookmark());
  }
  // The ids the list holds, read through Items, and checked against Find, Count and a walk by
  // range-for.
  Ids Listed() {
    Ids ids;
    std::vector<platform::TBookmark> items;
    for (int i = 0; i < List().Count(); ++i) {
      const platform::TBookmark bookmark = List()[i];
      int index = -1;
      EXPECT_TRUE(List().Find(bookmark, index));
      EXPECT_EQ(index, i);
      ids.insert(id_of_order_.at(table_->BookmarkOrder(bookmark)));
      items.push_back(bookmark);
    }
    EXPECT_EQ(static_cast<int>(ids.size()), List().Count());
    std::vector<platform::TBookmark> walked;
    for (const platform::TBookmark& bookmark : List()) {
      walked.push_back(bookmark);
      if (walked.size() > items.size()) break;  // a walk that does not end fails, not hangs
    }
    EXPECT_EQ(walked, items);
    return ids;
  }
  // Checks what was heard since the last call against the change from `before` to `after`.
  void ExpectHeard(const Ids& before, const Ids& after) {
    // Compared by what differs, so that a failure shows the records in question.
    EXPECT_EQ(Minus(heard_added_, Minus(after, before)), Ids{}) << "added, not changed";
    EXPECT_EQ(Minus(Minus(after, before), heard_added_), Ids{}) << "added, not heard";
    EXPECT_EQ(Minus(heard_removed_, Minus(before, after)), Ids{}) << "removed, not changed";
    EXPECT_EQ(Minus(Minus(before, after), heard_removed_), Ids{}) << "removed, not heard";
    EXPECT_EQ(events_, before == after ? 0 : 1);
    heard_added_.clear();
    heard_removed_.clear();
    events_ = 0;
  }
  int Events() const { return events_; }
  // Forgets what was heard so far, unchecked.
  void Unhear() {
    heard_added_.clear();
    heard_removed_.clear();
    events_ = 0;
  }
  platform::TSelectionChangeReasons Reasons() const { return reasons_; }

 private:
  static std::unique_ptr<platform::TMemTable> Table(int records, int spread) {
    std::vector<std::pair<int, std::u16string>> rows;
    for (int id = 1; id <= records; ++id) rows.emplace_back(id, GroupOf(id));
    return test_support::SpreadTable(rows, spread);
  }
  // Each run's records, by order: those that exist, or, for a run of deleted records (no
  // bookmarks), every record of the fixture's in it; each record heard once, and each run as
  // long as it says.
  void Take(const std::vector<platform::TSelectionRun>& runs, Ids& into, bool added) {
    for (const platform::TSelectionRun& run : runs) {
      std::int64_t length = 0;
      for (auto at = id_of_order_.lower_bound(run.first_order);
           at != id_of_order_.end() && at->first <= run.last_order; ++at) {
        const std::int64_t order = at->first;
        const bool exists = table_->View().RecordsBefore(order + 1) > table_->View().RecordsBefore(order);
        if (!run.first.Empty() && !exists) continue;
        EXPECT_TRUE(into.insert(at->second).second) << "heard twice";
        ++length;
      }
      EXPECT_EQ(length, run.length);
      if (added) {
        EXPECT_FALSE(run.first.Empty());
      }
    }
  }

  std::unique_ptr<platform::TMemTable> table_;
  std::map<std::int64_t, int> id_of_order_;  // every record the fixture made, deleted or not
  platform::TDataSource source_;
  platform::TDBGrid grid_;
  Ids heard_added_;
  Ids heard_removed_;
  int events_ = 0;
  platform::TSelectionChangeReasons reasons_;
};

TEST(Selection, EachOperationIsOneExactChange) {
  Selection s(10);
  s.List().SelectAll();
  EXPECT_EQ(s.List().Count(), 10);
  s.ExpectHeard({}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  s.List().SelectRange(s.At(7), s.At(3), false);  // either way round
  s.ExpectHeard({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 8, 9, 10});
  s.List().Invert();
  s.ExpectHeard({1, 2, 8, 9, 10}, {3, 4, 5, 6, 7});
  EXPECT_EQ(s.Listed(), (Ids{3, 4, 5, 6, 7}));
  s.List().SelectRange(s.At(4), s.At(5), true);  // already selected: no event
  s.ExpectHeard({3, 4, 5, 6, 7}, {3, 4, 5, 6, 7});
  s.List().Clear();
  s.ExpectHeard({3, 4, 5, 6, 7}, {});
  s.List().Clear();
  s.ExpectHeard({}, {});
}

// Items read ahead of a walk must follow every change made part way through it, and reads in
// any order must agree with reads in order, in runs with and without deleted records inside.
TEST(Selection, ItemsFollowChangesMadePartWayThroughAWalk) {
  Selection s(2000);
  const auto ids = [&](const std::vector<int>& indexes) {
    std::vector<int> out;
    for (const int i : indexes)
      out.push_back(static_cast<int>(s.Table().BookmarkOrder(s.List()[i])) + 1);
    return out;
  };
  s.List().SelectRange(s.At(1), s.At(1000), true);
  for (int id = 1001; id <= 2000; id += 3) {
    s.Table().Locate("id", id, {});
    s.List().SetCurrentRowSelected(true);
  }
  EXPECT_EQ(ids({0, 1, 2, 999, 1000, 1001}), (std::vector<int>{1, 2, 3, 1000, 1001, 1004}));
  const std::vector<std::function<void()>> changes = {
      [&] {
        s.Table().Locate("id", 2, {});
        s.List().SetCurrentRowSelected(false);
      },
      [&] {
        s.Table().Locate("id", 2, {});
        s.List().SetCurrentRowSelected(true);
      },
      [&] {
        s.Table().Locate("id", 5, {});
        s.Table().Delete();
      },  // inside the first run
      [&] { s.List().SelectRange(s.At(1002), s.At(1003), true); },
      [&] { s.List().Invert(); },
      [&] { s.List().SelectAll(); },
  };
  for (std::size_t c = 0; c < changes.size(); ++c) {
    SCOPED_TRACE("change " + std::to_string(c));
    const Ids before = s.Listed();
    for (int i = 0; i < 300; ++i) static_cast<void>(s.List()[i]);  // a walk part way
    auto kept = s.List().begin();
    for (int i = 0; i < 300; ++i) ++kept;  // and an iterator part way
    changes[c]();
    s.Unhear();
    // The iterator stays safe to use, and comes to the end.
    int shown = 0;
    for (; kept != s.List().end() && shown <= 2000; ++kept) ++shown;
    EXPECT_LE(shown, 2000);
    // The walk goes on where it stopped, then starts again, and then goes backwards.
    std::vector<int> rest(static_cast<std::size_t>(s.List().Count() - 300));
    std::iota(rest.begin(), rest.end(), 300);
    const std::vector<int> went_on = ids(rest);
    const Ids after = s.Listed();
    EXPECT_NE(before, after);
    EXPECT_EQ(went_on, std::vector<int>(std::next(after.begin(), 300), after.end()));
    std::vector<int> backwards(static_cast<std::size_t>(s.List().Count()));
    std::iota(backwards.rbegin(), backwards.rend(), 0);
    const std::vector<int> read = ids(backwards);
    EXPECT_EQ(std::vector<int>(read.rbegin(), read.rend()),
              std::vector<int>(after.begin(), after.end()));
  }
}

// A walk by range-for shows what Items does (Listed checks that throughout); here, the lists it
// has nothing to show in, and going on past the end.
TEST(Selection, AWalkEndsAtTheEndOfTheListAndStaysThere) {
  static_assert(std::ranges::input_range<const platform::TBookmarkList&>);
  Selection s(600);
  EXPECT_EQ(s.List().begin(), s.List().end());  // empty
  EXPECT_EQ(platform::TBookmarkList::Iterator(), s.List().end());
  s.List().SelectRange(s.At(2), s.At(600), true);
  auto it = s.List().begin();
  EXPECT_EQ(*it, s.At(2));
  EXPECT_EQ(std::ranges::distance(s.List()), 599);
  for (int i = 0; i < 599; ++i) ++it;
  EXPECT_EQ(it, s.List().end());
  ++it;  // past the end, it does not start again
  EXPECT_EQ(it, s.List().end());
  s.Grid().SetDataSource(nullptr);  // the link inactive: the list empty
  EXPECT_EQ(s.List().begin(), s.List().end());
}

TEST(Selection, SelectWhereSelectsEveryMatchAndCountsTheNewOnes) {
  Selection s(20);  // groups g0 to g6: g3 holds 3, 10 and 17
  s.Table().Locate("id", 10, {});
  s.List().SetCurrentRowSelected(true);
  s.ExpectHeard({}, {10});
  EXPECT_EQ(s.List().SelectWhere("nombre", u"G3", {platform::loCaseInsensitive}), 2);
  s.ExpectHeard({10}, {3, 10, 17});
  EXPECT_EQ(s.Table().FieldByName("id").AsInteger(), 10);  // the current record stays
  EXPECT_EQ(s.List().SelectWhere("nombre", u"g9", {}), 0);
  s.ExpectHeard({3, 10, 17}, {3, 10, 17});
  EXPECT_RAISE(s.List().SelectWhere("nope", 1, {}), EDatabaseError, "Field 'nope' not found");
}

TEST(Selection, DeletingTheSelectionDeletesItsRecordsInOneChange) {
  Selection s(10);
  s.List().SelectRange(s.At(2), s.At(4), true);
  s.ExpectHeard({}, {2, 3, 4});
  s.Table().Locate("id", 9, {});
  s.List().SetCurrentRowSelected(true);
  s.ExpectHeard({2, 3, 4}, {2, 3, 4, 9});
  s.Table().Locate("id", 3, {});
  s.List().Delete();
  EXPECT_EQ(s.List().Count(), 0);
  EXPECT_EQ(s.Table().RecordCount(), 6);
  s.ExpectHeard({2, 3, 4, 9}, {});
  EXPECT_TRUE(s.Reasons().Contains(platform::scRecordsDeleted));
  // The current record becomes the first after the last one deleted.
  EXPECT_EQ(s.Table().FieldByName("id").AsInteger(), 10);
}

TEST(Selection, ChangesWhileControlsAreDisabledArriveAsOneNetChange) {
  Selection s(10);
  s.List().SelectRange(s.At(1), s.At(3), true);
  s.ExpectHeard({}, {1, 2, 3});
  s.Table().DisableControls();
  s.Table().DisableControls();
  s.List().SelectRange(s.At(5), s.At(6), true);
  s.Table().Locate("id", 2, {});
  s.Table().Delete();  // a selected record deleted in the bracket
  s.List().SelectRange(s.At(6), s.At(6), false);
  s.Table().Locate("id", 8, {});
  s.List().SetCurrentRowSelected(true);
  s.List().SetCurrentRowSelected(false);  // selected and unselected inside: heard of neither
  s.Table().EnableControls();
  EXPECT_EQ(s.Events(), 0);
  s.Table().EnableControls();
  s.ExpectHeard({1, 2, 3}, {1, 3, 5});
  EXPECT_TRUE(s.Reasons().Contains(platform::scSelection));
  EXPECT_TRUE(s.Reasons().Contains(platform::scRecordsDeleted));
}

TEST(Selection, ClosingOrLeavingTheDataSetEmptiesTheListWithItsReason) {
  Selection s(5);
  s.List().SelectAll();
  s.ExpectHeard({}, {1, 2, 3, 4, 5});
  s.Table().Close();
  EXPECT_EQ(s.List().Count(), 0);
  EXPECT_EQ(s.Events(), 1);
  EXPECT_TRUE(s.Reasons().Contains(platform::scLinkInactive));
  EXPECT_RAISE(s.List().SelectAll(), EDatabaseError,
               "Cannot select rows: the grid is not linked to an open data set");
}

TEST(Selection, AHandlerThatRaisesFailsTheCallerOnceTheChangeIsMade) {
  Selection s(5);
  s.Grid().SetOnSelectionChange([](platform::TDBGrid&, const platform::TSelectionChange&) {
    throw platform::Exception("handler");
  });
  EXPECT_THROW(s.List().SelectAll(), platform::Exception);
  EXPECT_EQ(s.List().Count(), 5);
}

// Taking multi-select away empties the selection in the same step. Refused for want of memory to
// tell the handler of the change, it leaves the options as they were with the list; a handler
// that raises fails the caller once both have changed.
TEST(Selection, TakingAwayMultiSelectChangesTheOptionsOnlyWithTheList) {
  const auto options_with_marks = [](Selection& s) {
    s.Grid().SetOptions(s.Grid().Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    for (const int id : {2, 5}) {
      s.Table().Locate("id", id, {});
      s.List().SetCurrentRowSelected(true);
    }
    return s.Grid().Options();
  };
  test_support::ForEachFailingAllocation([&](std::size_t nth) {
    Selection s(6);
    const platform::TDBGridOptions before = options_with_marks(s);
    const auto [raised, failed] = test_support::RunFailingAllocation(
        nth, [&] { s.Grid().SetOptions(platform::TDBGridOptions{}); });
    EXPECT_EQ(s.Grid().Options(), raised ? before : platform::TDBGridOptions{});
    EXPECT_EQ(s.Listed(), raised ? (Ids{2, 5}) : Ids{});
    return failed;
  });
  Selection s(6);
  options_with_marks(s);
  s.Grid().SetOnSelectionChange([](platform::TDBGrid&, const platform::TSelectionChange&) {
    throw platform::Exception("handler");
  });
  EXPECT_THROW(s.Grid().SetOptions(platform::TDBGridOptions{}), platform::Exception);
  EXPECT_EQ(s.Grid().Options(), platform::TDBGridOptions{});
  EXPECT_EQ(s.List().Count(), 0);
}

// An allocation failing anywhere in a Delete that a grid with a handler hears (the reclaiming of
// the block's space too, which fails quietly): a delete that raises changes nothing, one that
// does not leaves the list without the record, and the list never holds a record the table no
// longer has.
TEST(Selection, ADeleteHeardByAHandlerIsAllOrNothingUnderAllocationFailure) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    Selection s(3);
    s.List().SelectAll();
    s.ExpectHeard({}, {1, 2, 3});
    s.Table().Locate("id", 2, {});
    const auto [raised, failed] =
        test_support::RunFailingAllocation(nth, [&] { s.Table().Delete(); });
    const bool deleted = s.Table().RecordCount() == 2;
    EXPECT_NE(raised, deleted);
    EXPECT_EQ(s.Listed(), deleted ? (Ids{1, 3}) : (Ids{1, 2, 3}));
    s.ExpectHeard({1, 2, 3}, deleted ? (Ids{1, 3}) : (Ids{1, 2, 3}));
    return failed;
  });
}

// Each operation, with an allocation failing at each of its allocations in turn: one that raises
// leaves the selection and the records as they were and is heard of by nobody; the first run in
// which no allocation fails makes its change. The selection starts fragmented, marked out of order.
TEST(Selection, AnOperationThatRunsOutOfMemoryChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Selection&)> run;
  };
  const Case cases[] = {
      {"SelectAll", [](Selection& s) { s.List().SelectAll(); }},
      {"Invert", [](Selection& s) { s.List().Invert(); }},
      {"SelectRange", [](Selection& s) { s.List().SelectRange(s.At(4), s.At(9), true); }},
      {"SelectRange off", [](Selection& s) { s.List().SelectRange(s.At(3), s.At(5), false); }},
      {"SelectWhere", [](Selection& s) { s.List().SelectWhere("nombre", GroupOf(6), {}); }},
      {"Clear", [](Selection& s) { s.List().Clear(); }},
      {"a mark",
       [](Selection& s) {
         s.Table().Locate("id", 7, {});
         s.List().SetCurrentRowSelected(true);
       }},
      {"Delete", [](Selection& s) { s.List().Delete(); }},
  };
  const auto marked = [](Selection& s) {
    for (const int id : {8, 2, 5, 3, 6, 7}) {  // out of order, into runs
      s.Table().Locate("id", id, {});
      s.List().SetCurrentRowSelected(true);
    }
    s.Table().Locate("id", 1, {});
    s.Unhear();  // what the marks were heard of is not in question here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection spared(10);
    marked(spared);
    c.run(spared);
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      Selection s(10);
      marked(s);
      const Ids before = s.Listed();
      const auto [raised, failed] = test_support::RunFailingAllocation(nth, [&] { c.run(s); });
      if (raised) {
        EXPECT_EQ(s.Listed(), before);
        EXPECT_EQ(s.Table().RecordCount(), 10);
        EXPECT_EQ(s.Events(), 0);
      } else {
        EXPECT_EQ(s.Listed(), spared.Listed());
        EXPECT_EQ(s.Table().RecordCount(), spared.Table().RecordCount());
        EXPECT_EQ(s.Events(), spared.Events());
      }
      EXPECT_TRUE(failed || !raised);
      return failed;
    });
  }
}

// Every other record marked in record order, past the 4096 values of an array: the chunk changes
// kind on the way, read part way through; then some are unmarked and some deleted. Read back,
// the list holds what was marked.
TEST(Selection, MarksInRecordOrderCarryAChunkFromArrayToBitmap) {
  constexpr int kRecords = 12000;
  Selection s(kRecords);
  Ids model;
  for (int id = 1; id <= kRecords; id += 2) {
    s.Table().Locate("id", id, {});
    s.List().SetCurrentRowSelected(true);
    model.insert(id);
    if (id % 2001 == 0) {
      ASSERT_EQ(s.Listed(), model);  // read part way, then marked on
    }
  }
  for (const int id : {1, 4097, 8193, 11999}) {
    s.Table().Locate("id", id, {});
    s.List().SetCurrentRowSelected(false);
    model.erase(id);
  }
  for (const int id : {3, 4099, 4100, 9001}) {
    s.Table().Locate("id", id, {});
    s.Table().Delete();
    model.erase(id);
  }
  EXPECT_EQ(s.Listed(), model);
  s.Table().Locate("id", 5, {});
  EXPECT_TRUE(s.List().CurrentRowSelected());
  s.Table().Locate("id", 6, {});
  EXPECT_FALSE(s.List().CurrentRowSelected());
}

// Marks out of record order, in reverse and shuffled, past an array's 4096 values: Find's
// positions and CurrentRowSelected agree with what was marked.
TEST(Selection, MarksOutOfOrderAgreeWithFindAndCurrentRowSelected) {
  constexpr int kRecords = 12000;
  std::vector<int> ids;
  for (int id = 1; id <= kRecords; id += 3) ids.push_back(id);
  std::vector<int> shuffled = ids;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const std::vector<int> reversed(ids.rbegin(), ids.rend());
  for (const std::vector<int>& marks : {reversed, shuffled}) {
    Selection s(kRecords);
    for (const int id : marks) {
      s.Table().Locate("id", id, {});
      s.List().SetCurrentRowSelected(true);
    }
    EXPECT_EQ(s.Listed(), Ids(ids.begin(), ids.end()));
    s.Table().Locate("id", 9002, {});
    EXPECT_FALSE(s.List().CurrentRowSelected());
    s.Table().Locate("id", 9004, {});
    EXPECT_TRUE(s.List().CurrentRowSelected());
  }
}

// A list whose link goes inactive empties whatever memory is left, and says so: in one run over
// every order it held when it has no memory to list its runs.
TEST(Selection, ALinkGoingInactiveEmptiesTheListWhateverMemoryIsLeft) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    Selection s(50);
    for (const int id : {3, 9, 10, 11, 30, 20}) {
      s.Table().Locate("id", id, {});
      s.List().SetCurrentRowSelected(true);
    }
    const std::int64_t first = s.OrderOf(3);
    const std::int64_t last = s.OrderOf(30);
    int events = 0;
    std::vector<platform::TSelectionRun> removed;
    s.Grid().SetOnSelectionChange([&](platform::TDBGrid&, const platform::TSelectionChange& c) {
      test_support::FailAllocation(0);
      ++events;
      removed = c.removed;
    });
    const bool failed = test_support::RunFailingAllocation(nth, [&] { s.Table().Close(); }).failed;
    EXPECT_EQ(s.List().Count(), 0);
    EXPECT_EQ(events, 1);
    std::int64_t length = 0;
    for (const platform::TSelectionRun& run : removed) {
      EXPECT_TRUE(run.first.Empty());
      EXPECT_GE(run.first_order, first);
      EXPECT_LE(run.last_order, last);
      length += run.length;
    }
    EXPECT_EQ(length, 6);
    return failed;
  });
}

// Lifting the last suspension without memory to report the merged change keeps the suspension
// and the change: the next lift reports it, once, whole.
TEST(Selection, ALiftWithoutMemoryToReportKeepsTheMergedChangeForTheNext) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    Selection s(10);
    s.Table().Locate("id", 3, {});
    s.List().SetCurrentRowSelected(true);
    s.Unhear();
    const Ids before = s.Listed();
    s.Table().DisableControls();
    s.List().SelectRange(s.At(5), s.At(8), true);
    s.List().SelectRange(s.At(3), s.At(6), false);
    const Ids after = s.Listed();
    const auto [raised, failed] =
        test_support::RunFailingAllocation(nth, [&] { s.Table().EnableControls(); });
    if (raised) {
      EXPECT_TRUE(s.Table().ControlsDisabled());
      EXPECT_EQ(s.Events(), 0);
      s.Table().EnableControls();
    }
    EXPECT_FALSE(s.Table().ControlsDisabled());
    s.ExpectHeard(before, after);
    return failed;
  });
}

// What a selection holds, counted by the test allocator: five marks in a table of 300 take at
// most 100 bytes, and walking them holds nothing more.
TEST(Selection, FiveMarksInAThreeHundredRecordTableHoldAtMostAHundredBytes) {
  Selection s(300);
  std::vector<platform::TBookmark> marks;
  for (const int id : {7, 67, 127, 187, 247}) marks.push_back(s.At(id));
  const std::size_t before = test_support::HeapBytesInUse();
  for (const platform::TBookmark& mark : marks) {
    s.Table().GotoBookmark(mark);
    s.List().SetCurrentRowSelected(true);
  }
  s.Unhear();
  EXPECT_LE(test_support::HeapBytesInUse() - before, 100u);
  std::size_t walked = 0;
  for (const platform::TBookmark& bookmark : s.List()) walked += bookmark.Bytes().size();
  EXPECT_EQ(walked, 5 * s.Table().GetBookmark().Bytes().size());
  EXPECT_LE(test_support::HeapBytesInUse() - before, 100u);
}

// Random operations on a table of a few hundred records, with deletes and brackets of disabled
// controls, checked after each against a std::set: Count, Items and Find, and every event's
// change against the difference of the model before and after. Fixed seed. The records lie next
// to one another by BookmarkOrder (one chunk, as arrays and runs), or 300 orders apart, with
// deleted records between them (two chunks, each record a stretch of its own).
class SelectionModel : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Spreads, SelectionModel, testing::Values(1, 300));

TEST_P(SelectionModel, AgreesWithASetUnderEveryOperation) {
  using Op = test_support::SelectionSteps::Op;
  constexpr int kRecords = 300;
  constexpr unsigned kSeed = 20261216;
  Selection s(kRecords, GetParam());
  test_support::SelectionSteps steps(
      kSeed, {Op::kMark, Op::kSelectAll, Op::kInvert, Op::kSelectRange, Op::kSelectRange,
              Op::kDeleteRecord, Op::kClear, Op::kSelectWhere, Op::kDisableControls,
              Op::kEnableControls, Op::kEnableControls});
  Ids existing;
  for (int id = 1; id <= kRecords; ++id) existing.insert(id);
  Ids model;
  Ids bracket_before;
  int depth = 0;
  for (int step_number = 0; step_number < 3000 && existing.size() > 2; ++step_number) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " step " + std::to_string(step_number));
    if (depth == 0) bracket_before = model;
    const test_support::SelectionSteps::Step step = steps.Next(existing);
    switch (step.op) {
      case Op::kSelectAll:
        s.List().SelectAll();
        model = existing;
        break;
      case Op::kInvert:
        s.List().Invert();
        model = Minus(existing, model);
        break;
      case Op::kSelectRange:
        s.List().SelectRange(s.At(step.a), s.At(step.b), step.on);
        for (const int id : existing) {
          if (id < std::min(step.a, step.b) || id > std::max(step.a, step.b)) continue;
          if (step.on) {
            model.insert(id);
          } else {
            model.erase(id);
          }
        }
        break;
      case Op::kMark:
        s.Table().Locate("id", step.a, {});
        s.List().SetCurrentRowSelected(step.on);
        if (step.on) {
          model.insert(step.a);
        } else {
          model.erase(step.a);
        }
        break;
      case Op::kDeleteRecord:
        s.Table().Locate("id", step.a, {});
        s.Table().Delete();
        existing.erase(step.a);
        model.erase(step.a);
        break;
      case Op::kClear:
        if (steps.Below(8) == 0 && model.size() < existing.size() / 4) {
          s.List().Delete();
          existing = Minus(existing, model);
        } else {
          s.List().Clear();
        }
        model.clear();
        break;
      case Op::kSelectWhere: {
        // By name (several matches, scanned) or by id (one; through the index once searches by
        // id have scanned enough).
        const int added = step.on ? s.List().SelectWhere("nombre", GroupOf(step.a), {})
                                  : s.List().SelectWhere("id", step.a, {});
        int expected = 0;
        for (const int other : existing) {
          if ((step.on ? other % 7 == step.a % 7 : other == step.a) && model.insert(other).second) {
            ++expected;
          }
        }
        ASSERT_EQ(added, expected);
        break;
      }
      case Op::kDisableControls:
        if (depth < 2) {
          s.Table().DisableControls();
          ++depth;
        }
        break;
      default:
        if (depth > 0) {
          s.Table().EnableControls();
          --depth;
        }
        break;
    }
    SCOPED_TRACE("operation " + std::to_string(static_cast<int>(step.op)));
    ASSERT_EQ(s.List().Count(), static_cast<int>(model.size()));
    if (depth == 0) {
      // Heard once, exactly, of the net change since the last time controls were enabled.
      s.ExpectHeard(bracket_before, model);
      if (HasFailure()) return;
    } else {
      ASSERT_EQ(s.Events(), 0);
    }
    if (steps.Below(20) == 0) {
      ASSERT_EQ(s.Listed(), model);
    }
  }
}

}  // namespace
