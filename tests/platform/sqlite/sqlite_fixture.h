#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/failing_allocator.h"

// What the SQLite layer's tests share: a folder of their own for files, a grid over a table with
// its selection heard, and SQL run straight through SQLite's C interface, as another program
// would run it.

namespace sqlite_test {

// A fresh folder, removed with everything in it at the end of the test.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlite_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `sql` on the database at `path` through a connection of its own; fails the test on error.
inline void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(result, SQLITE_OK) << message << " in " << sql;
}

// The rows `sql` gives, each as its columns' texts joined by '|' ("null" for null).
inline std::vector<std::string> QuerySql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      if (c > 0) row += '|';
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      row += text == nullptr ? "null" : text;
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Runs `body` in a child process, which ends with the status `body` returns (2 should it raise),
// and returns that status; -1 when the child did not end by exiting. For what must not touch this
// process: a crash, a resource limit.
inline int StatusOfChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int status = 2;
    try {
      status = body();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the status says it
    }
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A grid with multi-select over a data set, counting the changes of its selection heard and
// the data changes its data source's links are told of.
class Grid {
 public:
  explicit Grid(platform::TDataSet& data_set) {
    source_.SetDataSet(&data_set);
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    grid_.SetOnSelectionChange([this](platform::TDBGrid&, const platform::TSelectionChange& c) {
      test_support::FailAllocation(0);  // what the handler allocates is not under test
      heard.push_back(c);
    });
  }
  platform::TBookmarkList& Selection() { return grid_.SelectedRows(); }
  // The values of field `field` of the selected records, in the list's order.
  std::vector<std::string> Selected(const std::string& field) {
    std::vector<std::string> values;
    platform::TDataSet& data_set = *source_.DataSet();
    const platform::TBookmark current = data_set.GetBookmark();
    for (const platform::TBookmark& bookmark : Selection()) {
      data_set.GotoBookmark(bookmark);
      values.push_back(data_set.FieldByName(field).AsString());
    }
    if (!current.Empty()) data_set.GotoBookmark(current);
    return values;
  }

  std::vector<platform::TSelectionChange> heard;

 private:
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

}  // namespace sqlite_test
