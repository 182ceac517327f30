#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

// The test binaries' global operator new, which can be told to fail one allocation the way an
// exhausted heap does (std::bad_alloc, or nullptr for the nothrow forms), and counts the heap
// bytes in use; and the one loop that makes each allocation of an operation fail in turn.
// Single-threaded use.

namespace test_support {

// Makes the `nth` allocation from now on fail, counted from 1; 0 makes none fail from now on.
void FailAllocation(std::size_t nth) noexcept;
// Whether the allocation last chosen by FailAllocation (nth > 0) has failed.
bool AllocationFailed() noexcept;

// The bytes allocated and not yet freed, as the allocator gives them (each block's usable size).
std::size_t HeapBytesInUse() noexcept;

// Fails the `nth` allocation while it lives; none after it ends.
class ScopedAllocationFailure {
 public:
  explicit ScopedAllocationFailure(std::size_t nth) noexcept { FailAllocation(nth); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
  ~ScopedAllocationFailure() { FailAllocation(0); }
};

// What running an operation with its nth allocation failing came to.
struct FailingRun {
  bool raised = false;  // it raised std::bad_alloc
  bool failed = false;  // it made an nth allocation, which failed
};

// Runs `run` with its `nth` allocation (counted from 1) failing.
inline FailingRun RunFailingAllocation(std::size_t nth, const std::function<void()>& run) {
  FailingRun outcome;
  const ScopedAllocationFailure failure(nth);
  try {
    run();
  } catch (const std::bad_alloc&) {
    outcome.raised = true;
  }
  outcome.failed = AllocationFailed();
  return outcome;
}

// Calls `trial(nth)` for nth = 1, 2, ..., each under a trace of its nth, for as long as it
// returns true: each trial makes its fixture, runs the operation under test with
// RunFailingAllocation(nth, ...), checks what came of it, and says whether a later allocation
// may be left to fail.
inline void ForEachFailingAllocation(const std::function<bool(std::size_t nth)>& trial) {
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    if (!trial(nth)) return;
  }
}

}  // namespace test_support
