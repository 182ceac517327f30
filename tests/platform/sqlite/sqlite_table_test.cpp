// The data set over a SQLite table: what it opens and refuses, its changes written through (and
// refused whole when the database refuses them), Refresh, and a model of random changes with
// failures injected, checked after every step against the table read through another connection.

#include "platform/sqlite/sqlite_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/selection_snapshot.h"
#include "tests/support/tables.h"

namespace {
namespace sqlite_table {  // apart from the other tests of the binary, built as one unit

using platform::TSQLiteTable;
using sqlite_test::Folder;
using sqlite_test::Grid;
using sqlite_test::QuerySql;
using sqlite_test::RunSql;

// A database with table `people`: id INTEGER PRIMARY KEY, name VARCHAR(8) UNIQUE, and the
// rows given.
std::string MakeDatabase(const Folder& folder, const std::string& rows) {
  const std::string path = folder / "db.sqlite";
  // The text in `rows` is SQL appended after the CREATE, so it must be whole statements, or empty
  // for a table without rows. UNIQUE on name gives the tests a second constraint to break besides
  // the key.
  RunSql(path, "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(8) UNIQUE); " + rows);
  return path;
}

// Sets the names before Open because an open data set refuses to change them. An Open that raises
// leaves the caller with no data set, so the tests that look at one after a refusal build their
// own.
std::unique_ptr<TSQLiteTable> OpenTable(const std::string& path, const std::string& table) {
  auto data_set = std::make_unique<TSQLiteTable>();
  data_set->SetDatabaseName(path);
  data_set->SetTableName(table);
  // A Lock is held by the same thread that makes the refused change, so no wait could outlast it;
  // a small timeout keeps those refusals quick.
  data_set->SetBusyTimeout(20);
  data_set->Open();
  return data_set;
}

// The data set's records in record order, as "id|name" ("null" for null), the view aside.
std::vector<std::string> Records(const platform::TDataSet& data_set) {
  std::vector<std::string> rows;
  data_set.ForEachRecord([&](std::int64_t, std::span<const platform::FieldData> values) {
    std::string row;
    for (const platform::FieldData& value : values) {
      // The separator goes in once the row has some text. The tables read here start with an
      // integer column, which writes digits or "null", so the row is not empty when the second
      // value comes.
      if (!row.empty()) row += '|';
      // The value is a variant. Integers and texts are written as they are, and whatever other
      // alternative it holds counts as null. Texts come out in the data set's own bytes, not in
      // UTF-8.
      if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        row += std::to_string(*integer);
      } else if (const auto* text = std::get_if<std::string_view>(&value)) {
        row += *text;
      } else {
        row += "null";
      }
    }
    rows.push_back(row);
  });
  return rows;
}

TEST(SQLiteTable, OpensTheTablesColumnsAsFieldsAndItsRowsInRowidOrder) {
  Folder folder;
  const std::string path = folder / "db.sqlite";
  // The row with rowid 5 goes in before the one with rowid 1, so the expected order can come only
  // from the rowid, not from the order of insertion.
  RunSql(path,
         "CREATE TABLE t (n INTEGER NOT NULL, a TEXT, b varchar(12), c CHAR(3)); "
         "INSERT INTO t (rowid, n, a, b, c) VALUES (5, 2, 'dos', NULL, 'x'), (1, 1, 'uno', 'b', "
         "NULL)");
  auto data_set = OpenTable(path, "t");
  std::vector<std::string> defs;
  for (const platform::TFieldDef& def : data_set->FieldDefs()) {
    // DataType is written as its number, so the expected texts depend on the enumerators' values:
    // 0 for the INTEGER column, 1 for the three text columns. TEXT declares no length and gets
    // 255, while varchar(12) and CHAR(3) keep theirs.
    defs.push_back(def.Name + " " + std::to_string(def.DataType) + " " + std::to_string(def.Size) +
                   (def.Required ? " required" : ""));
  }
  EXPECT_EQ(defs, (std::vector<std::string>{"n 0 0 required", "a 1 255", "b 1 12", "c 1 3"}));
  EXPECT_EQ(Records(*data_set), (std::vector<std::string>{"1|uno|b|null", "2|dos|null|x"}));
}

// One database that Open must refuse. The name becomes the suffix of the test's name, so it must
// be unique and made of letters and digits; the reason is the end of the message, after the table
// and the path.
struct Refusal {
  const char* name;
  const char* sql;
  const char* reason;
};

class SQLiteTableRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SQLiteTableRefusal, LeavesTheDataSetClosed) {
  Folder folder;
  const std::string path = folder / "db.sqlite";
  RunSql(path, GetParam().sql);
  // Built here rather than by OpenTable, since the object must outlive the failed Open for its
  // state to be checked.
  TSQLiteTable data_set;
  data_set.SetDatabaseName(path);
  data_set.SetTableName("t");
  EXPECT_RAISE(data_set.Open(), EDatabaseError,
               "Cannot open table t of " + path + ": " + GetParam().reason);
  EXPECT_FALSE(data_set.Active());
}

