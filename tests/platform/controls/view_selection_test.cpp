// The grid's selection under a sorted, filtered view: what is kept, counted, listed and reached,
// and what the change events say, against a model of records, a sort and a filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {
namespace view_selection {  // apart from the other tests of the binary, built as one unit

using platform::TDataSet;
using Ids = std::set<int>;

// A grid over records with ids 1 to n named g0 to g6 by id % 7, filtered (when on) to the
// records whose id `modulus` does not divide and whose name is not "hide", and what the grid's
// handler hears, by id.
class ViewGrid {
 public:
  explicit ViewGrid(int records) {
    std::vector<std::pair<int, std::u16string>> rows;
    for (int id = 1; id <= records; ++id) rows.emplace_back(id, Group(id));
    table_ = test_support::MakeTable(rows);
    for (int id = 1; id <= records; ++id) order_of_[id] = id - 1;
    id_ = &table_->FieldByName("id");
    name_ = &table_->FieldByName("nombre");
    table_->SetOnFilterRecord([this](TDataSet&, bool& accept) {
      accept = id_->AsInteger() % modulus != 0 && name_->AsString() != "hide";
    });
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOnSelectionChange([this](platform::TDBGrid&, const platform::TSelectionChange& c) {
      test_support::FailAllocation(0);
      ++events;
      reasons = c.reasons;
      heard.push_back(c);
    });
  }
  static std::u16string Group(int id) { return u"g" + std::u16string(1, u'0' + id % 7); }

  platform::TMemTable& Table() { return *table_; }
  platform::TBookmarkList& List() { return grid_.SelectedRows(); }
  platform::TBookmark At(int id) { return table_->BookmarkAt(order_of_.at(id)); }
  int IdOf(const platform::TBookmark& bookmark) {
    return static_cast<int>(table_->BookmarkOrder(bookmark)) + 1;
  }
  std::int64_t Order(int id) const { return order_of_.at(id); }

  int modulus = 2;
  int events = 0;
  platform::TSelectionChangeReasons reasons;
  std::vector<platform::TSelectionChange> heard;

 private:
  std::unique_ptr<platform::TMemTable> table_;
  std::map<int, std::int64_t> order_of_;
  platform::TField* id_ = nullptr;
  platform::TField* name_ = nullptr;
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

struct Sort {
  const char* names;
  bool by_name;
  bool descending;
};
const Sort kSorts[] = {{"", false, false},
                       {"nombre;id:D", true, false},
                       {"nombre:D", true, true},
                       {"id:D", false, true}};

// The records, as the grid's data set should hold and show them.
struct Model {
  std::map<int, std::string> names;  // the records that exist, by id
  std::map<int, bool> shown;         // as the filter was last asked about each
  bool filtered = false;
  const Sort* sort = &kSorts[0];
  Ids selected;

  bool Shows(int id) const { return !filtered || shown.at(id); }
  bool Asks(int id, int modulus) const { return id % modulus != 0 && names.at(id) != "hide"; }
  // Every record in the view's order, shown or not.
  std::vector<int> Order() const {
    std::vector<int> ids;
    for (const auto& [id, name] : names) ids.push_back(id);
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
      if (sort->by_name) {
        const std::string& x = names.at(a);
        const std::string& y = names.at(b);
        if (x != y) return sort->descending ? x > y : x < y;
        return sort->descending ? false : a > b;  // "nombre;id:D": ties by id descending
      }
      return sort->descending ? a > b : false;
    });
    return ids;
  }
  std::vector<int> View() const {
    std::vector<int> view;
    for (const int id : Order()) {
      if (Shows(id)) view.push_back(id);
    }
    return view;
  }
  std::vector<int> Listed() const {
    std::vector<int> listed;
    for (const int id : View()) {
      if (selected.contains(id)) listed.push_back(id);
    }
    return listed;
  }
  Ids ListedSet() const {
    const std::vector<int> listed = Listed();
    return {listed.begin(), listed.end()};
  }
  int Hidden() const {
    int hidden = 0;
    for (const int id : selected) hidden += Shows(id) ? 0 : 1;
    return hidden;
  }
};

