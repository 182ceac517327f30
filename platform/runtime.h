#pragma once

#include <functional>

// The runtime's frame around a program: start-up of the platform and the default handling of a
// failure that escapes the program.

namespace platform {

// Runs `program` and returns the process's exit status: 0 when it returns normally, after its
// pending standard output has been flushed; 1 when a failure of any kind escapes it (or the final
// flush fails), after a one-line report on standard error. Never terminates or aborts the process.
// Before `program` runs, SIGPIPE is ignored, so that writing to a pipe whose reader has gone is
// a failed write (EInOutError) rather than a kill.
int ExecuteProgram(const std::function<void()>& program) noexcept;

}  // namespace platform
