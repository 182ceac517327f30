// The grid and its selection list.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <span>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"
#include "tests/support/selection_steps.h"
#include "tests/support/tables.h"

namespace {

using platform::dgMultiSelect;
using platform::dgRowSelect;
using platform::TDBGridOptions;

// A grid bound to a table of four records with ids 1 to 4.
struct GridFixture {
  GridFixture()
      : table_(test_support::MakeTable({{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}})),
        other_table_(test_support::MakeTable({{1, u"a"}, {2, u"b"}, {3, u"c"}})) {
    source_.SetDataSet(table_.get());
    other_source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
  }

  platform::TBookmarkList& Selected() { return grid_.SelectedRows(); }
  void Select(int id) {
    table_->Locate("id", id, {});
    Selected().SetCurrentRowSelected(true);
  }
  // The ids of the selected rows, in the list's order, read with the current record put back
  // where it was, so that a check of it after this sees what the operation under test left.
  std::vector<int> SelectedIds() {
    const platform::TBookmark current = table_->GetBookmark();
    std::vector<int> ids;
    for (int i = 0; i < Selected().Count(); ++i) {
      table_->GotoBookmark(Selected()[i]);
      ids.push_back(table_->FieldByName("id").AsInteger());
    }
    table_->GotoBookmark(current);
    return ids;
  }

