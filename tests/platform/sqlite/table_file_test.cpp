// Table files: round trips, what a load does to an open table, its grid and its links, the
// files it refuses, and what a save leaves when any of its file steps fails.

#include "platform/sqlite/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite/internal/file_steps.h"
#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/selection_snapshot.h"
#include "tests/support/tables.h"

namespace {
namespace table_file {  // apart from the other tests of the binary, built as one unit

using platform::LoadFromFile;
using platform::SaveToFile;
using platform::TMemTable;
using sqlite_test::Folder;
using sqlite_test::Grid;
using test_support::MakeTable;
using test_support::Snapshot;

// A table and its selection, read without moving the table, for comparing before and after.
std::vector<std::string> See(TMemTable& table, Grid& grid) {
  return Snapshot(table, grid.Selection());
}

// Selects the records whose id is among `ids`.
void SelectIds(TMemTable& table, Grid& grid, const std::vector<int>& ids) {
  for (const int id : ids) {
    // Locate makes the record current and the next call selects the current one, so the last id
    // listed stays current. ASSERT_TRUE returns from this helper alone: a missing id marks the
    // test failed, skips the remaining ids, and the caller goes on.
    ASSERT_TRUE(table.Locate("id", id, {}));
    grid.Selection().SetCurrentRowSelected(true);
  }
}

// `make` builds the table inside the test, so a case shares no table with another; `selected`
// lists values of the id field, not record numbers.
struct RoundTrip {
  const char* name;
  std::function<std::unique_ptr<TMemTable>()> make;
  std::vector<int> selected;
};

class TableFileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TableFileRoundTrip, GivesBackTheRecordsAndTheSelection) {
  Folder folder;
  std::unique_ptr<TMemTable> saved = GetParam().make();
  Grid saved_grid(*saved);
  SelectIds(*saved, saved_grid, GetParam().selected);
  SaveToFile(*saved, folder / "t.db", &saved_grid.Selection());

