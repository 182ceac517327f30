// What selection-browse is measured against (browse_bench.sh): the layer alone, and ncurses
// alone, each doing the work of one of the program's figures.
//
//   browse_baseline load FILE       LoadFromFile of FILE into a table: its milliseconds
//   browse_baseline sort FILE       the load, then SetIndexFieldNames("nombre:DI"): the sort's ms,
//                                   then the process's peak resident KiB
//   browse_baseline peak FILE       the load: the process's peak resident KiB after it
//   browse_baseline open DB TABLE   TSQLiteTable::Open of TABLE of DB, with a grid's selection: ms
//   browse_baseline draw N          on the terminal, for each of N keys a screen of its size drawn
//                                   with ncurses from strings already in memory, as Page Down
//                                   draws them; then "drawn", and waits for a key

#include <curses.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/sqlite_table.h"
#include "platform/sqlite/table_file.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A table loaded as the browser loads it: with its selection, through a grid.
struct Loaded {
  platform::TMemTable table;
  platform::TDataSource source;
  platform::TDBGrid grid;
  explicit Loaded(const std::string& path) {
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    platform::LoadFromFile(table, path, &grid.SelectedRows());
  }
};

int Draw(int screens) {
  newterm(nullptr, stdout, stdin);
  raw();
  noecho();
  typeahead(-1);
  keypad(stdscr, TRUE);
  curs_set(0);
  // Pages of rows as the grid draws them: a title and a status line around them.
  std::vector<std::string> rows(static_cast<std::size_t>(LINES) * 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "  %11zu Name%08zu", i + 1, i * 7919 % 100000000);
    rows[i] = row;
  }
  const int page = LINES - 3;
  for (int s = 0; s < screens; ++s) {
    getch();
    erase();
    mvaddstr(0, 0, "people");
    mvaddstr(1, 0, "            id nombre");
    for (int r = 0; r < page; ++r) {
      mvaddstr(r + 2, 0, rows[static_cast<std::size_t>(s * page + r) % rows.size()].c_str());
    }
    attron(A_REVERSE);
    mvaddstr(LINES - 1, 0, ("10000000 rows | 0 selected | screen " + std::to_string(s)).c_str());
    attroff(A_REVERSE);
    refresh();
  }
  mvaddstr(LINES - 1, 0, "drawn");
  refresh();
  getch();
  endwin();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: browse_baseline load|sort|peak FILE | open DB TABLE | draw N\n", stderr);
    return 2;
  }
  const std::string what = argv[1];
  if (what == "open" && argc == 4) {
    const auto start = std::chrono::steady_clock::now();
    platform::TSQLiteTable table;
    platform::TDataSource source;
    platform::TDBGrid grid;
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    table.SetDatabaseName(argv[2]);
    table.SetTableName(argv[3]);
    table.Open();
    std::printf("%.1f\n", Ms(start));
    return 0;
  }
  if (what == "draw") return Draw(std::stoi(argv[2]));
  const auto start = std::chrono::steady_clock::now();
  Loaded loaded(argv[2]);
  if (what == "load") {
    std::printf("%.1f\n", Ms(start));
  } else if (what == "sort") {
    const auto sort = std::chrono::steady_clock::now();
    loaded.table.SetIndexFieldNames("nombre:DI");
    std::printf("%.1f %ld\n", Ms(sort), PeakKiB());
  } else if (what == "peak") {
    std::printf("%ld\n", PeakKiB());
  }
  return 0;
}
