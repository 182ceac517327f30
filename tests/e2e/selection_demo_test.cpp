// The real binary, run as a child process.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/child_process.h"

namespace {

using test_support::ChildStdout;
using test_support::RunChild;

TEST(SelectionDemo, PrintsTheSelectionAndExitsZero) {
  const auto result = RunChild(SELECTION_DEMO_BINARY, ChildStdout::kPipe);
  EXPECT_EQ(result.out,
            "SelectedRows Count: 2\n"
            "Row 0 ID: 2 Nombre: Belen\n"
            "Row 1 ID: 4 Nombre: David\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
}

// When standard output cannot be written, not even the failure line can be: the failure
// escapes to the runtime, which reports it on standard error and ends with status 1.
TEST(SelectionDemo, UnwritableStandardOutputEndsWithStatusOneAndOneErrorLine) {
  struct Case {
    const char* name;
    ChildStdout mode;
    const char* reason;
  };
  const Case cases[] = {
      {"full device", ChildStdout::kDevFull, "No space left on device"},
      {"closed", ChildStdout::kClosed, "Bad file descriptor"},
      {"reader gone", ChildStdout::kBrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunChild(SELECTION_DEMO_BINARY, c.mode);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_FALSE(result.core_dumped);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    EXPECT_NE(result.err.find("EInOutError"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  }
}

}  // namespace