  TMemTable loaded;
  Grid grid(loaded);
  LoadFromFile(loaded, folder / "t.db", &grid.Selection());
  // Snapshot marks the current record with "*", and appending or selecting may have left another
  // record current in `saved`; without this move, equal tables would compare as different.
  saved->First();  // a load makes the first record current
  EXPECT_EQ(Snapshot(loaded), Snapshot(*saved));
  EXPECT_EQ(grid.Selected("id"), saved_grid.Selected("id"));
  // A save works in a file beside the target, its name with "-saving" added; the listing shows
  // that neither that file nor a journal of SQLite's stays behind.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.db"});
}

std::unique_ptr<TMemTable> WithDeletes() {
  auto table = MakeTable({{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}});
  // Record numbers count from 0, so ids 1 and 3 go and 2, 4 and 5 stay. The numbers left have gaps
  // at the start and in the middle, where a save that took a record's number for its position
  // would give back the wrong selection.
  table->DeleteRecords(std::vector<std::int64_t>{0, 2});
  return table;
}

std::unique_ptr<TMemTable> Required() {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger, 0, true);
  // The third argument is the size, which the record's "abc" fills exactly; the fourth makes the
  // field required.
  table->FieldDefs().Add("nombre", platform::ftString, 3, true);
  table->CreateDataSet();
  table->AppendRecord({7, u"abc"});
  return table;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableFileRoundTrip,
    ::testing::Values(
        RoundTrip{"Empty", [] { return MakeTable({}); }, {}},
        RoundTrip{"OneRecord",
                  [] {
                    return MakeTable({{1, u"uno"}});
                  },
                  {1}},
        RoundTrip{"NullsAndEmptyTexts",
                  [] {
                    // Three kinds of missing text: an empty one, a null (with a null id as well),
                    // and a record given fewer values than there are fields.
                    auto table = MakeTable({{1, u""}});
                    table->AppendRecord({nullptr, nullptr});
                    table->AppendRecord({3});
                    return table;
                  },
                  {1}},
        RoundTrip{"FullSizeAndSingleByteTexts",
                  [] {
                    // The first text fills its field to the last of 50 characters. In the second,
                    // ÿ is U+00FF, the last character of ISO 8859-1: one byte there, two in UTF-8,
                    // so sizes must be counted in characters.
                    return MakeTable({{1, std::u16string(50, u'x')}, {2, u"ñandú é ÿ"}}, 50);
                  },
                  {2}},
        RoundTrip{"IntegerLimits",
                  [] {
                    return MakeTable({{INT_MIN, u"min"}, {INT_MAX, u"max"}});
                  },
                  {INT_MIN, INT_MAX}},
        RoundTrip{"RecordsLeftAfterDeletes", WithDeletes, {2, 5}},
        RoundTrip{"RequiredFields", Required, {7}},
        RoundTrip{"TextsThatLookLikeSql",
                  [] {
                    // The first text would close a quoted literal and drop the table if a save
                    // pasted values into its SQL; the second does the same to double quotes.
                    return MakeTable({{1, u"'); DROP TABLE records; --"}, {2, u"\"x\""}});
                  },
                  {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableFile, NamesWithQuotesAndSpacesStandForThemselves) {
  Folder folder;
  TMemTable table;
  table.FieldDefs().Add("my \"id\"", platform::ftInteger);
  // In SQLite a column named rowid hides the built-in row key of that name, so SQL that counts on
  // `rowid` for the order or the selection would read this text instead.
  table.FieldDefs().Add("rowid", platform::ftString, 5);
  table.FieldDefs().Add("select from", platform::ftString, 5);
  table.CreateDataSet();
  // The ids run 2, 1 and the rowid texts b, a: sorting by either column would turn the records
  // round, so the comparison below holds only if the order of appending is kept.
  table.AppendRecord({2, u"b", u"x"});
  table.AppendRecord({1, u"a", nullptr});
  SaveToFile(table, folder / "t.db");
  TMemTable loaded;
  LoadFromFile(loaded, folder / "t.db");
  table.First();
  EXPECT_EQ(Snapshot(loaded), Snapshot(table));
}

TEST(TableFile, TheSqliteShellReadsItAsTheFormatSays) {
  Folder folder;
  auto table = MakeTable({{1, u"uno"}, {2, u"dós"}, {3, u"tres"}}, 20);
  Grid grid(*table);
  SelectIds(*table, grid, {2});
  SaveToFile(*table, folder / "t.db", &grid.Selection());
  const std::string shell = "sqlite3 -batch -separator '|' " + folder / "t.db" + " ";
  // The SQL goes to the shell between double quotes, so it must hold no double quote, dollar sign
  // or backquote. If the program cannot be run, the result is an empty string and the comparisons
  // fail.
  const auto run = [&](const std::string& sql) {
    std::string out;
    FILE* pipe = popen((shell + "\"" + sql + "\"").c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pipe != nullptr) pclose(pipe);
    return out;
  };
  EXPECT_EQ(run("PRAGMA application_id; PRAGMA user_version"), "1397773382\n1\n");
  EXPECT_EQ(run("SELECT * FROM fields"), "1|id|INTEGER|0|0\n2|nombre|TEXT|20|0\n");
  EXPECT_EQ(run("SELECT rowid, id, nombre FROM records"), "1|1|uno\n2|2|dós\n3|3|tres\n");
  // The selection table holds row numbers of `records`, not ids, hence the join on rowid; here it
  // is row 2.
  EXPECT_EQ(run("SELECT r.nombre FROM selection s JOIN records r ON r.rowid = s.row"), "dós\n");
}

TEST(TableFile, ALoadIntoAnOpenTableIsOneChangeOfItsRecordsAndOfItsSelection) {
  Folder folder;
  auto source = MakeTable({{10, u"diez"}, {20, u"veinte"}, {30, u"treinta"}});
  Grid source_grid(*source);
  SelectIds(*source, source_grid, {20, 30});
  SaveToFile(*source, folder / "t.db", &source_grid.Selection());

  auto table = MakeTable({{1, u"a"}, {2, u"b"}});
  // Held as a reference across the load, to be compared by address afterwards: code that keeps a
  // field must be able to go on using it.
  platform::TField& id = table->FieldByName("id");
  Grid grid(*table);
  SelectIds(*table, grid, {2});
  const platform::TBookmark old = table->GetBookmark();
  // Selecting record 2 has already been heard; clearing here leaves just what the load itself
  // reports.
  grid.heard.clear();
  LoadFromFile(*table, folder / "t.db", &grid.Selection());

  EXPECT_EQ(&table->FieldByName("id"), &id);  // the fields stay the table's own
  EXPECT_EQ(Snapshot(*table),
            (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "* 10 diez",
                                      "  20 veinte", "  30 treinta"}));
  EXPECT_FALSE(table->BookmarkValid(old));
  EXPECT_EQ(grid.Selected("nombre"), (std::vector<std::string>{"veinte", "treinta"}));
  // Replacing the records takes away the old selection (b) and brings the new one (veinte,
  // treinta), yet listeners hear of it once, with both reasons. `added` has one entry for two
  // records because they are neighbours and form a single range.
  ASSERT_EQ(grid.heard.size(), 1u);
  EXPECT_EQ(grid.heard[0].reasons,
            (platform::TSelectionChangeReasons{platform::scRecordsDeleted, platform::scSelection}));
  EXPECT_EQ(grid.heard[0].added.size(), 1u);
  EXPECT_EQ(grid.heard[0].removed.size(), 1u);
}

TEST(TableFile, ALoadOfTheFirstRecordsTakesThemAndTheirSelectionAlone) {
  Folder folder;
  auto source = MakeTable({{10, u"diez"}, {20, u"veinte"}, {30, u"treinta"}, {40, u"cuarenta"}});
  Grid source_grid(*source);
  SelectIds(*source, source_grid, {20, 40});
  SaveToFile(*source, folder / "t.db", &source_grid.Selection());
  // `first` is the greatest number of records to take, counted from the start of the file: 0 takes
  // none, 3 cuts off cuarenta and its selection with it, and 9, more than the file's four, takes
  // them all.
  struct Case {
    std::int64_t first;
    std::vector<std::string> names;
    std::vector<std::string> selected;
  };
  for (const Case& c :
       {Case{0, {}, {}}, Case{1, {"diez"}, {}}, Case{3, {"diez", "veinte", "treinta"}, {"veinte"}},
        Case{9, {"diez", "veinte", "treinta", "cuarenta"}, {"veinte", "cuarenta"}}}) {
    SCOPED_TRACE(c.first);
    TMemTable table;
    Grid grid(table);
    LoadFromFile(table, folder / "t.db", &grid.Selection(), c.first);
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) {
      names.push_back(table.FieldByName("nombre").AsString());
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(grid.Selected("nombre"), c.selected);
  }
  TMemTable table;
  // A negative count is refused rather than read as "no limit", and the table stays closed.
  EXPECT_THROW(LoadFromFile(table, folder / "t.db", nullptr, -1), platform::EDatabaseError);
  EXPECT_FALSE(table.Active());
}

// A load into an open table that runs out of memory anywhere, while a record is being edited
// under a sort and a filter with records selected, leaves the table, the edit, the selection and
// the grid as they were; the first run in which nothing fails loads the file, in one change.
TEST(TableFile, ALoadThatRunsOutOfMemoryChangesNothingTheEditIncluded) {
  Folder folder;
  const std::string path = folder / "t.db";
  {
    auto source = MakeTable({{10, u"diez"}, {20, u"veinte"}, {30, u"treinta"}, {40, u"cuarenta"}});
    Grid source_grid(*source);
    SelectIds(*source, source_grid, {20, 30, 40});
    SaveToFile(*source, path, &source_grid.Selection());
  }
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "controls disabled" : "controls enabled");
    int failures = 0;
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      // These records have numbers 0 to 3, so the loaded ones get 4 to 7. The view expected at the
      // end, "5 6 4", is veinte, treinta, diez, and the selection "5 6 7" includes cuarenta, which
      // the filter hides.
      auto table = MakeTable({{1, u"a"}, {2, u"b"}, {3, u"c"}, {30, u"x"}});
      table->SetIndexFieldNames("nombre:D");
      platform::TField& id = table->FieldByName("id");
      // The filter hides id 3 of the old records and id 40 of the new ones, so there is a hidden
      // record both before and after the load.
      table->SetOnFilterRecord([&id](platform::TDataSet&, bool& accept) {
        accept = id.AsInteger() != 3 && id.AsInteger() != 40;
      });
      table->SetFiltered(true);
      Grid grid(*table);
      SelectIds(*table, grid, {1, 2});
      table->Locate("id", 1, {});
      table->Edit();
      // The edit is left unposted. If a failing load posted or cancelled it, the comparison with
      // `before` would show it: "z" would become the record's value, or be lost.
      table->FieldByName("nombre").SetAsString("z");
      if (disabled) table->DisableControls();
      grid.heard.clear();
      const std::vector<std::string> before = See(*table, grid);
      const auto run = test_support::RunFailingAllocation(
          nth, [&] { LoadFromFile(*table, path, &grid.Selection()); });
      // Enabled again before the checks, so that a notice held back while the controls were
      // disabled reaches the grid and is counted in `heard`.
      if (disabled) table->EnableControls();
      if (run.raised) {
        ++failures;
        EXPECT_EQ(See(*table, grid), before);
        EXPECT_TRUE(grid.heard.empty());
        // The load gave up, so a later allocation may still be left to fail: go on with the next
        // one.
        return true;
      }
      // Loaded: whether or not an allocation failed on the way (SQLite's own recover).
      // By name descending: veinte (20), treinta (30), diez (10); cuarenta (40) is hidden.
      EXPECT_EQ(See(*table, grid),
                (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "  10 diez",
                                          "* 20 veinte", "  30 treinta", "  40 cuarenta",
                                          "view 5 6 4", "selected 5 6 7", "listed 2 hidden 1"}));
      EXPECT_EQ(grid.heard.size(), 1u);
      // A load can succeed although its nth allocation failed, so success alone does not end the
      // loop. It ends at the first nth that the load never reaches.
      return run.failed;
    });
    // Guards against a loop that proves nothing: if the failures never reached the load, the
    // checks above would not have run.
    EXPECT_GT(failures, 10);
  }
}

