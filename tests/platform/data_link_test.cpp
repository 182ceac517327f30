// Data sources and data links: when a link is active, what it is told, and how controls are
// suspended and resumed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/mem_table.h"
#include "tests/support/journaling_components.h"
#include "tests/support/tables.h"

namespace {

using test_support::Journal;
using test_support::JournalingLink;
using Events = std::vector<std::string>;

// Each test starts with two records and a link already connected through the source. The data set
// is attached before the link is, so the link hears a single activation.
class DataLinkTest : public testing::Test {
 protected:
  DataLinkTest() : table_(test_support::MakeTable({{1, u"Ana"}, {2, u"Belen"}})), link_(journal_) {
    source_.SetDataSet(table_.get());
    link_.SetDataSource(&source_);
  }

  // The events since the last call.
  Events Heard() {
    // Copies the part of the journal after seen_ and then moves seen_ to its end, so an event is
    // returned once. A test can call this just to drop what its setup caused.
    Events events(journal_.Events().begin() + static_cast<std::ptrdiff_t>(seen_),
                  journal_.Events().end());
    seen_ = journal_.Events().size();
    return events;
  }

  // Declared before link_, which is constructed with it, and so also destroyed after it.
  Journal journal_;
  std::size_t seen_ = 0;
  std::unique_ptr<platform::TMemTable> table_;
  platform::TDataSource source_;
  JournalingLink link_;
};

TEST_F(DataLinkTest, IsActiveWhileItsDataSourceServesAnOpenDataSet) {
  EXPECT_TRUE(link_.Active());
  EXPECT_EQ(link_.DataSet(), table_.get());
  EXPECT_EQ(Heard(), Events{"link active"});

  table_->Close();
  EXPECT_FALSE(link_.Active());
  table_->CreateDataSet();
  EXPECT_TRUE(link_.Active());
  source_.SetDataSet(nullptr);
  EXPECT_FALSE(link_.Active());
  source_.SetDataSet(table_.get());
  link_.SetDataSource(nullptr);
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(link_.DataSet(), nullptr);
  // One event for each step above: close, create, source without a data set, data set back, link
  // without a source.
  EXPECT_EQ(Heard(), Events({"link inactive", "link active", "link inactive", "link active",
                             "link inactive"}));
}

TEST_F(DataLinkTest, IsToldOfRecordMovesAndDataChanges) {
  // Drops the activation heard during setup.
  Heard();
  table_->First();
  table_->Next();
  table_->Locate("id", 1, {});
  // Going to the record that is already current still counts as a move, which makes the fourth
  // event.
  table_->GotoBookmark(table_->GetBookmark());
  EXPECT_EQ(Heard(), Events(4, "link scrolled"));
  table_->AppendRecord({3, u"Carlos"});
  // An append is told as one change of the data, with no separate scroll event for the new current
  // record.
  EXPECT_EQ(Heard(), Events{"link changed"});
  table_->Locate("id", 99, {});  // no match, no move
  EXPECT_EQ(Heard(), Events{});
}

TEST_F(DataLinkTest, EveryLinkOfEveryDataSourceIsTold) {
  platform::TDataSource second_source;
  second_source.SetDataSet(table_.get());
  JournalingLink second(journal_), third(journal_);
  second.SetDataSource(&source_);
  third.SetDataSource(&second_source);
  Heard();
  table_->First();
  // Two links share the first source and the third uses another source on the same table, so one
  // move is heard three times.
  EXPECT_EQ(Heard(), Events(3, "link scrolled"));
}

TEST_F(DataLinkTest, SuspendedControlsHearNothingUntilTheLastEnableThenRefreshOnce) {
  Heard();
  table_->DisableControls();
  // The calls nest: two disables need two enables. The move and the append made meanwhile are not
  // replayed but replaced by a single change event.
  table_->DisableControls();
  table_->First();
  table_->AppendRecord({3, u"Carlos"});
  table_->EnableControls();
  EXPECT_TRUE(table_->ControlsDisabled());
  EXPECT_EQ(Heard(), Events{});
  table_->EnableControls();
  EXPECT_FALSE(table_->ControlsDisabled());
  EXPECT_EQ(Heard(), Events{"link changed"});

  table_->EnableControls();  // one too many: changes nothing
  EXPECT_EQ(Heard(), Events{});
  table_->DisableControls();
  EXPECT_TRUE(table_->ControlsDisabled());  // the count did not go below zero
  table_->EnableControls();
  EXPECT_EQ(Heard(), Events{"link changed"});
}

// Suspension holds back moves and changes but not the loss of the data set, so a link does not go
// on believing it is active.
TEST_F(DataLinkTest, ClosingIsHeardEvenWhileControlsAreSuspended) {
  Heard();
  table_->DisableControls();
  table_->Close();
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(Heard(), Events{"link inactive"});
  table_->EnableControls();  // an inactive link is not told to refresh
  EXPECT_EQ(Heard(), Events{});
}

TEST_F(DataLinkTest, FreeingTheDataSetOrTheDataSourceMakesTheLinkInactive) {
  Heard();
  // Freeing the table detaches it from the source, which the link hears as going inactive.
  platform::Free(table_);
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(source_.DataSet(), nullptr);
  EXPECT_EQ(Heard(), Events{"link inactive"});

  auto other_source = std::make_unique<platform::TDataSource>();
  auto other_table = test_support::MakeTable({{1, u"Ana"}});
  other_source->SetDataSet(other_table.get());
  link_.SetDataSource(other_source.get());
  EXPECT_TRUE(link_.Active());
  // Destroys the source while its table is still open; the link must forget the source and not
  // keep a pointer to it.
  other_source.reset();
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(link_.DataSource(), nullptr);
}

// Table, data source and grid can be freed in any order; whatever is left is disconnected from
// what went. Under the address sanitizer a touch of freed memory fails the test.
TEST(FreeingOrder, AnyOrderLeavesNoDanglingReference) {
  // Must start sorted: std::next_permutation stops after the last arrangement in ascending order,
  // so only from 0, 1, 2 does the loop cover all six.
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
        // The selected row lasts only while both table and source exist. Free() leaves its pointer
        // empty, so the pointers themselves tell what is still there.
        EXPECT_EQ(grid->SelectedRows().Count(), table && source ? 1 : 0);
        EXPECT_EQ(grid->DataSource(), source.get());
        EXPECT_EQ(grid->SelectedRows().CurrentRowSelected(), table && source);
      }
      if (source) {
        // Null once the table is gone, since get() on the emptied pointer gives null.
        EXPECT_EQ(source->DataSet(), table.get());
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