Ids Minus(const Ids& a, const Ids& b) {
  Ids out;
  std::ranges::set_difference(a, b, std::inserter(out, out.end()));
  return out;
}

// The records each run of `runs` names, checked to be consecutive in the view: every record the
// view shows between a run's first and last is in the run.
void TakeRuns(const std::vector<platform::TSelectionRun>& runs, const Model& model,
              const Ids& changed, const Ids& gone, Ids& into) {
  const std::vector<int> order = model.Order();
  for (const platform::TSelectionRun& run : runs) {
    std::int64_t length = 0;
    if (run.first.Empty()) {
      // Deleted records: orders that follow one another.
      for (std::int64_t o = run.first_order; o <= run.last_order; ++o) {
        if (gone.contains(static_cast<int>(o) + 1)) {
          EXPECT_TRUE(into.insert(static_cast<int>(o) + 1).second);
          ++length;
        }
      }
    } else {
      const auto first = std::ranges::find(order, static_cast<int>(run.first_order) + 1);
      const auto last = std::ranges::find(order, static_cast<int>(run.last_order) + 1);
      ASSERT_TRUE(first != order.end() && last != order.end() && first <= last);
      for (auto at = first; at <= last; ++at) {
        if (changed.contains(*at)) {
          EXPECT_TRUE(into.insert(*at).second) << "heard twice: " << *at;
          ++length;
        } else {
          EXPECT_FALSE(model.Shows(*at)) << "a run passes over " << *at;
        }
      }
    }
    EXPECT_EQ(length, run.length);
  }
}

TEST(ViewSelection, CountsListsAndReachesOnlyWhatTheViewShows) {
  ViewGrid g(10);
  g.Table().SetIndexFieldNames("id:D");
  g.List().SelectAll();  // 10 to 1
  g.modulus = 3;
  g.Table().SetFiltered(true);  // hides 3, 6, 9
  EXPECT_EQ(g.List().Count(), 7);
  EXPECT_EQ(g.List().HiddenCount(), 3);
  std::vector<int> listed;
  for (const platform::TBookmark& b : g.List()) listed.push_back(g.IdOf(b));
  EXPECT_EQ(listed, (std::vector<int>{10, 8, 7, 5, 4, 2, 1}));
  EXPECT_EQ(g.IdOf(g.List()[2]), 7);
  int index = -1;
  EXPECT_FALSE(g.List().Find(g.At(6), index));  // hidden: not listed
  EXPECT_EQ(index, 3);                          // where it would go, between 7 and 5
  g.List().Invert();                            // the shown ones: none listed, hidden kept
  EXPECT_EQ(g.List().Count(), 0);
  EXPECT_EQ(g.List().HiddenCount(), 3);
  g.List().SelectRange(g.At(8), g.At(4), true);  // 8, 7, 5, 4 in the view
  EXPECT_EQ(g.List().Count(), 4);
  EXPECT_RAISE(g.List().SelectRange(g.At(8), g.At(6), true), EDatabaseError,
               "The record is hidden by the data set's filter");
  g.List().Delete();  // 8, 7, 5, 4; never a hidden one
  EXPECT_EQ(g.Table().RecordCount(), 3);
  EXPECT_EQ(g.List().HiddenCount(), 3);
  g.List().Clear();
  EXPECT_EQ(g.List().HiddenCount(), 3);
  g.Table().SetFiltered(false);  // they come back, still selected
  EXPECT_EQ(g.List().Count(), 3);
  EXPECT_EQ(g.List().HiddenCount(), 0);
  g.Table().SetFiltered(true);
  g.List().ClearAll();
  EXPECT_EQ(g.List().HiddenCount(), 0);
  g.Table().SetFiltered(false);
  EXPECT_EQ(g.List().Count(), 0);
}