// WAL mode outlives the connection: a table file, say, opened by mistake as a database with a
// table it does not have must stay readable as a table file.
TEST(SQLiteTable, AnOpenRefusedForTheTableLeavesTheDatabasesJournalAsItWas) {
  // The first database lacks table t, so the refusal comes from looking for it; the second has it,
  // with a column no field holds, so the refusal comes later, from reading its columns.
  for (const char* sql : {"CREATE TABLE other (n INTEGER)", "CREATE TABLE t (n INTEGER, r REAL)"}) {
    SCOPED_TRACE(sql);
    Folder folder;
    const std::string path = folder / "db.sqlite";
    RunSql(path, sql);
    TSQLiteTable data_set;
    data_set.SetDatabaseName(path);
    data_set.SetTableName("t");
    EXPECT_THROW(data_set.Open(), platform::EDatabaseError);
    // "delete" is SQLite's default journal mode. An Open that succeeds leaves "wal", which is
    // stored in the database file and would still be seen by this new connection.
    EXPECT_EQ(QuerySql(path, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  }
}

TEST(SQLiteTable, ReadsTheFirstRowsAloneLeavingTheDatabaseAsItWas) {
  Folder folder;
  const std::string path =
      MakeDatabase(folder, "INSERT INTO people VALUES (3, 'cid'), (1, 'ana'), (2, 'bea')");
  TSQLiteTable data_set;
  data_set.SetDatabaseName(path);
  data_set.SetTableName("people");
  platform::TMemTable first;
  // The rows went in as 3, 1, 2; the first two by rowid are 1 and 2. The target table is filled
  // and left open while the SQLite data set itself stays closed.
  data_set.ReadFirstRows(first, 2);
  EXPECT_EQ(Records(first), (std::vector<std::string>{"1|ana", "2|bea"}));
  EXPECT_FALSE(data_set.Active());
  EXPECT_EQ(QuerySql(path, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  EXPECT_THROW(data_set.ReadFirstRows(first, 2), platform::EDatabaseError);  // open already
  platform::TMemTable none;
  data_set.SetTableName("nothing");
  // A failed read must leave the target as it was: closed and without field definitions, not with
  // the fields of a table half read.
  EXPECT_THROW(data_set.ReadFirstRows(none, 2), platform::EDatabaseError);
  EXPECT_FALSE(none.Active());
  EXPECT_EQ(none.FieldDefs().Count(), 0);
}

// The first four cases fail on the table or its columns, the last three on a value in a row, with
// rows counted from 1. SQLite accepts those values: it keeps 'x' as text in an INTEGER column,
// does not enforce the length in CHAR(2), and stores integers of 64 bits, such as 8589934592,
// which is 2 to the 33rd. So the data set must check them itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, SQLiteTableRefusal,
    ::testing::Values(
        Refusal{"NoSuchTable", "CREATE TABLE other (n INTEGER)", "there is no such table"},
        Refusal{"RealColumn", "CREATE TABLE t (n INTEGER, r REAL)",
                "column \"r\" is of type REAL, which no field holds"},
        Refusal{"UntypedColumn", "CREATE TABLE t (n)",
                "column \"n\" is of type (none), which no field holds"},
        Refusal{"ZeroLengthText", "CREATE TABLE t (s VARCHAR(0))",
                "column \"s\" is of type VARCHAR(0), which no field holds"},
        Refusal{"IntegerOutside32Bits",
                "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (8589934592)",
                "row 2: Value 8589934592 of field 'n' is outside the 32-bit integer range"},
        Refusal{"TextInIntegerColumn", "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES ('x')",
                "row 1, column \"n\": a value of type text where the field holds integers"},
        Refusal{"TextTooLong", "CREATE TABLE t (s CHAR(2)); INSERT INTO t VALUES ('abc')",
                "row 1: Value of field 's' is 3 characters long; the field holds at most 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SQLiteTable, ChangesWriteThroughAndTheRowidComesBack) {
  Folder folder;
  const std::string path = MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana')");
  auto data_set = OpenTable(path, "people");
  data_set->AppendRecord({nullptr, "bea"});  // the database gives the id
  // An INTEGER PRIMARY KEY given null takes one more than the largest rowid, here 1 + 1 = 2. The
  // record must learn that value, or the edit that follows could not find its row.
  EXPECT_EQ(data_set->FieldByName("id").AsInteger(), 2);
  data_set->Edit();
  data_set->FieldByName("name").SetAsString("bía");
  data_set->Post();
  data_set->First();
  data_set->Delete();
  EXPECT_EQ(QuerySql(path, "SELECT id, name FROM people"), std::vector<std::string>{"2|bía"});
  // The database holds the name in UTF-8, the record in one byte per character, with í as ED. The
  // literal is cut in two because a hexadecimal escape takes as many digits as follow, and the "a"
  // would be read as one of them.
  EXPECT_EQ(Records(*data_set), std::vector<std::string>{"2|b\xED"
                                                         "a"});
  EXPECT_EQ(QuerySql(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// A second connection that holds the database's write lock for as long as it lives.
class Lock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. In WAL mode others can still read, so only changes are refused.
  explicit Lock(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  // Two copies would roll back and close the same connection twice.
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SQLiteTable, AChangeTheDatabaseRefusesChangesNothing) {
  Folder folder;
  const std::string path = MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana'), (2, 'bea')");
  auto data_set = OpenTable(path, "people");
  Grid grid(*data_set);
  data_set->Last();
  grid.Selection().SetCurrentRowSelected(true);
  const std::vector<std::string> rows = QuerySql(path, "SELECT * FROM people");
  const std::vector<std::string> records = Records(*data_set);
  const std::string context = " table people of " + path + ": ";
  // Checks the three places a refused change could leave a trace: the database as another
  // connection reads it, the records in memory, and the selection, which holds only the last
  // record, bea.
  const auto unchanged = [&] {
    EXPECT_EQ(QuerySql(path, "SELECT * FROM people"), rows);
    EXPECT_EQ(Records(*data_set), records);
    EXPECT_EQ(grid.Selection().Count(), 1);
  };
  EXPECT_RAISE(data_set->AppendRecord({3, "ana"}), EDatabaseError,
               "Cannot append to" + context + "UNIQUE constraint failed: people.name");
  unchanged();
  data_set->Edit();
  data_set->FieldByName("id").SetAsInteger(1);
  EXPECT_RAISE(data_set->Post(), EDatabaseError,
               "Cannot post to" + context + "UNIQUE constraint failed: people.id");
  // A refused post leaves the edit open with its new values, so it must be cancelled before the
  // records can be compared with those from before.
  EXPECT_EQ(data_set->State(), platform::dsEdit);
  data_set->Cancel();
  unchanged();
  {
    // The block bounds the lock's life. The append, the post and the delete of the selection are
    // each refused inside it, and the same delete succeeds once it has ended.
    Lock lock(path);
    EXPECT_RAISE(data_set->AppendRecord({3, "cid"}), EDatabaseError,
                 "Cannot append to" + context + "database is locked");
    data_set->Edit();
    data_set->FieldByName("name").SetAsString("bel");
    EXPECT_RAISE(data_set->Post(), EDatabaseError,
                 "Cannot post to" + context + "database is locked");
    data_set->Cancel();
    EXPECT_RAISE(grid.Selection().Delete(), EDatabaseError,
                 "Cannot delete from" + context + "database is locked");
  }
  unchanged();
  grid.Selection().Delete();
  EXPECT_EQ(QuerySql(path, "SELECT * FROM people"), std::vector<std::string>{"1|ana"});
}

TEST(SQLiteTable, NamesWithQuotesAndSpacesAndTextsThatLookLikeSqlStandForThemselves) {
  Folder folder;
  const std::string path = folder / "db.sqlite";
  // SQL doubles the quotes inside a quoted name; SetTableName below takes the name as it is, with
  // single ones. The edit further down sends the column name with an apostrophe through an update
  // as well as an insert.
  RunSql(path, "CREATE TABLE \"my \"\"odd\"\" table\" (\"the id\" INTEGER, \"it's\" TEXT)");
  auto data_set = OpenTable(path, "my \"odd\" table");
  data_set->AppendRecord({1, "'); DROP TABLE people; --"});
  data_set->AppendRecord({2, "\" OR 1=1 --"});
  data_set->Edit();
  data_set->FieldByName("it's").SetAsString("x'y");
  data_set->Post();
  EXPECT_EQ(QuerySql(path, "SELECT * FROM \"my \"\"odd\"\" table\""),
            (std::vector<std::string>{"1|'); DROP TABLE people; --", "2|x'y"}));
}

TEST(SQLiteTable, RefreshKeepsTheRecordsStillThereAndTheirSelection) {
  Folder folder;
  const std::string path =
      MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana'), (2, 'bea'), (3, 'cid')");
  auto data_set = OpenTable(path, "people");
  data_set->SetIndexFieldNames("name:D");
  Grid grid(*data_set);
  grid.Selection().SelectAll();
  ASSERT_TRUE(data_set->Locate("id", 3, {}));
  const platform::TBookmark cid = data_set->GetBookmark();
  // Forgets the change that SelectAll caused, so that what is counted below comes from Refresh
  // alone.
  grid.heard.clear();
  RunSql(path,
         "DELETE FROM people WHERE id = 2; UPDATE people SET name = 'zoe' WHERE id = 1; "
         "INSERT INTO people VALUES (4, 'dan')");
  data_set->Refresh();
  EXPECT_EQ(Records(*data_set), (std::vector<std::string>{"1|zoe", "3|cid", "4|dan"}));
  EXPECT_TRUE(data_set->BookmarkValid(cid));
  // Record 2 is gone and leaves the selection; record 1 stays selected under its new name, since a
  // record is matched by its row and not by its values; record 4 is new and not selected. The
  // listener hears of this once.
  EXPECT_EQ(grid.Selected("name"), (std::vector<std::string>{"zoe", "cid"}));
  ASSERT_EQ(grid.heard.size(), 1u);
  EXPECT_TRUE(grid.heard[0].reasons.Contains(platform::scRecordsDeleted));
  std::vector<std::string> view;
  for (data_set->First(); !data_set->Eof(); data_set->Next()) {
    view.push_back(data_set->FieldByName("name").AsString());
  }
  // The view follows the index, name descending, so the renamed and the new record take their
  // places in it, while Records above gives them in record order.
  EXPECT_EQ(view, (std::vector<std::string>{"zoe", "dan", "cid"}));
}

// The database holds no lock once a call returns: another connection can write and checkpoint
// the whole log.
void ExpectNoLockHeld(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Fails if another connection still holds the write lock. This connection sets no busy timeout,
  // so a lock shows at once as an error instead of a wait.
  EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  int log = -1;
  int checkpointed = -2;
  // A truncating checkpoint also needs that no reader is still using the log, so it catches a read
  // transaction or an unfinished statement left open, which the write above would not notice.
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &checkpointed),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST(SQLiteTable, APostToARowAnotherConnectionDeletedIsRefused) {
  Folder folder;
  const std::string path = MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana'), (2, 'bea')");
  auto data_set = OpenTable(path, "people");
  EXPECT_RAISE(
      data_set->SetTableName("other"), EDatabaseError,
      "Cannot change the database or the table of table people of " + path + ": it is open");
  RunSql(path, "DELETE FROM people WHERE id = 1");
  data_set->First();
  data_set->Edit();
  data_set->FieldByName("name").SetAsString("ada");
  // To SQLite an UPDATE that matches no row is a success, so this refusal has to come from the
  // data set noticing that nothing was changed.
  EXPECT_RAISE(data_set->Post(), EDatabaseError,
               "Cannot post to table people of " + path +
                   ": the record's row is no longer in the table (Refresh reads it again)");
  EXPECT_EQ(data_set->State(), platform::dsEdit);
  data_set->Cancel();
  data_set->Refresh();
  EXPECT_EQ(Records(*data_set), std::vector<std::string>{"2|bea"});
  ExpectNoLockHeld(path);
}

// A commit the disk refuses (a file size limit reached as the log grows, SIGXFSZ ignored): the
// append or post is rolled back, the post's old values stay in memory, the record keeps its rowid
// though the post gave its key a new value, and the edit stays. Another connection then takes
// that key; deleting the record deletes its own row, not that one.
TEST(SQLiteTable, ACommitTheDiskRefusesChangesNothingInMemoryTheRowidIncluded) {
  Folder folder;
  const std::string path = MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana'), (2, 'bea')");
  // The size limit and the ignored signal hold for a whole process, so they are set in a child. A
  // failed expectation there would not reach the parent's test, hence the checks are counted and
  // told through the exit status.
  const int status = sqlite_test::StatusOfChild([&] {
    auto data_set = OpenTable(path, "people");
    const std::vector<std::string> before = Records(*data_set);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
    // SQLite can report.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays unlimited, so that the soft one can be
    // raised again below without privileges.
    rlimit limit{1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Three checks can add to it: the edit still open after the refused post, the records
    // unchanged after Cancel, and unchanged after the refused append. A post or append that does
    // not raise adds nothing, so the count falls short of 3.
    int kept = 0;  // each check that held
    data_set->Last();
    data_set->Edit();
    data_set->FieldByName("id").SetAsInteger(9);
    data_set->FieldByName("name").SetAsString("zoe");
    try {
      data_set->Post();
    } catch (const platform::EDatabaseError&) {
      kept += data_set->State() == platform::dsEdit ? 1 : 0;
    }
    data_set->Cancel();
    kept += Records(*data_set) == before ? 1 : 0;
    try {
      data_set->AppendRecord({3, "cid"});
    } catch (const platform::EDatabaseError&) {
      kept += Records(*data_set) == before ? 1 : 0;
    }
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The refused post tried to move bea from rowid 2 to 9, which eve now takes. Had the record
    // kept 9 as its rowid, the delete below would remove eve and leave bea.
    RunSql(path, "INSERT INTO people VALUES (9, 'eve')");
    data_set->Last();
    data_set->Delete();
    return kept == 3 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(QuerySql(path, "SELECT * FROM people"), (std::vector<std::string>{"1|ana", "9|eve"}));
}

// Each operation that posts an edit in progress, run out of memory at each allocation in turn:
// refused, it leaves the data set (the edit unposted), its selection and the database as they
// were; the first run in which nothing fails does what the operation does with memory to spare.
TEST(SQLiteTable, AnOperationOutOfMemoryWhileEditingChangesNothingHereOrInTheDatabase) {
  struct Operation {
    const char* name;
    std::function<void(TSQLiteTable&, Grid&)> run;
  };
  // Each starts with bea being edited to id 5 and name "z", and cid selected. DeleteRecords takes
  // record 0, ana, so the edited record must be posted and not deleted; SelectWhere looks for "z",
  // which is the edit's new name.
  const Operation operations[] = {
      {"Post", [](TSQLiteTable& t, Grid&) { t.Post(); }},
      {"Next", [](TSQLiteTable& t, Grid&) { t.Next(); }},
      {"AppendRecord",
       [](TSQLiteTable& t, Grid&) {
         t.AppendRecord({7, "gil"});
       }},
      {"DeleteRecords of another record",
       [](TSQLiteTable& t, Grid&) {
         const std::int64_t order = 0;
         t.DeleteRecords({&order, 1});
       }},
      {"Delete of the selection", [](TSQLiteTable&, Grid& g) { g.Selection().Delete(); }},
      {"SelectWhere", [](TSQLiteTable&, Grid& g) { g.Selection().SelectWhere("name", "z", {}); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    std::vector<std::string> done;
    std::vector<std::string> done_rows;
    bool spared = true;  // the first run, with memory to spare, says what the others must do
    // The folder, table, grid and edit are made anew for each run, so each starts from the same
    // state. They are made outside RunFailingAllocation, so that only the operation itself runs
    // short of memory.
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      const Folder folder;
      const std::string path =
          MakeDatabase(folder, "INSERT INTO people VALUES (1, 'ana'), (2, 'bea'), (3, 'cid')");
      auto data_set = OpenTable(path, "people");
      data_set->SetIndexFieldNames("name");
      Grid grid(*data_set);
      data_set->Last();
      grid.Selection().SetCurrentRowSelected(true);
      data_set->Locate("id", 2, {});
      data_set->Edit();
      data_set->FieldByName("id").SetAsInteger(5);
      data_set->FieldByName("name").SetAsString("z");
      const std::vector<std::string> before = test_support::Snapshot(*data_set, grid.Selection());
      const std::vector<std::string> rows = QuerySql(path, "SELECT * FROM people");
      const auto run = test_support::RunFailingAllocation(spared ? 0 : nth,
                                                          [&] { operation.run(*data_set, grid); });
      const std::vector<std::string> seen = test_support::Snapshot(*data_set, grid.Selection());
      if (spared) {
        spared = false;
        done = seen;
        done_rows = QuerySql(path, "SELECT * FROM people");
        // Asks for another run; this one only recorded the expected result.
        return true;
      }
      // An allocation can fail without the operation raising, if the code below it copes. Such a
      // run must then have done the whole work, so it is held to the same result as the spared
      // one.
      if (run.raised) {
        EXPECT_EQ(seen, before);
        EXPECT_EQ(QuerySql(path, "SELECT * FROM people"), rows);
      } else {
        EXPECT_EQ(seen, done);
        EXPECT_EQ(QuerySql(path, "SELECT * FROM people"), done_rows);
      }
      ExpectNoLockHeld(path);
      // The runs end with the first in which no allocation failed, as the operation then makes
      // fewer than nth.
      return run.failed;
    });
  }
}

// Random appends, edits, deletes and selection deletes, some refused by a constraint or a lock
// another connection holds: after each, the table read through another connection is the data
// set's records, and a refused step changed neither.
TEST(SQLiteTable, AModelOfRandomChangesWithFailuresAgreesWithTheDatabase) {
  int refusals = 0;
  // The seeds are fixed, so a failure comes back at the same seed and step, which the traces name.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Folder folder;
    const std::string path = MakeDatabase(folder, "");
    auto data_set = OpenTable(path, "people");
    Grid grid(*data_set);
    std::mt19937 random(seed);
    int next_name = 0;
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::vector<std::string> before = Records(*data_set);
      std::optional<Lock> lock;
      if (random() % 8 == 0) lock.emplace(path);
      // A name taken already, now and then, so that UNIQUE refuses it.
      const auto name = [&] {
        // With next_name at 3, one draw in five gives one of n0 to n2, and the others give n3 and
        // move the counter to 4. A repeated name may be free again after a delete or a rename, so
        // it is not refused each time.
        return random() % 5 == 0 && next_name > 0 ? "n" + std::to_string(random() % next_name)
                                                  : "n" + std::to_string(next_name++);
      };
      bool refused = false;
      try {
        // Half the draws append, a quarter edit, and an eighth each delete the current record or a
        // selection, so the table tends to grow. The steps that need a record do nothing on an
        // empty table.
        switch (random() % 8) {
          case 0:
          case 1:
          case 2:
          case 3:
            data_set->AppendRecord({nullptr, name()});
            break;
          case 4:
          case 5:
            if (data_set->RecordCount() == 0) break;
            data_set->First();
            for (unsigned k = random() % 4; k > 0; --k) data_set->Next();
            data_set->Edit();
            data_set->FieldByName("name").SetAsString(name());
            // An append while editing posts the edit in the same transaction.
            if (random() % 2 == 0) {
              data_set->Post();
            } else {
              // If this append is refused, the edit must be undone in the database with it, though
              // its own name may have been acceptable.
              data_set->AppendRecord({nullptr, name()});
            }
            break;
          case 6:
            if (data_set->RecordCount() > 0) data_set->Delete();
            break;
          default:
            if (data_set->RecordCount() == 0) break;
            // With a single record, first and last are the same one. A refused delete keeps its
            // selection, so a later step may delete more than these two.
            data_set->First();
            grid.Selection().SetCurrentRowSelected(true);
            data_set->Last();
            grid.Selection().SetCurrentRowSelected(true);
            grid.Selection().Delete();
        }
      } catch (const platform::EDatabaseError&) {
        refused = true;
        ++refusals;
        // An edit left open would be posted by the next step's append and blur which step made the
        // change.
        if (data_set->State() == platform::dsEdit) data_set->Cancel();
      }
      // The lock must go before ExpectNoLockHeld, which starts a write of its own and would
      // otherwise blame the data set for it.
      lock.reset();
      const std::vector<std::string> rows = QuerySql(path, "SELECT id, name FROM people");
      EXPECT_EQ(rows, Records(*data_set));
      if (refused) {
        EXPECT_EQ(rows, before);
      }
      ExpectNoLockHeld(path);
    }
  }
  // Guards the test itself: of the 4 × 120 = 480 steps, enough must have been refused for the
  // comparison with the state before to mean something.
  EXPECT_GT(refusals, 40);
}

}  // namespace sqlite_table
}  // namespace
