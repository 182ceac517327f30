// The grid selection and report steps, on the sample table, with the rows chosen by each test.

#include "app/grid_selection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/sample_table.h"
#include "tests/support/capture_sink.h"
#include "tests/support/journaling_components.h"

namespace {

using test_support::CaptureSink;
using test_support::Journal;
using Events = std::vector<std::string>;

// Marks rows of the sample table through a bound grid, reports them, and checks the text written
// along with what the controls hear meanwhile. The fixture builds the table, source and grid, and
// adds a link of its own to the same source. Output lines and the link's events go into one
// journal, which lets a test check the order between them. The tests mark rows by id, run the
// report, and then look at the sink's text, the journal and whether the controls are still
// disabled.
class GridSelectionTest : public testing::Test {
 protected:
  GridSelectionTest() : output_(sink_), link_(journal_) {
    sink_.on_write = [this](std::string_view line) { journal_.Add("out " + std::string(line)); };
    objects_.MemTable = std::make_unique<platform::TMemTable>();
    objects_.Source = std::make_unique<platform::TDataSource>();
    objects_.Grid = std::make_unique<platform::TDBGrid>();
    app::SetUpSampleTable(*objects_.MemTable);
    app::BindGrid(objects_);
    // The link joins last, when the table is already set up and bound, so its journal starts with
    // "link active" and holds no events of the setup.
    link_.SetDataSource(objects_.Source.get());
  }

  std::string ReportOf(std::initializer_list<int> ids) {
    // Marks add up: {2, 4} leaves both rows selected when the report runs.
    for (const int id : ids) app::SelectRowWithId(objects_, id);
    app::ReportSelection(objects_, output_);
    return sink_.Text();
  }

