// The fuzzer's seed corpus and every minimised finding, replayed as unit cases: each input runs
// its operations against the model and must end without a discrepancy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// Replays every `shards`-th input of `folder`, from the `shard`-th.
void Replay(const std::filesystem::path& folder, std::size_t shard = 0, std::size_t shards = 1) {
  const std::vector<std::filesystem::path> inputs = InputsIn(folder);
  EXPECT_FALSE(inputs.empty()) << "no inputs in " << folder;
  for (std::size_t i = shard; i < inputs.size(); i += shards) {
    const std::filesystem::path& path = inputs[i];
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

// The corpus in shards, each its own test, so that a parallel run shares it among the cores:
// under the sanitizers, unoptimised, it takes more than a minute on one.
constexpr std::size_t kCorpusShards = 4;

class FuzzCorpus : public testing::TestWithParam<std::size_t> {};

TEST_P(FuzzCorpus, EverySeedRunsClean) {
  Replay(std::filesystem::path(FUZZ_INPUTS) / "corpus", GetParam(), kCorpusShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, FuzzCorpus, testing::Range(std::size_t{0}, kCorpusShards));

}  // namespace
