#pragma once

#include <cstdint>
#include <string>

// A table file to try the browser on.

namespace browse {

// Writes a new table file at `path` of `rows` records: an id from 1 on and a name of 6 to 12
// random letters (the same for the same count). Raises platform::EDatabaseError when anything
// is at `path` already, or the file cannot be written; std::bad_alloc.
void MakeSample(const std::string& path, std::int64_t rows);

}  // namespace browse