TEST(TableFile, ALoadFollowsTheTablesSortAndFilter) {
  Folder folder;
  auto source = MakeTable({{3, u"c"}, {1, u"a"}, {2, u"b"}, {4, u"d"}});
  Grid source_grid(*source);
  SelectIds(*source, source_grid, {1, 4});
  SaveToFile(*source, folder / "t.db", &source_grid.Selection());

  // The one record here has number 0, so the file's four get 1 to 4 in file order: ids 3, 1, 2, 4.
  // Sorted by id and without 4, the view reads "2 3 1", and its first record, id 1, becomes
  // current, not the first of the file.
  auto table = MakeTable({{9, u"z"}});
  table->SetIndexFieldNames("id");
  platform::TField& id = table->FieldByName("id");
  table->SetOnFilterRecord(
      [&id](platform::TDataSet&, bool& accept) { accept = id.AsInteger() != 4; });
  table->SetFiltered(true);
  Grid grid(*table);
  LoadFromFile(*table, folder / "t.db", &grid.Selection());
  // In record order as the file holds them; the view, by id, shows all but 4.
  EXPECT_EQ(Snapshot(*table),
            (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "  3 c", "* 1 a",
                                      "  2 b", "  4 d", "view 2 3 1"}));
  // Record 4 is hidden: selected all the same, listed once the view shows it.
  EXPECT_EQ(grid.Selected("id"), std::vector<std::string>{"1"});
  EXPECT_EQ(grid.Selection().HiddenCount(), 1);
  table->SetFiltered(false);
  EXPECT_EQ(grid.Selected("id"), (std::vector<std::string>{"1", "4"}));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  // stat follows links, so the mode is that of the file at their end.
  return st.st_mode & 07777;
}

