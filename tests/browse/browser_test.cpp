// The browser apart from the terminal: its command line, and each command on a table file or a
// SQLite table, refused or done as the status line then says.

#include "browse/browser.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "browse/arguments.h"
#include "browse/sample.h"
#include "platform/runtime/exception.h"
#include "platform/sqlite/table_file.h"
#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {

using browse::Arguments;
using browse::Browser;

// Covers the browser's parts from the inside out: arguments are parsed into an Arguments value,
// texts are matched, and a Browser is driven by method calls and grid keys in place of a terminal.
// What a command did is read back from Status, Message and the rows the grid renders. The
// FileBrowser tests each start from a freshly saved six-record file, while the last test opens a
// SQLite table, where deletes reach the database at once.
Arguments Parse(std::vector<std::string_view> given) { return browse::ParseArguments(given); }

TEST(BrowseArguments, NameWhatToBrowseOrWhatToDo) {
  EXPECT_EQ(Parse({"people"}).source.file, "people");
  EXPECT_EQ(Parse({"people"}).action, Arguments::Action::kBrowse);
  const Arguments table = Parse({"--print", "shop.db", "items"});
  EXPECT_EQ(table.action, Arguments::Action::kPrint);
  EXPECT_EQ(table.source.database, "shop.db");
  EXPECT_EQ(table.source.table, "items");
  // After "--" an argument is a name even when it looks like an option, so a file called --print
  // can be opened.
  EXPECT_EQ(Parse({"--", "--print"}).source.file, "--print");
  const Arguments sample = Parse({"--make-sample", "people", "1000000"});
  EXPECT_EQ(sample.action, Arguments::Action::kMakeSample);
  EXPECT_EQ(sample.sample_rows, 1'000'000);
  // Help is chosen even when a file was named before it.
  EXPECT_EQ(Parse({"people", "--help"}).action, Arguments::Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Arguments::Action::kVersion);
}

TEST(BrowseArguments, RefuseWhatTheProgramDoesNotTake) {
  // The row count must fit a 32-bit integer, so 2147483648 is refused by one. "-1" gets a
  // different message because its leading dash makes it an option before it is ever read as a
  // number.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, "no table file, or database and table, to browse"},
      {{"a", "b", "c"}, "too many arguments"},
      {{"-x", "people"}, "unknown option '-x'"},
      {{"--make-sample", "people"}, "--make-sample takes a file and a number of rows"},
      {{"--make-sample", "people", "12x"},
       "the number of rows must be a whole number from 0 to 2147483647, not '12x'"},
      {{"--make-sample", "people", "-1"}, "unknown option '-1'"},
      {{"--make-sample", "people", "2147483648"},
       "the number of rows must be a whole number from 0 to 2147483647, not '2147483648'"},
      {{"--print", "--make-sample", "people", "3"}, "--make-sample does not go with --print"},
  };
  for (const auto& [given, message] : cases) {
    try {
      Parse(given);
      // Reached only when Parse accepted what it should refuse; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << "taken: " << message;
    } catch (const browse::UsageError& wrong) {
      EXPECT_EQ(wrong.what(), message);
    }
  }
}

TEST(BrowseText, ContainsIgnoringTheCaseOfAsciiAndLatin1Letters) {
  EXPECT_TRUE(browse::ContainsIgnoringCase("Zoe", "zO"));
  EXPECT_TRUE(browse::ContainsIgnoringCase("ÁNGEL", "ángel"));
  EXPECT_TRUE(browse::ContainsIgnoringCase("anything", ""));
  // U+00D7 and U+00F7 lie 0x20 apart, just as Á (U+00C1) and á (U+00E1) do, so folding that whole
  // range without an exception would make the two signs match.
  EXPECT_FALSE(browse::ContainsIgnoringCase("×", "÷"));  // signs, not letters
  EXPECT_FALSE(browse::ContainsIgnoringCase("ana", "anas"));
}