// SelectWhere while a selected record is edited so that its post hides it: the search posts
// the edit, and counts only the records it selected, never the one the post hid.
TEST(ViewSelection, SelectWhereCountsWhatItSelectedWhenItsPostHidesASelectedRecord) {
  ViewGrid g(6);
  g.Table().SetFiltered(true);  // shows 1, 3, 5
  g.Table().GotoBookmark(g.At(3));
  g.List().SetCurrentRowSelected(true);
  g.Table().Edit();
  g.Table().FieldByName("nombre").SetAsString("hide");
  EXPECT_EQ(g.List().SelectWhere("nombre", platform::Variant(u"g5"), {}), 1);  // 5, shown
  EXPECT_EQ(g.Table().State(), platform::dsBrowse);
  EXPECT_EQ(g.List().Count(), 1);        // 5
  EXPECT_EQ(g.List().HiddenCount(), 1);  // 3, hidden by its post, still selected
  // 3 matches, hidden: nothing selected.
  EXPECT_EQ(g.List().SelectWhere("nombre", platform::Variant(u"hide"), {}), 0);
}

// SelectOrders restores a selection kept aside: the records the view hides join the hidden
// ones, unlisted and untold until it shows them.
TEST(ViewSelection, SelectOrdersKeepsTheRecordsTheViewHides) {
  ViewGrid g(6);
  g.Table().SetFiltered(true);  // hides the even ids
  g.heard.clear();
  g.List().SelectOrders(std::vector<std::int64_t>{g.Order(1), g.Order(2), g.Order(3)});
  EXPECT_EQ(g.List().Count(), 2);
  EXPECT_EQ(g.List().HiddenCount(), 1);
  ASSERT_EQ(g.heard.size(), 1u);
  std::int64_t added = 0;
  for (const auto& run : g.heard[0].added) added += run.length;
  EXPECT_EQ(added, 2);  // 1 and 3, one run: no shown record stands between them
  g.Table().SetFiltered(false);
  EXPECT_EQ(g.List().Count(), 3);
  EXPECT_EQ(g.reasons, platform::TSelectionChangeReasons{platform::scViewChanged});
  EXPECT_RAISE(g.List().SelectOrders(std::vector<std::int64_t>{g.Order(3), g.Order(2)}),
               EDatabaseError, "The bookmark orders of the records to select must ascend");
  EXPECT_RAISE(g.List().SelectOrders(std::vector<std::int64_t>{99}), EDatabaseError,
               "No record of this data set has the bookmark order 99");
  EXPECT_EQ(g.List().Count(), 3);
}

// A SelectOrders that runs out of memory leaves nothing of itself for the next operation: the
// hidden records it was making do not become the next change's.
TEST(ViewSelection, ARefusedSelectOrdersLeavesNothingForTheNextOperation) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    ViewGrid g(6);
    g.Table().SetFiltered(true);  // hides the even ids
    const auto run = test_support::RunFailingAllocation(nth, [&] {
      g.List().SelectOrders(std::vector<std::int64_t>{g.Order(1), g.Order(2), g.Order(3)});
    });
    if (run.raised) {
      EXPECT_EQ(g.List().Count(), 0);
      EXPECT_EQ(g.List().HiddenCount(), 0);
      g.List().SelectAll();
      EXPECT_EQ(g.List().Count(), 3);
      EXPECT_EQ(g.List().HiddenCount(), 0);
      EXPECT_EQ(g.List().Orders(), (std::vector<std::int64_t>{g.Order(1), g.Order(3), g.Order(5)}));
    }
    return run.failed;
  });
}

TEST(ViewSelection, AViewChangeIsOneEventAndASortAloneIsNone) {
  ViewGrid g(12);
  g.List().SelectAll();
  g.events = 0;
  g.heard.clear();
  g.Table().SetIndexFieldNames("nombre");
  EXPECT_EQ(g.events, 0);
  g.Table().SetFiltered(true);  // hides the even ids: one event, in runs of the new view
  ASSERT_EQ(g.events, 1);
  EXPECT_EQ(g.reasons, platform::TSelectionChangeReasons{platform::scViewChanged});
  EXPECT_TRUE(g.heard[0].added.empty());
  std::int64_t removed = 0;
  for (const auto& run : g.heard[0].removed) removed += run.length;
  EXPECT_EQ(removed, 6);
  // Every other record hidden in name order: a run for each group, not one for each record.
  EXPECT_LE(g.heard[0].removed.size(), 7u);
  g.events = 0;
  g.Table().DisableControls();
  g.Table().SetFiltered(false);
  g.List().Clear();
  EXPECT_EQ(g.events, 0);
  g.Table().EnableControls();
  ASSERT_EQ(g.events, 1);  // merged: the six came back and all twelve left
  EXPECT_EQ(g.reasons,
            (platform::TSelectionChangeReasons{platform::scViewChanged, platform::scSelection}));
}