// A save keeps the permissions of the file it replaces; a new file gets a new file's (0666 less
// the umask), even where a crashed save left its first file with others.
TEST(TableFile, ASaveKeepsTheFilesPermissionsAndANewFileGetsTheUmasks) {
  Folder folder;
  auto table = MakeTable({{1, u"a"}});
  // The umask belongs to the whole process, so the old one is kept to be put back for later tests.
  // With 027 a new file gets 0666 less 027, which is 0640.
  const mode_t umask_before = ::umask(027);
  SaveToFile(*table, folder / "new.db");
  EXPECT_EQ(ModeOf(folder / "new.db"), 0640u);
  // Stands where the save puts its working file. Its mode 0600 differs from the expected 0640, so
  // a save that reused the leftover would pass the wrong mode on to left.db.
  sqlite_test::WriteBytes(folder / "left.db-saving", "left by a crash");
  ::chmod((folder / "left.db-saving").c_str(), 0600);
  SaveToFile(*table, folder / "left.db");
  EXPECT_EQ(ModeOf(folder / "left.db"), 0640u);
  ::umask(umask_before);
  ::chmod((folder / "new.db").c_str(), 0604);
  // 0604 is not what a new file would get from a umask of 027 or the usual 022, so finding it
  // again shows that it was taken from the replaced file.
  SaveToFile(*table, folder / "new.db");
  EXPECT_EQ(ModeOf(folder / "new.db"), 0604u);
}

