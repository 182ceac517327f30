/*
 * Runs a program in a child process and gathers its output, its errors and the way it ended.
 * RunChild prepares the arguments and descriptors, forks, and the child puts the descriptors in
 * place, sets its limits and executes. The parent closes its copies of the child's ends, drains
 * the pipes until both are at their end, and only then waits for the child. Output sent to a
 * temporary file is read after that wait.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// In the child: put `fd` on `target`, or close `target` when fd < 0.
void Place(int fd, int target) {
  // dup2 leaves the copy without the close-on-exec flag, so even a descriptor opened with
  // O_CLOEXEC reaches the program as `target`.
  if (fd < 0) {
    ::close(target);
  } else if (fd != target) {
    ::dup2(fd, target);
    ::close(fd);
  }
}

// Reads both pipes to their end without letting either fill up.
void Drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  std::vector<pollfd> fds;
  if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
  fds.push_back({err_fd, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    Check(::poll(fds.data(), fds.size(), -1) >= 0, "poll");
    for (pollfd& p : fds) {
      // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and only a read
      // that gives 0 takes it off the count. poll skips entries whose fd is negative.
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == out_fd ? out : err).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// The whole content of an open file, read from its start.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Limit(int resource, rlim_t value) {
  // Soft and hard limit are equal, so an unprivileged child cannot raise its own limit again.
  const rlimit limit = {value, value};
  if (value != RLIM_INFINITY) ::setrlimit(resource, &limit);
}

}  // namespace

ChildResult RunChild(const std::string& path, ChildStdout stdout_mode, ChildLimits limits,
                     const std::vector<std::string>& arguments) {
  // Made before the fork: the child only executes.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  Check(::pipe(err_pipe) == 0, "pipe");
  int child_stdout = -1;
  switch (stdout_mode) {
    case ChildStdout::kPipe:
    case ChildStdout::kBrokenPipe:
      Check(::pipe(out_pipe) == 0, "pipe");
      child_stdout = out_pipe[1];
      if (stdout_mode == ChildStdout::kBrokenPipe) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
      }
      break;
    case ChildStdout::kDevFull:
      child_stdout = ::open("/dev/full", O_WRONLY);
      Check(child_stdout >= 0, "open /dev/full");
      break;
    case ChildStdout::kClosed:
      break;
    case ChildStdout::kFile:
      child_stdout = ::open("/tmp", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
      Check(child_stdout >= 0, "open a temporary file");
      break;
  }
  // The file is kept open here to be read back once the child has ended.
  const int out_file =
      stdout_mode == ChildStdout::kFile ? ::fcntl(child_stdout, F_DUPFD_CLOEXEC, 0) : -1;

  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // Ignored signals stay ignored across execve, so without these resets the child would inherit
    // what the test process does with them.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    Limit(RLIMIT_FSIZE, limits.file_size);
    const int null_in = ::open("/dev/null", O_RDONLY);
    Place(null_in, STDIN_FILENO);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    Place(child_stdout, STDOUT_FILENO);
    Place(err_pipe[1], STDERR_FILENO);
    char* const envp[] = {nullptr};
    Limit(RLIMIT_AS, limits.address_space);  // last: the steps before may need memory
    ::execve(path.c_str(), argv.data(), envp);
    ::_exit(127);
  }

  // A pipe ends only when its last write end is closed; with these copies open, Drain would wait
  // for ever.
  if (child_stdout >= 0) ::close(child_stdout);
  ::close(err_pipe[1]);
  ChildResult result;
  // Before waitpid, because a child blocked on a full pipe would never end.
  Drain(out_pipe[0], result.out, err_pipe[0], result.err);
  int status = 0;
  Check(::waitpid(pid, &status, 0) == pid, "waitpid");
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  if (out_file >= 0) {
    result.out = ReadAll(out_file);
    ::close(out_file);
  }
  return result;
}

}  // namespace test_support
