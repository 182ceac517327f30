/*
 * Writes the bytes to a temporary file and loads it twice: into a closed table that has one field
 * definition, then into an open table of two records with one selected. LoadInto records what
 * Bound::Seen reports before each load. After a refusal it compares the same table with that
 * record; after a success it compares the table with a second one, loaded from a fresh save. The
 * first mismatch ends the process through Check.
 */
#include "tests/fuzz/table_file_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/table_file.h"
#include "tests/support/tables.h"

namespace fuzz {
namespace {

// A path of the process's own for the file under test.
std::string PathFor(const char* what) {
  // The process id keeps replays running side by side from overwriting each other's files.
  return (std::filesystem::temp_directory_path() /
          ("table_file_fuzz." + std::to_string(getpid()) + "." + what))
      .string();
}

void Check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "table file fuzzer: %s\n", rule);
  std::abort();
}

// A table with a grid whose selection is multi-select.
struct Bound {
  // Destruction runs in reverse order, grid, source, table, so each goes before the object it was
  // connected to.
  std::unique_ptr<platform::TMemTable> table;
  platform::TDataSource source;
  platform::TDBGrid grid;

  explicit Bound(std::unique_ptr<platform::TMemTable> t) : table(std::move(t)) {
    source.SetDataSet(table.get());
    grid.SetDataSource(&source);
    grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  }
  std::vector<std::string> Seen() {
    std::vector<std::string> seen = test_support::Snapshot(*table);
    if (!table->Active()) return seen;
    for (const std::int64_t order : grid.SelectedRows().Orders()) {
      // Selected records are given as places in the view, so that lists from two separate tables
      // can be compared.
      seen.push_back("selected " + std::to_string(table->View().RecordsBefore(order)));
    }
    return seen;
  }
};

void LoadInto(Bound& bound, const std::string& path) {
  const std::vector<std::string> before = bound.Seen();
  try {
    platform::LoadFromFile(*bound.table, path, &bound.grid.SelectedRows());
  } catch (const platform::EDatabaseError& refused) {
    // Traced before Check, which would abort without showing the two states.
    if (std::getenv("TABLE_FILE_TRACE") != nullptr) {
      std::fprintf(stderr, "refused: %s\n", refused.Message().c_str());
      for (const std::string& line : bound.Seen())
        std::fprintf(stderr, "after: %s\n", line.c_str());
      for (const std::string& line : before) std::fprintf(stderr, "before: %s\n", line.c_str());
    }
    Check(bound.Seen() == before, "a refused load changed the table or its selection");
    return;
  }
  // What loaded saves and loads back the same.
  const std::string again = PathFor("again");
  platform::SaveToFile(*bound.table, again, &bound.grid.SelectedRows());
  Bound reloaded(std::make_unique<platform::TMemTable>());
  // Outside the try block: an EDatabaseError from this save or reload is no refusal and leaves
  // LoadTableFile as an exception.
  platform::LoadFromFile(*reloaded.table, again, &reloaded.grid.SelectedRows());
  std::remove(again.c_str());
  bound.table->First();
  Check(reloaded.Seen() == bound.Seen(), "a loaded table did not save and load back the same");
}

}  // namespace

void LoadTableFile(std::span<const std::uint8_t> bytes) {
  const std::string path = PathFor("db");
  {
    // The inner scope closes the stream, so the bytes are on file before the first load reads
    // them.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bound closed(std::make_unique<platform::TMemTable>());
  closed.table->FieldDefs().Add("kept", platform::ftInteger);
  LoadInto(closed, path);
  Bound open(test_support::MakeTable({{1, u"uno"}, {2, u"dos"}}, 20));
  open.table->Last();
  open.grid.SelectedRows().SetCurrentRowSelected(true);
  LoadInto(open, path);
  std::remove(path.c_str());
}

}  // namespace fuzz