// Through a symbolic link (relative, absolute, a chain, or to no file yet), a save replaces the
// file the link points to and leaves the link as it was.
TEST(TableFile, ASaveThroughALinkReplacesItsFileAndLeavesTheLink) {
  Folder folder;
  std::filesystem::create_directory(folder / "data");
  auto table = MakeTable({{1, u"a"}, {2, u"b"}});
  SaveToFile(*table, folder / "data/t.db");
  // A relative target counts from the folder that holds the link, not from the working directory;
  // a save that opened it as written would miss the file.
  std::filesystem::create_symlink("data/t.db", folder / "relative");
  std::filesystem::create_symlink(folder / "relative", folder / "chain");
  std::filesystem::create_symlink(folder / "data/new.db", folder / "dangling");
  for (const char* link : {"relative", "chain", "dangling"}) {
    SCOPED_TRACE(link);
    // One more record for each link, so a save that left the target alone would be seen: the first
    // round writes 3 records over a file of 2.
    table->AppendRecord({3, u"c"});
    SaveToFile(*table, folder / link);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / link));
    TMemTable loaded;
    LoadFromFile(loaded, folder / link);
    EXPECT_EQ(loaded.RecordCount(), table->RecordCount());
  }
  EXPECT_EQ(std::filesystem::read_symlink(folder / "relative"), "data/t.db");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "data/new.db"));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"chain", "dangling", "data", "relative"}));
  // A link to itself never reaches a file, so following it has to end with ELOOP instead of going
  // round for ever.
  std::filesystem::create_symlink("loop", folder / "loop");
  EXPECT_RAISE(SaveToFile(*table, folder / "loop"), EDatabaseError,
               "Cannot save table file " + folder / "loop" + ": cannot follow the links of " +
                   folder / "loop" + ": " + std::strerror(ELOOP));
}

