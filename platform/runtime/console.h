#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "platform/runtime/exception.h"

// Checked text output: lines written piece by piece and flushed at each line end, with the
// output's error state tested after every line. A failed write raises EInOutError.
// Single-threaded: a TextOutput is used by one thread at a time.

namespace platform {

// Where a TextOutput's bytes go. Write() either writes all of `bytes` or raises EInOutError
// saying what failed; it is called once per finished line (and once by Flush()).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Writes to an open file descriptor, which it does not own; `description` names the
// destination in error messages ("standard output").
class FileDescriptorSink final : public OutputSink {
 public:
  FileDescriptorSink(int fd, std::string description);
  void Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string description_;
};

// A text file in the platform's sense. Pieces are kept until the line ends; WriteLn() adds a
// line feed and hands the whole line to the sink, so the output's error state is tested once a
// line. A line whose write failed is dropped: it is neither retried nor kept for the next one.
// The sink must outlive the TextOutput.
class TextOutput {
 public:
  explicit TextOutput(OutputSink& sink) : sink_(sink) {}
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Appends a text piece as it stands.
  TextOutput& Write(std::string_view text) {
    pending_ += text;
    return *this;
  }
  // Appends an integer in decimal: no padding, a minus sign only when negative.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TextOutput& Write(T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    pending_.append(digits, result.ptr);
    return *this;
  }
  // Ends the line and writes it out. Raises EInOutError if the write fails.
  void WriteLn();
  // Writes out pieces not yet ended by a line feed, if any. Raises EInOutError on failure.
  void Flush();

 private:
  OutputSink& sink_;
  std::string pending_;
};

// The process's standard output.
TextOutput& Output();

}  // namespace platform
