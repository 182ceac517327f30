#pragma once

#include <cstddef>

// The test binaries' global operator new, which can be told to fail one allocation the way an
// exhausted heap does (std::bad_alloc, or nullptr for the nothrow forms). Single-threaded use.

namespace test_support {

// Makes the `nth` allocation from now on fail, counted from 1; 0 makes none fail from now on.
void FailAllocation(std::size_t nth) noexcept;
// Whether the allocation last chosen by FailAllocation (nth > 0) has failed.
bool AllocationFailed() noexcept;

// Fails the `nth` allocation while it lives; none after it ends.
class ScopedAllocationFailure {
 public:
  explicit ScopedAllocationFailure(std::size_t nth) noexcept { FailAllocation(nth); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
  ~ScopedAllocationFailure() { FailAllocation(0); }
};

}  // namespace test_support
