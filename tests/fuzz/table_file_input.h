#pragma once

#include <cstdint>
#include <span>

// The table-file fuzzer's one operation, shared with the suite that replays its corpus: the
// bytes, written to a file, are loaded into a closed table and into an open one with a
// selection. A load that raises EDatabaseError must leave each table and its selection as they
// were; one that succeeds must give a table that saves and loads back the same. A broken rule
// aborts, which both the fuzzer and the suite report.

namespace fuzz {

void LoadTableFile(std::span<const std::uint8_t> bytes);

}  // namespace fuzz