TEST(TableFile, SaveAndLoadRefuseWhatTheyCannotDo) {
  Folder folder;
  auto table = MakeTable({{1, u"a"}});
  // Same fields and same record as `table`, so the refusals below can rest only on which table the
  // grid is linked to.
  auto other = MakeTable({{1, u"a"}});
  Grid other_grid(*other);
  const std::string path = folder / "t.db";
  TMemTable closed;
  closed.FieldDefs().Add("id", platform::ftInteger);
  EXPECT_RAISE(SaveToFile(closed, path), EDatabaseError,
               "Cannot save table file " + path + ": the table is closed");
  EXPECT_RAISE(SaveToFile(*table, path, &other_grid.Selection()), EDatabaseError,
               "Cannot save table file " + path +
                   ": the selection is not of a grid linked to the "
                   "table");
  SaveToFile(*table, path);
  EXPECT_RAISE(LoadFromFile(*table, path, &other_grid.Selection()), EDatabaseError,
               "Cannot load table file " + path +
                   ": the selection is not of a grid linked to the "
                   "table");
  // The names and types agree with the file's; the size of nombre, 10 against 50, is enough for a
  // refusal.
  auto narrower = MakeTable({{1, u"a"}}, 10);
  EXPECT_RAISE(LoadFromFile(*narrower, path), EDatabaseError,
               "Cannot load table file " + path + ": the table's fields are not the file's");
  // The message names the "-saving" file because that is the first one a save creates, in the
  // target's own folder.
  EXPECT_RAISE(SaveToFile(*table, folder / "missing/t.db"), EDatabaseError,
               "Cannot save table file " + folder / "missing/t.db" + ": cannot create " +
                   folder / "missing/t.db-saving" + ": No such file or directory");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.db"});
}

// --- Files a load refuses ----------------------------------------------------------------

struct BadFile {
  const char* name;
  // Spoils the good file at the path (saved from a table of ids 1..3 and names of at most 5
  // characters, record 2 selected).
  std::function<void(const std::string& path)> spoil;
  const char* reason;  // after "Cannot load table file <path>: "
};

class TableFileBadFile : public ::testing::TestWithParam<BadFile> {};

// A spoiling that runs `sql` on the file, its checks off, as a careless program might.
std::function<void(const std::string&)> Sql(std::string sql) {
  return [sql = std::move(sql)](const std::string& path) {
    sqlite_test::RunSql(path, "PRAGMA ignore_check_constraints = 1; " + sql);
  };
}

TEST_P(TableFileBadFile, IsRefusedWithTheTableAndTheSelectionUnchanged) {
  Folder folder;
  const std::string path = folder / "t.db";
  {
    auto good = MakeTable({{1, u"uno"}, {2, u"dos"}, {3, u"tres"}}, 5);
    Grid good_grid(*good);
    SelectIds(*good, good_grid, {2});
    SaveToFile(*good, path, &good_grid.Selection());
  }
  GetParam().spoil(path);
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    std::unique_ptr<TMemTable> table = MakeTable({{7, u"siete"}, {8, u"ocho"}}, 5);
    if (!open) {
      table->Close();
      // A definition the file does not have: a load that replaced the closed table's definitions
      // before finding the damage would lose it, and the snapshots would differ.
      table->FieldDefs().Add("extra", platform::ftInteger);
    }
    Grid grid(*table);
    if (open) SelectIds(*table, grid, {8});
    const std::vector<std::string> before = See(*table, grid);
    grid.heard.clear();
    EXPECT_RAISE(LoadFromFile(*table, path, &grid.Selection()), EDatabaseError,
                 "Cannot load table file " + path + ": " + GetParam().reason);
    EXPECT_EQ(See(*table, grid), before);
    EXPECT_TRUE(grid.heard.empty());
  }
}