TEST(ViewSelection, AViewChangeRefusedForWantOfMemoryChangesNothing) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    ViewGrid g(50);
    g.Table().SetIndexFieldNames("nombre");
    g.List().SelectAll();
    g.Table().Last();
    const auto before = test_support::Snapshot(g.Table());
    g.events = 0;
    const auto run = test_support::RunFailingAllocation(nth, [&] { g.Table().SetFiltered(true); });
    if (run.raised) {
      EXPECT_FALSE(g.Table().Filtered());
      EXPECT_EQ(test_support::Snapshot(g.Table()), before);
      EXPECT_EQ(g.List().Count(), 50);
      EXPECT_EQ(g.List().HiddenCount(), 0);
      EXPECT_EQ(g.events, 0);
    } else {
      EXPECT_EQ(g.List().Count(), 25);
      EXPECT_EQ(g.events, 1);
    }
    return run.failed;
  });
}

TEST(ViewSelectionModel, AgreesWithTheModelUnderEveryOperationAndViewChange) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int kRecords = 120;
    std::mt19937 random(seed);
    ViewGrid g(kRecords);
    Model model;
    for (int id = 1; id <= kRecords; ++id) {
      model.names[id] = "g" + std::string(1, static_cast<char>('0' + id % 7));
      model.shown[id] = true;
    }
    const auto any = [&](const std::vector<int>& ids) { return ids[random() % ids.size()]; };
    int depth = 0;
    Ids bracket_before;
    Ids deleted_in_bracket;
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      if (model.names.size() < 3) break;
      const Ids listed_before = model.ListedSet();
      if (depth == 0) {
        bracket_before = listed_before;
        deleted_in_bracket.clear();
      }
      const std::vector<int> view = model.View();
      std::vector<int> all;
      for (const auto& [id, name] : model.names) all.push_back(id);
      const unsigned what = random() % 18;
      Ids gone;
      if (what == 0) {
        const Sort& sort = kSorts[random() % std::size(kSorts)];
        g.Table().SetIndexFieldNames(sort.names);
        model.sort = &sort;
      } else if (what == 1) {
        g.Table().SetFiltered(!model.filtered);
        model.filtered = !model.filtered;
        if (model.filtered) {
          for (auto& [id, shown] : model.shown) shown = model.Asks(id, g.modulus);
        }
      } else if (what == 2) {
        g.modulus = 2 + static_cast<int>(random() % 4);
        if (random() % 2) {
          g.Table().Refresh();
          if (model.filtered) {
            for (auto& [id, shown] : model.shown) shown = model.Asks(id, g.modulus);
          }
        }
      } else if (what <= 5 && !view.empty()) {
        const int id = any(view);
        g.Table().GotoBookmark(g.At(id));
        const bool on = random() % 3 != 0;
        g.List().SetCurrentRowSelected(on);
        if (on) {
          model.selected.insert(id);
        } else {
          model.selected.erase(id);
        }
      } else if (what == 6) {
        g.List().SelectAll();
        model.selected.insert(view.begin(), view.end());
      } else if (what == 7) {
        g.List().Invert();
        for (const int id : view) {
          if (!model.selected.erase(id)) model.selected.insert(id);
        }
      } else if (what == 8 && !view.empty()) {
        const int a = any(view);
        const int b = any(view);
        const bool on = random() % 3 != 0;
        g.List().SelectRange(g.At(a), g.At(b), on);
        const auto pa = std::ranges::find(view, a) - view.begin();
        const auto pb = std::ranges::find(view, b) - view.begin();
        for (auto p = std::min(pa, pb); p <= std::max(pa, pb); ++p) {
          if (on) {
            model.selected.insert(view[static_cast<std::size_t>(p)]);
          } else {
            model.selected.erase(view[static_cast<std::size_t>(p)]);
          }
        }
      } else if (what == 9) {
        const int group = static_cast<int>(random() % 7);
        const std::u16string name = ViewGrid::Group(group);
        const int added = g.List().SelectWhere("nombre", name, {});
        int expected = 0;
        for (const int id : view) {
          if (model.names.at(id) == "g" + std::string(1, static_cast<char>('0' + group))) {
            expected += model.selected.insert(id).second ? 1 : 0;
          }
        }
        EXPECT_EQ(added, expected);
      } else if (what == 10) {
        if (random() % 4 == 0) {
          g.List().ClearAll();
          model.selected.clear();
        } else {
          g.List().Clear();
          for (const int id : view) model.selected.erase(id);
        }
      } else if (what == 11 && random() % 4 == 0) {
        g.List().Delete();
        for (const int id : model.Listed()) {
          gone.insert(id);
          model.names.erase(id);
          model.shown.erase(id);
          model.selected.erase(id);
        }
      } else if (what == 12) {
        // A record deleted, shown or hidden, by the data set.
        const int id = any(all);
        const std::int64_t order = g.Order(id);
        g.Table().DeleteRecords({&order, 1});
        gone.insert(id);
        model.names.erase(id);
        model.shown.erase(id);
        model.selected.erase(id);
      } else if (what == 13 && !view.empty()) {
        // An edit that hides or shows its record as the filter sees it now.
        const int id = any(view);
        g.Table().GotoBookmark(g.At(id));
        g.Table().Edit();
        const bool hide = random() % 2 == 0;
        const std::string name =
            hide ? "hide" : "g" + std::string(1, static_cast<char>('0' + id % 7));
        g.Table().FieldByName("nombre").SetAsString(name);
        g.Table().Post();
        model.names[id] = name;
        model.shown[id] = model.Asks(id, g.modulus);
      } else if (what == 14 && depth < 2) {
        g.Table().DisableControls();
        ++depth;
      } else if (what >= 15 && depth > 0) {
        g.Table().EnableControls();
        --depth;
      }
      if (depth > 0) deleted_in_bracket.insert(gone.begin(), gone.end());
      // Counted, listed in view order, and found.
      const std::vector<int> listed = model.Listed();
      ASSERT_EQ(g.List().Count(), static_cast<int>(listed.size()));
      ASSERT_EQ(g.List().HiddenCount(), model.Hidden());
      if (step % 7 == 0) {
        std::vector<int> walked;
        for (const platform::TBookmark& b : g.List()) walked.push_back(g.IdOf(b));
        ASSERT_EQ(walked, listed);
        for (std::size_t i = 0; i < listed.size(); i += 5) {
          ASSERT_EQ(g.IdOf(g.List()[static_cast<int>(i)]), listed[i]);
          int index = -1;
          EXPECT_TRUE(g.List().Find(g.At(listed[i]), index));
          EXPECT_EQ(index, static_cast<int>(i));
        }
      }
      // Heard: once for the net change of what is listed, in runs consecutive in the view.
      if (depth > 0) {
        ASSERT_EQ(g.events, 0);
        continue;
      }
      const Ids after = model.ListedSet();
      const Ids before = bracket_before;
      ASSERT_EQ(g.events, before == after ? 0 : 1) << "operation " << what;
      if (g.events == 1 && what <= 13 && bracket_before == listed_before) {
        // Not merged: the reason is this step's.
        const auto reason = what <= 2 || what == 13    ? platform::scViewChanged
                            : what == 11 || what == 12 ? platform::scRecordsDeleted
                                                       : platform::scSelection;
        EXPECT_EQ(g.reasons, platform::TSelectionChangeReasons{reason}) << "operation " << what;
      }
      if (g.events == 1) {
        Ids added;
        Ids removed;
        // The records deleted since the change began: in the bracket, and by this step.
        Ids all_gone = deleted_in_bracket;
        all_gone.insert(gone.begin(), gone.end());
        TakeRuns(g.heard.back().added, model, Minus(after, before), {}, added);
        TakeRuns(g.heard.back().removed, model, Minus(before, after), all_gone, removed);
        EXPECT_EQ(added, Minus(after, before));
        EXPECT_EQ(removed, Minus(before, after));
      }
      g.events = 0;
      g.heard.clear();
      deleted_in_bracket.clear();
      if (HasFailure()) return;
    }
  }
}

}  // namespace view_selection
}  // namespace
