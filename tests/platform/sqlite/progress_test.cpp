// The progress of the work on every row of a file or database (a table file's load, a SQLite
// table's Open, Refresh and deletes): told from 0 to every row, and refused at any call,
// changing nothing, in memory or in the database.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_table.h"
#include "platform/sqlite/table_file.h"
#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/refused_progress.h"
#include "tests/support/selection_snapshot.h"
#include "tests/support/tables.h"

namespace {
namespace store_progress {  // apart from the other tests of the binary, built as one unit

using sqlite_test::Folder;
using sqlite_test::RunSql;
using test_support::ExpectWholeRun;
using test_support::RefusedAtEachCall;

constexpr int kRows = 100'000;  // enough for calls between the first and the last, a third gone

// A database whose table "people" holds ids 1 to kRows named "n1", "n2" and so on.
std::string MakeDatabase(const Folder& folder) {
  const std::string path = folder / "people.db";
  RunSql(path,
         "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(12)); "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(kRows) + ") INSERT INTO people SELECT i, 'n' || i FROM n");
  return path;
}

TEST(StoreProgress, ASQLiteTablesOpenIsRefusedAtEveryCallAndThenDone) {
  Folder folder;
  platform::TSQLiteTable table;
  table.SetDatabaseName(MakeDatabase(folder));
  table.SetTableName("people");
  const auto calls = RefusedAtEachCall(
      table, [&] { table.Open(); }, [&] { return test_support::Snapshot(table); });
  ExpectWholeRun(calls, kRows);
  EXPECT_EQ(table.RecordCount(), kRows);
}

// MakeDatabase's table open, every record selected in a grid.
struct Opened {
  Folder folder;
  std::string path = MakeDatabase(folder);
  platform::TSQLiteTable table;
  std::unique_ptr<sqlite_test::Grid> grid;
  Opened() {
    table.SetDatabaseName(path);
    table.SetTableName("people");
    table.Open();
    grid = std::make_unique<sqlite_test::Grid>(table);
    grid->Selection().SelectAll();
  }
};

TEST(StoreProgress, ASQLiteTablesRefreshIsRefusedAtEveryCallAndThenDone) {
  Opened opened;
  const std::string& path = opened.path;
  platform::TSQLiteTable& table = opened.table;
  sqlite_test::Grid& grid = *opened.grid;
  RunSql(path, "DELETE FROM people WHERE id % 3 = 0; UPDATE people SET name = 'x' WHERE id = 1");
  const auto calls = RefusedAtEachCall(
      table, [&] { table.Refresh(); },
      [&] { return test_support::Snapshot(table, grid.Selection()); });
  ExpectWholeRun(calls, kRows - kRows / 3);
  EXPECT_EQ(table.RecordCount(), kRows - kRows / 3);
  EXPECT_EQ(grid.Selection().Count(), kRows - kRows / 3);
}

// A delete from a SQLite table tells each row as it goes to the database; refused at any call,
// the database keeps every row.
TEST(StoreProgress, ASQLiteTablesDeleteIsRefusedAtEveryCallAndThenDone) {
  Opened opened;
  const std::string& path = opened.path;
  platform::TSQLiteTable& table = opened.table;
  sqlite_test::Grid& grid = *opened.grid;
  const auto calls = RefusedAtEachCall(
      table, [&] { grid.Selection().Delete(); },
      [&] {
        std::vector<std::string> seen = test_support::Snapshot(table, grid.Selection());
        seen.push_back(sqlite_test::QuerySql(path, "SELECT count(*) FROM people").front());
        return seen;
      });
  ExpectWholeRun(calls, kRows);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(sqlite_test::QuerySql(path, "SELECT count(*) FROM people"),
            std::vector<std::string>{"0"});
}

TEST(StoreProgress, ALoadFromFileIsRefusedAtEveryCallAndThenDone) {
  Folder folder;
  std::vector<std::pair<int, std::u16string>> rows;
  for (int id = 0; id < kRows; ++id) rows.emplace_back(id, u"name");
  const std::string path = folder / "table";
  {
    auto saved = test_support::MakeTable(rows);
    sqlite_test::Grid grid(*saved);
    saved->Locate("id", 7, {});
    grid.Selection().SetCurrentRowSelected(true);
    platform::SaveToFile(*saved, path, &grid.Selection());
  }
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "into an open table, with its selection" : "into a closed table");
    platform::TMemTable table;
    sqlite_test::Grid grid(table);
    if (open) {
      table.FieldDefs().Add("id", platform::ftInteger);
      table.FieldDefs().Add("nombre", platform::ftString, 50);
      table.CreateDataSet();
      table.AppendRecord({1, u"kept"});
      grid.Selection().SelectAll();
    }
    const auto calls = RefusedAtEachCall(
        table, [&] { platform::LoadFromFile(table, path, open ? &grid.Selection() : nullptr); },
        [&] { return test_support::Snapshot(table, grid.Selection()); });
    ExpectWholeRun(calls, kRows);
    EXPECT_EQ(table.RecordCount(), kRows);
    EXPECT_EQ(grid.Selection().Count(), open ? 1 : 0);
  }
}

}  // namespace store_progress
}  // namespace
