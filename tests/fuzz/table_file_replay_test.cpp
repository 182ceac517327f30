// The table-file fuzzer's corpus (good files, and the damaged ones it found worth keeping),
// replayed as unit cases: each loads, or is refused, as table_file_input.h says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/table_file_input.h"

namespace {

TEST(TableFileFuzzCorpus, EveryFileLoadsOrIsRefusedWhole) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(TABLE_FILE_CORPUS)) {
    inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  EXPECT_FALSE(inputs.empty());
  for (const std::filesystem::path& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    fuzz::LoadTableFile(bytes);
  }
}

}  // namespace