// A table file of ids 1 to 6 named ana, Bea, cid, Dan, eva and Ángel, with Bea selected.
class FileBrowser : public ::testing::Test {
 protected:
  // Locate makes id 2 the current record, which is the one SetCurrentRowSelected then marks. The
  // table and grid end with the constructor, so a test sees only what the file holds.
  FileBrowser() : path_(folder_ / "people") {
    auto table = test_support::MakeTable(
        {{1, u"ana"}, {2, u"Bea"}, {3, u"cid"}, {4, u"Dan"}, {5, u"eva"}, {6, u"Ángel"}});
    sqlite_test::Grid grid(*table);
    table->Locate("id", 2, {});
    grid.Selection().SetCurrentRowSelected(true);
    platform::SaveToFile(*table, path_, &grid.Selection());
  }
  Browser Open(browse::Progress progress = [](std::string_view, std::int64_t, std::int64_t) {}) {
    return Browser(browse::Source::File(path_), std::move(progress));
  }
  // The first field of every row the grid's window shows, with its marks.
  static std::vector<std::string> Rows(Browser& browser) {
    // Ten rows are more than the six records, so no row falls outside the window.
    browser.Grid().SetVisibleRowCount(10);
    std::vector<std::string> rows;
    const std::string text = browser.Grid().RenderText();
    // Starting after the first newline skips the header line. The walk relies on every rendered
    // line, the last included, ending in a newline.
    for (std::size_t start = text.find('\n') + 1; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return rows;
  }

  // Declared before path_ because members are initialised in this order and path_ is built from
  // the folder.
  sqlite_test::Folder folder_;
  std::string path_;
};

TEST_F(FileBrowser, OpensOnTheFirstRowWithTheFilesSelection) {
  Browser browser = Open();
  EXPECT_EQ(browser.Title(), path_);
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected");
  // A row starts with two mark columns, '>' for the current row and '*' for a selected one, then
  // the id right-aligned in 12 columns, a space and the name.
  EXPECT_EQ(Rows(browser).front(), ">            1 ana");
  EXPECT_EQ(Rows(browser)[1], " *           2 Bea");
}

TEST_F(FileBrowser, SortsByTheCurrentColumnIgnoringCaseAndBack) {
  Browser browser = Open();
  browser.ChooseColumn(1);
  // Sorting moves the rows but not the current record: ana stays current, so the new first row
  // carries no '>'.
  browser.Sort(Browser::Order::kDescending);
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected | sorted by nombre descending");
  // Texts in the order of their characters' codes, case aside: Á after every ASCII letter.
  EXPECT_EQ(Rows(browser)[0], "             6 Ángel");
  EXPECT_EQ(Rows(browser)[1], "             5 eva");
  EXPECT_EQ(Rows(browser)[2], "             4 Dan");
  browser.Sort(Browser::Order::kRecord);
  EXPECT_EQ(Rows(browser).front(), ">            1 ana");
  browser.ChooseColumn(5);  // clamped at the last column
  EXPECT_EQ(browser.CurrentColumn(), 1);
}

TEST_F(FileBrowser, FiltersByTheCurrentColumnAndTellsTheSelectedRowsItHides) {
  Browser browser = Open();
  browser.ChooseColumn(1);
  // "N" matches ana, Dan and Ángel whatever the case. Bea does not match, so her selection is
  // counted as hidden rather than dropped.
  browser.Filter("N");
  EXPECT_EQ(browser.Status(), "3 rows of 6 | 0 selected, 1 hidden | nombre contains \"N\"");
  // Ctrl+A adds the three shown rows to the selection, and DeleteSelected removes only those. The
  // hidden Bea survives, still selected, which leaves 0 rows shown of 3.
  browser.Grid().KeyDown(platform::gkA, {platform::ssCtrl});
  browser.DeleteSelected();
  EXPECT_EQ(browser.Status(),
            "0 rows of 3 | 0 selected, 1 hidden | nombre contains \"N\" | "
            "unwritten | 3 rows deleted");
  // An empty text removes the filter. Bea is then both current and selected, hence ">*".
  browser.Filter("");
  EXPECT_EQ(Rows(browser), (std::vector<std::string>{">*           2 Bea", "             3 cid",
                                                     "             5 eva"}));
}

TEST_F(FileBrowser, ACancelledSortOrFilterChangesNothing) {
  // The callback captures this by reference, so the load runs through and only the later commands
  // are cancelled.
  bool cancel = false;
  std::vector<std::string> told;
  Browser browser = Open([&](std::string_view what, std::int64_t done, std::int64_t total) {
    told.push_back(std::string(what) + " " + std::to_string(done) + "/" + std::to_string(total));
    if (cancel) throw browse::Cancelled();
  });
  // Loading reports once at the start and once at the end for a file this small.
  EXPECT_EQ(told,
            (std::vector<std::string>{"Loading " + path_ + " 0/6", "Loading " + path_ + " 6/6"}));
  cancel = true;
  browser.ChooseColumn(1);
  browser.Sort(Browser::Order::kAscending);
  // The status names the cancelled command and has no "sorted by" part, so the old order still
  // stands.
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected | Sorting by nombre: cancelled");
  browser.Filter("a");
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected | Filtering nombre: cancelled");
  EXPECT_EQ(Rows(browser).front(), ">            1 ana");
}

TEST_F(FileBrowser, ACommandShortOfMemoryChangesNothingAndSaysSo) {
  Browser browser = Open();
  browser.ChooseColumn(1);
  const std::vector<std::string> before = Rows(browser);
  // Each pass makes a later allocation fail, until a sort completes without meeting the failure;
  // that way each allocation the sort makes gets its turn to fail.
  for (std::size_t nth = 1;; ++nth) {
    bool failed = false;
    {
      // The scope ends before the checks, since Rows and the string comparisons allocate memory
      // themselves.
      const test_support::ScopedAllocationFailure failure(nth);
      browser.Sort(Browser::Order::kDescending);
      failed = test_support::AllocationFailed();
    }
    if (!failed) break;
    const std::string& message = browser.Message();
    ASSERT_TRUE(message == "Sorting by nombre: not enough memory" || message == "not enough memory")
        << nth << ": " << message;
    EXPECT_EQ(Rows(browser), before) << nth;
    EXPECT_EQ(browser.Status(), "6 rows | 1 selected | " + message);
  }
  // The pass that succeeded also clears the message left by the failed one before it.
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected | sorted by nombre descending");
}

TEST_F(FileBrowser, WritesTheRowsAndTheSelectionAndSaysWhatFailed) {
  {
    // This browser is gone before the file is opened again, so what the second one shows can only
    // come from the file.
    Browser browser = Open();
    // Ctrl+Down moves the current row without touching the selection, and Ctrl+Space toggles the
    // row it lands on. The count is 1 before and after, so the test has to look at cid's row to
    // see the change.
    browser.Grid().KeyDown(platform::gkDown, {platform::ssCtrl});
    browser.Grid().KeyDown(platform::gkSpace, {platform::ssCtrl});  // Bea unselected
    browser.Grid().KeyDown(platform::gkDown, {platform::ssCtrl});
    browser.Grid().KeyDown(platform::gkSpace, {platform::ssCtrl});  // cid selected
    EXPECT_TRUE(browser.Unwritten());
    browser.Write();
    EXPECT_FALSE(browser.Unwritten());
    EXPECT_EQ(browser.Message(), "written");
  }
  Browser browser = Open();
  EXPECT_EQ(Rows(browser)[2], " *           3 cid");
  EXPECT_EQ(browser.Status(), "6 rows | 1 selected");
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);  // a directory where the file was: no save there
  // Toggling a row gives the browser something unwritten; the failed save must leave it marked so,
  // because the change is still only in memory.
  browser.Grid().KeyDown(platform::gkSpace, {platform::ssCtrl});
  browser.Write();
  EXPECT_TRUE(browser.Unwritten());
  EXPECT_NE(browser.Message().find("Cannot save"), std::string::npos) << browser.Message();
}

