// The peak memory of a sorted, filtered view with 10^4 records selected, in a process of its
// own: `view_peak layer N` builds N records in the table, sorts them by name, filters out about
// every other one and selects 10^4 in a grid; `view_peak raw N` does the same with the raw
// columns, std::stable_sort of the record numbers, std::copy_if and the selection sorted by view
// position. Prints the process's peak resident size in KiB.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"

namespace {

std::string RandomName(std::mt19937& random) {
  std::string name(8 + random() % 5, ' ');
  for (char& c : name) c = static_cast<char>('a' + random() % 26);
  return name;
}

bool Keeps(std::int32_t id) { return (id & 1) == 0; }

void Layer(std::size_t records) {
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 12);
  table.CreateDataSet();
  std::mt19937 random(17);
  for (std::size_t r = 0; r < records; ++r) {
    const auto id = static_cast<std::int32_t>(random());
    const std::string name = RandomName(random);
    table.AppendRecord({id, std::u16string(name.begin(), name.end())});
  }
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  for (int i = 0; i < 10'000; ++i) {
    table.GotoBookmark(table.BookmarkAt(static_cast<std::int64_t>(random() % records)));
    grid.SelectedRows().SetCurrentRowSelected(true);
  }
  table.SetIndexFieldNames("nombre");
  platform::TField& id = table.FieldByName("id");
  table.SetOnFilterRecord(
      [&](platform::TDataSet&, bool& accept) { accept = Keeps(id.AsInteger()); });
  table.SetFiltered(true);
  for (const platform::TBookmark& bookmark : grid.SelectedRows()) table.GotoBookmark(bookmark);
}

void Raw(std::size_t records) {
  std::vector<std::int32_t> ids;
  std::string text;
  std::vector<std::uint32_t> ends;
  std::mt19937 random(17);
  for (std::size_t r = 0; r < records; ++r) {
    ids.push_back(static_cast<std::int32_t>(random()));
    text += RandomName(random);
    ends.push_back(static_cast<std::uint32_t>(text.size()));
  }
  const auto name = [&](std::uint32_t r) {
    const std::uint32_t begin = r == 0 ? 0 : ends[r - 1];
    return std::string_view(text).substr(begin, ends[r] - begin);
  };
  std::vector<std::uint32_t> selected;
  for (int i = 0; i < 10'000; ++i)
    selected.push_back(static_cast<std::uint32_t>(random() % records));
  std::vector<std::uint32_t> rows(records);
  std::iota(rows.begin(), rows.end(), 0u);
  std::ranges::stable_sort(rows,
                           [&](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); });
  std::vector<std::uint32_t> shown;
  std::ranges::copy_if(rows, std::back_inserter(shown),
                       [&](std::uint32_t r) { return Keeps(ids[r]); });
  std::vector<std::uint32_t> position(records);
  for (std::uint32_t p = 0; p < rows.size(); ++p) position[rows[p]] = p;
  std::ranges::sort(selected, {}, [&](std::uint32_t r) { return position[r]; });
  std::printf("%s", "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t records = std::stoul(argv[2]);
  if (std::strcmp(argv[1], "layer") == 0) {
    Layer(records);
  } else {
    Raw(records);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}
