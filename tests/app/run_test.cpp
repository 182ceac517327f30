// The program's run frame: what it writes, the order it frees its objects in, and how failures
// on the way are reported.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/program.h"
#include "platform/runtime/exception.h"
#include "tests/support/capture_sink.h"
#include "tests/support/journaling_components.h"

namespace {

using platform::EDatabaseError;
using test_support::CaptureSink;
using test_support::Journal;
using test_support::JournalingFactory;
using test_support::JournalingMemTable;
using Events = std::vector<std::string>;

// Runs the whole program with objects that journal their freeing and a sink that captures its
// output, and checks the order of both and where a failure ends up. The harness gives the sink and
// the factory one journal, so lines and frees appear in the order they happened. Tests plant
// failures in the factory's hooks or the sink before the run, then compare the journal. Failures
// of the platform's exception family become a line of output; others escape, as does a failure to
// write that line.
const Events kFrees = {"freed Grid", "freed Source", "freed MemTable"};
const char* const kCountLine = "out SelectedRows Count: 2\n";
// "Row" counts the selected rows from 0, while "ID" is the record's own: records 2 and 4 are rows
// 0 and 1.
const char* const kRow0 = "out Row 0 ID: 2 Nombre: Belen\n";
const char* const kRow1 = "out Row 1 ID: 4 Nombre: David\n";

// `events` is taken by value, so appending to it leaves constants such as kFrees as they were.
Events Then(Events events, const Events& more) {
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

// A run of the program whose output lines and frees go into one journal.
struct RunHarness {
  RunHarness() : output_(sink_), factory_(journal_) {
    sink_.on_write = [this](std::string_view line) { journal_.Add("out " + std::string(line)); };
  }
  // The sink's callback captures `this`, so a copy's sink would go on writing into the journal of
  // the harness it was copied from.
  RunHarness(const RunHarness&) = delete;
  RunHarness& operator=(const RunHarness&) = delete;

  // The program has the factory make its objects during the run, so hooks have to be set before
  // this call.
  void RunProgram() { app::RunSelectionDemo(output_, factory_); }
  // The output lines and the frees, in the order they happened.
  Events OutputAndFrees() const { return journal_.Only({"out ", "freed "}); }

  // Declared first and so destroyed last, since the sink and the factory's objects add entries to
  // it.
  Journal journal_;
  CaptureSink sink_;
  platform::TextOutput output_;
  JournalingFactory factory_;
};

// The tests derive from this class, so protected inheritance lets them use the harness's members
// directly.
class RunTest : public testing::Test, protected RunHarness {};

TEST_F(RunTest, ReportsTheSelectionThenFreesGridSourceAndTable) {
  RunProgram();
  EXPECT_EQ(OutputAndFrees(), Then({kCountLine, kRow0, kRow1}, kFrees));
}

// Each failure is reported by one line after all three objects have been freed, grid first.
TEST(RunFrame, AFailureOnTheWayIsReportedAfterTheObjectsAreFreed) {
  struct Case {
    const char* name;
    std::function<void(JournalingFactory&, CaptureSink&)> inject;
    Events before_frees;  // the output written before the objects are freed
    const char* failure_line;
  };
  // An empty `before_frees` means the failure came before the report began. In the case of the
  // failing write, write 1 is the count line and write 2 is Row 0; the failure line, as write 3,
  // still gets out, because FailWrite refuses just the one write.
  const Case cases[] = {
      {"a field definition refused",
       [](JournalingFactory& f, CaptureSink&) {
         // The hook runs before the program adds its own definitions. Field names compare without
         // regard to case, so the planted "ID" makes the program's 'id' a duplicate.
         f.configure_table = [](JournalingMemTable& t) {
           t.FieldDefs().Add("ID", platform::ftInteger);
         };
       },
       {},
       "out Exception: EDatabaseError: Duplicate field name 'id'\n"},
      {"the table already open",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_table = [](JournalingMemTable& t) {
           // A name the program does not use, so the refusal comes from the table being open and
           // not from a duplicate.
           t.FieldDefs().Add("other", platform::ftInteger);
           t.CreateDataSet();
         };
       },
       {},
       "out Exception: EDatabaseError: Cannot add field definition 'id': the data set is open\n"},
      {"a value refused",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_table = [](JournalingMemTable& t) {
           t.before_append = [](int nth) {
             if (nth == 3) throw EDatabaseError("Value refused");
           };
         };
       },
       {},
       "out Exception: EDatabaseError: Value refused\n"},
      {"a failure with an empty message",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_table = [](JournalingMemTable& t) {
           // The failure line keeps its class name and the separator after it, even with nothing
           // to follow.
           t.before_append = [](int) { throw EDatabaseError(""); };
         };
       },
       {},
       "out Exception: EDatabaseError: \n"},
      {"a failure while freeing the grid",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_grid = [](test_support::JournalingGrid& g) {
           // The base class is thrown here, so the line reads "Exception" twice: its fixed start,
           // then the class name. All three frees are still expected, as a failure in one does not
           // stop the others.
           g.before_free = [] { throw platform::Exception("grid busy"); };
         };
       },
       {kCountLine, kRow0, kRow1},
       "out Exception: Exception: grid busy\n"},
      {"failures while freeing grid and source: the first is reported",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_grid = [](test_support::JournalingGrid& g) {
           // The grid is freed before the source, so its failure is the first and the one
           // reported.
           g.before_free = [] { throw EDatabaseError("grid busy"); };
         };
         f.configure_source = [](test_support::JournalingDataSource& s) {
           s.before_free = [] { throw EDatabaseError("source busy"); };
         };
       },
       {kCountLine, kRow0, kRow1},
       "out Exception: EDatabaseError: grid busy\n"},
      {"a failure while freeing the table after a failure: the first is reported",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_table = [](JournalingMemTable& t) {
           t.before_append = [](int) { throw EDatabaseError("Value refused"); };
           // By the time this is thrown the refused value is already the failure to report, so
           // "table busy" appears nowhere in the output.
           t.before_free = [] { throw EDatabaseError("table busy"); };
         };
       },
       {},
       "out Exception: EDatabaseError: Value refused\n"},
      {"a write failing after the count line",
       [](JournalingFactory&, CaptureSink& sink) { sink.FailWrite(2); },
       {kCountLine},
       "out Exception: EInOutError: Cannot write to the test output: No space left on device\n"},
      {"a bookmark refused during the walk",
       [](JournalingFactory& f, CaptureSink&) {
         f.configure_table = [](JournalingMemTable& t) {
           t.before_goto = [](int nth) {
             // The walk goes to one bookmark per selected row: the first lets Row 0 be written,
             // the second fails before Row 1.
             if (nth == 2) throw EDatabaseError("Invalid bookmark");
           };
         };
       },
       {kCountLine, kRow0},
       "out Exception: EDatabaseError: Invalid bookmark\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness for each case keeps hooks, journal entries and the count of writes from carrying
    // over to the next.
    RunHarness run;
    c.inject(run.factory_, run.sink_);

    // The program reports these failures itself and returns normally.
    EXPECT_NO_THROW(run.RunProgram());
    EXPECT_EQ(run.OutputAndFrees(), Then(Then(c.before_frees, kFrees), {c.failure_line}));
  }
}

