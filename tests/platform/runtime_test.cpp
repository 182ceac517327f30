// The runtime's frame: exit status and the report of a failure that escapes the program.

#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/exception.h"

namespace {

// Runs the program under ExecuteProgram with standard error sent to a temporary file.
struct Outcome {
  int status;
  std::string err;
};

// Keeps a duplicate of standard error while descriptor 2 points at the temporary file, and puts it
// back before anything is checked, so that test failures are reported in the usual place.
Outcome Execute(const std::function<void()>& program) {
  std::FILE* file = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  const int status = platform::ExecuteProgram(program);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string err;
  // The redirected descriptor shares its offset with the file, which therefore stands after the
  // report just written.
  std::rewind(file);
  // An int, so that a byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) err += static_cast<char>(c);
  std::fclose(file);
  return {status, err};
}

TEST(ExecuteProgram, ReturnsZeroWhenTheProgramReturns) {
  const Outcome outcome = Execute([] {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

TEST(ExecuteProgram, ReportsAnEscapedFailureOnOneLineAndReturnsOne) {
  struct Case {
    const char* name;
    std::function<void()> program;
    const char* report;
  };
  // A failure of the family is reported with its class name, a standard one with its message
  // alone. The code 28 appears nowhere in the report.
  const Case cases[] = {
      {"of the Exception family", [] { throw platform::EInOutError("Cannot write", 28); },
       "Unhandled failure: EInOutError: Cannot write\n"},
      {"a standard exception", [] { throw std::runtime_error("out of luck"); },
       "Unhandled failure: out of luck\n"},
      {"of no known kind", [] { throw 7; }, "Unhandled failure: a failure of an unknown kind\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Execute(c.program);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.report);
  }
}

}  // namespace
