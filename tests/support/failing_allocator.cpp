/*
 * Replaces the global operator new and delete with versions over malloc and free that count bytes
 * and can fail one chosen allocation. The new operators go through Allocate, which first asks
 * ChosenToFail; the throwing forms turn its nullptr into std::bad_alloc. The countdown, the
 * failure flag and the byte count are plain globals shared by the whole binary.
 */
#include "tests/support/failing_allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace test_support {
namespace {

std::size_t countdown = 0;  // allocations left before the one that fails; 0: none fails
bool failed = false;
std::size_t in_use = 0;  // bytes

// Whether this allocation is the one chosen to fail.
bool ChosenToFail() noexcept {
  // After FailAllocation(3) the countdown goes 3, 2, 1 and the third call brings it to 0 and
  // fails. It then stays at 0, so later allocations succeed.
  if (countdown == 0 || --countdown != 0) return false;
  failed = true;
  return true;
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (ChosenToFail()) return nullptr;
  // malloc(0) may return nullptr, which would be taken for a failed allocation.
  if (size == 0) size = 1;
  // The size is rounded up to a multiple of the alignment for aligned_alloc: 100 bytes at
  // alignment 64 become 128.
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  // Free subtracts the same usable size, read from the block itself, so the count balances without
  // the size given to operator delete.
  if (block != nullptr) in_use += malloc_usable_size(block);
  return block;
}

void Free(void* block) noexcept {
  if (block != nullptr) in_use -= malloc_usable_size(block);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void FailAllocation(std::size_t nth) noexcept {
  countdown = nth;
  // Disarming with 0 keeps the flag, so AllocationFailed still answers for the last armed run.
  if (nth != 0) failed = false;
}

bool AllocationFailed() noexcept { return failed; }

std::size_t HeapBytesInUse() noexcept { return in_use; }

}  // namespace test_support

using test_support::Allocate;
using test_support::AllocateOrThrow;
using test_support::Free;
constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
