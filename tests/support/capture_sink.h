#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/console.h"
#include "platform/runtime/exception.h"

namespace test_support {

// An output sink that keeps what it is given, and can be told to fail its Nth write (counted
// from 1) the way a full device does. Each write is also passed to `on_write`, when set.
class CaptureSink final : public platform::OutputSink {
 public:
  void Write(std::string_view bytes) override {
    ++writes_;
    if (writes_ == fail_at_) {
      throw platform::EInOutError("Cannot write to the test output: No space left on device",
                                  ENOSPC);
    }
    text_ += bytes;
    if (on_write) on_write(bytes);
  }

  void FailWrite(int nth) { fail_at_ = nth; }
  const std::string& Text() const { return text_; }
  int Writes() const { return writes_; }

  std::function<void(std::string_view)> on_write;

 private:
  std::string text_;
  int writes_ = 0;
  int fail_at_ = 0;
};

}  // namespace test_support
