// The progress handler of a data set's long operations: each operation tells it from 0 done to
// every unit done, and a handler that raises at any one of its calls refuses the operation,
// which then changes nothing, an edit in progress and the grid's selection included; the first
// run whose handler lets every call pass does the operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/refused_progress.h"
#include "tests/support/selection_snapshot.h"
#include "tests/support/tables.h"

namespace {
namespace progress {  // apart from the other tests of the binary, built as one unit

using platform::TDataSet;
using test_support::Calls;
using test_support::ExpectWholeRun;
using test_support::RefusedAtEachCall;

constexpr int kRows = 70'000;  // enough for calls between the first and the last

// A grid over kRows records (ids shuffled, names of random letters), a few of them selected.
class Large {
 public:
  Large() : table_(test_support::MakeTable({})) {
    std::mt19937 random(3);
    std::vector<int> ids(kRows);
    for (int i = 0; i < kRows; ++i) ids[static_cast<std::size_t>(i)] = i;
    std::shuffle(ids.begin(), ids.end(), random);
    for (const int id : ids) {
      std::u16string name;
      for (int c = 0; c < 10; ++c) name += static_cast<char16_t>(u'a' + random() % 4);
      table_->AppendRecord({id, name});
    }
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    for (const int id : {5, 7, 100, 60'000}) {
      table_->Locate("id", id, {});
      grid_.SelectedRows().SetCurrentRowSelected(true);
    }
    table_->First();
  }
  platform::TMemTable& Table() { return *table_; }
  platform::TBookmarkList& Selection() { return grid_.SelectedRows(); }
  std::function<std::vector<std::string>()> Snapshot() {
    return [this] { return test_support::Snapshot(*table_, grid_.SelectedRows()); };
  }
  // Record `id` being edited to the name "zz".
  void Edit(int id) {
    table_->Locate("id", id, {});
    table_->Edit();
    table_->FieldByName("nombre").SetAsString("zz");
  }

 private:
  std::unique_ptr<platform::TMemTable> table_;
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

void AcceptEvenIds(TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() % 2 == 0; }

TEST(Progress, EachChangeOfTheViewIsRefusedAtEveryCallAndThenDone) {
  struct Case {
    const char* name;
    std::function<void(Large&)> before;  // not under test
    std::function<void(Large&)> operation;
    std::int64_t units;   // a record
    bool sorted = false;  // so that the edit's post sorts anew too
  };
  const std::vector<Case> cases = {
      {"sort by a text", {}, [](Large& l) { l.Table().SetIndexFieldNames("nombre"); }, 3},
      {"sort by an integer, descending",
       {},
       [](Large& l) { l.Table().SetIndexFieldNames("id:D"); },
       3},
      {"sort by two fields", {}, [](Large& l) { l.Table().SetIndexFieldNames("nombre;id"); }, 3},
      {"filter on", [](Large& l) { l.Table().SetOnFilterRecord(AcceptEvenIds); },
       [](Large& l) { l.Table().SetFiltered(true); }, 1},
      {"filter on under a sort",
       [](Large& l) {
         l.Table().SetIndexFieldNames("nombre");
         l.Table().SetOnFilterRecord(AcceptEvenIds);
       },
       [](Large& l) { l.Table().SetFiltered(true); }, 1, true},
      {"a handler set while filtered", [](Large& l) { l.Table().SetFiltered(true); },
       [](Large& l) { l.Table().SetOnFilterRecord(AcceptEvenIds); }, 1},
      {"refresh while filtered",
       [](Large& l) {
         l.Table().SetOnFilterRecord(AcceptEvenIds);
         l.Table().SetFiltered(true);
       },
       [](Large& l) { l.Table().Refresh(); }, 1},
  };
  for (const Case& c : cases) {
    for (const bool editing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (editing ? ", editing" : ""));
      Large large;
      if (c.before) c.before(large);
      if (editing) large.Edit(60'000);
      const std::int64_t units = c.units + (editing && c.sorted ? 3 : 0);
      const std::int64_t total = units * kRows;  // every record, shown or not
      const Calls calls = RefusedAtEachCall(
          large.Table(), [&] { c.operation(large); }, large.Snapshot());
      ExpectWholeRun(calls, total);
      EXPECT_EQ(large.Table().State(), platform::dsBrowse) << "done, the edit posted with it";
    }
  }
}

TEST(Progress, TheSelectionsDeleteIsRefusedAtEveryCallAndThenDone) {
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing another record" : "browsing");
    Large large;
    large.Selection().SelectAll();
    if (editing) {
      large.Table().SetOnFilterRecord(AcceptEvenIds);
      large.Table().SetFiltered(true);
      large.Selection().ClearAll();
      large.Table().Locate("id", 2, {});
      large.Selection().SetCurrentRowSelected(true);
      large.Table().Locate("id", 4, {});
      large.Selection().SetCurrentRowSelected(true);
      large.Edit(6);
    }
    const int selected = large.Selection().Count();
    const Calls calls = RefusedAtEachCall(
        large.Table(), [&] { large.Selection().Delete(); }, large.Snapshot());
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls.front(), std::make_pair(std::int64_t{0}, std::int64_t{selected}));
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t{selected}, std::int64_t{selected}));
    EXPECT_EQ(large.Selection().Count(), 0);
  }
}

TEST(Progress, WorkWithNothingToCountCallsNoHandler) {
  Large large;
  large.Table().SetIndexFieldNames("nombre");
  large.Table().SetOnFilterRecord(AcceptEvenIds);
  large.Table().SetFiltered(true);
  int calls = 0;
  large.Table().SetOnProgress([&](std::int64_t, std::int64_t) { ++calls; });
  large.Table().SetFiltered(false);            // the order kept: every record shown in place
  large.Table().SetOnFilterRecord({});         // unfiltered: only kept
  large.Table().Refresh();                     // unfiltered: nothing
  large.Table().SetIndexFieldNames("nombre");  // in force already
  large.Table().DeleteRecords({});
  EXPECT_EQ(calls, 0);
}

}  // namespace progress
}  // namespace
