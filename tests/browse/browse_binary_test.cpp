// selection-browse as a child process, without a terminal: its exact output, errors and exit
// status for what needs none (--help, --version, --print, --make-sample) and for bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/child_process.h"

namespace {

using test_support::ChildResult;
using test_support::ChildStdout;

// Each test runs the built program through Browse and compares the exit status, output and error
// text it captured, usually with ExpectEnded. The cases expect status 0 for success, 1 when a file
// or database cannot be used, and 2 for a wrong command line or a missing terminal. The usage text
// below serves twice: as the start of what --help prints and as the tail of a command-line error.
// Tests that need files create them in a Folder of their own.
constexpr const char* kUsage =
    "usage: selection-browse [--print] FILE\n"
    "       selection-browse [--print] DATABASE TABLE\n"
    "       selection-browse --make-sample FILE N\n"
    "       selection-browse --help | --version\n";

ChildResult Browse(const std::vector<std::string>& arguments) {
  return test_support::RunChild(SELECTION_BROWSE_BINARY, ChildStdout::kPipe, {}, arguments);
}

// The checks are EXPECTs, so one run reports each part that differs, not just the first.
void ExpectEnded(const ChildResult& run, int status, const std::string& out,
                 const std::string& err) {
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, status);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
}

TEST(BrowseBinary, SaysItsVersionAndUsage) {
  ExpectEnded(Browse({"--version"}), 0, "selection-browse 1.0.0\n", "");
  const ChildResult help = Browse({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // Only as many characters as kUsage has are compared, so help may go on after the usage lines.
  EXPECT_EQ(help.out.substr(0, std::string(kUsage).size()), kUsage);
  ExpectEnded(Browse({"--colour"}), 2, "",
              std::string("selection-browse: unknown option '--colour'\n") + kUsage);
  ExpectEnded(
      Browse({}), 2, "",
      std::string("selection-browse: no table file, or database and table, to browse\n") + kUsage);
}

TEST(BrowseBinary, MakesASamplePrintsItAndRefusesToBrowseWithoutATerminal) {
  sqlite_test::Folder folder;
  const std::string file = folder / "people";
  ExpectEnded(Browse({"--make-sample", file, "3"}), 0, "", "");
  const ChildResult printed = Browse({"--print", file});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(printed.err, "");
  // Three rows and the header line make four newlines.
  ASSERT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 4) << printed.out;
  // The 24 characters are the header (12 spaces, "id", a space, "nombre" and the newline, 22 in
  // all) and the first row's "> ", which marks it as current.
  EXPECT_EQ(printed.out.substr(0, 24), "            id nombre\n> ");
  // Kept to show that the refused second --make-sample leaves the existing file byte for byte as
  // it was.
  const std::string bytes = sqlite_test::ReadBytes(file);
  ExpectEnded(
      Browse({"--make-sample", file, "5"}), 1, "",
      "selection-browse: " + file + ": something is there already; a sample is a new file\n");
  EXPECT_EQ(sqlite_test::ReadBytes(file), bytes);
  // The child's output is a pipe, so browsing without --print is refused even though the file
  // itself is good.
  ExpectEnded(Browse({file}), 2, "",
              "selection-browse: standard input and output must be a terminal (--print writes "
              "the first rows instead)\n");
}

TEST(BrowseBinary, NamesWhatItCannotRead) {
  sqlite_test::Folder folder;
  const std::string notes = folder / "notes";
  sqlite_test::WriteBytes(notes, "not a table file");
  const std::string db = folder / "shop.db";
  sqlite_test::RunSql(db, "CREATE TABLE prices (id INTEGER, amount REAL)");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--print", folder / "missing"},
       "Cannot load table file " + (folder / "missing") +
           ": unable to open database file (No such file or directory)"},
      {{"--print", notes}, "Cannot load table file " + notes + ": file is not a database"},
      {{"--print", db, "items"}, "Cannot open table items of " + db + ": there is no such table"},
      {{"--print", db, "prices"},
       "Cannot open table prices of " + db +
           ": column \"amount\" is of type REAL, which no "
           "field holds"},
  };
  // The cases hold just the part of the message that differs; the program's prefix and the final
  // newline are added here.
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    ExpectEnded(Browse(arguments), 1, "", "selection-browse: " + message + "\n");
  }
  EXPECT_EQ(sqlite_test::ReadBytes(notes), "not a table file");
}

}  // namespace
