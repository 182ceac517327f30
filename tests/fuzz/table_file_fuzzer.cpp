// libFuzzer's entry point for table files: each input is a file to load (see table_file_input.h).

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/table_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::LoadTableFile({data, size});
  return 0;
}