  Journal journal_;
  CaptureSink sink_;
  platform::TextOutput output_;
  app::ProgramObjects objects_;
  // Declared last and so destroyed first, while the source it is attached to and the journal it
  // writes to still exist.
  test_support::JournalingLink link_;
};

TEST_F(GridSelectionTest, BindingAddsRowAndMultiSelectToTheGridsOptions) {
  const platform::TDBGridOptions added{platform::dgRowSelect, platform::dgMultiSelect};
  // The whole set is compared, so a default option lost in the binding fails the test as much as a
  // missing new one.
  EXPECT_EQ(objects_.Grid->Options(), platform::kDefaultGridOptions + added);
  EXPECT_EQ(objects_.Source->DataSet(), objects_.MemTable.get());
  EXPECT_EQ(objects_.Grid->DataSource(), objects_.Source.get());
}

TEST_F(GridSelectionTest, ReportListsRowsInRecordOrderWhateverTheMarkingOrder) {
  struct Case {
    const char* name;
    // The lists are initialized in place inside `cases`, so their backing arrays live as long as
    // it does; a list copied out of a shorter-lived Case would dangle.
    std::initializer_list<int> ids;
    const char* report;
  };
  // For {3, 3} the second mark does not toggle the first off, and the count is 1. For {2, 99} no
  // record has id 99, so the mark falls on row 2 again and the count stays 1.
  const Case cases[] = {
      {"2 then 4",
       {2, 4},
       "SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\nRow 1 ID: 4 Nombre: David\n"},
      {"4 then 2",
       {4, 2},
       "SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\nRow 1 ID: 4 Nombre: David\n"},
      {"the same row twice", {3, 3}, "SelectedRows Count: 1\nRow 0 ID: 3 Nombre: Carlos\n"},
      {"a key not found after 2 marks 2 again",
       {2, 99},
       "SelectedRows Count: 1\nRow 0 ID: 2 Nombre: Belen\n"},
      {"all four, last first",
       {4, 3, 2, 1},
       "SelectedRows Count: 4\nRow 0 ID: 1 Nombre: Ana\nRow 1 ID: 2 Nombre: Belen\n"
       "Row 2 ID: 3 Nombre: Carlos\nRow 3 ID: 4 Nombre: David\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one grid, so marks left by the case before would be counted in this one.
    objects_.Grid->SelectedRows().Clear();
    CaptureSink sink;
    platform::TextOutput output(sink);
    for (const int id : c.ids) app::SelectRowWithId(objects_, id);
    app::ReportSelection(objects_, output);
    EXPECT_EQ(sink.Text(), c.report);
  }
}

// The walk moves the table from record to record with the controls disabled: the grid hears
// nothing of it, and is told once to refresh when it is over.
TEST_F(GridSelectionTest, TheWalkReachesNoControlAndEndsWithOneRefresh) {
  EXPECT_EQ(ReportOf({2, 4}),
            "SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\n"
            "Row 1 ID: 4 Nombre: David\n");
  // Marking the rows may reach the link too, so the comparison starts at the count line. Were that
  // line absent, the list would be empty and the check below would fail.
  const Events after_count_line(
      std::find(journal_.Events().begin(), journal_.Events().end(), "out SelectedRows Count: 2\n"),
      journal_.Events().end());
  EXPECT_EQ(after_count_line,
            Events({"out SelectedRows Count: 2\n", "out Row 0 ID: 2 Nombre: Belen\n",
                    "out Row 1 ID: 4 Nombre: David\n", "link changed"}));
  EXPECT_FALSE(objects_.MemTable->ControlsDisabled());
}

TEST_F(GridSelectionTest, AnEmptySelectionStillSuspendsAndResumesTheControlsOnce) {
  EXPECT_EQ(ReportOf({}), "SelectedRows Count: 0\n");
  // "link active" dates from the fixture attaching its link; the report itself adds only the other
  // two entries.
  EXPECT_EQ(journal_.Only({"out ", "link "}),
            Events({"link active", "out SelectedRows Count: 0\n", "link changed"}));
  EXPECT_FALSE(objects_.MemTable->ControlsDisabled());
}

TEST_F(GridSelectionTest, TheControlsComeBackToTheSuspensionTheyHadBefore) {
  // Suspensions nest: the report's own makes two, and its end leaves one, so no refresh is sent
  // until the EnableControls below ends this one.
  objects_.MemTable->DisableControls();
  ReportOf({2});
  EXPECT_TRUE(objects_.MemTable->ControlsDisabled());  // still the caller's suspension
  EXPECT_EQ(journal_.Only({"link changed"}), Events{});
  objects_.MemTable->EnableControls();
  EXPECT_EQ(journal_.Only({"link changed"}), Events{"link changed"});
}

TEST_F(GridSelectionTest, AFailedRowLineLeavesTheLinesBeforeItAndReenablesTheControls) {
  app::SelectRowWithId(objects_, 2);
  app::SelectRowWithId(objects_, 4);
  // Writes count from 1, one to a line: the count line, Row 0, then Row 1, which is the one
  // refused.
  sink_.FailWrite(3);
  EXPECT_THROW(app::ReportSelection(objects_, output_), platform::EInOutError);
  EXPECT_EQ(sink_.Text(), "SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\n");
  EXPECT_FALSE(objects_.MemTable->ControlsDisabled());
}

TEST_F(GridSelectionTest, AFailedCountLineLeavesTheControlsEnabledAndWritesNoRow) {
  app::SelectRowWithId(objects_, 2);
  sink_.FailWrite(1);
  EXPECT_THROW(app::ReportSelection(objects_, output_), platform::EInOutError);
  EXPECT_EQ(sink_.Text(), "");
  EXPECT_FALSE(objects_.MemTable->ControlsDisabled());
  // The count line goes out before the controls are suspended, so its failure leaves no suspension
  // to end and no refresh to send.
  EXPECT_EQ(journal_.Only({"link changed"}), Events{});
}

// When the walk fails and the refresh at its end fails too, the walk's failure is the one that
// travels on: it is the cause.
TEST_F(GridSelectionTest, AFailedWalkIsReportedEvenWhenTheRefreshAfterItFails) {
  class FailingRefresh final : public platform::TDataLink {
   protected:
    // The type differs from the EInOutError of the failed write, so the type caught below tells
    // which of the two failures travelled on.
    void DataSetChanged() override { throw platform::EDatabaseError("refresh failed"); }
  } failing;
  failing.SetDataSource(objects_.Source.get());
  app::SelectRowWithId(objects_, 2);
  // Write 2 is the line of Row 0, so the failure falls inside the walk, while the controls are
  // disabled.
  sink_.FailWrite(2);
  EXPECT_THROW(app::ReportSelection(objects_, output_), platform::EInOutError);
  EXPECT_FALSE(objects_.MemTable->ControlsDisabled());
}

}  // namespace
