#pragma once

#include <functional>

// The runtime's frame around a program: start-up of the platform and the default handling of a
// failure that escapes the program.

namespace platform {

// Runs `program` and returns the process's exit status: 0 when it returns normally, after its
// pending standard output has been flushed; 1 when a failure of any kind escapes it (or the final
// flush fails), after a one-line report on standard error, with control characters in it shown
// as \xNN. Never aborts: from here on, whatever would terminate the process (a failure that
// cannot be allocated or unwound) writes a fixed line on standard error and ends the process at
// once with status 1. Before `program` runs, SIGPIPE and SIGXFSZ are ignored, so that writing to
// a pipe whose reader has gone, or past the file-size limit, is a failed write (EInOutError)
// rather than a kill.
int ExecuteProgram(const std::function<void()>& program) noexcept;

}  // namespace platform
