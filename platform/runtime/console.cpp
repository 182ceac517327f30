/*
 * Collects text until a line ends, then hands it to a sink that writes it all to a file descriptor
 * or raises EInOutError. Output() joins the two for standard output.
 */
#include "platform/runtime/console.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/runtime/exception.h"

namespace platform {

FileDescriptorSink::FileDescriptorSink(int fd, std::string description)
    : fd_(fd), description_(std::move(description)) {}

void FileDescriptorSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // Saved at once, as later calls may overwrite errno.
      const int error = errno;
      if (error == EINTR) continue;
      throw EInOutError(
          "Cannot write to " + description_ + ": " + std::generic_category().message(error), error);
    }
    // A write may be partial: 10 of 25 bytes leaves 15 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TextOutput::WriteLn() {
  pending_ += '\n';
  Flush();
}

void TextOutput::Flush() {
  if (pending_.empty()) return;
  std::string line;
  line.swap(pending_);
  sink_.Write(line);
}

TextOutput& Output() {
  static FileDescriptorSink sink(STDOUT_FILENO, "standard output");
  static TextOutput output(sink);
  return output;
}

}  // namespace platform
