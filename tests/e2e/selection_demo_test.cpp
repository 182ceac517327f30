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

TEST(SelectionDemo, AFileSizeLimitIsAFailedWriteNotAKill) {
  const auto result = RunChild(SELECTION_DEMO_BINARY, ChildStdout::kFile, {.file_size = 0});
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Unhandled failure: EInOutError: Cannot write to standard output: File too large\n");
}

// Whether this test, and so the binary under test (built with the same flags), runs under a
// sanitizer that maps shadow memory, however the build turned it on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
constexpr bool kShadowMemory = __has_feature(address_sanitizer) ||
                               __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool kShadowMemory = false;
#endif

// The loader's own refusal to start the program, before any of its code runs: the program itself
// never ends with status 127.
bool RefusedToLoad(const test_support::ChildResult& result) {
  return result.exited && result.exit_status == 127 && !result.err.starts_with("Unhandled");
}

// Under any address-space limit the program ends as its run says, or with one line on standard
// error and status 1; never by a signal. The limits step through the range where memory runs out
// part-way: from too little to load the program to enough for the whole run.
TEST(SelectionDemo, UnderAnyAddressSpaceLimitEndsWithoutASignal) {
  if (kShadowMemory)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
  const std::string three_lines =
      "SelectedRows Count: 2\n"
      "Row 0 ID: 2 Nombre: Belen\n"
      "Row 1 ID: 4 Nombre: David\n";
  int completed = 0;
  int reported = 0;
  for (rlim_t limit = 1 << 20; limit <= 12 << 20; limit += 16 << 10) {
    SCOPED_TRACE("address space limit " + std::to_string(limit));
    const auto result =
        RunChild(SELECTION_DEMO_BINARY, ChildStdout::kPipe, {.address_space = limit});
    if (RefusedToLoad(result)) continue;
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    if (result.exit_status == 0) {
      const bool failure_line = result.out.starts_with("Exception: ") &&
                                std::count(result.out.begin(), result.out.end(), '\n') == 1;
      EXPECT_TRUE(result.out == three_lines || failure_line) << result.out;
      EXPECT_EQ(result.err, "");
      completed += result.out == three_lines;
    } else {
      ASSERT_EQ(result.exit_status, 1) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(result.err.starts_with("Unhandled failure")) << result.err;
      EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
      ++reported;
    }
  }
  EXPECT_GT(completed, 0) << "no limit was enough for the whole run";
  EXPECT_GT(reported, 0) << "no limit ran out of memory part-way";
}

}  // namespace
