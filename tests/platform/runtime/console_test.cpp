// Checked text output.

#include "platform/runtime/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "platform/runtime/exception.h"
#include "tests/support/capture_sink.h"
#include "tests/support/expect_raise.h"

namespace {

using platform::TextOutput;
using test_support::CaptureSink;

// The extremes are the risky values: the smallest 64-bit integer has no positive counterpart to
// negate, the largest unsigned one would show as -1 if it passed through a signed type, and the
// 16-bit -7 must come out as a number.
TEST(TextOutput, WritesIntegersInPlainDecimal) {
  CaptureSink sink;
  TextOutput output(sink);
  output.Write(0).Write(" ").Write(-1).Write(" ").Write(42u).Write(" ");
  output.Write(std::numeric_limits<std::int64_t>::min()).Write(" ");
  output.Write(std::numeric_limits<std::uint64_t>::max()).Write(" ").Write(std::int16_t{-7});
  output.WriteLn();
  EXPECT_EQ(sink.Text(), "0 -1 42 -9223372036854775808 18446744073709551615 -7\n");
}

TEST(TextOutput, HandsEachFinishedLineToTheSinkOnce) {
  CaptureSink sink;
  TextOutput output(sink);
  output.Write("Row ").Write(1);
  // Pieces wait in the output until the line ends, so the two writes above have not reached the
  // sink yet.
  EXPECT_EQ(sink.Writes(), 0);
  output.WriteLn();
  output.WriteLn();
  // "Row 1" and its line feed go as one write, and the empty line as another.
  EXPECT_EQ(sink.Writes(), 2);
  EXPECT_EQ(sink.Text(), "Row 1\n\n");
  output.Flush();  // nothing pending: no write
  output.Write("tail");
  output.Flush();
  EXPECT_EQ(sink.Text(), "Row 1\n\ntail");
}

TEST(TextOutput, AFailedLineIsDroppedAndLaterLinesStillGo) {
  CaptureSink sink;
  sink.FailWrite(2);
  TextOutput output(sink);
  output.Write("one").WriteLn();
  output.Write("two");
  // If the failed line stayed pending, the next one would come out as "twothree".
  EXPECT_THROW(output.WriteLn(), platform::EInOutError);
  output.Write("three").WriteLn();
  EXPECT_EQ(sink.Text(), "one\nthree\n");
}

// A descriptor that fails the way the named destination does.
TEST(FileDescriptorSink, RaisesEInOutErrorWithTheSystemsReason) {
  std::signal(SIGPIPE, SIG_IGN);  // as the runtime does, so a gone reader is an error, not a kill
  int broken[2];
  ASSERT_EQ(::pipe(broken), 0);
  ::close(broken[0]);
  // This device opens normally and refuses each write with ENOSPC, so no disk has to be filled.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // With both ends closed, closed[1] is a number that refers to no open file. Nothing may open a
  // descriptor before the sink writes, or the number could be in use again.
  int closed[2];
  ASSERT_EQ(::pipe(closed), 0);
  ::close(closed[0]);
  ::close(closed[1]);

  struct Case {
    const char* name;
    int fd;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"a full device", full, ENOSPC, "Cannot write to out: No space left on device"},
      {"a closed descriptor", closed[1], EBADF, "Cannot write to out: Bad file descriptor"},
      {"a pipe whose reader has gone", broken[1], EPIPE, "Cannot write to out: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the name that the message puts after "Cannot write to".
    platform::FileDescriptorSink sink(c.fd, "out");
    const auto error = EXPECT_RAISE(sink.Write("x\n"), EInOutError, c.message);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), c.error);
  }
  ::close(full);
  ::close(broken[1]);
  std::signal(SIGPIPE, SIG_DFL);
}

TEST(FileDescriptorSink, WritesEverythingItIsGiven) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  platform::FileDescriptorSink sink(fds[1], "pipe");
  sink.Write("hello\n");
  ::close(fds[1]);
  // Zero-filled, so the six bytes read are followed by a terminator for the string comparison.
  char buffer[16] = {};
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "hello\n");
  ::close(fds[0]);
}

// A signal arriving while a write to a pipe blocks cuts the write short (or interrupts it before
// any byte went): the sink carries on until every byte is out, in order.
TEST(FileDescriptorSink, CarriesOnAfterShortAndInterruptedWrites) {
  struct sigaction quiet = {};
  quiet.sa_handler = [](int) {};
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGALRM, &quiet, &previous), 0);  // no SA_RESTART: writes are cut short
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // One mebibyte is far more than a pipe holds by default, so the write has to block and wait for
  // the reader.
  std::string sent(1 << 20, '\0');
  // The pattern repeats every 23 bytes, so a lost or doubled block shows: 4096 bytes is 178
  // periods and 2 letters, which shifts all that follows.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 23);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    // Only end of file, a read of 0, ends the loop. A read interrupted by the timer gives -1 and
    // is tried again. The pause keeps the pipe full, so the writer goes on blocking.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  itimerval every_100us = {{0, 100}, {0, 100}};
  ::setitimer(ITIMER_REAL, &every_100us, nullptr);
  platform::FileDescriptorSink sink(fds[1], "pipe");
  EXPECT_NO_THROW(sink.Write(sent));
  itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::close(fds[1]);
  // The reader ends once the write end is closed, so joining before that close would wait forever.
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGALRM, &previous, nullptr);
  // Compared as a bool so that a failure prints the two sizes and not a megabyte of text.
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
}

}  // namespace
