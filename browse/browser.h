#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/sqlite_table.h"

// What a person browses, apart from any terminal: a table file loaded into a table with its
// selection, or a SQLite table with every change written through; a grid over it with
// multi-select, its current column, and the commands a person gives it (sort, filter, delete,
// write), each reported in a message for the status line.

namespace browse {

// Where the records come from: a table file (`file`), or table `table` of database `database`.
struct Source {
  std::string file;
  std::string database;
  std::string table;
  static Source File(std::string path) { return {std::move(path), {}, {}}; }
  static Source Table(std::string database, std::string table) {
    return {{}, std::move(database), std::move(table)};
  }
  bool IsFile() const noexcept { return !file.empty(); }
};

// Raised by a progress handler to cancel the work under way, which then changes nothing.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

// Told of the work under way: what it is ("Sorting by nombre"), and how far it has come (a
// total of 0 for work that tells no count).
using Progress = std::function<void(std::string_view what, std::int64_t done, std::int64_t total)>;

class Browser {
 public:
  // Opens `source` (telling `progress`, when given, of the read and of each long command after,
  // which it may cancel by raising Cancelled)
  // and puts the grid on its first record. Raises platform::EDatabaseError naming the cause
  // (a missing or unreadable file, a file that is not a table file, a table that does not exist,
  // a column of a type the data set refuses), and Cancelled.
  Browser(Source source, Progress progress);
  // Only the first `first.count` records (of a table file, with those of its selection among
  // them), told to no progress handler: the beginning a person sees while the whole loads. Not
  // for changing: a SQLite table's first rows are read into memory, apart from the database.
  struct FirstRecords {
    std::int64_t count;
  };
  Browser(Source source, FirstRecords first);
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  platform::TDBGrid& Grid() noexcept { return grid_; }
  const platform::TDBGrid& Grid() const noexcept { return grid_; }
  platform::TDataSet& DataSet() noexcept { return *data_set_; }

  // The title line: the file, or the database and the table.
  std::string Title() const;
  // The status line: the rows shown and in all, the selected and those the filter hides, the
  // sort, the filter and the last message.
  std::string Status() const;
  const std::string& Message() const noexcept { return message_; }
  // What the browser does or did last ("Loading people", "Sorting by nombre"), as its progress
  // handler hears it.
  const std::string& Doing() const noexcept { return doing_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

  // The current column, from 0, and the move to the one `step` columns on (clamped).
  int CurrentColumn() const noexcept { return column_; }
  void ChooseColumn(int step) noexcept;

  // Sorts by the current column (texts ignoring case), ascending or descending; or puts the
  // records back in record order.
  enum class Order { kAscending, kDescending, kRecord };
  void Sort(Order order);
  // Shows only the records whose current column's text contains `text`, ignoring case; an empty
  // text lifts the filter.
  void Filter(std::string_view text);
  // Deletes the selected records the view shows (those the filter hides stay).
  void DeleteSelected();
  // Whether the records and selection can be written (a table file), and whether they have
  // changed since they were read or written.
  bool Writable() const noexcept { return source_.IsFile(); }
  bool Unwritten() const noexcept { return unwritten_; }
  // Writes the table file, with the selection.
  void Write();

  // Each command above is refused or done: a refusal (an error of the data set, memory short,
  // Cancelled) changes nothing and becomes the message, as does the command's outcome when done.

 private:
  // The commands, each as Guarded runs it.
  void SortAs(Order order);
  void FilterBy(std::string_view text);
  void DeleteShown();
  void WriteFile();
  // Runs `command`; memory short becomes the message.
  void Guarded(const std::function<void()>& command);
  // Runs `work` as what `what` names, telling the progress handler; a failure becomes the
  // message. Returns whether it was done.
  bool Run(std::string what, const std::function<void()>& work);
  std::string CurrentFieldName() const;
  // Makes `data_set` the one browsed, through the grid, telling the progress handler, when there
  // is one, of its long work, the first of which `opening` names.
  void Attach(std::unique_ptr<platform::TMemoryDataSet> data_set, std::string opening);
  // Opens the source, all of it or its first records.
  void Open(std::optional<std::int64_t> first_records);

  Source source_;
  Progress progress_;
  std::string doing_;  // what Run runs, for the progress handler
  // The data set before its data source and grid, which let go of it as they go first.
  std::unique_ptr<platform::TMemoryDataSet> data_set_;
  platform::TDataSource data_source_;
  platform::TDBGrid grid_;
  int column_ = 0;
  std::string sort_;         // the sort in force, as the status line says it
  std::string filter_text_;  // the filter's text, empty for none
  std::string filter_field_;
  std::string message_;
  bool unwritten_ = false;
};

// Whether UTF-8 text `text` contains `part`, ignoring the case of ASCII and Latin-1 letters:
// the rule Filter keeps rows by.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace browse
