// libFuzzer's entry: each input is a run of operations over the layer, checked against a model.
// A discrepancy is reported on standard error and ends the run as a crash, which the fuzzer keeps.

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/layer_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    fuzz::RunLayerOperations({data, size});
  } catch (const fuzz::ModelViolation& violation) {
    std::fprintf(stderr, "model violation: %s\n", violation.what());
    std::abort();
  }
  return 0;
}