// Several cases sit just past a limit. 4294967296 is 2 to the 32nd, which cut to 32 bits would
// pass as 0; 'seises' has 6 characters for a size of 5; € is U+20AC, above the U+00FF where ISO
// 8859-1 ends. The blob x'41' is the byte of the letter A, refused for its type and not its
// content.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableFileBadFile,
    ::testing::Values(
        BadFile{"Missing", [](const std::string& path) { std::remove(path.c_str()); },
                "unable to open database file (No such file or directory)"},
        BadFile{
            "NotSqlite",
            [](const std::string& path) { sqlite_test::WriteBytes(path, std::string(4096, 'x')); },
            "file is not a database"},
        BadFile{"Truncated",
                [](const std::string& path) {
                  const std::string bytes = sqlite_test::ReadBytes(path);
                  // The file loses its last 4096 bytes, so its header still promises pages that
                  // are no longer there.
                  sqlite_test::WriteBytes(path, bytes.substr(0, bytes.size() - 4096));
                },
                "database disk image is malformed"},
        BadFile{"AnotherProgramsFile",
                [](const std::string& path) {
                  // Removed first so that RunSql starts a new database: a sound SQLite file, but
                  // without the marks of a table file.
                  std::remove(path.c_str());
                  sqlite_test::RunSql(path, "CREATE TABLE people (name TEXT)");
                },
                "not a table file"},
        BadFile{"AnotherVersion", Sql("PRAGMA user_version = 2"),
                "a table file of version 2; this reads version 1"},
        BadFile{"NoSelectionTable", Sql("DROP TABLE selection"),
                "damaged: a table of the format is missing"},
        BadFile{"UnknownFieldType", Sql("UPDATE fields SET type = 'REAL' WHERE position = 1"),
                "damaged: field 1 is not described as the format says"},
        BadFile{"ColumnsNotTheFields", Sql("ALTER TABLE records ADD COLUMN more INTEGER"),
                "damaged: the records' columns are not the fields"},
        BadFile{"IntegerOutside32Bits", Sql("UPDATE records SET id = 4294967296 WHERE rowid = 2"),
                "row 2: Value 4294967296 of field 'id' is outside the 32-bit integer range"},
        BadFile{"TextTooLong", Sql("UPDATE records SET nombre = 'seises' WHERE rowid = 3"),
                "row 3: Value of field 'nombre' is 6 characters long; the field holds at most 5"},
        BadFile{"TextInAnIntegerField", Sql("UPDATE records SET id = 'x' WHERE rowid = 1"),
                "row 1, column \"id\": a value of type text where the field holds integers"},
        BadFile{"BlobInATextField", Sql("UPDATE records SET nombre = x'41' WHERE rowid = 1"),
                "row 1, column \"nombre\": a value of type blob where the field holds text"},
        BadFile{"TextNotSingleByte", Sql("UPDATE records SET nombre = 'a€' WHERE rowid = 1"),
                "row 1: Field 'nombre' cannot hold the character U+20AC: it holds "
                "single-byte (ISO 8859-1) text"},
        BadFile{"SelectionOfNoRecord", Sql("INSERT INTO selection VALUES (9)"),
                "damaged: the selection names row 9, which is not a record"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every single byte of the file flipped in turn: whatever the load makes of it, it raises
// EDatabaseError with the table unchanged, or loads a table of the file's fields.
TEST(TableFile, AFileWithAnyByteFlippedIsLoadedOrRefusedWhole) {
  Folder folder;
  const std::string path = folder / "t.db";
  {
    auto good = MakeTable({{1, u"uno"}, {2, u"dos"}, {3, u"tres"}}, 5);
    Grid good_grid(*good);
    SelectIds(*good, good_grid, {2});
    SaveToFile(*good, path, &good_grid.Selection());
  }
  const std::string bytes = sqlite_test::ReadBytes(path);
  int refused = 0;
  // Tries offsets 0, 7, 14 and so on. As 7 divides no power of two, the places hit within a page
  // shift from one page to the next.
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    std::string flipped = bytes;
    // XOR with a value other than zero changes the byte whatever it was. `flipped` starts from the
    // good bytes each round, so just one byte is wrong at a time.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    sqlite_test::WriteBytes(path, flipped);
    std::unique_ptr<TMemTable> table = MakeTable({{7, u"siete"}}, 5);
    Grid grid(*table);
    SelectIds(*table, grid, {7});
    const std::vector<std::string> before = See(*table, grid);
    try {
      LoadFromFile(*table, path, &grid.Selection());
      // A flip inside a text or an unused part of a page can go unnoticed, so a load may succeed;
      // the records are then not compared, only the number of fields.
      EXPECT_EQ(table->FieldCount(), 2) << at;
    } catch (const platform::EDatabaseError&) {
      ++refused;
      EXPECT_EQ(See(*table, grid), before) << at;
    }
  }
  // Offset 0 alone spoils SQLite's file signature, so a count of zero would mean that no damaged
  // file was really read.
  EXPECT_GT(refused, 0);
}

}  // namespace table_file
}  // namespace
