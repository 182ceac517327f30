#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace test_support {

// How the child's standard output is set up.
enum class ChildStdout {
  kPipe,        // a pipe the parent reads
  kDevFull,     // /dev/full: every write fails with ENOSPC
  kClosed,      // descriptor 1 closed
  kBrokenPipe,  // a pipe whose read end is closed before the child starts
  kFile,        // a new temporary file, read back once the child has ended
};

// Resource limits set in the child before it starts.
struct ChildLimits {
  rlim_t address_space = RLIM_INFINITY;  // bytes
  rlim_t file_size = RLIM_INFINITY;      // bytes
};

struct ChildResult {
  std::string out;  // empty unless stdout was kPipe or kFile
  std::string err;
  bool exited = false;  // ended by exit, not by a signal
  int exit_status = -1;
  int signal = 0;  // the signal that ended it, if any
  bool core_dumped = false;
};

// Runs `path` with `arguments` and an empty environment, standard input from /dev/null,
// SIGPIPE and SIGXFSZ at their default dispositions and `limits` in force, and waits for it.
ChildResult RunChild(const std::string& path, ChildStdout stdout_mode, ChildLimits limits = {},
                     const std::vector<std::string>& arguments = {});

}  // namespace test_support
