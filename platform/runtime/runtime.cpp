#include "platform/runtime/runtime.h"

#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>

#include "platform/runtime/console.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/internal/text_codec.h"

namespace platform {
namespace {

// Best effort: when standard error itself cannot be written there is nowhere left to report.
void WriteToStandardError(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string DescribeCurrentFailure() {
  try {
    throw;
  } catch (const Exception& failure) {
    return std::string(failure.ClassName()) + ": " + failure.Message();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "a failure of an unknown kind";
  }
}

// Reports the failure being handled as one line on standard error.
int ReportEscapedFailure() noexcept {
  try {
    WriteToStandardError(
        "Unhandled failure: " + text_codec::ShowControls(DescribeCurrentFailure()) + "\n");
  } catch (...) {
    WriteToStandardError("Unhandled failure\n");  // no memory left to describe it
  }
  return 1;
}

// The last resort, for what the runtime cannot unwind (a failure that cannot even be allocated,
// or one leaving a function that must not raise): a fixed line and exit status 1, never abort.
[[noreturn]] void EndOnTermination() noexcept {
  WriteToStandardError("Unhandled failure: the program could not go on\n");
  ::_exit(1);
}

}  // namespace

int ExecuteProgram(const std::function<void()>& program) noexcept {
  std::set_terminate(EndOnTermination);
  try {
    // A pipe whose reader has gone, or a file grown to its size limit, then fails the write
    // (EPIPE, EFBIG) rather than killing the process.
    // signal() fails only for a signal number that does not exist; these two exist.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    program();
    Output().Flush();
    return 0;
  } catch (...) {
    return ReportEscapedFailure();
  }
}

}  // namespace platform