TEST_F(FileBrowser, RefusesAMissingFileOrASampleOverAnExistingOne) {
  EXPECT_THROW(Browser(browse::Source::File(folder_ / "missing"), browse::Progress{}),
               platform::EDatabaseError);
  EXPECT_THROW(browse::MakeSample(path_, 3), platform::EDatabaseError);
  browse::MakeSample(folder_ / "sample", 3);
  Browser browser(browse::Source::File(folder_ / "sample"), browse::Progress{});
  EXPECT_EQ(browser.Status(), "3 rows | 0 selected");
  // Reads only the first two of the sample's three records, and the status counts just those.
  Browser beginning(browse::Source::File(folder_ / "sample"), Browser::FirstRecords{2});
  EXPECT_EQ(beginning.Status(), "2 rows | 0 selected");
}

TEST(SQLiteBrowser, WritesEachDeleteThroughAndHasNothingToWrite) {
  sqlite_test::Folder folder;
  const std::string path = folder / "shop.db";
  sqlite_test::RunSql(path,
                      "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(9)); "
                      "INSERT INTO items VALUES (1, 'tea'), (2, 'coffee'), (3, 'milk')");
  Browser browser(browse::Source::Table(path, "items"),
                  [](std::string_view, std::int64_t, std::int64_t) {});
  EXPECT_EQ(browser.Title(), path + ": items");
  // Selects tea, the first row. Unlike with a table file, a changed selection leaves nothing to
  // write here.
  browser.Grid().KeyDown(platform::gkSpace, {platform::ssCtrl});
  EXPECT_FALSE(browser.Unwritten());
  browser.DeleteSelected();
  // Queried from the database before any Write, which shows that the delete itself stored the
  // change.
  EXPECT_EQ(sqlite_test::QuerySql(path, "SELECT name FROM items"),
            (std::vector<std::string>{"coffee", "milk"}));
  browser.Write();
  EXPECT_EQ(browser.Message(), "a SQLite table is written as it changes");
}

}  // namespace
