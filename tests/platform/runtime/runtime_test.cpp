// The runtime's frame: exit status and the report of a failure that escapes the program.

#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/runtime/console.h"
#include "platform/runtime/exception.h"

namespace {

// Sends descriptor `fd` to a temporary file until Take() gives back what was written there.
class Redirected {
 public:
  explicit Redirected(int fd) : fd_(fd), file_(std::tmpfile()), saved_(::dup(fd)) {
    ::dup2(::fileno(file_), fd_);
  }
  ~Redirected() {
    ::dup2(saved_, fd_);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string Take() {
    ::dup2(saved_, fd_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  int fd_;
  std::FILE* file_;
  int saved_;
};

// Runs the program under ExecuteProgram with standard output and error sent to temporary files.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome Execute(const std::function<void()>& program) {
  Redirected out(STDOUT_FILENO);
  Redirected err(STDERR_FILENO);
  const int status = platform::ExecuteProgram(program);
  return {status, out.Take(), err.Take()};
}

TEST(ExecuteProgram, ReturnsZeroWhenTheProgramReturnsAfterFlushingPendingOutput) {
  const Outcome outcome = Execute([] { platform::Output().Write("line").WriteLn(); });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "line\n");
  EXPECT_EQ(outcome.err, "");
  // Pieces not ended by a line feed still go out when the program returns.
  EXPECT_EQ(Execute([] { platform::Output().Write("no line feed"); }).out, "no line feed");
}

TEST(ExecuteProgram, ReportsAnEscapedFailureOnOneLineAndReturnsOne) {
  struct Case {
    const char* name;
    std::function<void()> program;
    const char* report;
  };
  const Case cases[] = {
      {"of the Exception family", [] { throw platform::EInOutError("Cannot write", 28); },
       "Unhandled failure: EInOutError: Cannot write\n"},
      {"a standard exception", [] { throw std::runtime_error("out of luck"); },
       "Unhandled failure: out of luck\n"},
      {"of no known kind", [] { throw 7; }, "Unhandled failure: a failure of an unknown kind\n"},
      {"with line breaks in its message", [] { throw std::runtime_error("first\nsecond\r\n"); },
       "Unhandled failure: first\\x0Asecond\\x0D\\x0A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Execute(c.program);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.report);
  }
}

}  // namespace
