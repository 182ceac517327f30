#pragma once

#include <exception>
#include <string>
#include <string_view>

// The failure family of the platform. Every failure the layer raises is an Exception or derives
// from it; a failure carries the platform-style name of its class and a message text.
// Exceptions are plain values: intentionally copyable.

namespace platform {

// The root of the family. ClassName() is the failure class's own name ("Exception",
// "EInOutError", ...), fixed by each class; Message() is the text given at construction,
// possibly empty.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  virtual std::string_view ClassName() const noexcept { return "Exception"; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failed input/output operation; ErrorCode() is the operating system's error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int error_code)
      : Exception(std::move(message)), error_code_(error_code) {}

  std::string_view ClassName() const noexcept override { return "EInOutError"; }
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// Something a data set, a field or a component bound to a data set refuses to do.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EDatabaseError"; }
};

// An index outside a list's bounds.
class EListError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EListError"; }

  static EListError IndexOutOfBounds(long long index, long long count);
};

}  // namespace platform
