#pragma once

#include <exception>

// Steps that must all run, whatever any of them raises: cleanup after work that may fail,
// telling every observer of an event, freeing several objects. Each step runs in turn; the
// first failure any of them raised is kept and travels on once they all have run, so that the
// cause goes on rather than a failure of the cleanup after it. Single-threaded.
//
//   FirstFailure failure;
//   failure.Run([&] { Work(); });
//   failure.Run([&] { CleanUp(); });
//   failure.Rethrow();

namespace platform {

class FirstFailure {
 public:
  // Runs `step`; a failure it raises is kept if it is the first, and dropped otherwise.
  template <typename Step>
  void Run(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  // Raises the kept failure, if any.
  void Rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

}  // namespace platform