  std::unique_ptr<platform::TMemTable> table_;
  std::unique_ptr<platform::TMemTable> other_table_;
  platform::TDataSource source_;
  platform::TDataSource other_source_;
  platform::TDBGrid grid_;
};

class GridTest : public testing::Test, protected GridFixture {};

TEST(DBGrid, StartsUnconnectedWithTheDefaultOptions) {
  platform::TDBGrid grid;
  EXPECT_EQ(grid.DataSource(), nullptr);
  EXPECT_EQ(grid.Options(), platform::kDefaultGridOptions);
  EXPECT_FALSE(grid.Options().Contains(dgMultiSelect));
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
  EXPECT_FALSE(grid.SelectedRows().CurrentRowSelected());
}

TEST_F(GridTest, KeepsTheSelectionInRecordOrderWithoutRepeats) {
  Select(3);
  Select(1);
  Select(4);
  Select(1);
  EXPECT_EQ(SelectedIds(), (std::vector<int>{1, 3, 4}));
  table_->Locate("id", 3, {});
  EXPECT_TRUE(Selected().CurrentRowSelected());
  Selected().SetCurrentRowSelected(false);
  EXPECT_FALSE(Selected().CurrentRowSelected());
  Selected().SetCurrentRowSelected(false);  // not selected: nothing to take out
  EXPECT_EQ(SelectedIds(), (std::vector<int>{1, 4}));
  int index = -1;
  table_->Locate("id", 3, {});
  EXPECT_FALSE(Selected().Find(table_->GetBookmark(), index));
  EXPECT_EQ(index, 1);  // where record 3 would go
  Selected().Clear();
  EXPECT_EQ(Selected().Count(), 0);
}

TEST_F(GridTest, IndexingOutsideTheListRaisesEListError) {
  Select(2);
  for (const int index : {-1, 1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_RAISE(static_cast<void>(Selected()[index]), EListError,
                 "List index out of bounds (" + std::to_string(index) + "); the list holds 1 item");
  }
  EXPECT_EQ(Selected().Items(0), Selected()[0]);
}

TEST_F(GridTest, SelectingNeedsAnActiveLinkAndACurrentRecord) {
  table_->Close();
  EXPECT_THROW(Selected().SetCurrentRowSelected(true), platform::EDatabaseError);
  EXPECT_NO_THROW(Selected().SetCurrentRowSelected(false));
  table_->CreateDataSet();  // open and empty: no current record, nothing to select
  Selected().SetCurrentRowSelected(true);
  EXPECT_EQ(Selected().Count(), 0);

  platform::TDBGrid unconnected;
  EXPECT_THROW(unconnected.SelectedRows().SetCurrentRowSelected(true), platform::EDatabaseError);
}

TEST_F(GridTest, TheSelectionEmptiesWhenItsBookmarksCanNoLongerBeUsed) {
  struct Case {
    const char* name;
    std::function<void(GridFixture&)> change;
    int left;
  };
  const Case cases[] = {
      {"adding options keeps it",
       [](GridFixture& t) { t.grid_.SetOptions(t.grid_.Options() + TDBGridOptions{dgRowSelect}); },
       2},
      {"connecting the same data source keeps it",
       [](GridFixture& t) { t.grid_.SetDataSource(&t.source_); }, 2},
      {"serving the same data set again keeps it",
       [](GridFixture& t) { t.source_.SetDataSet(t.table_.get()); }, 2},
      {"taking away multi-select", [](GridFixture& t) { t.grid_.SetOptions(TDBGridOptions{}); }, 0},
      {"connecting another data source",
       [](GridFixture& t) { t.grid_.SetDataSource(&t.other_source_); }, 0},
      {"disconnecting", [](GridFixture& t) { t.grid_.SetDataSource(nullptr); }, 0},
      {"closing the table", [](GridFixture& t) { t.table_->Close(); }, 0},
      {"the data source serving nothing", [](GridFixture& t) { t.source_.SetDataSet(nullptr); }, 0},
      {"the data source serving another open table",
       [](GridFixture& t) { t.source_.SetDataSet(t.other_table_.get()); }, 0},
      {"the data source serving another, closed table",
       [](GridFixture& t) {
         t.other_table_->Close();
         t.source_.SetDataSet(t.other_table_.get());
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridFixture t;
    t.grid_.SetOptions(t.grid_.Options() + TDBGridOptions{dgMultiSelect});
    t.Select(1);
    t.Select(2);
    c.change(t);
    EXPECT_EQ(t.Selected().Count(), c.left);
    if (c.left == 0 && t.grid_.DataSource() != nullptr && t.grid_.DataSource()->DataSet() &&
        t.grid_.DataSource()->DataSet()->Active()) {
      // What the grid now follows can be marked as usual.
      EXPECT_FALSE(t.Selected().CurrentRowSelected());
      t.Selected().SetCurrentRowSelected(true);
      EXPECT_EQ(t.Selected().Count(), 1);
      EXPECT_NO_THROW(t.grid_.DataSource()->DataSet()->GotoBookmark(t.Selected()[0]));
    }
  }
}

// A deleted record leaves the selection at once, controls disabled or not, so that Count, Items
// and Find never hand out a bookmark the table refuses; the others keep naming their records.
TEST_F(GridTest, ADeletedRecordLeavesTheSelectionAtOnce) {
  grid_.SetOptions(grid_.Options() + TDBGridOptions{dgRowSelect, dgMultiSelect});
  for (const int id : {1, 2, 3, 4}) Select(id);
  table_->Locate("id", 2, {});
  const platform::TBookmark second = table_->GetBookmark();
  table_->Delete();
  EXPECT_EQ(SelectedIds(), (std::vector<int>{1, 3, 4}));
  table_->DisableControls();
  table_->Locate("id", 4, {});
  table_->Delete();
  EXPECT_EQ(Selected().Count(), 2);
  int index = -1;
  EXPECT_THROW(Selected().Find(second, index), platform::EDatabaseError);
  table_->EnableControls();
  EXPECT_EQ(SelectedIds(), (std::vector<int>{1, 3}));
  // The last record deleted, the one before it is current, and selected.
  EXPECT_EQ(table_->FieldByName("id").AsInteger(), 3);
  EXPECT_TRUE(Selected().CurrentRowSelected());
}

// A link told of a delete after the grid's may change the selection in between (here, marking
// the record about to go): the list still lets go of every record deleted.
TEST_F(GridTest, ASelectionChangedWhileADeleteIsUnderWayStillForgetsTheRecord) {
  class MarkingLink final : public platform::TDataLink {
   public:
    std::function<void()> on_deleting;

   protected:
    void RecordsDeleting(std::span<const std::int64_t>) override { on_deleting(); }
  };
  grid_.SetOptions(grid_.Options() + TDBGridOptions{dgMultiSelect});
  Select(1);
  MarkingLink link;
  link.SetDataSource(&source_);  // after the grid's link, so told after it
  link.on_deleting = [&] { Selected().SetCurrentRowSelected(true); };
  table_->Locate("id", 2, {});
  table_->Delete();
  EXPECT_EQ(Selected().Count(), 1);
  EXPECT_EQ(SelectedIds(), (std::vector<int>{1}));
}

TEST_F(GridTest, FindRefusesAnotherTablesBookmarkWhetherOrNotTheListIsEmpty) {
  const platform::TBookmark foreign = other_table_->GetBookmark();
  const std::string refusal =
      "Invalid bookmark: it belongs to another data set or to an earlier opening of this one";
  int index = -1;
  EXPECT_RAISE(Selected().Find(foreign, index), EDatabaseError, refusal);
  Select(2);
  EXPECT_RAISE(Selected().Find(foreign, index), EDatabaseError, refusal);
  EXPECT_FALSE(Selected().Find(platform::TBookmark(), index));  // empty names no record
  EXPECT_EQ(index, 0);
}

TEST_F(GridTest, ItemsAreCopiesThatOutliveChangesToTheList) {
  static_assert(std::is_same_v<decltype(Selected().Items(0)), platform::TBookmark>);
  static_assert(std::is_same_v<decltype(Selected()[0]), platform::TBookmark>);
  Select(4);
  const platform::TBookmark kept = Selected().Items(0);
  for (const int id : {1, 2, 3}) Select(id);  // each goes before 4 in the list
  EXPECT_EQ(Selected().Items(3), kept);       // the same record's, listed last now
  Selected().Clear();
  table_->GotoBookmark(kept);  // a value: it names record 4 with the list emptied
  EXPECT_EQ(table_->FieldByName("id").AsInteger(), 4);
}

// Marks and unmarks over a few hundred records, checked against a std::set of record numbers:
// the count and CurrentRowSelected after every step, and every so often the whole list (sorted,
// without repeats, equal to the model), read in order through Items or by range-for. The marks
// come in random order, in runs in record order and in runs in reverse. Fixed seed. Records
// next to one another by BookmarkOrder (one chunk, its kind changing with the marks), and
// records 300 orders apart (two chunks).
class BookmarkListModel : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Spreads, BookmarkListModel, testing::Values(1, 300));

TEST_P(BookmarkListModel, MatchesASetUnderMarksAndUnmarksInAnyOrder) {
  constexpr int kRecords = 300;
  constexpr unsigned kSeed = 20261215;
  std::vector<std::pair<int, std::u16string>> rows;
  for (int id = 1; id <= kRecords; ++id) rows.emplace_back(id, u"r");
  auto table = test_support::SpreadTable(rows, GetParam());
  platform::TDataSource source;
  source.SetDataSet(table.get());
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  platform::TBookmarkList& list = grid.SelectedRows();

  test_support::SelectionSteps steps(kSeed, {test_support::SelectionSteps::Op::kMark});
  std::set<int> existing;
  for (int id = 1; id <= kRecords; ++id) existing.insert(id);
  std::set<int> model;
  for (int step_number = 0; step_number < 6000; ++step_number) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " step " + std::to_string(step_number));
    if (step_number % 1000 == 0) {  // each kind of stretch also starts from an empty list
      list.Clear();
      model.clear();
    }
    const test_support::SelectionSteps::Step step = steps.Next(existing);
    const bool select = step.on;
    table->Locate("id", step.a, {});
    list.SetCurrentRowSelected(select);
    if (select) {
      model.insert(step.a);
    } else {
      model.erase(step.a);
    }
    ASSERT_EQ(list.CurrentRowSelected(), select);
    ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
    if (steps.Below(40) != 0) continue;
    // Read through Items or, every other time, by range-for.
    std::vector<int> listed;
    const auto take = [&](const platform::TBookmark& bookmark) {
      table->GotoBookmark(bookmark);
      listed.push_back(table->FieldByName("id").AsInteger());
    };
    if (steps.Below(2) == 0) {
      for (int i = 0; i < list.Count(); ++i) {
        ASSERT_TRUE(i == 0 || table->CompareBookmarks(list[i - 1], list[i]) < 0);
        take(list[i]);
      }
    } else {
      for (const platform::TBookmark& bookmark : list) take(bookmark);
    }
    ASSERT_EQ(listed, std::vector<int>(model.begin(), model.end()));
  }
}

// The grid, its data source and its table may be freed in any order.
TEST(FreeingOrder, AnyOrderLeavesNoDanglingReference) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    auto table = test_support::MakeTable({{1, u"Ana"}, {2, u"Belen"}});
    auto source = std::make_unique<platform::TDataSource>();
    auto grid = std::make_unique<platform::TDBGrid>();
    source->SetDataSet(table.get());
    grid->SetDataSource(source.get());
    grid->SelectedRows().SetCurrentRowSelected(true);
    for (const int which : order) {
      switch (which) {
        case 0:
          platform::Free(table);
          break;
        case 1:
          platform::Free(source);
          break;
        case 2:
          platform::Free(grid);
          break;
      }
      if (grid) {
        EXPECT_EQ(grid->SelectedRows().Count(), table && source ? 1 : 0);
        EXPECT_EQ(grid->DataSource(), source.get());
        EXPECT_EQ(grid->SelectedRows().CurrentRowSelected(), table && source);
      }
      if (source) {
        EXPECT_EQ(source->DataSet(), table.get());
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
