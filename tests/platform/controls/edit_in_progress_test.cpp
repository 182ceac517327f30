// The data set's promise with an edit in progress: every operation that posts the edit, made to
// run out of memory at each of its allocations in turn, leaves the edit unposted and the
// records, the view, the current record and the grid's selection as they were, and its grid
// hears nothing; the first run in which no allocation fails does what the same operation does
// with memory to spare, the post included.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/selection_snapshot.h"
#include "tests/support/tables.h"

namespace {
namespace edit_in_progress {  // apart from the other tests of the binary, built as one unit

using platform::TDataSet;
using platform::TMemTable;

enum class View { kRecordOrder, kSorted, kSortedAndFiltered };

// Records 1 a ... 6 f with 2 and 5 selected, in `view` (by name; filtered, id 6 hidden), and
// record 3 being edited to the name "zz" (which moves it to the end of a view by name).
class Editing {
 public:
  explicit Editing(View view)
      : table_(test_support::MakeTable(
            {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}, {6, u"f"}})) {
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    grid_.SetOnSelectionChange([this](platform::TDBGrid&, const platform::TSelectionChange& c) {
      test_support::FailAllocation(0);  // what the handler itself allocates is not under test
      heard.push_back(std::to_string(c.added.size()) + " added, " +
                      std::to_string(c.removed.size()) + " removed");
    });
    if (view != View::kRecordOrder) table_->SetIndexFieldNames("nombre");
    if (view == View::kSortedAndFiltered) {
      table_->SetOnFilterRecord(
          [](TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() != 6; });
      table_->SetFiltered(true);
    }
    for (const int id : {2, 5}) {
      table_->Locate("id", id, {});
      grid_.SelectedRows().SetCurrentRowSelected(true);
    }
    table_->Locate("id", 3, {});
    table_->Edit();
    table_->FieldByName("nombre").SetAsString("zz");
    heard.clear();
  }

  TMemTable& Table() { return *table_; }
  platform::TBookmarkList& Selection() { return grid_.SelectedRows(); }
  std::vector<std::string> Seen() { return test_support::Snapshot(*table_, grid_.SelectedRows()); }

  std::vector<std::string> heard;

 private:
  std::unique_ptr<TMemTable> table_;
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

struct Operation {
  const char* name;
  std::function<void(Editing&)> run;
};

// Each operation that posts an edit in progress (Delete of the record being edited drops it).
const Operation kOperations[] = {
    {"First", [](Editing& e) { e.Table().First(); }},
    {"Next", [](Editing& e) { e.Table().Next(); }},
    {"Prior", [](Editing& e) { e.Table().Prior(); }},
    {"Last", [](Editing& e) { e.Table().Last(); }},
    {"GotoBookmark",
     [](Editing& e) { e.Table().GotoBookmark(e.Table().BookmarkAt(e.Table().View().OrderAt(0))); }},
    {"Locate of another record", [](Editing& e) { e.Table().Locate("id", 4, {}); }},
    {"Locate of the edit's new value", [](Editing& e) { e.Table().Locate("nombre", "zz", {}); }},
    {"Locate of a key no record has", [](Editing& e) { e.Table().Locate("id", 99, {}); }},
    {"LocateAll",
     [](Editing& e) { e.Table().LocateAll("nombre", {{"z"}}, {platform::loPartialKey}); }},
    {"SelectWhere of the edit's new value",
     [](Editing& e) { e.Selection().SelectWhere("nombre", "zz", {}); }},
    {"SelectWhere of its old value",
     [](Editing& e) { e.Selection().SelectWhere("nombre", "c", {}); }},
    {"SelectWhere of other records",
     [](Editing& e) { e.Selection().SelectWhere("nombre", "d", {platform::loPartialKey}); }},
    {"AppendRecord",
     [](Editing& e) {
       e.Table().AppendRecord({7, u"g"});
     }},
    {"DeleteRecords of another record",
     [](Editing& e) {
       const std::int64_t order = e.Table().View().OrderAt(0);
       e.Table().DeleteRecords({&order, 1});
     }},
    {"Delete of the record being edited", [](Editing& e) { e.Table().Delete(); }},
    {"Delete of the selection", [](Editing& e) { e.Selection().Delete(); }},
    {"SetIndexFieldNames", [](Editing& e) { e.Table().SetIndexFieldNames("id:D"); }},
    {"SetFiltered", [](Editing& e) { e.Table().SetFiltered(!e.Table().Filtered()); }},
    {"SetOnFilterRecord",
     [](Editing& e) {
       e.Table().SetOnFilterRecord(
           [](TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() != 4; });
     }},
    {"Refresh", [](Editing& e) { e.Table().Refresh(); }},
    {"Post", [](Editing& e) { e.Table().Post(); }},
};

TEST(EditInProgress, AnOperationOutOfMemoryLeavesItUnpostedAndEverythingAsItWas) {
  for (const View view : {View::kRecordOrder, View::kSorted, View::kSortedAndFiltered}) {
    for (const Operation& operation : kOperations) {
      SCOPED_TRACE(std::string(operation.name) + ", view " +
                   std::to_string(static_cast<int>(view)));
      Editing spared(view);
      operation.run(spared);
      const std::vector<std::string> done = spared.Seen();
      test_support::ForEachFailingAllocation([&](std::size_t nth) {
        Editing editing(view);
        const std::vector<std::string> before = editing.Seen();
        const auto run = test_support::RunFailingAllocation(nth, [&] { operation.run(editing); });
        if (run.raised) {
          EXPECT_EQ(editing.Seen(), before);
          EXPECT_EQ(editing.heard, std::vector<std::string>{});
        } else {
          EXPECT_EQ(editing.Seen(), done);
          EXPECT_EQ(editing.heard, spared.heard);
        }
        return run.failed;
      });
    }
  }
}

// The post comes first among the changes a delete makes; when it hides its record, the record
// after it becomes current, and that is the first after it that the delete leaves.
TEST(EditInProgress, ADeleteWhosePostHidesItsRecordSettlesPastTheRecordsDeleted) {
  auto table = test_support::MakeTable({{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}});
  platform::TField& name = table->FieldByName("nombre");
  table->SetOnFilterRecord([&name](TDataSet&, bool& accept) { accept = name.AsString() != "x"; });
  table->SetFiltered(true);
  table->Locate("id", 2, {});
  table->Edit();
  name.SetAsString("x");
  const std::int64_t orders[] = {2, 3};  // ids 3 and 4
  table->DeleteRecords(orders);
  EXPECT_EQ(table->State(), platform::dsBrowse);
  EXPECT_EQ(table->FieldByName("id").AsInteger(), 5);
  EXPECT_EQ(test_support::Snapshot(*table),
            (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "  1 a", "  2 x",
                                      "* 5 e", "view 0 4"}));
}

}  // namespace edit_in_progress
}  // namespace