TEST_F(RunTest, AFailureDuringTheWalkReenablesTheControlsBeforeTheObjectsAreFreed) {
  factory_.configure_table = [](JournalingMemTable& t) {
    t.before_goto = [](int nth) {
      if (nth == 2) throw EDatabaseError("Invalid bookmark");
    };
  };
  RunProgram();
  // The refresh that ends the suspension comes after the lines written and before the frees.
  const Events events = journal_.Only({"out ", "freed ", "link changed"});
  const Events expected = {kCountLine,
                           kRow0,
                           "link changed",
                           "freed Grid",
                           "freed Source",
                           "freed MemTable",
                           "out Exception: EDatabaseError: Invalid bookmark\n"};
  EXPECT_EQ(events, expected);
}

TEST_F(RunTest, AFailureOutsideTheExceptionFamilyEscapesAfterTheObjectsAreFreed) {
  factory_.configure_table = [](JournalingMemTable& t) {
    // std::runtime_error does not derive from platform::Exception, so no failure line is written;
    // the frees happen all the same.
    t.before_append = [](int) { throw std::runtime_error("not a platform failure"); };
  };
  EXPECT_THROW(RunProgram(), std::runtime_error);
  EXPECT_EQ(OutputAndFrees(), kFrees);
}

TEST_F(RunTest, AFailureWhileWritingTheFailureLineEscapes) {
  factory_.configure_table = [](JournalingMemTable& t) {
    t.before_append = [](int) { throw EDatabaseError("Value refused"); };
  };
  // The append fails before any output, so the first write is the failure line itself. Its
  // EInOutError escapes in place of the refused value's EDatabaseError.
  sink_.FailWrite(1);
  EXPECT_THROW(RunProgram(), platform::EInOutError);
  EXPECT_EQ(OutputAndFrees(), kFrees);
}

TEST_F(RunTest, AFailureWhileCreatingTheObjectsLeavesTheMadeOnesUntilTheRunEnds) {
  factory_.before_create = [](std::string_view object) {
    // The table exists by now and the grid does not yet, so "freed MemTable" is the only free
    // expected. It comes after the failure line, the reverse of the order when all three objects
    // were made.
    if (object == "Source") throw EDatabaseError("no data source");
  };
  RunProgram();
  EXPECT_EQ(OutputAndFrees(),
            Events({"out Exception: EDatabaseError: no data source\n", "freed MemTable"}));
}

}  // namespace
