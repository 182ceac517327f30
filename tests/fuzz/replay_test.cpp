// The fuzzer's seed corpus and every minimised finding, replayed as unit cases: each input runs
// its operations against the model and must end without a discrepancy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/layer_model.h"

namespace {

std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void Replay(const std::filesystem::path& folder) {
  const std::vector<std::filesystem::path> inputs = InputsIn(folder);
  EXPECT_FALSE(inputs.empty()) << "no inputs in " << folder;
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    try {
      fuzz::RunLayerOperations(bytes);
    } catch (const fuzz::ModelViolation& violation) {
      ADD_FAILURE() << violation.what();
    }
  }
}

TEST(FuzzFindings, EachMinimisedFindingRunsClean) {
  Replay(std::filesystem::path(FUZZ_INPUTS) / "regressions");
}

TEST(FuzzCorpus, EverySeedRunsClean) { Replay(std::filesystem::path(FUZZ_INPUTS) / "corpus"); }

}  // namespace
