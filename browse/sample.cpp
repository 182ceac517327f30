/*
 * Builds a table of two fields in memory, fills it with generated names and saves it through the
 * table-file code that the browser also loads with.
 */
#include "browse/sample.h"

#include <sys/stat.h>

#include <random>

#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "platform/sqlite/table_file.h"

namespace browse {

void MakeSample(const std::string& path, std::int64_t rows) {
  struct stat existing {};
  // lstat rather than stat, so that a symbolic link counts as something there even when its target
  // is missing.
  if (lstat(path.c_str(), &existing) == 0) {
    throw platform::EDatabaseError(path + ": something is there already; a sample is a new file");
  }
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 12);
  table.CreateDataSet();
  std::mt19937 random(static_cast<std::uint32_t>(rows));
  std::uniform_int_distribution<int> length(6, 12);
  std::uniform_int_distribution<int> letter(0, 25);
  std::string name;
  for (std::int64_t id = 1; id <= rows; ++id) {
    name.assign(1, static_cast<char>('A' + letter(random)));
    // The capital is the first letter, so a length of 6 adds 5 small ones.
    for (int n = length(random); n > 1; --n) name += static_cast<char>('a' + letter(random));
    table.AppendRecord({static_cast<std::int32_t>(id), name});
  }
  platform::SaveToFile(table, path);
}

}  // namespace browse
