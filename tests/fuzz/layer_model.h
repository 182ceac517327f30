#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

// A model-checked run of the layer's public API: the input is decoded into a sequence of
// operations over a small world (two tables, two data sources, two grids and a few saved
// bookmarks), and a simple model of that world, run alongside, is checked after every
// operation. Shared by the fuzzer and by the unit test that replays its corpus and findings.

namespace fuzz {

// A broken invariant or contract, or a failure of a kind the layer must not raise.
class ModelViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Runs the operations `input` decodes to. Raises ModelViolation at the first discrepancy.
void RunLayerOperations(std::span<const std::uint8_t> input);

}  // namespace fuzz
